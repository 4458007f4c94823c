// Access to the large-order path and the memory primitives of each instruction-set build, one struct of
// static members per build, and the helpers the large-order tests share.
#pragma once

#include "FftBuildOps.h"
#include "FftTestSupport.h"

#define ZEK_FFT_NS fft_sse3
#include "Kernels/FftLargeApi.h"
#undef ZEK_FFT_NS
#define ZEK_FFT_NS fft_ssse3
#include "Kernels/FftLargeApi.h"
#undef ZEK_FFT_NS
#define ZEK_FFT_NS fft_sse41
#include "Kernels/FftLargeApi.h"
#undef ZEK_FFT_NS
#define ZEK_FFT_NS fft_avx
#include "Kernels/FftLargeApi.h"
#undef ZEK_FFT_NS

namespace zek::test
{

#define ZEK_FFT_TEST_LARGE_OPS(Name, Base, ns, blockMaxOrder)                                                \
    struct Name : Base                                                                                       \
    {                                                                                                        \
        static constexpr int kBlockMaxOrder = blockMaxOrder;                                                 \
        static constexpr auto fwdDriver = &ns::fftFwdLargeDriver;                                            \
        static constexpr auto invDriver = &ns::fftInvLargeDriver;                                            \
        static constexpr auto bitRevSwap = &ns::fftBitRevComplexSwap;                                        \
        static constexpr auto bitRevCopy = &ns::fftBitRevCopy;                                               \
        static constexpr auto pairSwap = &ns::fftBitRevPairSwapWide;                                         \
        static constexpr auto initSwapList = &ns::fftInitTileSwapList;                                       \
        static constexpr auto copy = &ns::vecCopyCacheAware;                                                 \
        static constexpr auto fillStreams = &ns::vecZeroFillStreams;                                         \
        static constexpr auto copyStreams = &ns::vecCopyStreams;                                             \
    };

ZEK_FFT_TEST_LARGE_OPS(Sse3Large, Sse3Ops, fft_sse3, 15)
ZEK_FFT_TEST_LARGE_OPS(Ssse3Large, Ssse3Ops, fft_ssse3, 17)
ZEK_FFT_TEST_LARGE_OPS(Sse41Large, Sse41Ops, fft_sse41, 17)
ZEK_FFT_TEST_LARGE_OPS(AvxLarge, AvxOps, fft_avx, 18)

#undef ZEK_FFT_TEST_LARGE_OPS

// Runs fn(Ops{}) for every build this processor can execute.
template<class Fn>
void forEachLargeBuild(Fn&& fn)
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("sse3"))
        fn(Sse3Large{});
    if (__builtin_cpu_supports("ssse3"))
        fn(Ssse3Large{});
    if (__builtin_cpu_supports("sse4.1"))
        fn(Sse41Large{});
    if (processorHasAvx())
        fn(AvxLarge{});
}

// A set-up record of one build in memory of exactly the reported sizes, with a work buffer of the reported
// size.
template<class Ops>
class BuildSpec
{
public:
    BuildSpec(int order, int flag)
    {
        int32_t specSize = 0, bufSize = 0, workSize = 0;
        status_ = Ops::getSize(order, flag, 1, &specSize, &bufSize, &workSize);
        if (status_ != kFftOk)
            return;
        specMem_.resize(specSize);
        std::vector<uint8_t> specBuf(bufSize > 0 ? bufSize : 1);
        status_ = Ops::init(&spec_, order, flag, 1, specMem_.data(), bufSize > 0 ? specBuf.data() : nullptr);
        work_.resize(workSize > 0 ? workSize : 1);
    }
    int32_t status() const { return status_; }
    const FftSpecReal* spec() const { return spec_; }
    uint8_t* work() { return work_.data(); }
    // The work buffer as the entries pass it to the drivers: from its first 64-byte boundary.
    double* alignedWork()
    {
        const uintptr_t p = reinterpret_cast<uintptr_t>(work_.data());
        return reinterpret_cast<double*>((p + 63) & ~uintptr_t(63));
    }

private:
    int32_t status_ = 0;
    std::vector<uint8_t> specMem_;
    std::vector<uint8_t> work_;
    FftSpecReal* spec_ = nullptr;
};

} // namespace zek::test
