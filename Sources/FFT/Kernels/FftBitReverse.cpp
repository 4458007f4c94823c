// Bit-reversal permutations of interleaved complex points for the four-step driver: whole arrays in 16-point
// groups driven by the bit-reverse table, and single tiles driven by a pair list. Points move as whole
// 16-byte values; nothing is computed.
#include "FftLarge.h"

namespace zek::ZEK_FFT_NS
{

namespace
{

struct Point
{
    double re, im;
};

inline Point loadPoint(const double* base, int64_t i)
{
    return {base[2 * i], base[2 * i + 1]};
}
inline void storePoint(double* base, int64_t i, Point p)
{
    base[2 * i] = p.re;
    base[2 * i + 1] = p.im;
}

constexpr int rev2(int v)
{
    return ((v & 1) << 1) | ((v >> 1) & 1);
}

int64_t reverseBits(int64_t v, int bits)
{
    int64_t r = 0;
    for (int b = 0; b < bits; ++b)
        r |= ((v >> b) & 1) << (bits - 1 - b);
    return r;
}

// The 16 points of group g (four runs of four, quarter apart) read into p[run][pos].
inline void readGroup(const double* base, int64_t quarter, int64_t start, Point p[4][4])
{
    for (int run = 0; run < 4; ++run)
        for (int pos = 0; pos < 4; ++pos)
            p[run][pos] = loadPoint(base, run * quarter + start + pos);
}

// Writes a group transposed with both axes bit-reversed: the point of run H, position l goes to run rev(l),
// position rev(H) of the group starting at start.
inline void writeGroupTransposed(double* base, int64_t quarter, int64_t start, const Point p[4][4])
{
    for (int run = 0; run < 4; ++run)
        for (int pos = 0; pos < 4; ++pos)
            storePoint(base, rev2(pos) * quarter + start + rev2(run), p[run][pos]);
}

// Group partner start (points) from the bit-reverse table: entry g is 8 rev(g) over m - 4 bits.
inline int64_t partnerStart(const int32_t* table, int64_t g)
{
    return table[g] / 2;
}

} // namespace

void fftBitRevComplexSwap(double* data, int64_t n, const int32_t* table)
{
    if (n == 8)
    {
        const Point p1 = loadPoint(data, 1), p4 = loadPoint(data, 4), p3 = loadPoint(data, 3),
                    p6 = loadPoint(data, 6);
        storePoint(data, 1, p4);
        storePoint(data, 4, p1);
        storePoint(data, 3, p6);
        storePoint(data, 6, p3);
        return;
    }
    const int64_t quarter = n / 4;
    for (int64_t g = n / 16 - 1; g >= 0; --g)
    {
        const int64_t own = 4 * g, partner = partnerStart(table, g);
        if (partner < own)
            continue;
        Point a[4][4], b[4][4];
        readGroup(data, quarter, own, a);
        if (partner == own)
        {
            writeGroupTransposed(data, quarter, own, a);
            continue;
        }
        readGroup(data, quarter, partner, b);
        writeGroupTransposed(data, quarter, partner, a);
        writeGroupTransposed(data, quarter, own, b);
    }
}

void fftBitRevCopy(const double* src, double* dst, int64_t n, const int32_t* table)
{
    if (n == 8)
    {
        static constexpr int kOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        for (int i = 0; i < 8; ++i)
            storePoint(dst, i, loadPoint(src, kOrder[i]));
        return;
    }
    const int64_t quarter = n / 4;
    Point p[4][4];
    // Sequential reads while the destination fits the cache, sequential writes beyond.
    const bool walkSource = n <= 65536;
    for (int64_t g = n / 16 - 1; g >= 0; --g)
    {
        const int64_t here = 4 * g, there = partnerStart(table, g);
        readGroup(src, quarter, walkSource ? here : there, p);
        writeGroupTransposed(dst, quarter, walkSource ? there : here, p);
    }
}

void fftBitRevPairSwapWide(double* data, int64_t n, const int32_t* pairs)
{
    if (n < 4)
        return;
    const int64_t h = n / 2;
    const int32_t* e = pairs;
    for (; e[0] > 0; e += 2)
    {
        const int64_t x = e[0] / 2, y = e[1] / 2;
        const Point a0 = loadPoint(data, x), a1 = loadPoint(data, x + 1);
        const Point b0 = loadPoint(data, y), b1 = loadPoint(data, y + 1);
        const Point c0 = loadPoint(data, h + x), c1 = loadPoint(data, h + x + 1);
        const Point d0 = loadPoint(data, h + y), d1 = loadPoint(data, h + y + 1);
        storePoint(data, x, b0);
        storePoint(data, x + 1, d0);
        storePoint(data, y, a0);
        storePoint(data, y + 1, c0);
        storePoint(data, h + x, b1);
        storePoint(data, h + x + 1, d1);
        storePoint(data, h + y, a1);
        storePoint(data, h + y + 1, c1);
    }
    // The 0 that ended the pairs, then the self-reversed entries up to the next 0.
    do
    {
        const int64_t x = e[0] / 2;
        const Point p = loadPoint(data, x + 1), q = loadPoint(data, h + x);
        storePoint(data, x + 1, q);
        storePoint(data, h + x, p);
        ++e;
    } while (e[0] != 0);
}

uint8_t* fftInitTileSwapList(int32_t bits, int32_t* dst)
{
    if (bits < 2)
        return reinterpret_cast<uint8_t*>(dst);
    const int64_t count = int64_t(1) << (bits - 2);
    int64_t front = 0, back = count - 1;
    for (int64_t j = 1; j < count; ++j)
    {
        const int64_t r = reverseBits(j, bits - 2);
        if (j < r)
        {
            dst[front++] = static_cast<int32_t>(4 * j);
            dst[front++] = static_cast<int32_t>(4 * r);
        }
        else if (j == r)
            dst[back--] = static_cast<int32_t>(4 * j);
    }
    dst[front] = 0; // front and back meet here
    dst[count] = 0;
    return alignUp64(reinterpret_cast<uint8_t*>(dst + count + 1));
}

uint8_t* fftInitTileBitRevTable(int32_t m, int32_t tileOrder, int32_t* dst)
{
    const int middle = m - 2 * tileOrder;
    const int64_t tiles = int64_t(1) << middle;
    for (int64_t i = 0; i < tiles; ++i)
        dst[i] = static_cast<int32_t>(reverseBits(i, middle) << tileOrder);
    return fftInitTileSwapList(2 * tileOrder, dst + tiles);
}

} // namespace zek::ZEK_FFT_NS
