/*
 * Keeps one pointer, button and modifier record up to date from three sources: a system query,
 * event arguments and moves made by the window itself. Only the last of these tells the listeners,
 * and it does so after the position is stored, so that they can read it from the record.
 */
#include "CHIDInfo.h"

#include "EventArgs.h"

namespace zek
{

void CHIDInfo::updateFromSystem(bool readLocation, bool copyToLast) noexcept
{
    // The query fills a local state, so a failed one leaves the record as it was.
    CHIDSystemState s;
    if (!m_query || !m_query->queryHIDState(s))
        return;
    if (readLocation)
    {
        x = s.x;
        y = s.y;
        // Without copyToLast the last position stays behind, and the distance moved can still be
        // taken from x - lastX.
        if (copyToLast)
        {
            lastX = s.x;
            lastY = s.y;
        }
    }
    isAlt = s.alt;
    isCtrl = s.ctrl;
    isShift = s.shift;
    isButtonL = s.buttonL;
    isButtonR = s.buttonR;
}

void CHIDInfo::updateFromEventArgs(CEventArgs* args, bool positionOnly) noexcept
{
    x = doubleArg(args, "x");
    y = doubleArg(args, "y");
    if (!positionOnly)
    {
        isButtonL = boolArg(args, "is-button-l");
        isButtonR = boolArg(args, "is-button-r");
        updateModifiers(args);
    }
    lastX = x;
    lastY = y;
}

void CHIDInfo::updateModifiers(CEventArgs* args) noexcept
{
    isAlt = boolArg(args, "is-alt");
    isCtrl = boolArg(args, "is-ctrl");
    isShift = boolArg(args, "is-shift");
}

void CHIDInfo::pointerMovedByWindow(double px, double py) noexcept
{
    x = px;
    y = py;
    lastX = px;
    lastY = py;
    // By index: a listener may remove itself while it is told (then the next one moved into its place).
    for (int i = 0; i < m_listeners.count();)
    {
        CHIDInfoUpdateHandler* listener = m_listeners[i];
        listener->handleHIDInfoUpdate();
        // With listeners A, B, C and A removing itself at i = 0, B moves to index 0; i stays 0 and
        // B is told next.
        if (i < m_listeners.count() && m_listeners[i] == listener)
            ++i;
    }
}

void CHIDInfo::addListener(CHIDInfoUpdateHandler* listener) noexcept
{
    if (listener && !hasListener(listener))
        m_listeners.add(listener);
}

void CHIDInfo::removeListener(CHIDInfoUpdateHandler* listener) noexcept
{
    const int i = m_listeners.indexOf(listener);
    if (i >= 0)
        m_listeners.removeAt(i);
}

bool CHIDInfo::hasListener(CHIDInfoUpdateHandler* listener) const noexcept
{
    return m_listeners.indexOf(listener) >= 0;
}

} // namespace zek
