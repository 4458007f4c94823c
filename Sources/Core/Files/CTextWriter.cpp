/*
 * Text goes through a buffering stream bound to the file member, so bytes reach the file no later
 * than a flush. The three ways of opening share one order: flush, switch the file, bind the stream
 * again. Writing picks the stream call by the string's character width, and closing flushes before
 * it commits, truncates or closes. Failures come back as error records, wrapped with a location at
 * each level.
 */
#include "CTextWriter.h"

namespace zek
{

namespace
{

// The path of the failures whose location lines are fixed (documented with the behaviour): an identifier
// printed as given with the line, not a place in this tree.
constexpr const char* kTableTextWriterPath = "Sources/Core/CTextWriter";

} // namespace

CTextWriter::CTextWriter() noexcept : m_lineEnd("\n")
{
}

CTextWriter::~CTextWriter()
{
    // A destructor cannot return the record, so it is logged and freed here. The body runs before
    // the members are destroyed, while stream and file both still exist. A replacement is not
    // committed here; only close does that.
    if (CErrorRecord* err = flush())
    {
        CErrorRecord::log(err);
        freeError(err);
    }
}

CErrorRecord* CTextWriter::open(const CString& name) noexcept
{
    // Buffered bytes belong to the previous file and must leave before m_file changes; if that
    // fails, the new file is not opened.
    if (CErrorRecord* err = flush())
        return wrapError(err, kTableTextWriterPath, 49);
    if (CErrorRecord* err = m_file.open(name, false))
        return wrapError(err, kTableTextWriterPath, 50);
    if (CErrorRecord* err = m_stream.open(&m_file))
        return wrapError(err, kTableTextWriterPath, 51);
    return nullptr;
}

CErrorRecord* CTextWriter::openReplace(const CString& name) noexcept
{
    if (CErrorRecord* err = flush())
        return wrapError(err, ZEK_HERE);
    if (CErrorRecord* err = m_file.openReplace(name))
        return wrapError(err, ZEK_HERE);
    if (CErrorRecord* err = m_stream.open(&m_file))
        return wrapError(err, ZEK_HERE);
    return nullptr;
}

CErrorRecord* CTextWriter::inherit(CFileBase& file) noexcept
{
    if (CErrorRecord* err = flush())
        return wrapError(err, kTableTextWriterPath, 65);
    if (CErrorRecord* err = m_file.inherit(file))
        return wrapError(err, kTableTextWriterPath, 66);
    if (CErrorRecord* err = m_stream.open(&m_file))
        return wrapError(err, kTableTextWriterPath, 67);
    return nullptr;
}

CErrorRecord* CTextWriter::writeString(const CString& text) noexcept
{
    return text.isWide() ? m_stream.writeText32(text.wideText(), false)
                         : m_stream.writeText8(text.narrowText(), false);
}

CErrorRecord* CTextWriter::writeText(const CString& text, bool lineEnd) noexcept
{
    if (CErrorRecord* err = writeString(text))
        return wrapError(err, kTableTextWriterPath, 118);
    if (lineEnd)
    {
        // If this fails, the text itself has already been accepted by the stream.
        if (CErrorRecord* err = writeString(m_lineEnd))
            return wrapError(err, kTableTextWriterPath, 122);
    }
    return nullptr;
}

CErrorRecord* CTextWriter::flush() noexcept
{
    if (CErrorRecord* err = m_stream.flush())
        return wrapError(err, kTableTextWriterPath, 102);
    return nullptr;
}

CErrorRecord* CTextWriter::close(bool truncate) noexcept
{
    // On failure the file is neither committed, cut nor closed here.
    if (CErrorRecord* err = flush())
        return wrapError(err, kTableTextWriterPath, 84);
    if (m_file.isReplacing())
    {
        if (CErrorRecord* err = m_file.commitReplace())
            return wrapError(err, ZEK_HERE);
        return nullptr;
    }
    if (truncate)
    {
        // For example, 60 bytes written over an inherited 100-byte file: the flush leaves the
        // position at 60, and the last 40 go.
        if (CErrorRecord* err = m_file.truncate())
            return wrapError(err, kTableTextWriterPath, 88);
    }
    if (CErrorRecord* err = m_file.close())
        return wrapError(err, kTableTextWriterPath, 91);
    return nullptr;
}

} // namespace zek
