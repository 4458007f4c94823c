/*
 * Holds the computed colours of one palette name: a row of gradient entries and an optional hover
 * colour, all derived from up to three tones and the shared brightness, contrast and opacity. set
 * compares the new values with the stored ones and refills the existing colour objects in place
 * only on a difference. write and read carry values and colours through a stream in one fixed
 * order, and read replaces the whole state only after everything has arrived.
 */
#include "CDynamicColorData.h"

#include "CErrorRecord.h"
#include "CInputStream.h"
#include "COutputStream.h"
#include "CPosStream.h"
#include "CRounding.h"

#include <atomic>
#include <cstring>

namespace zek
{

namespace
{

// Counts, over all records, the fills for which setTone returned true. It orders no other data, so
// relaxed access is enough.
std::atomic<uint64_t> g_ramps{0};

int32_t red(int32_t tone) noexcept
{
    return (tone >> 16) & 255;
}
int32_t green(int32_t tone) noexcept
{
    return (tone >> 8) & 255;
}
int32_t blue(int32_t tone) noexcept
{
    return tone & 255;
}
int32_t mix(int32_t from, int32_t to, double x) noexcept
{
    // Linear blend of one channel: from 16 to 48 at x = 0.25 gives 32 * 0.25 + 16 = 24.
    return roundToI32(double(to - from) * x + double(from));
}

// Bytes the stream still holds, or -1 when it cannot tell.
int64_t bytesLeft(CInputStream& in) noexcept
{
    auto* pos = dynamic_cast<CPosInputStream*>(&in);
    if (!pos)
        return -1;
    int64_t at = 0;
    int64_t size = 0;
    CErrorRecord* err = pos->getPosition(at);
    if (!err)
        err = pos->getSize(size);
    if (err)
    {
        // A failed query only means that the size is unknown, so the error is freed here and does
        // not reach the caller.
        freeError(err);
        return -1;
    }
    return size - at;
}

} // namespace

uint64_t CDynamicColorData::rampCount() noexcept
{
    return g_ramps.load(std::memory_order_relaxed);
}

CDynamicColorData::CDynamicColorData(int32_t gradientSize, bool hoverable) noexcept
{
    // A size below 1 still yields one entry.
    const int32_t n = gradientSize < 1 ? 1 : gradientSize;
    for (int32_t i = 0; i < n; ++i)
    {
        CColor* colour = new CColor();
        if (!colour || !m_entries.add(colour))
        {
            delete colour;
            // A constructor cannot return an error, so a failed allocation is recorded in this
            // flag and the row stays shorter.
            m_complete = false;
            break;
        }
    }
    if (hoverable)
    {
        m_hover = new CColor();
        m_complete = m_complete && m_hover;
    }
}

CDynamicColorData::~CDynamicColorData()
{
    freeEntries();
    delete m_hover;
}

void CDynamicColorData::freeEntries() noexcept
{
    for (int i = m_entries.count() - 1; i >= 0; --i)
        delete m_entries[i];
    // Clearing drops the deleted pointers, so the array can be filled or freed again.
    m_entries.clear();
}

void CDynamicColorData::fillTone(CColor* colour, int32_t r, int32_t g, int32_t b, double brightness) noexcept
{
    if (colour->setTone(r, g, b, m_contrast, m_opacity, brightness))
        g_ramps.fetch_add(1, std::memory_order_relaxed);
}

bool CDynamicColorData::set(double brightness, double contrast, double opacity, double hoverBrightness,
                            int32_t tone, int32_t tone2, int32_t tone3) noexcept
{
    // Tones must match exactly, the doubles only nearly. On a match nothing is stored either, so
    // the next comparison still runs against the values the colours were built from.
    if (nearlyEqual(brightness, m_brightness) && nearlyEqual(contrast, m_contrast) &&
        nearlyEqual(hoverBrightness, m_hoverBrightness) && nearlyEqual(opacity, m_opacity) &&
        tone == m_tone && tone2 == m_tone2 && tone3 == m_tone3)
        return false;
    // Stored before the filling, because fillTone takes contrast and opacity from the members.
    m_brightness = brightness;
    m_contrast = contrast;
    m_opacity = opacity;
    m_hoverBrightness = hoverBrightness;
    m_tone = tone;
    m_tone2 = tone2;
    m_tone3 = tone3;

    const int32_t n = m_entries.count();
    // Two entries are the least for which the step's division by n - 1 is defined.
    if (n >= 2)
    {
        const double step = 1.0 / double(n - 1);
        for (int32_t i = 0; i < n; ++i)
        {
            const double x = double(i) * step;
            int32_t from = tone;
            int32_t to = tone2;
            double u = x;
            // With a third tone the row has two halves meeting at the second tone, and u restarts
            // at 0 in the upper one. For n = 5, entry 1 (x = 0.25) is halfway from tone to tone2
            // (u = 0.5), entry 2 is tone2 itself (u = 0), and entry 4 is tone3 (u = 1). Without
            // it, u is x over a single run from tone to tone2.
            if (tone3 != -1)
            {
                u = x < 0.5 ? 2.0 * x : 2.0 * (x - 0.5);
                if (x >= 0.5)
                {
                    from = tone2;
                    to = tone3;
                }
            }
            fillTone(m_entries[i], mix(red(from), red(to), u), mix(green(from), green(to), u),
                     mix(blue(from), blue(to), u), brightness);
        }
    }
    else if (n == 1)
    {
        // A single entry shows the first tone alone; tone2 and tone3 have no effect on it.
        fillTone(m_entries[0], red(tone), green(tone), blue(tone), brightness);
    }
    // The hover brightness is an offset: 0.2 with a hover value of 0.1 fills at 0.3. The hover
    // colour is based on the first tone, also for a gradient.
    if (m_hover)
        fillTone(m_hover, red(tone), green(tone), blue(tone), brightness + hoverBrightness);
    return true;
}

CErrorRecord* CDynamicColorData::write(COutputStream& out) const noexcept
{
    uint8_t head[kHeaderBytes];
    // The hover brightness comes before the opacity here, unlike in the parameters of set; read
    // unpacks the same order, so both must change together.
    const double doubles[4] = {m_brightness, m_contrast, m_hoverBrightness, m_opacity};
    const int32_t ints[4] = {m_tone, m_tone2, m_tone3, m_entries.count()};
    std::memcpy(head, doubles, sizeof doubles);
    std::memcpy(head + sizeof doubles, ints, sizeof ints);
    if (CErrorRecord* err = out.write(head, kHeaderBytes))
        return wrapError(err, ZEK_HERE);
    for (const CColor* colour : m_entries)
        if (CErrorRecord* err = colour->write(out))
            return wrapError(err, ZEK_HERE);
    const uint8_t flag = m_hover ? 1 : 0;
    if (CErrorRecord* err = out.write(&flag, 1))
        return wrapError(err, ZEK_HERE);
    if (m_hover)
        if (CErrorRecord* err = m_hover->write(out))
            return wrapError(err, ZEK_HERE);
    return nullptr;
}

CErrorRecord* CDynamicColorData::read(CInputStream& in) noexcept
{
    uint8_t head[kHeaderBytes];
    if (CErrorRecord* err = in.read(head, kHeaderBytes))
        return wrapError(err, ZEK_HERE);
    double doubles[4];
    int32_t ints[4];
    std::memcpy(doubles, head, sizeof doubles);
    std::memcpy(ints, head + sizeof doubles, sizeof ints);
    const int32_t n = ints[3];
    // The entries and at least the hover flag must still be there.
    const int64_t left = bytesLeft(in);
    // Checked before any entry is allocated, so a damaged count cannot start a huge loop. With a
    // known size, the entries plus the flag byte must fit in what is left, computed in 64 bits so
    // that the product does not overflow; otherwise kMaxEntries is the limit.
    if (n < 0 || (left < 0 && n > kMaxEntries) || (left >= 0 && int64_t(n) * CColor::kStreamBytes + 1 > left))
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CDynamicColorData_read_BadCount Invalid colour entry count %1.",
                         CString::fromInt(n));

