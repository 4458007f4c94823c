// The FIR Hilbert generator: a linear-phase Hilbert transformer (odd-symmetric, Blackman-windowed ideal
// response 2/(pi k) at odd distances k from the centre) whose output is the input shifted by -90 degrees and
// delayed by its centre tap h. Reads the point "length" (seconds); the design spans L = rate x length
// samples and has 2h + 1 taps with h = floor(L / 2); the description's latency grows by h. The taps go into
// the description's tap source when it has one (the calling module's audio pool), else into the section's
// array.
//
// Only a finite L from 0 to 2^22 samples is designed; anything else (NaN, infinite or negative lengths or
// rates, absurd sizes) appends nothing.
// Threads: as every generator's (CAudioFilterGen.h): set up on the main thread with the shared data, then
// generate runs inside a module's update on the thread that runs the graph; shared by every module and
// instance, it keeps no state between calls.
#pragma once

#include "CAudioFilterGen.h"

namespace zek
{

class CAudioFilterFIRHilbGen : public CAudioFilterGen
{
public:
    static constexpr double kMaxSpan = 4194304.0; // 2^22 samples

    static CObject* create() noexcept { return new CAudioFilterFIRHilbGen(); }

    void generate(CAudioFilterData& out, const CAudioFilterPoints& points, CDCDAWContext* context,
                  double sampleRate) noexcept override;
};

} // namespace zek
