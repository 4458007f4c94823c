/*
 * Turns a centre frequency, a gain and a bandwidth in octaves into one biquad by closed-form
 * formulas, with one helper per type. init fixes the type; generate reads the points, scales the
 * frequency by the sample rate and calls design, which picks the helper, and appendBiquad then
 * divides by a0 and refuses coefficients that are not finite. The helpers do not test their roots:
 * a negative radicand becomes NaN and is caught there. Each helper works out the squared gain
 * wanted at half the sample rate and builds coefficients that meet it.
 */
#include "CAudioFilterMagnusGen.h"

#include "CDCDAWBiquad.h"

#include <cmath>

namespace zek
{

namespace
{
// Fixed location lines of the failures documented with the class's behaviour: an identifier of the failure,
// printed as given wherever the call sits (not a place in this tree).
constexpr const char* kTableAudioFilterMagnusGenPath = "Sources/Audio/Filters/CAudioFilterMagnusGen";

// The constants as the reference designs use them.
constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kPiSq = 9.869604401089358;
constexpr double kTwoPiSq = 19.739208802178716;
constexpr double kHalfPiSq = 4.93480220054468;
constexpr double kPi4 = 97.40909103400243;
constexpr double kHalfPi4 = 48.7045455170012;
constexpr double kTwoPi4 = 194.8181820680049;
// Squared gain at the band edges of the band-pass designs, a hair above one half; kCMinus is its
// complement to 1. Writing 0.5 instead can change the last bits of the coefficients.
constexpr double kCPlus = 0.5000000000000001;
constexpr double kCMinus = 0.4999999999999999;
constexpr double kDPlus = 2.0000000000000004;
// tan(pi p) has its pole at p = 0.5, half the sample rate, so the centre stops at 0.49. The lower
// edge stops at 0.48 to stay below it: fn = 0.5 with bw = 0.01 puts the edge near 0.498, and the
// pair becomes 0.49 and 0.48.
constexpr double kClampP = 0.49000000953674316; // 0.49 in single precision
constexpr double kClampQ = 0.47999998927116394; // 0.48 in single precision

// x when x < c, else c.
inline double minOf(double x, double c) noexcept
{
    // A NaN x gives c, because the comparison is then false.
    return x < c ? x : c;
}

struct Biquad
{
    // Not yet divided by a0. The helpers return brace lists, so the member order must stay as it
    // is.
    double b0, b1, b2, a0, a1, a2;
};

// Peaking core matched at the centre and the band edges (types 0).
Biquad peakingP0(double a, double q, double gb, double p, double G) noexcept
{
    p = minOf(p, kClampP);
    q = minOf(q, kClampQ);
    // Squared gains at 0 Hz, at the band edges and at the centre. For g = 4, design passes a = 1,
    // gb = 2 and G = 4, which gives 1, 4 and 16.
    const double A2 = a * a, B2 = gb * gb, C2 = G * G;
    const double P = (kTwoPi * p) * (kTwoPi * p);
    const double Q = (kTwoPi * q) * (kTwoPi * q);
    const double D = C2 - A2;
    const double K1 = (A2 - B2) * kPiSq * (Q * Q + P * P);
    const double K2 = kTwoPiSq * D * P * Q;
    const double K3 = (B2 - C2) * Q * (kPi4 + P * P);
    // Squared gain at half the sample rate, which the returned coefficients reproduce.
    const double W = (K1 * C2 + K2 * B2 + K3 * A2) / (K1 + K2 + K3);
    const double w = std::sqrt(W);
    const double t = std::tan(kPi * p), T = t * t;
    // P / kTwoPi is pi times 2 p^2, the frequency that mirrors half the rate about the centre: p =
    // 0.1 gives 0.02, and 0.02 x 0.5 = 0.1^2. M and Ek make the gain there equal w too.
    const double u = std::tan(P / kTwoPi), U = u * u;
    // For a cut with W between C2 and A2, C2 - W and D are both negative, so the product under the
    // root is positive; fabs keeps R positive as well.
    const double R = std::sqrt((C2 - W) * D) / std::fabs(D);
    const double A1 = R * T;
    const double M = (A2 - W) / (U * D);
    const double K = -2.0 - M * T + 2.0 * R;
    const double Dk = std::sqrt(K) * std::fabs(t);
    const double Ek = std::sqrt(T * W * K + A1 * (2.0 * w * (a - w) - M * D * A1));
    // At 0 Hz the sums are 4 A1 a over 4 A1, which is a; at half the rate they are 4 w over 4,
    // which is w. Ek and Dk enter with opposite signs and cancel in both.
    return {A1 * a + w + Ek, 2.0 * (A1 * a - w), A1 * a + w - Ek,
            1.0 + A1 + Dk,   2.0 * A1 - 2.0,     1.0 + A1 - Dk};
}

// Peaking core with its edges normalised to half the sample rate (type 1).
Biquad peakingP1(double a, double q, double gb, double p, double G) noexcept
{
    double h = minOf(2.0 * p, 0.99);
    double l = minOf(2.0 * q, 0.98);
    // At h = 0.5 the centre sits on a quarter of the sample rate, where W0 equals C2 and m would
    // divide by zero; h then becomes 0.495. Scaling l by the same factor keeps the ratio of the
    // two, and so the bandwidth in octaves.
    if (std::fabs(h - 0.5) < 0.01)
    {
        h *= 0.99;
        l *= 0.99;
    }
    const double A2 = a * a, B2 = gb * gb, C2 = G * G;
    const double h2 = h * h, h4 = h2 * h2, l2 = l * l, l4 = l2 * l2;
    const double K1 = (C2 - B2) * l2 * (h4 + 1.0);
    const double K2 = 2.0 * h2 * l2 * (A2 - C2);
    const double K3a = (C2 - B2) * l2 * (4.0 * h4 + 0.25);
    const double K3b = C2 * (B2 - A2) * (l4 + h4);
    const double S = (B2 - A2) * (l4 + h4) + K2;
    // W0 is the squared gain at a quarter of the sample rate, where the bilinear tangent is 1, and
    // W1 the one at half the rate.
    const double W0 = (B2 * K2 + K3b + A2 * K3a) / (S + K3a);
    const double W1 = (A2 * K1 + B2 * K2 + K3b) / (S + K1);
    const double y = std::sqrt((A2 - C2) / (W1 - C2));
    const double s = std::sqrt(W1);
    const double m = 1.0 / ((W0 - C2) * (W1 - C2));
    const double X = (W1 - W0) * (A2 - C2);
    const double t = std::tan(h * kHalfPi), T = t * t;
    const double J = (W1 - C2) * T;
    const double V = (A2 - W0) * T * J + X;
    const double F0 = std::sqrt(m * (2.0 * s * a * J * (W0 - C2) * y + C2 * V + 2.0 * W0 * (C2 - A2) * J));
    const double F1 = std::sqrt(m * (2.0 * J * (W0 - C2) * y + V + 2.0 * (C2 - A2) * J));
    return {T * a + s * y + F0, 2.0 * (T * a - s * y), T * a + s * y - F0,
            T + y + F1,         2.0 * (T - y),         T + y - F1};
}

// Peaking core from the bandwidth in Hz (type 2); no clamping.
Biquad peakingP2(double a, double G, double gb, double p, double d) noexcept
{
    const double A2 = a * a, B2 = gb * gb, C2 = G * G;
    const double Z1 = std::fabs(C2 - B2);
    const double Z2 = std::fabs(B2 - A2);
    const double Pp = (kTwoPi * p) * (kTwoPi * p) - kPiSq;
    const double Dd = kTwoPi * d;
    // A mean of A2 and C2 with weights that are not negative, so the gain at half the rate falls
    // between a and G. At p = 0.5 Pp vanishes and R becomes C2.
    const double R = (A2 * Z1 * Pp * Pp + C2 * kPiSq * Z2 * Dd * Dd) / (Z1 * Pp * Pp + kPiSq * Z2 * Dd * Dd);
    const double r = std::sqrt(R);
    const double k1 = std::sqrt(std::fabs(C2 - R) / std::fabs(C2 - A2));
    const double k2 = std::sqrt(Z2 / std::fabs(B2 - R));
    const double t = std::tan(kPi * p), T = t * t;
    const double v = std::tan(kPi * d);
    const double TK = T * k1;
    const double vk = v * (1.0 + k2 * TK);
    const double F = (std::sqrt(Z2 * std::fabs(B2 - R)) - std::fabs(B2 - r * a)) * 2.0 * TK +
                     std::fabs(B2 - R) * (vk * vk);
    const double Qd = std::fabs(C2 - r * a) - std::sqrt(std::fabs(C2 - R) * std::fabs(C2 - A2));
    const double F0 = std::sqrt((C2 * F + 2.0 * B2 * TK * Qd) / Z1);
    const double F1 = std::sqrt((F + 2.0 * TK * Qd) / Z1);
    return {r + a * TK + F0, 2.0 * (a * TK - r), r + a * TK - F0,
            1.0 + TK + F1,   2.0 * TK - 2.0,     1.0 + TK - F1};
}

// Band-pass scaled by g (type 3).
Biquad bandPass3(double fn, double e, double g) noexcept
{
    const double p = minOf(fn, kClampP);
    const double q = minOf(e * fn, kClampQ);
    const double P = (kTwoPi * p) * (kTwoPi * p);
    const double Q = (kTwoPi * q) * (kTwoPi * q);
    const double N = kTwoPiSq * P * Q * kCPlus - kHalfPiSq * (Q * Q + P * P);
    const double Dn = (-kCMinus * P * P - kHalfPi4) * Q + kTwoPiSq * P * Q - kHalfPiSq * (Q * Q + P * P);
    // Up to rounding, N is -(pi^2 / 2)(P - Q)^2 and Dn adds -(Q / 2)(pi^2 - P)^2 to it. Both are
    // negative, so G2 lies between 0 and 1 and 1 - G2 has a real root.
    const double G2 = N / Dn;
    const double g2 = std::sqrt(G2);
    const double t = std::tan(kPi * p), T = t * t;
    const double u = std::tan(P / kTwoPi), U = u * u;
    const double r = std::sqrt(1.0 - G2);
    const double A1 = r * T;
    const double K = -2.0 + G2 * T / U + 2.0 * r;
    const double Dk = std::sqrt(K) * std::fabs(t);
    const double Ek = std::sqrt(T * G2 * K + A1 * (-2.0 * G2 + A1 * G2 / U));
    // Only the feed-forward side carries g, so it sets the level without moving the poles. The
    // three b values cancel at 0 Hz.
    return {(Ek + g2) * g, (-2.0 * g2) * g, (g2 - Ek) * g, 1.0 + A1 + Dk, 2.0 * A1 - 2.0, 1.0 + A1 - Dk};
}

// Band-pass with its edges normalised to half the sample rate (type 4).
Biquad bandPass4(double fn, double e) noexcept
{
    const double n = 2.0 * fn;
    double l = minOf(e * n, 0.98);
    double h = minOf(n, 0.99);
    if (std::fabs(h - 0.5) < 0.01)
    {
        l *= 0.99;
        h *= 0.99;
    }
    const double h2 = h * h, h4 = h2 * h2, l2 = l * l, l4 = l2 * l2;
    const double N1 = kCPlus * (h4 + l4) - 2.0 * l2 * h2;
    const double N2 = kCPlus * (h4 + l4) - 2.0 * kCPlus * l2 * h2;
    const double c0 = kCMinus * l2;
    // Squared gains at a quarter (R0) and at half (R1) of the sample rate. A centre at h = 0.5
    // would make R0 equal 1 and m infinite, hence the shift above.
    const double R0 = N2 / (N1 + c0 * (4.0 * h4 + 0.25));
    const double R1 = N2 / (N1 + c0 * (h4 + 1.0));
    const double t = std::tan(h * kHalfPi), T = t * t;
    const double s1 = std::sqrt(R1);
    const double k = std::sqrt(-1.0 / (R1 - 1.0));
    const double m = 1.0 / ((R1 - 1.0) * (R0 - 1.0));
    const double X = (R0 - R1) - R0 * (T * T) * (R1 - 1.0);
    const double F0 = std::sqrt(m * (X + 2.0 * T * R0 * (R1 - 1.0)));
    const double F1 = std::sqrt(m * (X + 2.0 * T * (R1 - 1.0) * ((R0 - 1.0) * k + 1.0)));
    return {s1 * k + F0, -2.0 * s1 * k, s1 * k - F0, T + k + F1, 2.0 * (T - k), T + k - F1};
}

// Band-pass from the bandwidth in Hz (type 5).
Biquad bandPass5(double fn, double e, double E) noexcept
{
    const double p = minOf(fn, 0.5);
    // The upper edge stops at half the rate, which narrows B: fn = 0.4 with bw = 1 has edges 0.283
    // and 0.566, so B is 0.217 instead of 0.283.
    const double Up = minOf(E * p, 0.5);
    const double B = Up - e * p;
    const double P = (kTwoPi * p) * (kTwoPi * p);
    const double Y0 = kTwoPi4 * B * B;
    const double Y1 = kCMinus * (P - kPiSq) * (P - kPiSq);
    // Squared gain at half the rate, between 0 and 1; it reaches 1 when the centre itself lies
    // there, as Y1 then vanishes.
    const double G = Y0 / (Y0 + Y1);
    const double t = std::tan(kPi * p), T = t * t;
    const double v = std::tan(kPi * B);
    const double S = std::sqrt(std::fabs(1.0 - G));
    const double H = std::fabs(kCPlus - G);
    const double TS = T * S;
    const double vk = v * (1.0 + TS * std::sqrt(kCPlus / H));
    const double W = 2.0 * TS * (std::sqrt(kCPlus * H) - kCPlus) + H * (vk * vk);
    const double V = 2.0 * TS * (1.0 - S);
    const double g5 = std::sqrt(G);
    const double Z = std::sqrt(kDPlus * (W + V));
    const double F = std::sqrt(kDPlus * (W + kCPlus * V));
    return {g5 + F, -2.0 * g5, g5 - F, 1.0 + TS + Z, 2.0 * TS - 2.0, 1.0 + TS - Z};
}

} // namespace

CErrorRecord* CAudioFilterMagnusGen::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return makeError(err, kTableAudioFilterMagnusGenPath, 11, getFullName(), CString::empty);
    const int32_t type = getAttrInt("type");
    if (type < 0 || type > 5)
        return makeError(nullptr, kTableAudioFilterMagnusGenPath, 19, getFullName(),
                         "@zekstr_CAudioFilterMagnusGen_init_InvalidType Invalid filter type '%1' specified.",
                         attrText("type"));
    // Stored only after the range test, so a refused value leaves the default type 0.
    m_type = type;
    return nullptr;
}