    // Everything is read into locals, so a failure at any point leaves the object as it was.
    CArray<CColor*, 8> entries;
    CColor* hover = nullptr;
    // Frees what was read so far and passes the error on, wrapped with the line of the failing
    // step.
    auto discard = [&](CErrorRecord* err, int line)
    {
        for (int i = entries.count() - 1; i >= 0; --i)
            delete entries[i];
        delete hover;
        return wrapError(err, ZEK_FILE, line);
    };
    for (int32_t i = 0; i < n; ++i)
    {
        CColor* colour = new CColor();
        if (!colour || !entries.add(colour))
        {
            delete colour;
            return discard(makeError(nullptr, ZEK_HERE, CString::empty,
                                     "@zekstr_CDynamicColorData_read_NoMemory Not enough memory."),
                           __LINE__);
        }
        if (CErrorRecord* err = colour->read(in))
            return discard(err, __LINE__);
    }
    uint8_t flag = 0;
    if (CErrorRecord* err = in.read(&flag, 1))
        return discard(err, __LINE__);
    if (flag > 1)
        return discard(makeError(nullptr, ZEK_HERE, CString::empty,
                                 "@zekstr_CDynamicColorData_read_BadHoverFlag Invalid hover flag %1.",
                                 CString::fromInt(flag)),
                       __LINE__);
    if (flag == 1)
    {
        hover = new CColor();
        if (!hover)
            return discard(makeError(nullptr, ZEK_HERE, CString::empty,
                                     "@zekstr_CDynamicColorData_read_NoMemory Not enough memory."),
                           __LINE__);
        if (CErrorRecord* err = hover->read(in))
            return discard(err, __LINE__);
    }

    // From here on nothing can fail. The old colours are deleted, so pointers to them taken before
    // a read must not be used after it, whereas set keeps the objects.
    freeEntries();
    m_entries = static_cast<CArray<CColor*, 8>&&>(entries);
    delete m_hover;
    m_hover = hover;
    m_brightness = doubles[0];
    m_contrast = doubles[1];
    m_hoverBrightness = doubles[2];
    m_opacity = doubles[3];
    m_tone = ints[0];
    m_tone2 = ints[1];
    m_tone3 = ints[2];
    // A full read also makes good an earlier failed allocation, as the row was built anew.
    m_complete = true;
    return nullptr;
}

} // namespace zek
