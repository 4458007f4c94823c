/*
 * Inflates a zlib stream read piece by piece from another input stream. open attaches the source,
 * loads the first piece and starts zlib; read and readEnd then inflate from the input buffer and
 * call refill whenever it runs empty. Input left over after one read stays in the buffer for the
 * next, so the source is usually further on than the bytes handed out. A set m_source marks an
 * open stream: read and readEnd refuse to work without it, and close does nothing.
 */
#include "CInputZipStream.h"

#include "CErrorRecord.h"
#include "CString.h"

namespace zek
{

namespace
{
// Fixed location lines of the failures documented with the class's behaviour: an identifier of the failure,
// printed as given wherever the call sits (not a place in this tree).
constexpr const char* kTableInputZipStreamPath = "Sources/Core/CInputZipStream";

[[nodiscard]] CErrorRecord* zlibError(const CString& file, int line, const char* message, int result,
                                      const char* text)
{
    return makeError(nullptr, file, line, CString::empty, message, CString::fromInt(result), text);
}

[[nodiscard]] CErrorRecord* prematureEnd(const CString& file, int line)
{
    return makeError(nullptr, file, line, CString::empty,
                     "@zekstr_CInputZipStream_read_EOF Premature end of file.");
}
} // namespace

CInputZipStream::CInputZipStream(int32_t inputBytes) noexcept
{
    // A failed allocation leaves the inline area; open reports it.
    m_input.setCapacity(inputBytes);
}

// A destructor cannot return an error, so a failing close is logged and its record freed here.
CInputZipStream::~CInputZipStream()
{
    if (CErrorRecord* err = close())
    {
        CErrorRecord::log(err);
        freeError(err);
    }
}

void* CInputZipStream::operator new(size_t size) noexcept
{
    return poolAlloc(size);
}

void CInputZipStream::operator delete(void* block) noexcept
{
    poolFree(block);
}

// An earlier stream is closed first, so one object can serve several sources in turn. An empty
// source does not fail here: avail_in stays 0 and the first read reports the premature end.
CErrorRecord* CInputZipStream::open(CInputStream* source)
{
    if (CErrorRecord* err = close())
        return wrapError(err, kTableInputZipStreamPath, 53);
    if (m_input.capacity() < 1)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CInputZipStream_open_NoMemory Not enough memory for the input buffer.");
    m_source = source;
    // Must come before inflateInit_, which already allocates the inflate state.
    setAllocationHooks();
    m_zs.next_in = nullptr;
    m_zs.avail_in = 0;
    if (CErrorRecord* err = refill())
    {
        // There is no inflate state yet, and with m_source null close will not call inflateEnd on
        // it.
        m_source = nullptr;
        return wrapError(err, kTableInputZipStreamPath, 58);
    }
    int result = inflateInit_(&m_zs, ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
    if (result != Z_OK)
    {
        m_source = nullptr;
        return zlibError(kTableInputZipStreamPath, 67,
                         "@zekstr_CInputZipStream_open_inflateInit zlib inflateInit error %1 (%2).", result,
                         messageText());
    }
    return nullptr;
}

// Called only once avail_in is 0, as it overwrites the buffer from the start. With 10 bytes left
// in the source, count comes back as 10 and so does avail_in; a count of 0 is no error here, and
// callers take avail_in 0 as the end of the source.
CErrorRecord* CInputZipStream::refill()
{
    int32_t count = m_input.capacity();
    if (CErrorRecord* err = m_source->readPart(m_input.data(), count))
    {
        m_zs.avail_in = 0;
        return wrapError(err, kTableInputZipStreamPath, 105);
    }
    // A source that claims more than it was asked for is held to the buffer.
    if (count > m_input.capacity())
        count = m_input.capacity();
    m_zs.next_in = m_input.data();
    m_zs.avail_in = static_cast<uInt>(count > 0 ? count : 0);
    return nullptr;
}

CErrorRecord* CInputZipStream::read(void* buffer, int32_t count)
{
    if (!m_source)
        return makeError(nullptr, kTableInputZipStreamPath, 14, CString::empty,
                         "@zekstr_CInputZipStream_read_NoStream Input stream not specified.");
    if (count < 1)
        return nullptr;
    m_zs.next_out = static_cast<Bytef*>(buffer);
    m_zs.avail_out = static_cast<uInt>(count);
    // The loop ends only when the whole request is filled. If 100 bytes are asked for and the
    // stream inflates to 60, inflate returns Z_STREAM_END with avail_out at 40 and the read fails;
    // if it ends exactly at 100, the read succeeds.
    while (m_zs.avail_out > 0)
    {
        if (m_zs.avail_in == 0)
        {
            if (CErrorRecord* err = refill())
                return wrapError(err, kTableInputZipStreamPath, 24);
            if (m_zs.avail_in == 0)
                return prematureEnd(kTableInputZipStreamPath, 29);
        }
        // Each pass must use input or produce output; the counts kept here stop the loop from
        // spinning when neither moves.
        const uInt inBefore = m_zs.avail_in;
        const uInt outBefore = m_zs.avail_out;
        int result = inflate(&m_zs, Z_SYNC_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END)
            return zlibError(kTableInputZipStreamPath, 40,
                             "@zekstr_CInputZipStream_read_inflate zlib inflate error %1 (%2).", result,
                             messageText());
        // The zlib stream ended before the bytes asked for: inflate would make no more progress.
        if (result == Z_STREAM_END && m_zs.avail_out > 0)
            return prematureEnd(ZEK_HERE);
        if (m_zs.avail_in == inBefore && m_zs.avail_out == outBefore)
            return zlibError(ZEK_HERE, "@zekstr_CInputZipStream_read_inflate zlib inflate error %1 (%2).",
                             Z_BUF_ERROR, "no progress");
    }
    return nullptr;
}

CErrorRecord* CInputZipStream::readEnd()
{
    if (!m_source)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CInputZipStream_read_NoStream Input stream not specified.");
    // One spare output byte: any byte that still inflates means the stream holds more than was read. The
    // stream may already have ended with the last bytes read; then inflate only says so again.
    uint8_t spare = 0;
    for (;;)
    {
        m_zs.next_out = &spare;
        m_zs.avail_out = 1;
        const uInt inBefore = m_zs.avail_in;
        const int result = inflate(&m_zs, Z_SYNC_FLUSH);
        if (m_zs.avail_out == 0)
            return makeError(
                nullptr, ZEK_HERE, CString::empty,
                "@zekstr_CInputZipStream_readEnd_Trailing Compressed data continues past its end.");
        if (result == Z_STREAM_END)
            break;
        // Z_BUF_ERROR is let through because inflate gives it when it has no input, which the
        // refill below puts right.
        if (result != Z_OK && result != Z_BUF_ERROR)
            return zlibError(ZEK_HERE, "@zekstr_CInputZipStream_read_inflate zlib inflate error %1 (%2).",
                             result, messageText());
        if (m_zs.avail_in == 0)
        {
            if (CErrorRecord* err = refill())
                return wrapError(err, ZEK_HERE);
            if (m_zs.avail_in == 0)
                return prematureEnd(ZEK_HERE);
        }
        else if (m_zs.avail_in == inBefore)
            return zlibError(ZEK_HERE, "@zekstr_CInputZipStream_read_inflate zlib inflate error %1 (%2).",
                             Z_BUF_ERROR, "no progress");
    }
    // Input still buffered is already trailing data. Otherwise one byte is asked of the source,
    // and only a count of 0 coming back in more proves that it is at its end.
    int32_t more = 1;
    if (m_zs.avail_in == 0)
    {
        if (CErrorRecord* err = m_source->readPart(&spare, more))
            return wrapError(err, ZEK_HERE);
    }
    if (m_zs.avail_in != 0 || more > 0)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CInputZipStream_readEnd_Trailing Compressed data continues past its end.");
    return nullptr;
}

CErrorRecord* CInputZipStream::close()
{
    if (!m_source)
        return nullptr;
    // Cleared before inflateEnd, so a later close, the destructor's included, returns at once even
    // if this one fails. The source itself is neither closed nor freed.
    m_source = nullptr;
    int result = inflateEnd(&m_zs);
    if (result != Z_OK)
        return zlibError(kTableInputZipStreamPath, 91,
                         "@zekstr_CInputZipStream_close_inflateEnd zlib inflateEnd error %1 (%2).", result,
                         messageText());
    return nullptr;
}

} // namespace zek
