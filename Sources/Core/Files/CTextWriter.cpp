#include "CTextWriter.h"

namespace zek
{

namespace
{

const CString kPath(CTextWriter::kHeaderPath);

} // namespace

CTextWriter::CTextWriter() noexcept : m_lineEnd("\n")
{
}

CTextWriter::~CTextWriter()
{
    if (CErrorRecord* err = flush())
    {
        CErrorRecord::log(err);
        freeError(err);
    }
}

CErrorRecord* CTextWriter::open(const CString& name) noexcept
{
    if (CErrorRecord* err = flush())
        return wrapError(err, kPath, 49);
    if (CErrorRecord* err = m_file.open(name, false))
        return wrapError(err, kPath, 50);
    if (CErrorRecord* err = m_stream.open(&m_file))
        return wrapError(err, kPath, 51);
    return nullptr;
}

CErrorRecord* CTextWriter::openReplace(const CString& name) noexcept
{
    if (CErrorRecord* err = flush())
        return wrapError(err, kPath, __LINE__);
    if (CErrorRecord* err = m_file.openReplace(name))
        return wrapError(err, kPath, __LINE__);
    if (CErrorRecord* err = m_stream.open(&m_file))
        return wrapError(err, kPath, __LINE__);
    return nullptr;
}

CErrorRecord* CTextWriter::inherit(CFileBase& file) noexcept
{
    if (CErrorRecord* err = flush())
        return wrapError(err, kPath, 65);
    if (CErrorRecord* err = m_file.inherit(file))
        return wrapError(err, kPath, 66);
    if (CErrorRecord* err = m_stream.open(&m_file))
        return wrapError(err, kPath, 67);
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
        return wrapError(err, kPath, 118);
    if (lineEnd)
    {
        if (CErrorRecord* err = writeString(m_lineEnd))
            return wrapError(err, kPath, 122);
    }
    return nullptr;
}

CErrorRecord* CTextWriter::flush() noexcept
{
    if (CErrorRecord* err = m_stream.flush())
        return wrapError(err, kPath, 102);
    return nullptr;
}

CErrorRecord* CTextWriter::close(bool truncate) noexcept
{
    if (CErrorRecord* err = flush())
        return wrapError(err, kPath, 84);
    if (m_file.isReplacing())
    {
        if (CErrorRecord* err = m_file.commitReplace())
            return wrapError(err, kPath, __LINE__);
        return nullptr;
    }
    if (truncate)
    {
        if (CErrorRecord* err = m_file.truncate())
            return wrapError(err, kPath, 88);
    }
    if (CErrorRecord* err = m_file.close())
        return wrapError(err, kPath, 91);
    return nullptr;
}

} // namespace zek
