// The RBJ biquad generator: one second-order section per call from the points "freq" (Hz), "gain" (linear
// factor) and "bw", with the bilinear-transform designs of the audio-EQ cookbook. Attributes: "type" 0..10
// (low-pass, high-pass, band-pass 0 dB peak, band-pass constant skirt, notch, all-pass, peaking, low shelf,
// high shelf, all-pass with pole radius, +1/-1 section), "is-q" ("bw" is a Q), "is-gain-q" ("gain" is the
// Q), "is-type2" (octave bandwidth without the warping correction), "is-inverted" (types 0 and 1 negated).
//
// Nothing is appended when a point is missing, when 2 freq > rate, or when the design's coefficients are
// not all finite (the overflow of sinh near half the rate without "is-type2", for one).
// Threads: as every generator's (CAudioFilterGen.h): set up on the main thread with the shared data, then
// generate runs inside a module's update on the thread that runs the graph; shared by every module and
// instance, it keeps no state between calls.
#pragma once

#include "CAudioFilterGen.h"

namespace zek
{

class CAudioFilterRBJGen : public CAudioFilterGen
{
public:
    // Section kinds: the numerator shape the workspace kernel may assume (workspace key = 11 + kind).
    enum Kind : int32_t
    {
        kKindCommon = 0,
        kKindLowPass = 1,
        kKindHighPass = 2,
        kKindBandPass = 3,
        kKindNotch = 4,
    };

    static CObject* create() noexcept { return new CAudioFilterRBJGen(); }

    // Reads the attributes; a "type" outside 0..10 fails with "Invalid filter type '%1' specified.".
    CErrorRecord* init() noexcept override;
    void generate(CAudioFilterData& out, const CAudioFilterPoints& points, CDCDAWContext* context,
                  double sampleRate) noexcept override;

    int32_t type() const noexcept { return m_type; }

private:
    int32_t m_type = 0;
    bool m_isQ = false;
    bool m_isType2 = false;
    bool m_isInverted = false;
    bool m_isGainQ = false;
};

} // namespace zek
