#include "CParamInterfaceMessageWriter.h"

#include "CErrorRecord.h"
#include "CString.h"

namespace zek
{

void CParamInterfaceMessageWriter::check(CErrorRecord* err) noexcept
{
    if (!err)
        return;
    CErrorRecord::log(err);
    freeError(err);
}

void CParamInterfaceMessageWriter::begin(const CString& name) noexcept
{
    m_buffer.reset();
    writeText(name);
}

void CParamInterfaceMessageWriter::begin(const char* name) noexcept
{
    begin(CString(name));
}

void CParamInterfaceMessageWriter::writeInt(int32_t value) noexcept
{
    uint32_t v = static_cast<uint32_t>(value);
    uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    check(m_buffer.write(bytes, 4));
}

void CParamInterfaceMessageWriter::writeFlag(bool value) noexcept
{
    writeInt(value ? 1 : 0);
}

void CParamInterfaceMessageWriter::writeText(const CString& text) noexcept
{
    check(m_buffer.writeString(text));
}

bool CParamInterfaceMessageWriter::detach(CParamInterfacePacket& packet) noexcept
{
    if (CErrorRecord* err = m_buffer.detachData(packet))
    {
        check(err);
        m_buffer.reset();
        clearPacket(packet);
        return false;
    }
    return true;
}

} // namespace zek
