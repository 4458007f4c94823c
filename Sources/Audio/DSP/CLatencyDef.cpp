/*
 * Turns latency text into an appended list of pairs and answers rate lookups by a linear scan of
 * it.
 */
#include "CLatencyDef.h"

#include "CString.h"
#include "CStringList.h"

namespace zek
{

bool CLatencyDef::parseLatencies(const CString& text) noexcept
{
    CStringList pieces;
    if (!text.split(pieces, ';', true, true))
        return false;
    for (int32_t k = 0; k < pieces.count(); ++k)
    {
        CStringList parts;
        if (!pieces[k].split(parts, '=', true, true))
            return false;
        if (parts.count() < 2)
            continue;
        const int32_t rate = parts[0].toInt(-1);
        const int32_t latency = parts[1].toInt(-1);
        // The product needs 64 bits: 44100 allows 529200 samples, but a large rate times 12 would
        // overflow int32_t.
        if (rate <= 0 || latency < 0 || int64_t(latency) > kMaxLatencySeconds * int64_t(rate))
            continue;
        if (!m_pairs.add({rate, latency}))
            return false;
    }
    return true;
}

const CLatencyPair* CLatencyDef::findRow(int32_t rate) const noexcept
{
    // Nothing sorts the pairs: with 48000 stored before 44100, a query for 44100 returns the 48000
    // row.
    for (int32_t k = 0; k < m_pairs.count(); ++k)
        if (m_pairs[k].rate >= rate)
            return &m_pairs[k];
    return nullptr;
}

} // namespace zek
