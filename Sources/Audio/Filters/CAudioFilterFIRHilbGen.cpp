#include "CAudioFilterFIRHilbGen.h"

#include <cmath>

namespace zek
{

namespace
{
// The design's constants, as the reference design writes them.
constexpr double kInvPi = 0.3183098861837907;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kFourPi = 12.566370614359172;
constexpr double kHalfPi = 1.5707963267948966;

// Fills b[h - k] and b[h + k] for k = 1..h. The cosines of k w1 and k w2 come from the two-term recurrence
// cos((k+1) w) = 2 cos(w) cos(k w) - cos((k-1) w), so a design costs four library calls whatever its size.
void designTaps(double* b, int32_t h, double L) noexcept
{
    const double inv = 1.0 / L;
    const double w1 = inv * kTwoPi;
    const double w2 = inv * kFourPi;
    const double cosW1 = std::cos(w1);
    const double cosW2 = std::cos(w2);
    const double mul1 = 2.0 * cosW1;
    const double mul2 = 2.0 * cosW2;
    double prev1 = 1.0;
    double prev2 = 1.0;
    double cur1 = 2.0 * cosW1 - std::sin(kHalfPi - w1);
    double cur2 = 2.0 * cosW2 - std::sin(kHalfPi - w2);
    static constexpr double kOdd[2] = {0.0, 2.0};
    for (int32_t k = 1; k <= h; ++k)
    {
        const double window = 0.42 + 0.5 * cur1 + 0.08 * cur2;
        const double ideal = kInvPi * kOdd[k & 1] / double(k);
        const double tap = window * ideal;
        b[h + k] = tap;
        b[h - k] = -tap;
        const double next1 = mul1 * cur1 - prev1;
        const double next2 = mul2 * cur2 - prev2;
        prev1 = cur1;
        prev2 = cur2;
        cur1 = next1;
        cur2 = next2;
    }
}

} // namespace

void CAudioFilterFIRHilbGen::generate(CAudioFilterData& out, const CAudioFilterPoints& points, CDCDAWContext*,
                                      double sampleRate) noexcept
{
    double length = 0.0;
    if (!points.find("length", length))
        return;
    const double L = sampleRate * length;
    if (!(L >= 0.0 && L <= kMaxSpan)) // also refuses NaN
        return;
    const auto h = static_cast<int32_t>(std::floor(0.5 * L));

    CAudioFilterSection* section = out.makeSection();
    if (!section)
        return;
    if (!section->makeTaps(2 * h + 1)) // zero-filled: the centre and even distances stay 0
    {
        delete section;
        return;
    }
    if (h > 0)
        designTaps(section->taps(), h, L);
    if (out.append(section))
        out.latency += h;
}

} // namespace zek
