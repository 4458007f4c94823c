// Sizes and tables of the four-step path: the bit-reverse table of the whole array, the row twiddles of the
// deepest level and one column twiddle table per level, laid out in the order the drivers consume them.
#include "FftLarge.h"

namespace zek::ZEK_FFT_NS
{

namespace
{

// Bytes of the row tables and level tables of a level of order m (recursively), and its work bytes.
void levelSizes(int32_t m, int64_t* tables, int64_t* work)
{
    const LargeLevel lv = largeLevel(m);
    if (lv.rowOrder <= kRowBlockMaxOrder)
    {
        *tables = align64(16 * lv.rowLen + 16);
        *work = align64(16 * lv.rowLen);
    }
    else
        levelSizes(lv.rowOrder, tables, work);
    *tables += 8 * (int64_t(1) << m);
    const int64_t group = 16 * (int64_t(1) << lv.groupOrder);
    *work = group > *work ? group : *work;
}

bool tiled(int32_t m)
{
    return m >= lcfg::kTiledBitRevMinOrder;
}

int64_t tilePairBytes()
{
    return 2 * 16 * (int64_t(1) << (2 * lcfg::kTileOrder));
}

// One record group of a column twiddle table: for kW adjacent positions, kW cosines then kW negated sines
// of the angles 2 pi j k / L.
double* writeRecord(double* out, const double* sine, int sineOrder, int64_t L, int64_t firstColumn, int k)
{
    for (int l = 0; l < kW; ++l)
        readTwiddle(sine, sineOrder, L, (firstColumn + l) * k, &out[l], &out[kW + l]);
    return out + 2 * kW;
}

// The column twiddles of one level, group after group, pass after pass: position t of a pass's span stands
// for column index c0 + (t mod G) + (t div G) R of the sub-transforms it combines.
void writeLevelTable(int32_t m, const double* sine, int sineOrder, double* out)
{
    const LargeLevel lv = largeLevel(m);
    for (int64_t c0 = 0; c0 < lv.rowLen; c0 += lv.groupWidth)
    {
        int bits = lv.rowsOrder, done = lv.rowOrder;
        int64_t blocks = 1; // sub-blocks of R columns the earlier passes have made
        while (bits > 0)
        {
            const int radix = columnRadix(bits);
            const int radixBits = radix == 4 ? 2 : 3;
            const bool last = bits == radixBits;
            const int64_t L = int64_t(radix) << done;
            const int64_t iCount = last ? blocks / 2 : blocks;
            const int kCount = last ? 2 : radix - 1;
            for (int64_t i = 0; i < iCount; ++i)
                for (int64_t q = 0; q < lv.groupWidth; q += kW)
                    for (int k = 1; k <= kCount; ++k)
                        out = writeRecord(out, sine, sineOrder, L, c0 + q + i * lv.rowLen, k);
            bits -= radixBits;
            done += radixBits;
            blocks *= radix;
        }
    }
}

// Builds the level of order m at the given depth from cur: first the deeper levels or the row twiddles,
// then this level's table. Returns the end of this level's region.
uint8_t* initLevel(FftSpecReal* spec, int32_t m, const double* sine, int32_t sineOrder, int depth,
                   uint8_t* cur)
{
    assumeLevelDepth(depth);
    const LargeLevel lv = largeLevel(m);
    if (lv.rowOrder <= kRowBlockMaxOrder)
    {
        spec->twiddles = reinterpret_cast<double*>(cur);
        cur = fftInitComplexTables(lv.rowOrder, sine, sineOrder, spec->twiddles);
        spec->workSize = static_cast<int32_t>(align64(16 * lv.rowLen));
    }
    else
        cur = initLevel(spec, lv.rowOrder, sine, sineOrder, depth + 1, cur);
    double* table = reinterpret_cast<double*>(cur);
    spec->levelTwiddles[depth] = table;
    writeLevelTable(m, sine, sineOrder, table);
    const int64_t group = 16 * (int64_t(1) << lv.groupOrder);
    if (group > spec->workSize)
        spec->workSize = static_cast<int32_t>(group);
    return cur + 8 * (int64_t(1) << m);
}

} // namespace

void fftGetSizeLarge(int32_t m, int64_t* tableBytes, int64_t* workBytes)
{
    levelSizes(m, tableBytes, workBytes);
    if (tiled(m))
    {
        const int s = lcfg::kTileOrder;
        *tableBytes += 4 * (int64_t(1) << (m - 2 * s)) + align64((int64_t(1) << (2 * s)) + 4);
        *workBytes = tilePairBytes() > *workBytes ? tilePairBytes() : *workBytes;
    }
    else
        *tableBytes += align64((int64_t(1) << m) + 4);
}

uint8_t* fftInitLargeTables(FftSpecReal* spec, int32_t m, const double* sine, int32_t sineOrder, uint8_t* t)
{
    int32_t* bitRev = reinterpret_cast<int32_t*>(t);
    uint8_t* cur =
        tiled(m) ? fftInitTileBitRevTable(m, lcfg::kTileOrder, bitRev) : fftInitBitRevTable(m, bitRev);
    uint8_t* end = initLevel(spec, m, sine, sineOrder, 0, cur);
    if (tiled(m) && tilePairBytes() > spec->workSize)
        spec->workSize = static_cast<int32_t>(tilePairBytes());
    return end;
}

} // namespace zek::ZEK_FFT_NS
