// Built with -ffp-contract=off: each element is evaluated exactly as written.
#include "CDCDAWVectorOps.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace zek
{

namespace
{

// Equal values and NaN both fail the comparison and yield b, so argument order matters:
// greater(0.0, -0.0) is -0.0, while greater(-0.0, 0.0) is 0.0.
inline double greater(double a, double b) noexcept
{
    return a > b ? a : b;
}
// Ties go to b here as well: lesser(-0.0, 0.0) is 0.0, not the negative zero.
inline double lesser(double a, double b) noexcept
{
    return a < b ? a : b;
}
// Works on the bit pattern instead of comparing with zero, so -0.0 becomes 0.0 and a NaN keeps its
// payload. The memcpy calls avoid reading a double through an integer pointer, which the aliasing
// rules forbid.
inline double clearSign(double x) noexcept
{
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    // Bit 63 is the IEEE 754 sign: -2.0, 0xC000000000000000, becomes 0x4000000000000000, which is
    // 2.0.
    bits &= ~(uint64_t(1) << 63);
    std::memcpy(&x, &bits, sizeof bits);
    return x;
}
// s when not (s >= x); else x when x >= -s; else -s.
inline double clip(double x, double s) noexcept
{
    // Written as a negated comparison so that a NaN x takes this branch too: with s = 1, both 3
    // and NaN give 1. Turning it into x > s would let NaN through to the next line, which would
    // give -1.
    if (!(s >= x))
        return s;
    // Assumes s is not negative. With s = -1 the bounds cross: x = 0 gives -1 and x = -2 gives 1.
    return x >= -s ? x : -s;
}

} // namespace

// Copies forwards one element at a time, so out may equal in1 but must not start inside it: with
// in1 = {1, 2, 3}, out = in1 + 1 and a count of 2, the 1 is written twice and the 2 is lost.
void DCDAW_copy(CDCDAWCall* call) noexcept
{
    const int n = call->count;
    // The count is signed, so zero and negative values both leave here, before any operand pointer
    // is fetched or followed.
    if (n < 1)
        return;
    double* out = call->operands[0];
    const double* in1 = call->operands[1];
    for (int i = 0; i < n; ++i)
        out[i] = in1[i];
}

void DCDAW_adds(CDCDAWCall* call) noexcept
{
    const int n = call->count;
    if (n < 1)
        return;
    double* out = call->operands[0];
    const double* in1 = call->operands[1];
    // A local copy keeps the scalar fixed for the whole loop; stores through out could otherwise
    // oblige the compiler to reload it from the record for each element.
    const double s = call->scalar;
    for (int i = 0; i < n; ++i)
        out[i] = in1[i] + s;
}

void DCDAW_addfirst(CDCDAWCall* call) noexcept
{
    const int n = call->count;
    if (n < 1)
        return;
    double* out = call->operands[0];
    const double* in1 = call->operands[1];
    // Must be read before the loop, since out may be in1: {1, 2} becomes {2, 3}, whereas rereading
    // in1[0] after the first store would add 2 to the second element and give 4. The count check
    // above does not depend on in1, which needs just one element.
    const double first = in1[0];
    for (int i = 0; i < n; ++i)
        out[i] = out[i] + first;
}

void DCDAW_add2(CDCDAWCall* call) noexcept
{
    const int n = call->count;
    if (n < 1)
        return;
    double* out = call->operands[0];
    const double* in1 = call->operands[1];
    const double* in2 = call->operands[2];
    for (int i = 0; i < n; ++i)
        out[i] = in1[i] + in2[i];
}

// Accumulates into out, so out must already hold valid values; start a sum with DCDAW_copy or
// DCDAW_zero.
void DCDAW_addto(CDCDAWCall* call) noexcept
{
    const int n = call->count;
    if (n < 1)
        return;
    double* out = call->operands[0];
    const double* in1 = call->operands[1];
    for (int i = 0; i < n; ++i)
        out[i] = out[i] + in1[i];
}

// The sum runs left to right and is rounded after each addition, so operand order can change the
// result: 1e16, -1e16, 1 gives 1, but 1, 1e16, -1e16 gives 0.
void DCDAW_add3(CDCDAWCall* call) noexcept
{
    const int n = call->count;
    if (n < 1)
        return;
    double* out = call->operands[0];
    const double* in1 = call->operands[1];
    const double* in2 = call->operands[2];
    const double* in3 = call->operands[3];
    for (int i = 0; i < n; ++i)
        out[i] = in1[i] + in2[i] + in3[i];
}

// Fills all the operand slots that CDCDAWCall has, so a sum of more inputs has to be continued
// with DCDAW_addto.
void DCDAW_add4(CDCDAWCall* call) noexcept
{
    const int n = call->count;
    if (n < 1)
        return;
    double* out = call->operands[0];
    const double* in1 = call->operands[1];
    const double* in2 = call->operands[2];
    const double* in3 = call->operands[3];
    const double* in4 = call->operands[4];
    for (int i = 0; i < n; ++i)
        out[i] = in1[i] + in2[i] + in3[i] + in4[i];
}

// Only in1 is scaled: in1 = 2, s = 0.5, in2 = 3 gives 4. The product is rounded before the
// addition, and a fused multiply-add could change the last bit.
void DCDAW_mulsadd(CDCDAWCall* call) noexcept
{
    const int n = call->count;
    if (n < 1)
        return;
    double* out = call->operands[0];
    const double* in1 = call->operands[1];
    const double* in2 = call->operands[2];
    const double s = call->scalar;
    for (int i = 0; i < n; ++i)
        out[i] = in1[i] * s + in2[i];
}

// Repeated calls with different inputs and scalars build a weighted sum in out, which needs a
// starting value before the first call.
void DCDAW_addmuls(CDCDAWCall* call) noexcept
{
    const int n = call->count;
    if (n < 1)
        return;
    double* out = call->operands[0];
    const double* in1 = call->operands[1];
    const double s = call->scalar;
    for (int i = 0; i < n; ++i)
        out[i] = out[i] + in1[i] * s;
}

void DCDAW_sub(CDCDAWCall* call) noexcept
{
    const int n = call->count;
    if (n < 1)
        return;
    double* out = call->operands[0];
    const double* in1 = call->operands[1];
    const double* in2 = call->operands[2];
    for (int i = 0; i < n; ++i)
        out[i] = in1[i] - in2[i];
}

void DCDAW_max2(CDCDAWCall* call) noexcept
{
    const int n = call->count;
    if (n < 1)
        return;
    double* out = call->operands[0];
    const double* in1 = call->operands[1];
    const double* in2 = call->operands[2];
    for (int i = 0; i < n; ++i)
        out[i] = greater(in1[i], in2[i]);
}

// The old out is the second argument, so a NaN in in1 leaves the running maximum alone, but a NaN
// already in out stays there through later calls.
void DCDAW_maxto(CDCDAWCall* call) noexcept
{
    const int n = call->count;
    if (n < 1)
        return;
    double* out = call->operands[0];
    const double* in1 = call->operands[1];
    for (int i = 0; i < n; ++i)
        out[i] = greater(in1[i], out[i]);
}

// A NaN in in2 wins the inner comparison and then loses to in3, taking in1 with it: 1, NaN, 0
// gives 0, not 1.
void DCDAW_max3(CDCDAWCall* call) noexcept
{
    const int n = call->count;
    if (n < 1)
        return;
    double* out = call->operands[0];
    const double* in1 = call->operands[1];
    const double* in2 = call->operands[2];
    const double* in3 = call->operands[3];
    for (int i = 0; i < n; ++i)
        out[i] = greater(greater(in1[i], in2[i]), in3[i]);
}

// Only a NaN in in4 reaches out. One in an earlier input discards the values before it: 5, 2, NaN,
// 1 gives 1.
void DCDAW_max4(CDCDAWCall* call) noexcept
{
    const int n = call->count;
    if (n < 1)
        return;
    double* out = call->operands[0];
    const double* in1 = call->operands[1];
    const double* in2 = call->operands[2];
    const double* in3 = call->operands[3];
    const double* in4 = call->operands[4];
    for (int i = 0; i < n; ++i)
        out[i] = greater(greater(greater(in1[i], in2[i]), in3[i]), in4[i]);
}

void DCDAW_min2(CDCDAWCall* call) noexcept
{
    const int n = call->count;
    if (n < 1)
        return;
    double* out = call->operands[0];
    const double* in1 = call->operands[1];
    const double* in2 = call->operands[2];
    for (int i = 0; i < n; ++i)
        out[i] = lesser(in1[i], in2[i]);
}

void DCDAW_min3(CDCDAWCall* call) noexcept
{
    const int n = call->count;
    if (n < 1)
        return;
    double* out = call->operands[0];
    const double* in1 = call->operands[1];
    const double* in2 = call->operands[2];
    const double* in3 = call->operands[3];
    for (int i = 0; i < n; ++i)
        out[i] = lesser(lesser(in1[i], in2[i]), in3[i]);
}

// The nesting order decides what a NaN hides, as in the maximum forms: 1, 2, NaN, 4 gives 4,
// because the minimum of the first two is lost at in3.
void DCDAW_min4(CDCDAWCall* call) noexcept
{
    const int n = call->count;
    if (n < 1)
        return;
    double* out = call->operands[0];
    const double* in1 = call->operands[1];
    const double* in2 = call->operands[2];
    const double* in3 = call->operands[3];
    const double* in4 = call->operands[4];
    for (int i = 0; i < n; ++i)
        out[i] = lesser(lesser(lesser(in1[i], in2[i]), in3[i]), in4[i]);
}

// Moves from in2 at s = 0 towards in1 at s = 1: in1 = 10, in2 = 2, s = 0.25 gives 8 * 0.25 + 2 =
// 4. Values of s outside 0 to 1 extrapolate. At s = 1 rounding can miss in1: 1 and 1e16 give 0.
void DCDAW_lerps(CDCDAWCall* call) noexcept
{
    const int n = call->count;
    if (n < 1)
        return;
    double* out = call->operands[0];
    const double* in1 = call->operands[1];
    const double* in2 = call->operands[2];
    const double s = call->scalar;
    for (int i = 0; i < n; ++i)
        out[i] = (in1[i] - in2[i]) * s + in2[i];
}

// Here in3 is a pair of weights, not a vector of count elements, and must hold two values even
// when the count is 1. The weights are independent and need not add up to 1.
void DCDAW_mix2(CDCDAWCall* call) noexcept
{
    const int n = call->count;
    if (n < 1)
        return;
    double* out = call->operands[0];
    const double* in1 = call->operands[1];
    const double* in2 = call->operands[2];
    const double* in3 = call->operands[3];
    // Both weights are taken before the loop because out may be in3, whose first two elements the
    // loop would then overwrite.
    const double w0 = in3[0];
    const double w1 = in3[1];
    for (int i = 0; i < n; ++i)
        out[i] = in1[i] * w0 + in2[i] * w1;
}

// Each element has its own blend factor, so in3 needs count elements, unlike the weight pair of
// DCDAW_mix2.
void DCDAW_lerp(CDCDAWCall* call) noexcept
{
    const int n = call->count;
    if (n < 1)
        return;
    double* out = call->operands[0];
    const double* in1 = call->operands[1];
    const double* in2 = call->operands[2];
    const double* in3 = call->operands[3];
    for (int i = 0; i < n; ++i)
        out[i] = (in1[i] - in2[i]) * in3[i] + in2[i];
}

void DCDAW_lerpmuls(CDCDAWCall* call) noexcept
{
    const int n = call->count;
    if (n < 1)
        return;
    double* out = call->operands[0];
    const double* in1 = call->operands[1];
    const double* in2 = call->operands[2];
    const double* in3 = call->operands[3];
    const double s = call->scalar;
    for (int i = 0; i < n; ++i)
        out[i] = ((in1[i] - in2[i]) * in3[i] + in2[i]) * s;
}

// Adds before scaling, so the sum can overflow even where the scaled result would fit: 1e308 +
// 1e308 with s = 0.5 gives infinity.
void DCDAW_add2muls(CDCDAWCall* call) noexcept
{
    const int n = call->count;
    if (n < 1)
        return;
    double* out = call->operands[0];
    const double* in1 = call->operands[1];
    const double* in2 = call->operands[2];
    const double s = call->scalar;
    for (int i = 0; i < n; ++i)
        out[i] = (in1[i] + in2[i]) * s;
}

void DCDAW_add3muls(CDCDAWCall* call) noexcept
{
    const int n = call->count;
    if (n < 1)
        return;
    double* out = call->operands[0];
    const double* in1 = call->operands[1];
    const double* in2 = call->operands[2];
    const double* in3 = call->operands[3];
    const double s = call->scalar;
    for (int i = 0; i < n; ++i)
        out[i] = (in1[i] + in2[i] + in3[i]) * s;
}

void DCDAW_muls(CDCDAWCall* call) noexcept
{
    const int n = call->count;
    if (n < 1)
        return;
    double* out = call->operands[0];
    const double* in1 = call->operands[1];
    const double s = call->scalar;
    for (int i = 0; i < n; ++i)
        out[i] = in1[i] * s;
}

// A scalar of 0 is no substitute for DCDAW_zero: infinities and NaN become NaN, and negative
// values become -0.0.
void DCDAW_mulsto(CDCDAWCall* call) noexcept
{
    const int n = call->count;
    if (n < 1)
        return;
    double* out = call->operands[0];
    const double s = call->scalar;
    for (int i = 0; i < n; ++i)
        out[i] = out[i] * s;
}

void DCDAW_mul(CDCDAWCall* call) noexcept
{
    const int n = call->count;
    if (n < 1)
        return;
    double* out = call->operands[0];
    const double* in1 = call->operands[1];
    const double* in2 = call->operands[2];
    for (int i = 0; i < n; ++i)
        out[i] = in1[i] * in2[i];
}

void DCDAW_multo(CDCDAWCall* call) noexcept
{
    const int n = call->count;
    if (n < 1)
        return;
    double* out = call->operands[0];
    const double* in1 = call->operands[1];
    for (int i = 0; i < n; ++i)
        out[i] = out[i] * in1[i];
}

void DCDAW_muladdto(CDCDAWCall* call) noexcept
{
    const int n = call->count;
    if (n < 1)
        return;
    double* out = call->operands[0];
    const double* in1 = call->operands[1];
    const double* in2 = call->operands[2];
    for (int i = 0; i < n; ++i)
        out[i] = out[i] + in1[i] * in2[i];
}

// Divisors are not checked; IEEE 754 rules apply, so 1 / 0.0 is infinity and 0.0 / 0.0 is NaN.
void DCDAW_div(CDCDAWCall* call) noexcept
{
    const int n = call->count;
    if (n < 1)
        return;
    double* out = call->operands[0];
    const double* in1 = call->operands[1];
    const double* in2 = call->operands[2];
    for (int i = 0; i < n; ++i)
        out[i] = in1[i] / in2[i];
}

void DCDAW_abs(CDCDAWCall* call) noexcept
{
    const int n = call->count;
    if (n < 1)
        return;
    double* out = call->operands[0];
    const double* in1 = call->operands[1];
    for (int i = 0; i < n; ++i)
        out[i] = clearSign(in1[i]);
}

// Negative inputs give NaN, except -0.0, which stays -0.0.
void DCDAW_sqrt(CDCDAWCall* call) noexcept
{
    const int n = call->count;
    if (n < 1)
        return;
    double* out = call->operands[0];
    const double* in1 = call->operands[1];
    for (int i = 0; i < n; ++i)
        out[i] = std::sqrt(in1[i]);
}

// Never reads out, so it can prepare a buffer that has not been initialised.
void DCDAW_zero(CDCDAWCall* call) noexcept
{
    const int n = call->count;
    if (n < 1)
        return;
    double* out = call->operands[0];
    for (int i = 0; i < n; ++i)
        out[i] = 0.0;
}

void DCDAW_fills(CDCDAWCall* call) noexcept
{
    const int n = call->count;
    if (n < 1)
        return;
    double* out = call->operands[0];
    const double s = call->scalar;
    for (int i = 0; i < n; ++i)
        out[i] = s;
}

void DCDAW_fillfirst(CDCDAWCall* call) noexcept
{
    const int n = call->count;
    if (n < 1)
        return;
    double* out = call->operands[0];
    const double* in1 = call->operands[1];
    const double first = in1[0];
    for (int i = 0; i < n; ++i)
        out[i] = first;
}

void DCDAW_clips(CDCDAWCall* call) noexcept
{
    const int n = call->count;
    if (n < 1)
        return;
    double* out = call->operands[0];
    const double* in1 = call->operands[1];
    const double s = call->scalar;
    for (int i = 0; i < n; ++i)
        out[i] = clip(in1[i], s);
}

// Each vector count includes out and is one more than the highest operand index the function reads
// or writes: DCDAW_add4 reaches operands[4] and has 5, while DCDAW_mulsto has 1. The table has no
// end row, so adding or removing an operation means changing kDCDAWVectorOpCount too.
const CDCDAWVectorOpInfo kDCDAWVectorOps[] = {
    {&DCDAW_copy, 2, "DCDAW_copy"},         {&DCDAW_adds, 2, "DCDAW_adds"},
    {&DCDAW_addfirst, 2, "DCDAW_addfirst"}, {&DCDAW_add2, 3, "DCDAW_add2"},
    {&DCDAW_addto, 2, "DCDAW_addto"},       {&DCDAW_add3, 4, "DCDAW_add3"},
    {&DCDAW_add4, 5, "DCDAW_add4"},         {&DCDAW_mulsadd, 3, "DCDAW_mulsadd"},
    {&DCDAW_addmuls, 2, "DCDAW_addmuls"},   {&DCDAW_sub, 3, "DCDAW_sub"},
    {&DCDAW_max2, 3, "DCDAW_max2"},         {&DCDAW_maxto, 2, "DCDAW_maxto"},
    {&DCDAW_max3, 4, "DCDAW_max3"},         {&DCDAW_max4, 5, "DCDAW_max4"},
    {&DCDAW_min2, 3, "DCDAW_min2"},         {&DCDAW_min3, 4, "DCDAW_min3"},
    {&DCDAW_min4, 5, "DCDAW_min4"},         {&DCDAW_lerps, 3, "DCDAW_lerps"},
    {&DCDAW_mix2, 4, "DCDAW_mix2"},         {&DCDAW_lerp, 4, "DCDAW_lerp"},
    {&DCDAW_lerpmuls, 4, "DCDAW_lerpmuls"}, {&DCDAW_add2muls, 3, "DCDAW_add2muls"},
    {&DCDAW_add3muls, 4, "DCDAW_add3muls"}, {&DCDAW_muls, 2, "DCDAW_muls"},
    {&DCDAW_mulsto, 1, "DCDAW_mulsto"},     {&DCDAW_mul, 3, "DCDAW_mul"},
    {&DCDAW_multo, 2, "DCDAW_multo"},       {&DCDAW_muladdto, 3, "DCDAW_muladdto"},
    {&DCDAW_div, 3, "DCDAW_div"},           {&DCDAW_abs, 2, "DCDAW_abs"},
    {&DCDAW_sqrt, 2, "DCDAW_sqrt"},         {&DCDAW_zero, 1, "DCDAW_zero"},
    {&DCDAW_fills, 1, "DCDAW_fills"},       {&DCDAW_fillfirst, 2, "DCDAW_fillfirst"},
    {&DCDAW_clips, 2, "DCDAW_clips"},
};

} // namespace zek