void CAudioFilterMagnusGen::design(int32_t type, double fn, double g, double bw,
                                   double* coefficients) noexcept
{
    // Ratios of the lower and upper band edge to the centre: bw = 2 gives 0.5 and 2, so fn = 0.1
    // has edges at 0.05 and 0.2.
    const double e = std::pow(2.0, -bw / 2.0);
    const double E = std::pow(2.0, bw / 2.0);
    // The peaking designs divide by g - 1: a gain within 0.001 of 1 is designed as 0.999.
    const double gp = std::fabs(g - 1.0) < 0.001 ? 0.999 : g;
    Biquad q{};
    switch (type)
    {
        case 1:
            q = peakingP1(1.0, e * fn, std::sqrt(gp), fn, gp);
            break;
        case 2:
            // Takes the width between the edges instead of an edge: fn = 0.1 with bw = 1 gives
            // (1.4142 - 0.7071) x 0.1 = 0.0707.
            q = peakingP2(1.0, gp, std::sqrt(gp), fn, (E - e) * fn);
            break;
        case 3:
            // Gets g itself, not gp, because it only multiplies by the gain and a gain of 1 needs
            // no detour.
            q = bandPass3(fn, e, g);
            break;
        case 4:
            q = bandPass4(fn, e);
            break;
        case 5:
            q = bandPass5(fn, e, E);
            break;
        default:
            q = peakingP0(1.0, e * fn, std::sqrt(gp), fn, gp);
            break;
    }
    coefficients[0] = q.b0;
    coefficients[1] = q.b1;
    coefficients[2] = q.b2;
    coefficients[3] = q.a0;
    coefficients[4] = q.a1;
    coefficients[5] = q.a2;
}

void CAudioFilterMagnusGen::generate(CAudioFilterData& out, const CAudioFilterPoints& points,
                                     CDCDAWContext* context, double sampleRate) noexcept
{
    double f = 0.0;
    double g = 0.0;
    double bw = 0.0;
    // A frequency of exactly half the rate passes: at 48000 Hz, 24000 is designed with fn = 0.5
    // and 30000 is refused.
    if (!points.find("freq", f) || 2.0 * f > sampleRate)
        return;
    // Both points are required for each type, even for types 4 and 5, whose designs do not use the
    // gain.
    if (!points.find("gain", g) || !points.find("bw", bw))
        return;
    double c[6];
    design(m_type, f / sampleRate, g, bw, c);
    appendBiquad(out, context, kBiquadKeyCommon, c[0], c[1], c[2], c[3], c[4], c[5]);
}

} // namespace zek
