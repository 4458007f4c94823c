// Byte helpers of the visualisation tests: write through a sequence buffer, read back from memory.
#pragma once

#include "CAudioVizData.h"
#include "CErrorRecord.h"
#include "CMemoryReader.h"
#include "CWriteSeqBuffer.h"
#include "StreamTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace viz_test
{

using zek::test::Bytes;

// What a writer puts into a fresh buffer.
template<class Write>
Bytes written(Write write)
{
    zek::CWriteSeqBuffer buffer;
    zek::CErrorRecord* err = write(buffer);
    EXPECT_EQ(zek::test::firstLine(err), "");
    Bytes out(size_t(buffer.getSize()));
    if (!out.empty())
        buffer.copyTo(out.data());
    return out;
}

template<typename T>
void put(Bytes& b, T value)
{
    const size_t at = b.size();
    b.resize(at + sizeof(T));
    std::memcpy(b.data() + at, &value, sizeof(T));
}

// A record header's stream fields.
inline void putHeader(Bytes& b, int32_t channel = 1, int32_t group = 2, int32_t sub = 3, double time = 4.5,
                      int32_t slot = -1)
{
    put(b, channel);
    put(b, group);
    put(b, sub);
    put(b, time);
    put(b, slot);
}

// A frame around a body, with the body's size unless another is given.
inline Bytes frame(int32_t kind, const Bytes& body, int64_t size = -1)
{
    Bytes b;
    put(b, kind);
    put(b, size == -1 ? int32_t(body.size()) : int32_t(size));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

} // namespace viz_test
