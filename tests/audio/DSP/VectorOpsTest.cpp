// The element-wise operations against scalar references, run through a context with test-made
// descriptors, for several lengths and with the output aliasing an input.
#include "CDCDAWContext.h"
#include "CDCDAWVectorOps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace zek::test
{
namespace
{

using namespace zek;

// Element i from the original out, inputs in[1..4] and s.
using Reference = std::function<double(const std::vector<double>* v, double s, int i)>;

// Starts from the first value and replaces it only with a strictly greater one, so on a tie the
// earlier value stays. The list must hold at least one value, since the first is read
// unconditionally.
double greatest(std::initializer_list<double> xs)
{
    double m = *xs.begin();
    for (double x : xs)
        m = x > m ? x : m;
    return m;
}
// Mirror of greatest: only a strictly smaller value replaces the current one, so a tie keeps the
// earlier.
double least(std::initializer_list<double> xs)
{
    double m = *xs.begin();
    for (double x : xs)
        m = x < m ? x : m;
    return m;
}

// Maps an operation's name to the formula for one output element. Index 0 of v is the output
// buffer as it was before the run, which the in-place operations such as DCDAW_addto read; 1 to 4
// are the inputs.
const std::map<std::string, Reference>& references()
{
    static const std::map<std::string, Reference> r = {
        {"DCDAW_copy", [](auto v, double, int i) { return v[1][i]; }},
        {"DCDAW_adds", [](auto v, double s, int i) { return v[1][i] + s; }},
        {"DCDAW_addfirst", [](auto v, double, int i) { return v[0][i] + v[1][0]; }},
        {"DCDAW_add2", [](auto v, double, int i) { return v[1][i] + v[2][i]; }},
        {"DCDAW_addto", [](auto v, double, int i) { return v[0][i] + v[1][i]; }},
        {"DCDAW_add3", [](auto v, double, int i) { return v[1][i] + v[2][i] + v[3][i]; }},
        {"DCDAW_add4", [](auto v, double, int i) { return v[1][i] + v[2][i] + v[3][i] + v[4][i]; }},
        {"DCDAW_mulsadd", [](auto v, double s, int i) { return v[1][i] * s + v[2][i]; }},
        {"DCDAW_addmuls", [](auto v, double s, int i) { return v[0][i] + v[1][i] * s; }},
        {"DCDAW_sub", [](auto v, double, int i) { return v[1][i] - v[2][i]; }},
        {"DCDAW_max2",
         [](auto v, double, int i) {
             return greatest({v[1][i], v[2][i]});
         }},
        {"DCDAW_maxto", [](auto v, double, int i) { return v[1][i] > v[0][i] ? v[1][i] : v[0][i]; }},
        {"DCDAW_max3",
         [](auto v, double, int i) {
             return greatest({v[1][i], v[2][i], v[3][i]});
         }},
        {"DCDAW_max4",
         [](auto v, double, int i) {
             return greatest({v[1][i], v[2][i], v[3][i], v[4][i]});
         }},
        {"DCDAW_min2",
         [](auto v, double, int i) {
             return least({v[1][i], v[2][i]});
         }},
        {"DCDAW_min3",
         [](auto v, double, int i) {
             return least({v[1][i], v[2][i], v[3][i]});
         }},
        {"DCDAW_min4",
         [](auto v, double, int i) {
             return least({v[1][i], v[2][i], v[3][i], v[4][i]});
         }},
        {"DCDAW_lerps", [](auto v, double s, int i) { return (v[1][i] - v[2][i]) * s + v[2][i]; }},
        {"DCDAW_mix2", [](auto v, double, int i) { return v[1][i] * v[3][0] + v[2][i] * v[3][1]; }},
        {"DCDAW_lerp", [](auto v, double, int i) { return (v[1][i] - v[2][i]) * v[3][i] + v[2][i]; }},
        {"DCDAW_lerpmuls",
         [](auto v, double s, int i) { return ((v[1][i] - v[2][i]) * v[3][i] + v[2][i]) * s; }},
        {"DCDAW_add2muls", [](auto v, double s, int i) { return (v[1][i] + v[2][i]) * s; }},
        {"DCDAW_add3muls", [](auto v, double s, int i) { return (v[1][i] + v[2][i] + v[3][i]) * s; }},
        {"DCDAW_muls", [](auto v, double s, int i) { return v[1][i] * s; }},
        {"DCDAW_mulsto", [](auto v, double s, int i) { return v[0][i] * s; }},
        {"DCDAW_mul", [](auto v, double, int i) { return v[1][i] * v[2][i]; }},
        {"DCDAW_multo", [](auto v, double, int i) { return v[0][i] * v[1][i]; }},
        {"DCDAW_muladdto", [](auto v, double, int i) { return v[0][i] + v[1][i] * v[2][i]; }},
        {"DCDAW_div", [](auto v, double, int i) { return v[1][i] / v[2][i]; }},
        {"DCDAW_abs", [](auto v, double, int i) { return std::fabs(v[1][i]); }},
        {"DCDAW_sqrt", [](auto v, double, int i) { return std::sqrt(v[1][i]); }},
        {"DCDAW_zero", [](auto, double, int) { return 0.0; }},
        {"DCDAW_fills", [](auto, double s, int) { return s; }},
        {"DCDAW_fillfirst", [](auto v, double, int) { return v[1][0]; }},
        {"DCDAW_clips",
         [](auto v, double s, int i)
         {
             const double x = v[1][i];
             // The negated comparison sends NaN to s, because any comparison with NaN is false.
             // The order of the tests also fixes the result for a negative s: with s = -1.5, x = 0
             // gives -1.5 and x = -1.8 gives 1.5.
             return !(s >= x) ? s : (x >= -s ? x : -s);
         }},
    };
    return r;
}

// Exact comparison without tolerance: 0.0 and -0.0 differ, and a sum grouped in another order can
// fail on its last bit. Two NaNs match whatever their sign or payload; the square root of a
// negative input produces them here.
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

TEST(VectorOps, EveryOperationMatchesItsScalarReference)
{
    // Equal counts plus the name lookup in the loop make an operation added without a reference
    // fail here.
    ASSERT_EQ(kDCDAWVectorOpCount, 35);
    ASSERT_EQ(references().size(), 35u);
    CDCDAWContext context;
    // The fixed seed repeats the same data on each run with a given standard library, so a failure
    // can be reproduced.
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> dist(-2.0, 2.0);
    const double scalars[] = {0.75, -1.5};
    for (int k = 0; k < kDCDAWVectorOpCount; ++k)
    {
        const CDCDAWVectorOpInfo& info = kDCDAWVectorOps[k];
        SCOPED_TRACE(info.name);
        // Checked before at(), which would throw on a missing name instead of failing with the
        // operation's name in the trace.
        ASSERT_EQ(references().count(info.name), 1u);
        const Reference& ref = references().at(info.name);
        const CDCDAWOp op = {info.function, info.vectorCount, 1, info.name};
        // Zero must write nothing, and 1 and 7 leave a remainder in any loop that takes elements
        // in pairs or fours.
        for (int n : {0, 1, 7, 64})
        {
            // alias 0: separate buffers; alias a > 0: out is input a.
            for (uint32_t alias = 0; alias < info.vectorCount; ++alias)
            {
                for (double s : scalars)
                {
                    std::vector<double> v[5];
                    for (auto& vec : v)
                    {
                        // The four extra elements serve two purposes: they show writes past n, and
                        // they keep fixed-position reads in bounds, such as v[3][1] in DCDAW_mix2
                        // when n is 0 or 1.
                        vec.resize(size_t(n) + 4);
                        for (double& x : vec)
                            x = dist(rng);
                        if (n > 3)
                        {
                            vec[1] = 0.5; // ties and signed zeros
                            vec[2] = -0.0;
                        }
                    }
                    // The output's old content must equal the shared input's, or references that
                    // read v[0] would expect the wrong value: DCDAW_addto with alias 1 has to give
                    // x + x. It comes before the snapshot so that the copy is included.
                    if (alias)
                        v[0] = v[alias];
                    // The run overwrites the output, and with an alias an input too, so the
                    // references read this copy.
                    const std::vector<double> original[5] = {v[0], v[1], v[2], v[3], v[4]};
                    double* vectors[5] = {v[0].data(), v[1].data(), v[2].data(), v[3].data(), v[4].data()};
                    // Output and input then start at the same address; partly overlapping buffers
                    // are not covered.
                    if (alias)
                        vectors[0] = vectors[alias];
                    context.run(op, n, s, vectors);
                    const std::vector<double>& out = alias ? v[alias] : v[0];
                    for (int i = 0; i < n; ++i)
                        ASSERT_TRUE(sameBits(out[size_t(i)], ref(original, s, i)))
                            << "n " << n << " alias " << alias << " i " << i << ": " << out[size_t(i)]
                            << " != " << ref(original, s, i);
                    // For n = 0 this covers all four elements. The index alias picks the right
                    // snapshot in both cases, as 0 means the separate output.
                    for (size_t i = size_t(n); i < out.size(); ++i) // nothing past n is written
                        ASSERT_EQ(out[i], original[alias][i]);
                }
            }
        }
    }
}

TEST(VectorOps, ZeroClearsEveryBitAndAbsOnlyTheSign)
{
    CDCDAWContext context;
    std::vector<double> v = {-0.0, -3.5, NAN, -INFINITY};
    std::vector<double> out(4, 1.0);
    // The unused places stay null, as the operations run here take at most two vectors, the output
    // included.
    double* vectors[5] = {out.data(), v.data(), nullptr, nullptr, nullptr};
    context.run(CDCDAWOp{&DCDAW_abs, 2, 1, "DCDAW_abs"}, 4, 0.0, vectors);
    // The sign bit is tested directly because -0.0 == 0.0 would let an unchanged sign pass.
    EXPECT_FALSE(std::signbit(out[0]));
    EXPECT_EQ(out[1], 3.5);
    EXPECT_TRUE(std::isnan(out[2]) && !std::signbit(out[2]));
    EXPECT_EQ(out[3], INFINITY);
    // The output still holds 0, 3.5, NaN and infinity from the previous run, so clearing has to
    // overwrite them without computing from them; NaN * 0, for instance, stays NaN.
    context.run(CDCDAWOp{&DCDAW_zero, 1, 1, "DCDAW_zero"}, 4, 0.0, vectors);
    for (double x : out)
    {
        // Comparing the raw bits rejects -0.0, which a comparison of doubles would accept as zero.
        uint64_t bits = 1;
        std::memcpy(&bits, &x, sizeof bits);
        EXPECT_EQ(bits, 0u);
    }
    // clips: NaN input gives s, values outside [-s, s] the nearer bound.
    std::vector<double> in = {NAN, 5.0, -5.0, 0.25};
    // Only the input is swapped; the output buffer stays the same and now holds zeros.
    vectors[1] = in.data();
    context.run(CDCDAWOp{&DCDAW_clips, 2, 1, "DCDAW_clips"}, 4, 1.0, vectors);
    EXPECT_EQ(out, (std::vector<double>{1.0, 1.0, -1.0, 0.25}));
}

} // namespace
} // namespace zek::test
