#include "CWindowSharedData.h"

#include "CConsole.h"
#include "CModuleClock.h"
#include "CSectorMap.h"
#include "CUIPlatform.h"
#include "CUpdateTimer.h"

namespace zek
{

namespace
{

const CString kPath(CWindowSharedData::kHeaderPath);

// One log line, with " // " and the object's full name when it has one.
void logLine(CObject* object, const char* text) noexcept
{
    const CString& name = object->getFullName();
    if (name.isEmpty())
        CConsole::printLine("%s", text);
    else
        CConsole::printLine("%s // %s", text, name.toNarrow().narrowText());
}

} // namespace

CErrorRecord* CWindowSharedData::initChilds() noexcept
{
    if (CErrorRecord* err = CObject::initChilds())
        return wrapError(err, kPath, __LINE__, getFullName());
    updateClock();
    return nullptr;
}

void CWindowSharedData::removeChild(CObject* child) noexcept
{
    for (auto* node = m_timerGroups.first(); node; node = m_timerGroups.next(node))
    {
        if (node->value == child)
        {
            m_timerGroups.eraseNode(node);
            break;
        }
    }
    CObject::removeChild(child);
}

CUpdateTimerGroup* CWindowSharedData::findTimerGroup(int32_t intervalMs) const noexcept
{
    auto* node = m_timerGroups.find(intervalMs);
    return node ? node->value : nullptr;
}

CErrorRecord* CWindowSharedData::registerUpdateTimer(CUpdateTimer* timer) noexcept
{
    const int32_t ms = timer->intervalMs();
    CUpdateTimerGroup* group = findTimerGroup(ms);
    if (!group)
    {
        CAttrMap attrs;
        attrs.findOrInsertChars("interval")->setInt(ms);
        if (CErrorRecord* err =
                createChild(group, CString("ui:update-timer-group"), CString("group-timer"), true, &attrs))
        {
            // A group made but failing its phases is not kept.
            if (group)
                group->release();
            return wrapError(err, kPath, __LINE__, getFullName());
        }
        auto* node = m_timerGroups.findOrInsert(ms);
        if (!node)
        {
            group->release();
            return makeError(nullptr, kPath, __LINE__, getFullName(),
                             "@zekstr_CWindowSharedData_registerUpdateTimer_NoMemory Out of memory.");
        }
        node->value = group;
    }
    group->addTimer(timer);
    return nullptr;
}

void CWindowSharedData::unregisterUpdateTimer(CUpdateTimer* timer) noexcept
{
    auto* node = m_timerGroups.find(timer->intervalMs());
    if (!node)
        return;
    CUpdateTimerGroup* group = node->value;
    group->removeTimer(timer);
    if (group->timerCount() > 0)
        return;
    m_timerGroups.eraseNode(node);
    // A group passing its tick on is inside its own handler: it goes after the current event.
    if (group->isTicking())
        group->releaseBridged();
    else
        group->release();
}

void CWindowSharedData::updateClock() noexcept
{
    m_activityTime = double(monotonicRawNanos() - moduleStartClock()) * 1e-9;
}

CViewBasePlacement* CWindowSharedData::findViewUnderMouse(CObject*, bool, bool) noexcept
{
    return nullptr;
}

void CWindowSharedData::setHoverView(CViewBasePlacement*) noexcept
{
}

void CWindowSharedData::showCursor(bool show) noexcept
{
    if (!show)
        ++m_cursorHideCount;
    else
    {
        if (m_cursorHideCount <= 0)
            logLine(this, "ERROR: Number of cursor hide/show calls mismatch");
        --m_cursorHideCount;
    }
    if (m_cursorHideCount > 0 && !m_cursorHidden)
    {
        m_cursorHidden = true;
        if (m_platform)
            m_platform->setCursorHidden(true);
    }
    else if (m_cursorHideCount == 0 && m_cursorHidden)
    {
        m_cursorHidden = false;
        if (m_platform)
            m_platform->setCursorHidden(false);
    }
}

void CWindowSharedData::showCursorForced() noexcept
{
    if (m_cursorHideCount <= 0)
        return;
    logLine(this, "Cursor is hidden in showCursorForced()");
    if (m_platform)
        m_platform->setCursorHidden(false);
    m_cursorHideCount = 0;
    m_cursorHidden = false;
}

CViewSectorMap* CWindowSharedData::createSectorMap() noexcept
{
    return new CSectorMap();
}

CErrorRecord* CWindowSharedData::openPopupWindow(const CString&, const CString&, const CString&,
                                                 const CAttrMap&, const CString&, bool) noexcept
{
    return makeError(
        nullptr, kPath, __LINE__, getFullName(),
        "@zekstr_CWindowSharedData_openPopupWindow_NoWindowOpener Unable to find window opener.");
}

} // namespace zek
