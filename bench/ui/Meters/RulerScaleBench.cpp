// One layout of the rulers' scale engine on a vertical ruler of 201 pixels over -1 .. 1: the product's
// stepping (0.125 / 0.25 / 0.5) beside hostile steppings that must return at once (zero, NaN, a pass of 2^21
// candidates, a range of +-1e300), and line mode (4 lines) over the whole ruler and over a visible window
// where one line shows and the others never do. Target: every hostile layout within the cost of the ordinary
// one of its mode (within 2 x; a pass the guard lets through, up to 2^20 candidates, costs far more).
#include "CRulerScale.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>

using namespace zek;

namespace
{

void layoutWith(benchmark::State& state, double minor, double medium, double major, double range,
                int lineCount = 0, double visibleStart = 0.0)
{
    for (auto _ : state)
    {
        CRulerScale s;
        s.pixelStart = 0.0;
        s.pixelEnd = 200.0;
        s.minValue = -range;
        s.maxValue = range;
        s.labelFormat = "%.2f";
        s.labelSize = 10.0;
        s.minLabelSpacing = 16.0;
        s.visibleStart = visibleStart;
        s.lineCount = lineCount;
        s.visibleEnd = 200.0;
        CRulerStep st{};
        st.step[0] = minor;
        st.step[1] = medium;
        st.step[2] = major;
        s.stepping.add(st);
        s.layout(true);
        benchmark::DoNotOptimize(s.hairlines[0].count());
    }
}

} // namespace

BENCHMARK_CAPTURE(layoutWith, ordinary, 0.125, 0.25, 0.5, 1.0);
BENCHMARK_CAPTURE(layoutWith, zero_steps, 0.0, 0.0, 0.0, 1.0);
BENCHMARK_CAPTURE(layoutWith, nan_steps, std::nan(""), std::nan(""), std::nan(""), 1.0);
BENCHMARK_CAPTURE(layoutWith, candidates_2_21, 1e-6, 1e-6, 1e-6, 1.0);
BENCHMARK_CAPTURE(layoutWith, huge_range, 1.0, 1.0, 1.0, 1e300);
BENCHMARK_CAPTURE(layoutWith, lines_whole, 0.125, 0.25, 0.5, 1.0, 4, 0.0);
BENCHMARK_CAPTURE(layoutWith, lines_one_visible, 0.125, 0.25, 0.5, 1.0, 4, 199.95);
