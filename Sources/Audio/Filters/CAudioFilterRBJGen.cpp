/*
 * Computes the coefficients of one second-order filter section from named point values and appends
 * it to the caller's filter data. The attributes are checked and stored once at initialisation;
 * generation only reads them, so a call leaves no trace in the generator. A call turns the
 * frequency into an angle and the width into alpha, picks numerator and denominator by type, and
 * hands both on undivided by a0 with a key that names the matching process kernel.
 */
#include "CAudioFilterRBJGen.h"

#include "CDCDAWBiquad.h"

#include <cmath>

namespace zek
{

namespace
{
// Fixed location lines of the failures documented with the class's behaviour: an identifier of the failure,
// printed as given wherever the call sits (not a place in this tree).
constexpr const char* kTableAudioFilterRBJGenPath = "Sources/Audio/Filters/CAudioFilterRBJGen";
constexpr double kPi = 3.141592653589793;
constexpr double kHalfLn2 = 0.34657359027997264;
} // namespace

CErrorRecord* CAudioFilterRBJGen::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return makeError(err, kTableAudioFilterRBJGenPath, 28, getFullName(), CString::empty);
    const int32_t type = getAttrInt("type");
    // Past this check m_type is 0..10, which lets the default branch of the switch in generate
    // stand for 10 alone.
    if (type < 0 || type > 10)
        return makeError(nullptr, kTableAudioFilterRBJGenPath, 36, getFullName(),
                         "@zekstr_CAudioFilterRBJGen_init_InvalidType Invalid filter type '%1' specified.",
                         attrText("type"));
    m_type = type;
    m_isQ = getAttrBool("is-q");
    m_isType2 = getAttrBool("is-type2");
    m_isInverted = getAttrBool("is-inverted");
    m_isGainQ = getAttrBool("is-gain-q");
    return nullptr;
}

void CAudioFilterRBJGen::generate(CAudioFilterData& out, const CAudioFilterPoints& points,
                                  CDCDAWContext* context, double sampleRate) noexcept
{
    double f = 0.0;
    double g = 0.0;
    double bw = 0.0;
    // Exactly half the rate still passes: at 48000 a freq of 24000 goes on, while 24001 returns
    // with out untouched.
    if (!points.find("freq", f) || 2.0 * f > sampleRate)
        return;
    if (!points.find("gain", g) || !points.find("bw", bw))
        return;

    const double w0 = 2.0 * kPi * f / sampleRate;
    const double s = std::sin(w0);
    const double c = std::cos(w0);
    const double A = std::sqrt(g);

    double field = bw; // Q, bandwidth in octaves, or (is-gain-q) the gain read as Q
    double alpha = 0.0;
    double shelf = 0.0;
    if (m_isGainQ)
    {
        field = g;
        alpha = s / (2.0 * g);
        shelf = std::sqrt(A) * s / g;
    }
    else if (m_isQ)
    {
        alpha = s / (2.0 * bw);
        shelf = std::sqrt(A) * s / bw;
    }
    else
    {
        double x = bw * kHalfLn2;
        // The factor w0 / s widens x to make up for the frequency warping of the bilinear
        // transform. At a quarter of the rate it is 1.571, so bw = 1 gives x = 0.544 and alpha =
        // 0.572 instead of 0.354.
        if (!m_isType2)
            x = x * w0 / s;
        alpha = s * std::sinh(x);
        shelf = 2.0 * std::sqrt(A) * alpha;
    }

    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
    // Types 0 to 5 and 10 share this denominator; the peaking, shelf and pole-radius cases below
    // replace what differs.
    double a0 = 1.0 + alpha, a1 = -2.0 * c, a2 = 1.0 - alpha;
    int32_t kind = kKindCommon;
    switch (m_type)
    {
        case 0: // low-pass
            b0 = (1.0 - c) / 2.0;
            b1 = 1.0 - c;
            b2 = (1.0 - c) / 2.0;
            kind = kKindLowPass;
            break;
        case 1: // high-pass
            b0 = (1.0 + c) / 2.0;
            b1 = -(1.0 + c);
            b2 = (1.0 + c) / 2.0;
            kind = kKindHighPass;
            break;
        case 2: // band-pass, 0 dB peak
            b0 = alpha;
            b1 = 0.0;
            b2 = -alpha;
            kind = kKindBandPass;
            break;
        case 3: // band-pass, constant skirt gain
            b0 = s / 2.0;
            b1 = 0.0;
            b2 = -s / 2.0;
            kind = kKindBandPass;
            break;
        case 4: // notch
            b0 = 1.0;
            b1 = -2.0 * c;
            b2 = 1.0;
            kind = kKindNotch;
            break;
        case 5: // all-pass
            b0 = 1.0 - alpha;
            b1 = -2.0 * c;
            b2 = 1.0 + alpha;
            break;
        // With g = 4, A is 2: at the centre frequency only the alpha terms remain, and (alpha * 2)
        // / (alpha / 2) gives 4, the requested gain.
        case 6: // peaking
            b0 = 1.0 + alpha * A;
            b1 = -2.0 * c;
            b2 = 1.0 - alpha * A;
            a0 = 1.0 + alpha / A;
            a2 = 1.0 - alpha / A;
            break;
        case 7: // low shelf
            b0 = A * ((A + 1.0) - (A - 1.0) * c + shelf);
            b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * c);
            b2 = A * ((A + 1.0) - (A - 1.0) * c - shelf);
            a0 = (A + 1.0) + (A - 1.0) * c + shelf;
            a1 = -2.0 * ((A - 1.0) + (A + 1.0) * c);
            a2 = (A + 1.0) + (A - 1.0) * c - shelf;
            break;
        case 8: // high shelf
            b0 = A * ((A + 1.0) + (A - 1.0) * c + shelf);
            b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * c);
            b2 = A * ((A + 1.0) + (A - 1.0) * c - shelf);
            a0 = (A + 1.0) - (A - 1.0) * c + shelf;
            a1 = 2.0 * ((A - 1.0) - (A + 1.0) * c);
            a2 = (A + 1.0) - (A - 1.0) * c - shelf;
            break;
        // The numerator is the denominator in reverse order, which keeps the magnitude flat: r =
        // 0.5 gives b = 0.25, -c, 1 and a = 1, -c, 0.25, since s * s + c * c is 1.
        case 9: // all-pass with pole radius r
        {
            const double r = field;
            b0 = r * r;
            b1 = -2.0 * r * c;
            b2 = ((s / r) * (s / r) + (c / r) * (c / r)) * (r * r);
            a0 = 1.0;
            a1 = -2.0 * r * c;
            a2 = (s * r) * (s * r) + (c * r) * (c * r);
            break;
        }
        default: // 10: +1 at 0 Hz, -1 at half the rate
            b0 = -c;
            b1 = 2.0;
            b2 = -c;
            break;
    }
    // Negating all three keeps the ratios 1, 2, 1 or 1, -2, 1, so the low-pass and high-pass
    // kernels still fit.
    if (m_isInverted && (m_type == 0 || m_type == 1))
    {
        b0 = -b0;
        b1 = -b1;
        b2 = -b2;
    }
    appendBiquad(out, context, kBiquadKeyCommon + kind, b0, b1, b2, a0, a1, a2);
}

} // namespace zek
