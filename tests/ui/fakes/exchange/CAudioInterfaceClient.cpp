/*
 * Mirrors one parameter's information and values and formats its elements as group names. init()
 * registers the listener, whose callbacks fill the members that getGroupName() reads; until
 * information arrives, names are plain numbers.
 */
#include "CAudioInterfaceClient.h"

#include "AudioParamStreams.h"
#include "CAudioParamConverter.h"

namespace zek
{

namespace
{
const CString kPath(CAudioInterfaceClient::kHeaderPath);
} // namespace

CAudioInterfaceClient::~CAudioInterfaceClient()
{
    delete m_groupNamesInfo;
}

CErrorRecord* CAudioInterfaceClient::init() noexcept
{
    if (CErrorRecord* err = CParamInterfaceClient::init())
        return wrapError(err, kPath, __LINE__, getFullName());
    const CString& name = getAttrString("group-names-param");
    if (!name.isEmpty())
        listenParam(name, &m_groupNamesListener);
    return nullptr;
}

CString CAudioInterfaceClient::getGroupName(int32_t group) noexcept
{
    // Groups count from zero but the fallback from one: group 0 gives "1".
    if (!m_groupNamesInfo)
        return CString::fromInt(group + 1);
    double value = 0.0;
    // Current values come first, then the default at this index, then the first default: with no
    // layout and two defaults, group 1 takes default 1 and group 5 default 0.
    if (m_groupNames.hasLayout() && m_groupNames.groupCount() > 0 && m_groupNames.elementCount(0) > group)
        value = m_groupNames.getValue(0, group, 0);
    else if (m_groupNames.defaultElementCount() > group)
        value = m_groupNames.defaultValue(group, 0);
    else
        value = m_groupNames.defaultValue(0, 0);
    const CAudioParamConverter* cvt = m_groupNamesInfo->converter(0);
    return cvt ? cvt->formatText(*m_groupNamesInfo, 0, value, m_groupNames.items(), 0) : CString();
}

CErrorRecord* CAudioInterfaceClient::CGroupNamesParamListener::onParamInfo(CInputStream& reader) noexcept
{
    int32_t hasInfo = 0;
    if (CErrorRecord* err = audio_streams::readI32(reader, hasInfo))
        return err;
    if (hasInfo)
        return CAudioParamInfo::loadNew(m_owner->m_groupNamesInfo, reader);
    // A zero flag withdraws the information; the pointer must become null because getGroupName()
    // tests it and the destructor deletes it.
    delete m_owner->m_groupNamesInfo;
    m_owner->m_groupNamesInfo = nullptr;
    m_owner->m_groupNames.clear();
    return nullptr;
}

void CAudioInterfaceClient::CGroupNamesParamListener::onParamChange(const CAudioParamChange& change) noexcept
{
    // Changes that come before the information, or with another layout, are dropped.
    if (m_owner->m_groupNamesInfo && change.layout == m_owner->m_groupNamesInfo->layout())
        m_owner->m_groupNames.applyChange(change);
}

} // namespace zek
