// Access to the internals of each instruction-set build, as one struct of static members per build, so that
// a test can run the same checks over every build it may execute.
#pragma once

#include "FftBuilds.h"

#include <cstdint>

namespace zek::test
{

// Wraps the functions and kernel tables of four instruction-set namespaces in structs with
// identical member names. The macro stamps out one struct per namespace, and forEachBuild passes
// an empty object of each to a generic callable, which is compiled once per struct and picks its
// build by type alone. Functions are held as constexpr pointers and tables are returned by
// reference, so the objects carry no state. A function added to the macro must exist in all four
// namespaces, or the expansions stop compiling. The processor is probed before each call, since a
// build's instructions may fault where they are not supported.
#define ZEK_FFT_TEST_BUILD_OPS(Name, ns, lvl, needsAvx)                                                      \
    struct Name                                                                                              \
    {                                                                                                        \
        static constexpr const char* kName = #ns;                                                            \
        static constexpr int kLevel = lvl;                                                                   \
        static constexpr bool kNeedsAvx = needsAvx;                                                          \
        static const auto& fwdKernels() { return ns::fftFwdKernelTable; }                                    \
        static const auto& invKernels() { return ns::fftInvKernelTable; }                                    \
        static constexpr auto blockFwd = &ns::fftFwdComplexBlockOutOfPlace;                                  \
        static constexpr auto blockInv = &ns::fftInvComplexBlockOutOfPlace;                                  \
        static constexpr auto blockFwdInPlace = &ns::fftFwdComplexBlockInPlace;                              \
        static constexpr auto blockInvInPlace = &ns::fftInvComplexBlockInPlace;                              \
        static constexpr auto blockPlan = &ns::fftBlockPlan;                                                 \
        static constexpr auto splitPost = &ns::fftFwdRealSplitPost;                                          \
        static constexpr auto splitPre = &ns::fftInvRealSplitPre;                                            \
        static constexpr auto initSine = &ns::fftInitCosSinTable;                                            \
        static constexpr auto initBitRev = &ns::fftInitBitRevTable;                                          \
        static constexpr auto initComplexTables = &ns::fftInitComplexTables;                                 \
        static constexpr auto initSplitFwd = &ns::fftInitSplitFwdTable;                                      \
        static constexpr auto initSplitInv = &ns::fftInitSplitInvTable;                                      \
        static constexpr auto getSize = &ns::fftGetSizeReal;                                                 \
        static constexpr auto init = &ns::fftInitReal;                                                       \
        static constexpr auto forward = &ns::fftForwardRealToPerm;                                           \
        static constexpr auto inverse = &ns::fftInversePermToReal;                                           \
        static constexpr auto mulPerm = &ns::vecMulPerm;                                                     \
        static constexpr auto addProduct = &ns::vecAddProductComplex;                                        \
        static constexpr auto mulC = &ns::vecMulCInPlace;                                                    \
        static constexpr auto zeroU8 = &ns::vecZeroU8;                                                       \
        static constexpr auto zeroF64 = &ns::vecZeroF64;                                                     \
        static constexpr auto copyBytes = &ns::vecCopyBytes;                                                 \
    };

// The number is the dispatch level, which rises with the instruction set. Only the 256-bit build
// sets the last argument, and tests read it to choose which scaling order to expect.
ZEK_FFT_TEST_BUILD_OPS(Sse3Ops, fft_sse3, 1, false)
ZEK_FFT_TEST_BUILD_OPS(Ssse3Ops, fft_ssse3, 2, false)
ZEK_FFT_TEST_BUILD_OPS(Sse41Ops, fft_sse41, 3, false)
ZEK_FFT_TEST_BUILD_OPS(AvxOps, fft_avx, 4, true)

#undef ZEK_FFT_TEST_BUILD_OPS

inline bool processorHasAvx()
{
    // Fills the data that the support query reads. It is needed if a caller runs before the
    // constructors, and repeating it is harmless.
    __builtin_cpu_init();
    // The answer also covers the operating system: it is false when the wide registers are not
    // saved across task switches.
    return __builtin_cpu_supports("avx");
}

// Runs fn<Ops>() for every build this processor can execute.
template<class Fn>
void forEachBuild(Fn&& fn)
{
    // Builds run from lowest to highest, so a test that collects results finds the lowest one at
    // index 0. If no probe succeeds, fn is not called at all and checks inside it do not run.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("sse3"))
        fn(Sse3Ops{});
    if (__builtin_cpu_supports("ssse3"))
        fn(Ssse3Ops{});
    // Each build has its own probe: a processor with SSE4.1 but no AVX gets three calls.
    if (__builtin_cpu_supports("sse4.1"))
        fn(Sse41Ops{});
    if (processorHasAvx())
        fn(AvxOps{});
}

} // namespace zek::test
