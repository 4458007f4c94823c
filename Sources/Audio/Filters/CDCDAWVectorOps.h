// The element-wise vector operations of the DCDAW runners. Each takes its vectors from the call record
// (operand 0 = out, operands 1..4 = in1..in4; the scalar s) and computes element i = 0..count-1 on its own;
// a count below 1 does nothing. out may be any of the inputs: every element is read before it is written,
// and the operations that read a fixed element of an input (addfirst, fillfirst, mix2) read it once first.
// Nothing registers these operations: a caller that runs one supplies a CDCDAWOp with its vector count
// (kDCDAWVectorOps lists it per operation). The file is built with -ffp-contract=off.
//
// greater(a, b) is a when a > b, else b; lesser(a, b) is a when a < b, else b (so a NaN in the first
// place loses, in the second wins). clips(x, s) is s when not (s >= x), else x when x >= -s, else -s.
// Threads: stateless: any thread, any number at once.
#pragma once

#include "CDCDAWOp.h"

namespace zek
{

void DCDAW_copy(CDCDAWCall* call) noexcept;      // 2 vectors: in1
void DCDAW_adds(CDCDAWCall* call) noexcept;      // 2 vectors: in1 + s
void DCDAW_addfirst(CDCDAWCall* call) noexcept;  // 2 vectors: out + in1[0]
void DCDAW_add2(CDCDAWCall* call) noexcept;      // 3 vectors: in1 + in2
void DCDAW_addto(CDCDAWCall* call) noexcept;     // 2 vectors: out + in1
void DCDAW_add3(CDCDAWCall* call) noexcept;      // 4 vectors: in1 + in2 + in3
void DCDAW_add4(CDCDAWCall* call) noexcept;      // 5 vectors: in1 + in2 + in3 + in4
void DCDAW_mulsadd(CDCDAWCall* call) noexcept;   // 3 vectors: in1 * s + in2
void DCDAW_addmuls(CDCDAWCall* call) noexcept;   // 2 vectors: out + in1 * s
void DCDAW_sub(CDCDAWCall* call) noexcept;       // 3 vectors: in1 - in2
void DCDAW_max2(CDCDAWCall* call) noexcept;      // 3 vectors: greater(in1, in2)
void DCDAW_maxto(CDCDAWCall* call) noexcept;     // 2 vectors: greater(in1, out)
void DCDAW_max3(CDCDAWCall* call) noexcept;      // 4 vectors: greater(greater(in1, in2), in3)
void DCDAW_max4(CDCDAWCall* call) noexcept;      // 5 vectors: greater(greater(greater(in1, in2), in3), in4)
void DCDAW_min2(CDCDAWCall* call) noexcept;      // 3 vectors: lesser(in1, in2)
void DCDAW_min3(CDCDAWCall* call) noexcept;      // 4 vectors: lesser(lesser(in1, in2), in3)
void DCDAW_min4(CDCDAWCall* call) noexcept;      // 5 vectors: lesser(lesser(lesser(in1, in2), in3), in4)
void DCDAW_lerps(CDCDAWCall* call) noexcept;     // 3 vectors: (in1 - in2) * s + in2
void DCDAW_mix2(CDCDAWCall* call) noexcept;      // 4 vectors: in1 * in3[0] + in2 * in3[1]
void DCDAW_lerp(CDCDAWCall* call) noexcept;      // 4 vectors: (in1 - in2) * in3 + in2
void DCDAW_lerpmuls(CDCDAWCall* call) noexcept;  // 4 vectors: ((in1 - in2) * in3 + in2) * s
void DCDAW_add2muls(CDCDAWCall* call) noexcept;  // 3 vectors: (in1 + in2) * s
void DCDAW_add3muls(CDCDAWCall* call) noexcept;  // 4 vectors: (in1 + in2 + in3) * s
void DCDAW_muls(CDCDAWCall* call) noexcept;      // 2 vectors: in1 * s
void DCDAW_mulsto(CDCDAWCall* call) noexcept;    // 1 vector: out * s
void DCDAW_mul(CDCDAWCall* call) noexcept;       // 3 vectors: in1 * in2
void DCDAW_multo(CDCDAWCall* call) noexcept;     // 2 vectors: out * in1
void DCDAW_muladdto(CDCDAWCall* call) noexcept;  // 3 vectors: out + in1 * in2
void DCDAW_div(CDCDAWCall* call) noexcept;       // 3 vectors: in1 / in2
void DCDAW_abs(CDCDAWCall* call) noexcept;       // 2 vectors: in1 with the sign bit cleared
void DCDAW_sqrt(CDCDAWCall* call) noexcept;      // 2 vectors: sqrt(in1)
void DCDAW_zero(CDCDAWCall* call) noexcept;      // 1 vector: 0.0
void DCDAW_fills(CDCDAWCall* call) noexcept;     // 1 vector: s
void DCDAW_fillfirst(CDCDAWCall* call) noexcept; // 2 vectors: in1[0]
void DCDAW_clips(CDCDAWCall* call) noexcept;     // 2 vectors: clips(in1, s)

// The vector count of every element-wise operation, in the order above.
struct CDCDAWVectorOpInfo
{
    CDCDAWFunction function;
    uint32_t vectorCount;
    const char* name;
};
extern const CDCDAWVectorOpInfo kDCDAWVectorOps[];
constexpr int kDCDAWVectorOpCount = 35;

} // namespace zek
