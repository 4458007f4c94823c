/*
 * Carries the framework's stream calls to a host IBStream and hands failures back as error
 * records, with null meaning success. Each method first lets an empty request pass, then refuses a
 * null stream or buffer, and only then calls the host.
 */
#include "CAudioStreamVST.h"

#include "Base/IBStream.h"
#include "Base/StreamReading.h"
#include "CErrorRecord.h"
#include "CString.h"

namespace zek
{

CErrorRecord* CInputStreamVST::read(void* buffer, int32_t count)
{
    // Tested before the pointers, so an empty read succeeds even without a stream.
    if (count <= 0)
        return nullptr;
    if (!m_stream || !buffer)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CInputStreamVST_read_NoStream No host stream to read from.");
    int32_t got = 0;
    if (Steinberg::readStreamFully(m_stream, buffer, count, &got) != Steinberg::kResultOk)
        return makeError(
            nullptr, ZEK_HERE, CString::empty,
            "@zekstr_CInputStreamVST_read_Short Unexpected end of the host stream (%1 of %2 bytes).",
            CString::fromInt(got), CString::fromInt(count));
    return nullptr;
}

CErrorRecord* CInputStreamVST::readPart(void* buffer, int32_t& count)
{
    const int32_t wanted = count;
    // Cleared before any return, so a negative request or a missing stream also leaves the caller
    // with 0.
    count = 0;
    if (wanted <= 0)
        return nullptr;
    if (!m_stream || !buffer)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CInputStreamVST_read_NoStream No host stream to read from.");
    Steinberg::int32 got = 0;
    // Only got decides the outcome: of 512 wanted, 200 gives 200, while 600 or -1 gives 0, without
    // an error.
    m_stream->read(buffer, wanted, &got);
    // A count outside what was asked is a broken stream: nothing of it is taken.
    count = got > 0 && got <= wanted ? got : 0;
    return nullptr;
}

CErrorRecord* COutputStreamVST::write(const void* buffer, int32_t count)
{
    if (count <= 0)
        return nullptr;
    if (!m_stream || !buffer)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_COutputStreamVST_write_NoStream No host stream to write to.");
    Steinberg::int32 written = 0;
    // The cast is needed because IBStream::write takes a non-const pointer.
    const Steinberg::tresult result = m_stream->write(const_cast<void*>(buffer), count, &written);
    // The count is compared too, since kResultOk with 300 of 512 bytes written is still a failure.
    if (result != Steinberg::kResultOk || written != count)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_COutputStreamVST_write_Refused The host stream took %1 of %2 bytes.",
                         CString::fromInt(written), CString::fromInt(count));
    return nullptr;
}

} // namespace zek
