#include "CFFTConvolverKernels.h"

#include "CFFTConvolverKernelsImpl.h"

#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>

namespace zek
{

namespace
{

struct CPortableMacOps
{
    static constexpr int32_t kWidth = 4;
    struct M
    {
        double v[4];
    };
    static M load(const double* p) { return {{p[0], p[1], p[2], p[3]}}; }
    static void store(double* p, M a)
    {
        for (int i = 0; i < 4; ++i)
            p[i] = a.v[i];
    }
    static M zero() { return {{0.0, 0.0, 0.0, 0.0}}; }
    static M fmadd(M a, M b, M c)
    {
        for (int i = 0; i < 4; ++i)
            c.v[i] += a.v[i] * b.v[i];
        return c;
    }
    static M fnmadd(M a, M b, M c)
    {
        for (int i = 0; i < 4; ++i)
            c.v[i] -= a.v[i] * b.v[i];
        return c;
    }
    static M add(M a, M b)
    {
        for (int i = 0; i < 4; ++i)
            a.v[i] += b.v[i];
        return a;
    }
    static M sub(M a, M b)
    {
        for (int i = 0; i < 4; ++i)
            a.v[i] -= b.v[i];
        return a;
    }
};

// The portable set multiplies in plain loops and leaves the transforms to the FFT library, whose own
// instruction-set builds serve every processor.
constexpr CFFTConvolverKernels kPortable = {"portable", nullptr, nullptr, sweepKernel<CPortableMacOps>,
                                            finishKernel<CPortableMacOps>};

constexpr int32_t kMaxTableOrder = 15;

double* allocateTable(size_t count)
{
    const size_t bytes = (count * sizeof(double) + 63) / 64 * 64;
    return static_cast<double*>(std::aligned_alloc(64, bytes));
}

// w^r for w = exp(-2 pi i / n), from the exact fraction r / n of a turn.
void unitRoot(int64_t r, int64_t n, double* re, double* im)
{
    const double angle = 2.0 * std::numbers::pi * double(r % n) / double(n);
    *re = std::cos(angle);
    *im = -std::sin(angle);
}

void freeTables(CFFTConvolverTables* t, int32_t stagesMade)
{
    for (int32_t j = 0; j < stagesMade; ++j)
        std::free(const_cast<double*>(t->stage[j]));
    delete t;
}

CFFTConvolverTables* makeTables(int32_t order)
{
    const int32_t n = int32_t(1) << order;
    const int32_t m = n / 2;
    const int32_t quarter = m / 4;
    auto* t = new (std::nothrow) CFFTConvolverTables{};
    if (!t)
        return nullptr;
    t->order = order;
    t->n = n;
    t->stageCount = (order - 1) / 2;
    int32_t sub = m, s = 1;
    for (int32_t j = 0; j < t->stageCount; ++j, sub /= 4, s *= 4)
    {
        const bool narrow = s < 8;
        double* tw = allocateTable(narrow ? size_t(6) * size_t(quarter) : size_t(6) * size_t(sub / 4));
        if (!tw)
        {
            freeTables(t, j);
            return nullptr;
        }
        if (narrow)
            for (int32_t i = 0; i < quarter; ++i)
                for (int32_t r = 1; r < 4; ++r)
                    unitRoot(int64_t(r) * (i / s), sub, &tw[(2 * r - 2) * quarter + i],
                             &tw[(2 * r - 1) * quarter + i]);
        else
            for (int32_t p = 0; p < sub / 4; ++p)
                for (int32_t r = 1; r < 4; ++r)
                    unitRoot(int64_t(r) * p, sub, &tw[6 * p + 2 * r - 2], &tw[6 * p + 2 * r - 1]);
        t->stage[j] = tw;
    }
    double* split = allocateTable(size_t(n));
    if (!split)
    {
        freeTables(t, t->stageCount);
        return nullptr;
    }
    for (int32_t k = 0; k < m; ++k)
    {
        unitRoot(k, n, &split[k], &split[m + k]);
        split[k] *= 0.5;
        split[m + k] *= 0.5;
    }
    t->split = split;
    return t;
}

// The sets this processor runs, slowest first.
struct CKernelSets
{
    const CFFTConvolverKernels* sets[3];
    int32_t count;
};

CKernelSets findKernelSets() noexcept
{
    __builtin_cpu_init();
    CKernelSets found = {{&kPortable, nullptr, nullptr}, 1};
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        found.sets[found.count++] = &fftConvolverKernelsAvx2();
    if (__builtin_cpu_supports("avx512f"))
        found.sets[found.count++] = &fftConvolverKernelsAvx512();
    return found;
}

// Found while the module loads, so that no call on the audio thread runs a one-time initialisation. A
// stage built by an earlier static initialiser gets the portable set.
const CKernelSets g_sets = findKernelSets();
const CFFTConvolverKernels* g_kernels = g_sets.sets[g_sets.count - 1];

constexpr int32_t kMinTableOrder = 6;
static_assert((int32_t(1) << kMinTableOrder) == kMinOwnTransformSize);

void freeAllTables(CFFTConvolverTables* t)
{
    std::free(const_cast<double*>(t->split));
    freeTables(t, t->stageCount);
}

// Every size's tables, made while the module loads (after the sets above, in this file's order) when this
// processor runs a set with transforms of its own, so that no stage build, on the audio thread or not, makes
// any. They live until the module unloads: the destructor frees them, so that a host loading and unloading
// the module keeps no memory of it.
struct CTableSet
{
    const CFFTConvolverTables* tables[kMaxTableOrder + 1] = {};

