#include "CParamInterfaceEndpoint.h"

#include "CErrorRecord.h"
#include "CString.h"

namespace zek
{

CErrorRecord* CParamInterfaceEndpoint::runMessage(const void* data, int32_t size, int32_t position) noexcept
{
    // A handler may send a message whose delivery runs on this endpoint again (a request answered at once):
    // the outer message's reader is restored when it returns.
    const uint8_t* outerData = m_reader.data();
    int32_t outerSize = m_reader.size();
    int32_t outerPosition = m_reader.position();
    m_reader.point(data, size, position);
    CString name;
    CErrorRecord* err = m_reader.readText(name);
    if (!err)
        onMessageStart();
    if (!err)
        err = endpointObject().runEventNoArgs(name);
    m_reader.point(outerData, outerSize, outerPosition);
    return err ? makeError(err, ZEK_HERE, CString::empty, CString::empty) : nullptr;
}

} // namespace zek
