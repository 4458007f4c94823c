// Operation descriptors and call records of the DCDAW runners: an operation is a plain function over a call
// record that carries a count, a scalar and up to five vectors, so that filter stages and vector code can be
// run uniformly through a context (CDCDAWContext) without knowing each other's signatures.
// Threads: plain records and functions, run on the caller's thread.
#pragma once

#include <cstdint>

namespace zek
{

struct CDCDAWCall;

// The code of an operation. It trusts its caller for the sizes of the vectors it reads and writes.
using CDCDAWFunction = void (*)(CDCDAWCall* call) noexcept;

// A constant descriptor: the code, how many vector slots the runner fills, and how many of them the
// operation counts as its own (1 for the init and update operations of a filter, 3 for a process).
struct CDCDAWOp
{
    CDCDAWFunction function;
    uint32_t vectorCount;
    uint32_t secondCount;
    const char* name;
};

// The record an operation sees. operands[0] is the output (or the state of a filter stage); the other slots
// are its inputs. Records are recycled through the context's free list (nextFree).
struct CDCDAWCall
{
    static constexpr int kMaxVectors = 5;

    const CDCDAWOp* operation;
    int32_t count;
    double scalar;
    double* operands[kMaxVectors];
    CDCDAWCall* nextFree;
};

} // namespace zek