    CTableSet()
    {
        bool ownTransforms = false;
        for (int32_t k = 0; k < g_sets.count; ++k)
            ownTransforms = ownTransforms || g_sets.sets[k]->forward != nullptr;
        for (int32_t order = kMinTableOrder; ownTransforms && order <= kMaxTableOrder; ++order)
            tables[order] = makeTables(order);
    }
    ~CTableSet()
    {
        for (const CFFTConvolverTables* t : tables)
            if (t)
                freeAllTables(const_cast<CFFTConvolverTables*>(t));
    }
    CTableSet(const CTableSet&) = delete;
    CTableSet& operator=(const CTableSet&) = delete;
};
const CTableSet g_tableSet;

} // namespace

const CFFTConvolverTables* fftConvolverTables(int32_t order) noexcept
{
    if (order < kMinTableOrder || order > kMaxTableOrder)
        return nullptr;
    return g_tableSet.tables[order];
}

// Perm [R0, R(N/2), Re1, Im1, ...] to split [R0, Re1, .., Re(N/2-1) | R(N/2), Im1, .., Im(N/2-1)].
void fftConvolverPermToSplit(const double* src, double* dst, int32_t n, bool shifted) noexcept
{
    const int32_t m = n / 2;
    dst[0] = src[0];
    dst[m] = src[1];
    for (int32_t k = 1; k < m; ++k)
    {
        const double sign = shifted && (k & 1) ? -1.0 : 1.0;
        dst[k] = sign * src[2 * k];
        dst[m + k] = sign * src[2 * k + 1];
    }
}

void fftConvolverSplitToPerm(const double* src, double* dst, int32_t n) noexcept
{
    const int32_t m = n / 2;
    dst[0] = src[0];
    dst[1] = src[m];
    for (int32_t k = 1; k < m; ++k)
    {
        dst[2 * k] = src[k];
        dst[2 * k + 1] = src[m + k];
    }
}

const CFFTConvolverKernels& fftConvolverKernels() noexcept
{
    return g_kernels ? *g_kernels : kPortable;
}

int32_t fftConvolverKernelSetCount() noexcept
{
    return g_sets.count > 0 ? g_sets.count : 1;
}

const CFFTConvolverKernels& fftConvolverKernelSet(int32_t index) noexcept
{
    return index > 0 && index < g_sets.count ? *g_sets.sets[index] : kPortable;
}

void fftConvolverUseKernels(const CFFTConvolverKernels& kernels) noexcept
{
    g_kernels = &kernels;
}

} // namespace zek
