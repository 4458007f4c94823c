// A deliberately plain TARN decoder: one byte at a time, every field read through a bounds-checked cursor,
// no wide copies. The fuzz targets hold the real decoders to it: same result, same bytes written.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnref
{

struct Result
{
    int32_t code;   // n, or the negative result code
    size_t written; // output bytes that are final (the real decoder may scribble beyond them)
};

inline Result decode(int format, const uint8_t* src, int64_t m, uint8_t* dst, int64_t n)
{
    const int64_t minSize = format == 2 ? 8 : 7;
    const int64_t margin = format == 2 ? 6 : 5;
    if (m < minSize)
        return {-2, 0};
    if (n < 0)
        n = 0;
    const int64_t mref = src[0] & 15;
    int64_t ip = 1, op = 0;
    // Unbounded carry kept exact: once the shift passes 40 any set bit already exceeds every output size.
    bool carryHuge = false;
    uint64_t carry = 0;
    int64_t shift = 0;
    auto next = [&]() -> int64_t
    {
        // The end rule keeps every header inside the stream; a read past it would be a decoder bug.
        if (ip >= m)
            __builtin_trap();
        return src[ip++];
    };
    for (;;)
    {
        const int64_t h = next();
        const int64_t c = h & 15, t = (h >> 4) & 3;
        if (t == 0)
        {
            int64_t count = c;
            if (c == 0)
            {
                if (format == 2)
                {
                    uint64_t v = 0;
                    for (int i = 0; i < 5; ++i)
                    {
                        const int64_t b = next();
                        v |= uint64_t(b & 0x7F) << (7 * i);
                        if (!(b & 0x80))
                            break;
                    }
                    count = int64_t(v & 0x7FFFFFFF) + 16;
                }
                else
                {
                    count = 16 + next();
                    if (count == 16 + 255)
                        count += next();
                }
            }
            if (format == 2)
            {
                if (shift <= 40)
                    carry |= uint64_t(h >> 6) << shift;
                else if (h >> 6)
                    carryHuge = true;
                shift += 2;
            }
            else
            {
                carry = uint64_t(h >> 6);
                shift = 2;
            }
            const bool pastStream = count > m - ip;
            const int64_t available = pastStream ? m - ip : count;
            int64_t copied = 0;
            for (; copied < available && op < n; ++copied)
                dst[op++] = src[ip++];
            if (pastStream)
                return {-2, size_t(op)};
            if (copied < count)
                return {-3, size_t(op)};
            if (m - ip <= margin)
                break;
            continue;
        }
        int64_t o = 0;
        for (int64_t i = 0; i < t; ++i)
            o |= next() << (8 * i);
        int64_t length;
        if (c != 0)
            length = c + mref - 1;
        else
        {
            const int64_t e = next();
            length = mref + 15 + e;
            if (format == 2 && e == 255)
                length += next();
        }
        // Distances that do not fit 64 bits are reported as "huge"; they fail the first check anyway.
        bool huge = carryHuge;
        uint64_t distance = 0;
        uint64_t field;
        if (format == 2 || t < 3)
            field = uint64_t((o << 2) | (h >> 6)) & (format == 2 ? 0x7FFFFF : ~uint64_t(0));
        else
            field = uint64_t(o);
        if (shift > 30)
        {
            huge = huge || field != 0;
            distance = carry;
        }
        else
            distance = (field << shift) | carry;
        if (format == 2)
        {
            carry = t == 3 ? uint64_t(o >> 21) : 0;
            shift = t == 3 ? 3 : 0;
            carryHuge = false;
        }
        else if (t < 3)
        {
            carry = 0;
            shift = 0;
        }
        else
        {
            carry = uint64_t(h >> 6);
            shift = 2;
        }
        const int64_t room = n - op;
        if (huge || distance > uint64_t(op))
            return {-4, size_t(op)};
        const int64_t d = int64_t(distance);
        if (format == 2)
        {
            if (c != 0 && (room > 63 ? d < 4 : length > d))
                return {-4, size_t(op)};
            if (c == 0 && length > d && (d < 16 || room - length <= 63))
                return {-4, size_t(op)};
        }
        if (d == 0 && length > 0)
            return {-4, size_t(op)};
        for (int64_t i = 0; i < length; ++i)
        {
            if (op >= n)
                return {-3, size_t(op)};
            dst[op] = dst[op - d];
            ++op;
        }
        if (m - ip <= margin)
            break;
    }
    return {op == n ? int32_t(n) : -5, size_t(op)};
}

} // namespace tarnref
