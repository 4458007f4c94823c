/*
 * Feeds written bytes to zlib's deflate and passes the compressed output to a target stream in
 * pieces of the buffer's size. open starts the zlib state, write consumes input, and close drains
 * what deflate still holds and releases the state. A non-null target marks the zlib state as live,
 * so open sets it only after deflateInit_ succeeds and close clears it first. Between calls the
 * output buffer keeps a partly filled piece, tracked by avail_out.
 */
#include "COutputZipStream.h"

#include "CErrorRecord.h"
#include "CString.h"

namespace zek
{

namespace
{

// Fixed location lines of the failures documented with the class's behaviour: an identifier of the failure,
// printed as given wherever the call sits (not a place in this tree).
constexpr const char* kTableOutputZipStreamPath = "Sources/Core/COutputZipStream";

[[nodiscard]] CErrorRecord* zlibError(int line, const char* message, int result, const char* text)
{
    return makeError(nullptr, kTableOutputZipStreamPath, line, CString::empty, message,
                     CString::fromInt(result), text);
}
} // namespace

COutputZipStream::COutputZipStream(int32_t outputBytes) noexcept
{
    // A failed allocation leaves the inline area; open reports it.
    m_output.setCapacity(outputBytes);
}

// A stream that is still open writes its remaining output here, so the target must outlive it.
COutputZipStream::~COutputZipStream()
{
    if (CErrorRecord* err = close())
    {
        CErrorRecord::log(err);
        freeError(err);
    }
}

// Memory from poolAlloc must return through poolFree, so this operator and the matching delete
// have to change together.
void* COutputZipStream::operator new(size_t size) noexcept
{
    return poolAlloc(size);
}

void COutputZipStream::operator delete(void* block) noexcept
{
    poolFree(block);
}

CErrorRecord* COutputZipStream::open(COutputStream* target, int32_t level)
{
    // An earlier zlib stream is finished into its own target before the new one is attached. If
    // that fails, the new target is not opened.
    if (CErrorRecord* err = close())
        return wrapError(err, kTableOutputZipStreamPath, 54);
    if (m_output.capacity() < 1)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_COutputZipStream_open_NoMemory Not enough memory for the output buffer.");
    // zlib takes its allocation functions from the stream structure during deflateInit_, so the
    // hooks have to be set before that call.
    setAllocationHooks();
    int result = deflateInit_(&m_zs, level, ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
    if (result != Z_OK)
        return zlibError(66, "@zekstr_COutputZipStream_open_deflateInit zlib deflateInit error %1 (%2).",
                         result, messageText());
    m_target = target;
    m_zs.next_in = nullptr;
    m_zs.avail_in = 0;
    m_zs.next_out = m_output.data();
    m_zs.avail_out = static_cast<uInt>(m_output.capacity());
    return nullptr;
}

CErrorRecord* COutputZipStream::write(const void* buffer, int32_t count)
{
    if (!m_target)
        return makeError(nullptr, kTableOutputZipStreamPath, 15, CString::empty,
                         "@zekstr_COutputZipStream_write_NoStream Output stream not specified.");
    if (count < 1)
        return nullptr;
    // The cast is needed because next_in is not const by default; deflate only reads the input.
    m_zs.next_in = static_cast<Bytef*>(const_cast<void*>(buffer));
    m_zs.avail_in = static_cast<uInt>(count);
    while (m_zs.avail_in > 0)
    {
        // avail_out is above zero on each pass, because a full piece is replaced below; without
        // room deflate would return Z_BUF_ERROR. Small inputs may produce no output yet, as
        // deflate holds data back.
        int result = deflate(&m_zs, Z_NO_FLUSH);
        if (result != Z_OK)
            return zlibError(30, "@zekstr_COutputZipStream_write_deflate zlib deflate error %1 (%2).", result,
                             messageText());
        // Tested even when the input is used up, so that finish starts with free room. The output
        // pointers are reset before the write, so a piece that fails is not sent again.
        if (m_zs.avail_out == 0)
        {
            m_zs.next_out = m_output.data();
            m_zs.avail_out = static_cast<uInt>(m_output.capacity());
            if (CErrorRecord* err = m_target->write(m_output.data(), m_output.capacity()))
                return wrapError(err, kTableOutputZipStreamPath, 35);
        }
    }
    return nullptr;
}

// Repeats Z_FINISH until deflate reports the end of the stream, sending each piece that fills up
// on the way. The target is a parameter because close has already cleared m_target.
CErrorRecord* COutputZipStream::finish(COutputStream* target)
{
    const int32_t capacity = m_output.capacity();
    for (;;)
    {
        const uInt outBefore = m_zs.avail_out;
        int result = deflate(&m_zs, Z_FINISH);
        if (result == Z_STREAM_END)
        {
            // With a capacity of 1000 and 300 bytes still free, the last piece is 700 bytes. It
            // includes output left over from earlier writes.
            int32_t used = capacity - static_cast<int32_t>(m_zs.avail_out);
            if (CErrorRecord* err = target->write(m_output.data(), used))
                return wrapError(err, kTableOutputZipStreamPath, 95);
            return nullptr;
        }
        // Z_OK with room left and no new output means deflate has stalled; without this test the
        // loop would not end.
        if (result != Z_OK || (m_zs.avail_out > 0 && m_zs.avail_out == outBefore))
            return zlibError(105, "@zekstr_COutputZipStream_close_deflate zlib deflate error %1 (%2).",
                             result, messageText());
        if (m_zs.avail_out == 0)
        {
            m_zs.next_out = m_output.data();
            m_zs.avail_out = static_cast<uInt>(capacity);
            if (CErrorRecord* err = target->write(m_output.data(), capacity))
                return wrapError(err, kTableOutputZipStreamPath, 110);
        }
    }
}

CErrorRecord* COutputZipStream::close()
{
    if (!m_target)
        return nullptr;
    // Clearing the member first makes a second close, such as the destructor's, do nothing even
    // when this one fails.
    COutputStream* target = m_target;
    m_target = nullptr;
    CErrorRecord* err = finish(target);
    // deflateEnd runs also after a failure, so the zlib state never leaks.
    int result = deflateEnd(&m_zs);
    // The error from finish takes precedence, since deflateEnd also reports an error when a stream
    // is released before its end.
    if (err)
        return err;
    if (result != Z_OK)
        return zlibError(124, "@zekstr_COutputZipStream_close_deflateEnd zlib deflateEnd error %1 (%2).",
                         result, messageText());
    return nullptr;
}

} // namespace zek
