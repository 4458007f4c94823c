// The Magnus generator: one biquad per call from "freq" (Hz), "gain" (linear) and "bw" (octaves), with
// closed-form designs that hold their magnitude at the centre f and at the band edges f 2^(-bw/2) and
// f 2^(bw/2) far up the audio band. "type" 0..2: peaking sections (gain g at f, about sqrt(g) at the edges);
// 3..5: band-pass sections (1 at f; type 3 scaled by g).
//
// Nothing is appended when a point is missing, when 2 freq > rate, or when the design's coefficients are
// not all finite (bw, g or f at or below 0 among others).
// Threads: as every generator's (CAudioFilterGen.h): set up on the main thread with the shared data, then
// generate runs inside a module's update on the thread that runs the graph; shared by every module and
// instance, it keeps no state between calls.
#pragma once

#include "CAudioFilterGen.h"

namespace zek
{

class CAudioFilterMagnusGen : public CAudioFilterGen
{
public:
    static CObject* create() noexcept { return new CAudioFilterMagnusGen(); }

    // Reads "type"; a value outside 0..5 fails with "Invalid filter type '%1' specified.".
    CErrorRecord* init() noexcept override;
    void generate(CAudioFilterData& out, const CAudioFilterPoints& points, CDCDAWContext* context,
                  double sampleRate) noexcept override;

    // The unnormalised design b0, b1, b2, a0, a1, a2 of a type (outside 1..5: type 0) for fn = f / rate.
    static void design(int32_t type, double fn, double g, double bw, double* coefficients) noexcept;

    int32_t type() const noexcept { return m_type; }

private:
    int32_t m_type = 0;
};

} // namespace zek
