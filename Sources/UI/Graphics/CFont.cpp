/*
 * Stores a font as a version word, the base class's image set and four doubles. The two helpers
 * split each double into little-endian 32-bit halves, so the bytes do not depend on the host's
 * order. read and write must list the metrics in the same sequence, as nothing in the stream
 * labels them.
 */
#include "CFont.h"

#include "CByteOrder.h"
#include "CErrorRecord.h"
#include "CInputStream.h"
#include "COutputStream.h"

#include <bit>

namespace zek
{

namespace
{

CErrorRecord* readF64(CInputStream& in, double& value) noexcept
{
    uint8_t bytes[8];
    if (CErrorRecord* err = in.read(bytes, 8))
        return err;
    const uint64_t bits = uint64_t(loadLE32(bytes)) | uint64_t(loadLE32(bytes + 4)) << 32;
    value = std::bit_cast<double>(bits);
    return nullptr;
}

CErrorRecord* writeF64(COutputStream& out, double value) noexcept
{
    const auto bits = std::bit_cast<uint64_t>(value);
    uint8_t bytes[8];
    storeLE32(bytes, uint32_t(bits));
    storeLE32(bytes + 4, uint32_t(bits >> 32));
    return out.write(bytes, 8);
}

} // namespace

uint32_t CFont::getTypeTag() const
{
    return makeTypeTag('f', 'o', 'n', 't');
}

CErrorRecord* CFont::read(CInputStream& in)
{
    uint8_t head[4];
    if (CErrorRecord* err = in.read(head, 4))
        return wrapError(err, ZEK_HERE);
    // Only the four version bytes are consumed here, and the null result does not tell the caller
    // that no glyphs were loaded.
    if (loadLE32(head) != 1)
        return nullptr;
    if (CErrorRecord* err = CImageSet::read(in))
        return wrapError(err, ZEK_HERE);
    double* const fields[] = {&m_metrics.ascent, &m_metrics.descent, &m_metrics.third, &m_metrics.midHeight};
    for (double* field : fields)
    {
        if (CErrorRecord* err = readF64(in, *field))
            return wrapError(err, ZEK_HERE);
    }
    return nullptr;
}

CErrorRecord* CFont::write(COutputStream& out)
{
    uint8_t head[4];
    storeLE32(head, 1);
    CErrorRecord* err = out.write(head, 4);
    if (!err)
        err = CImageSet::write(out);
    for (double field : {m_metrics.ascent, m_metrics.descent, m_metrics.third, m_metrics.midHeight})
    {
        // The first error sticks: later fields are skipped and it is wrapped once at the end.
        if (!err)
            err = writeF64(out, field);
    }
    return err ? wrapError(err, ZEK_HERE) : nullptr;
}

} // namespace zek
