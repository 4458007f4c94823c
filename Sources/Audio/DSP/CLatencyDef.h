// The latency table of the latency uniformer's definition: sample rate -> latency in samples, in the order
// of its "latencies" text ("44100=2114;48000=2289;..."). The definition parses the text once while the shared
// data loads; the uniformer's modules read the table on the audio thread.
#pragma once

#include "CArray.h"
#include "CCheckedObject.h"

#include <cstdint>

namespace zek
{

class CString;

struct CLatencyPair
{
    int32_t rate = 0;
    int32_t latency = 0;
};

class CLatencyDef : public CCheckedObject
{
public:
    // Longest latency a pair may ask for, in seconds at its own rate: the uniformer pads with a delay line of
    // that many samples, and a hostile text must not size a ring of gigabytes.
    static constexpr int64_t kMaxLatencySeconds = 12;

    // Appends the pairs of a "latencies" text: pieces separated by ';', each "rate=latency" (empty pieces
    // skipped), both integers (decimal, or hexadecimal after "0x", "#" or "$"). A piece is skipped without a
    // message when it has no '=', a rate <= 0, a negative or non-numeric latency, or a latency above
    // kMaxLatencySeconds at its rate. False when memory ran out (the pairs appended so far stay).
    bool parseLatencies(const CString& text) noexcept;

    int32_t pairCount() const noexcept { return m_pairs.count(); }
    const CLatencyPair& pair(int32_t k) const noexcept { return m_pairs[k]; }
    // The first pair, in stored order, whose rate is at least `rate`; null when none qualifies.
    const CLatencyPair* findRow(int32_t rate) const noexcept;

private:
    CArray<CLatencyPair> m_pairs;
};

} // namespace zek
