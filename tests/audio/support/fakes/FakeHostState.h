// The host state chunk as the VST3 glue wraps the master registry (CAudioWrapperVST3's saveState and
// loadState), for the registry tests, which do not link the glue: the current program's preset in one
// compressed block with id 'aprs'; loading reads the block and activates the preset with persistent
// parameters included.
#pragma once

#include "CAudioParamRegistry.h"
#include "CAudioPreset.h"
#include "CMemoryReader.h"
#include "CWriteSeqBuffer.h"

#include <cstdint>
#include <vector>

namespace zek::test
{

[[nodiscard]] inline CErrorRecord* saveHostState(CAudioParamRegistry& registry, std::vector<uint8_t>& out)
{
    CWriteSeqBuffer raw;
    if (CErrorRecord* err = registry.acquirePreset(false, -1, -1, raw))
        return err;
    CBuffer<uint8_t> bytes;
    if (CErrorRecord* err = raw.detachData(bytes))
        return err;
    CWriteSeqBuffer block;
    if (CErrorRecord* err = block.writeCompressedData(bytes, kPresetBlockId))
        return err;
    out.resize(size_t(block.getSize()));
    block.copyTo(out.data());
    return nullptr;
}

[[nodiscard]] inline CErrorRecord* loadHostState(CAudioParamRegistry& registry,
                                                 const std::vector<uint8_t>& in)
{
    CMemoryReader reader(in.data(), int32_t(in.size()));
    CBuffer<uint8_t> bytes;
    if (CErrorRecord* err = reader.readCompressedData(bytes, kPresetBlockId, true))
        return err;
    CMemoryReader preset(bytes.data(), bytes.capacity());
    return registry.activatePreset(preset, true, -1);
}

} // namespace zek::test
