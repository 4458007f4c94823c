// Data sets made in a test, benchmark or fuzzer (an image set, a font) as embedded resources: the resource's
// bytes and their registration under a name, as the build's embedding makes and registers the product's.
//
// Life cycle: registerDataSetResource keeps the bytes and their table for the rest of the program (the
// resource map points into them). Threads: the program's set-up, before any reader runs. Failure: an error
// record when the set cannot be written or the registration runs out of memory. Free of the test framework.
#pragma once

#include "CBuffer.h"
#include "CDataSet.h"
#include "CEmbeddedResources.h"
#include "CErrorRecord.h"
#include "CWriteSeqBuffer.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace zek::test
{

// An embedded resource's bytes: the byte count (four bytes, least significant first), then the bytes.
inline std::vector<uint8_t> resourceBytes(const uint8_t* bytes, size_t count)
{
    std::vector<uint8_t> blob(4 + count);
    const auto n = uint32_t(count);
    for (int i = 0; i < 4; ++i)
        blob[size_t(i)] = uint8_t(n >> (8 * i));
    std::copy(bytes, bytes + count, blob.begin() + 4);
    return blob;
}

// The resource bytes of a data set as written.
[[nodiscard]] inline CErrorRecord* resourceBytes(CDataSet& set, std::vector<uint8_t>& blob)
{
    CWriteSeqBuffer out;
    CBuffer<uint8_t> bytes;
    if (CErrorRecord* err = set.write(out))
        return err;
    if (CErrorRecord* err = out.detachData(bytes))
        return err;
    blob = resourceBytes(bytes.data(), size_t(bytes.capacity()));
    return nullptr;
}

// Registers the set, as written now, as the embedded resource `name`; a later registration of the same name
// wins.
[[nodiscard]] inline CErrorRecord* registerDataSetResource(CDataSet& set, const char* name)
{
    struct Kept
    {
        std::vector<uint8_t> blob;
        std::string name;
        CEmbeddedResourceEntry table[2];
    };
    static std::deque<Kept> kept;
    Kept& k = kept.emplace_back();
    if (CErrorRecord* err = resourceBytes(set, k.blob))
        return err;
    k.name = name;
    k.table[0] = {k.blob.data(), k.name.c_str()};
    k.table[1] = {nullptr, nullptr};
    if (!registerEmbeddedResources(k.table))
        return makeError(nullptr, ZEK_HERE, CString(name), CString("The resource could not be registered."));
    return nullptr;
}

} // namespace zek::test
