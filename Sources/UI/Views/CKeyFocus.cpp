/*
 * Tracks the single window that owns the keyboard and decides from it where each key goes. The
 * owner changes by release of the old one and then takeover by the new one, all under one lock.
 */
#include "CKeyFocus.h"

#include "CViewWindow.h"

namespace zek
{

CKeyFocus& CKeyFocus::module() noexcept
{
    static CKeyFocus record;
    return record;
}

void CKeyFocus::set(CViewWindow* window) noexcept
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!window || m_owner == window)
        return;
    if (m_owner)
        release(m_owner);
    // The owner is stored before the window is called, so a call back into this record on the same
    // thread already sees the new owner.
    m_owner = window;
    window->takeKeyboardFocus();
}

void CKeyFocus::release(CViewWindow* window) noexcept
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!window || m_owner != window)
        return;
    // Cleared first, so that a nested release of the same window does nothing.
    m_owner = nullptr;
    window->releaseKeyboardFocus();
}

CViewWindow* CKeyFocus::owner() noexcept
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_owner;
}

CKeyRoute CKeyFocus::route(CViewWindow* receiver, bool press, CViewWindow*& forwardTo) noexcept
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    forwardTo = nullptr;
    if (!m_owner)
        return CKeyRoute::kHost;
    if (m_owner == receiver)
        return CKeyRoute::kHandle;
    if (!press)
        return CKeyRoute::kDrop;
    forwardTo = m_owner;
    return CKeyRoute::kForward;
}

} // namespace zek
