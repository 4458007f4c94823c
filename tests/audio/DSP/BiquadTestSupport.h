// Models of the biquad operations written from their formulas: a plain direct form II per numerator shape
// and the raised-cosine fade between two coefficient sets, for bit-exact comparison with the kernels.
// Built with -ffp-contract=off like the kernels.
#pragma once

#include "CDCDAWBiquad.h"
#include "CDCDAWContext.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace zek::test
{

using namespace zek;

enum class Shape
{
    Common,
    LowPass,
    HighPass,
    BandPass,
    Notch
};

inline const CDCDAWOp& processOp(Shape shape)
{
    switch (shape)
    {
        case Shape::LowPass:
            return kOpFltBiqLowPass;
        case Shape::HighPass:
            return kOpFltBiqHighPass;
        case Shape::BandPass:
            return kOpFltBiqBandPass;
        case Shape::Notch:
            return kOpFltBiqNotch;
        default:
            return kOpFltBiqCommon;
    }
}

// Coefficients b0 b1 b2 a1 a2 (over a0) of a cookbook design of the shape, at f Hz, 48 kHz, Q q.
inline std::vector<double> designFor(Shape shape, double f, double q = 0.8)
{
    const double w0 = 2.0 * M_PI * f / 48000.0, c = std::cos(w0), s = std::sin(w0), alpha = s / (2.0 * q);
    const double a0 = 1.0 + alpha;
    double b0 = 0, b1 = 0, b2 = 0;
    switch (shape)
    {
        case Shape::LowPass:
            b0 = (1 - c) / 2, b1 = 1 - c, b2 = (1 - c) / 2;
            break;
        case Shape::HighPass:
            b0 = (1 + c) / 2, b1 = -(1 + c), b2 = (1 + c) / 2;
            break;
        case Shape::BandPass:
            b0 = alpha, b1 = 0, b2 = -alpha;
            break;
        case Shape::Notch:
            b0 = 1, b1 = -2 * c, b2 = 1;
            break;
        default: // a peaking section at +6 dB
        {
            const double A = std::sqrt(2.0);
            b0 = 1 + alpha * A, b1 = -2 * c, b2 = 1 - alpha * A;
            return {b0 / (1 + alpha / A), b1 / (1 + alpha / A), b2 / (1 + alpha / A),
                    -2 * c / (1 + alpha / A), (1 - alpha / A) / (1 + alpha / A)};
        }
    }
    return {b0 / a0, b1 / a0, b2 / a0, -2 * c / a0, (1 - alpha) / a0};
}

// y of one sample from coefficients c (c3 = -a1, c4 = -a2), the new w and the memories.
inline double shapeOut(Shape shape, const double* c, double w, double w1, double w2)
{
    switch (shape)
    {
        case Shape::LowPass:
            return c[0] * (w + 2.0 * w1 + w2);
        case Shape::HighPass:
            return c[0] * (w - 2.0 * w1 + w2);
        case Shape::BandPass:
            return c[0] * (w - w2);
        case Shape::Notch:
            return c[0] * (w + w2) + c[1] * w1;
        default:
            return c[0] * w + c[1] * w1 + c[2] * w2;
    }
}

// Plain direct form II (canonic).
struct DirectForm2
{
    Shape shape;
    double c[5];
    double w1 = 0.0;
    double w2 = 0.0;

    DirectForm2(Shape s, const std::vector<double>& coeffs) : shape(s)
    {
        c[0] = coeffs[0], c[1] = coeffs[1], c[2] = coeffs[2], c[3] = -coeffs[3], c[4] = -coeffs[4];
    }
    double step(double x)
    {
        const double w = x + c[3] * w1 + c[4] * w2;
        const double y = shapeOut(shape, c, w, w1, w2);
        w2 = w1;
        w1 = w;
        return y;
    }
};

// The fade as written: old filter on memory B with the current set, new filter on memory A with the
// interpolated set, weights from the cosine recurrence, a queued change starting when a fade ends.
struct FadeModel
{
    Shape shape;
    int L;
    double cur[5], tgt[5], que[5];
    double A[2] = {0, 0}, B[2] = {0, 0};
    double g = 0, pg = 0, mult = 0;
    int remaining = 0;
    bool queued = false;

    static void load(double* to, const std::vector<double>& c)
    {
        to[0] = c[0], to[1] = c[1], to[2] = c[2], to[3] = -c[3], to[4] = -c[4];
    }
    FadeModel(Shape s, const std::vector<double>& c, double rate) : shape(s)
    {
        L = int(std::floor(rate * 0.025 + 0.5));
        load(cur, c);
    }
    void begin()
    {
        g = 0.5;
        pg = 0.5 * std::cos(M_PI / L);
        mult = 2.0 * std::cos(M_PI / L);
        remaining = L;
        B[0] = A[0], B[1] = A[1];
    }
    void update(const std::vector<double>& c)
    {
        if (remaining)
        {
            load(que, c);
            queued = true;
            return;
        }
        load(tgt, c);
        begin();
    }
    double step(double x)
    {
        if (!remaining)
        {
            const double w = x + cur[3] * A[0] + cur[4] * A[1];
            const double y = shapeOut(shape, cur, w, A[0], A[1]);
            A[1] = A[0], A[0] = w;
            return y;
        }
        const double u = 0.5 - g, v = 0.5 + g;
        const double wB = x + cur[3] * B[0] + cur[4] * B[1];
        const double yB = shapeOut(shape, cur, wB, B[0], B[1]);
        double ci[5];
        for (int k = 0; k < 5; ++k)
            ci[k] = v * cur[k] + u * tgt[k];
        const double wA = x + ci[3] * A[0] + ci[4] * A[1];
        const double yA = shapeOut(shape, ci, wA, A[0], A[1]);
        B[1] = B[0], B[0] = wB;
        A[1] = A[0], A[0] = wA;
        const double ng = mult * g - pg;
        pg = g;
        g = ng;
        if (--remaining == 0)
        {
            std::memcpy(cur, tgt, sizeof cur);
            if (queued)
            {
                std::memcpy(tgt, que, sizeof tgt);
                queued = false;
                begin();
            }
        }
        return v * yB + u * yA;
    }
};

// A stage's state buffer and the runs of its three operations through a context.
struct Stage
{
    alignas(16) double state[kBiquadStateSize / sizeof(double)] = {};
    CDCDAWContext* context;
    Shape shape;

    Stage(CDCDAWContext* ctx, Shape s) : context(ctx), shape(s) {}
    CDCDAWBiquadState& s() { return *reinterpret_cast<CDCDAWBiquadState*>(state); }
    // The coefficients go through a copy of five on the stack: nothing here allocates.
    void init(const std::vector<double>& c, double rate)
    {
        double k[5] = {c[0], c[1], c[2], c[3], c[4]};
        context->run2(kOpFltBiqInit, 5, state, k, rate);
    }
    void update(const std::vector<double>& c)
    {
        double k[5] = {c[0], c[1], c[2], c[3], c[4]};
        context->run2(kOpFltBiqUpdate, 5, state, k, 0.0);
    }
    void process(double* out, double* in, int n) { context->run3(processOp(shape), n, out, state, in); }
};

inline std::vector<double> randomSignal(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> x(n);
    for (double& v : x)
        v = dist(rng);
    return x;
}

// Uneven block sizes, cycled.
inline int blockAt(size_t k)
{
    static const int sizes[] = {1, 7, 64, 333, 2, 1024, 5};
    return sizes[k % (sizeof sizes / sizeof sizes[0])];
}

inline constexpr Shape kShapes[] = {Shape::Common, Shape::LowPass, Shape::HighPass, Shape::BandPass,
                                    Shape::Notch};

} // namespace zek::test
