/*
 * Relays mouse events by name to up to two receivers. The enum value indexes both the fixed name
 * table and the names read at init, so enum, table and m_names must keep one order. The two public
 * entry points differ only in whether an argument map goes along, and both end in forward, which
 * serves the parent first and the target second.
 */
#include "CMouseMoveNotifier.h"

namespace zek
{

namespace
{
// Each event's own name and the attribute that names it at the target, in the order of Event.
constexpr const char* kEvents[CMouseMoveNotifier::kEventCount][2] = {
    {"mouse-cancel", "mouse-cancel-event"},
    {"mouse-cancel-r", "mouse-cancel-r-event"},
    {"mouse-enter", "mouse-enter-event"},
    {"mouse-enter-top", "mouse-enter-top-event"},
    {"mouse-exit", "mouse-exit-event"},
    {"mouse-exit-top", "mouse-exit-top-event"},
    {"mouse-move", "mouse-move-event"},
    {"mouse-press", "mouse-press-event"},
    {"mouse-press-r", "mouse-press-r-event"},
    {"mouse-release", "mouse-release-event"},
    {"mouse-release-r", "mouse-release-r-event"},
    {"mouse-top-exit", "mouse-top-exit-event"},
    {"mouse-wheel", "mouse-wheel-event"},
    {"mouse-xbutton-press", "mouse-xbutton-press-event"},
    {"mouse-xbutton-release", "mouse-xbutton-release-event"},
};
} // namespace

CErrorRecord* CMouseMoveNotifier::init() noexcept
{
    if (CErrorRecord* err = CView::init())
        return wrapError(err, ZEK_HERE, getFullName());
    // Null both when sending is off and when the parent is no view; forward tests nothing else.
    m_parent = getAttrBool("is-send-to-parent") ? parentAsView() : nullptr;
    for (int32_t i = 0; i < kEventCount; ++i)
        m_names[i] = readAttrString(kEvents[i][1]);
    m_target.init(this, CString(), CString(), this, CString("target-view"));
    return nullptr;
}

CErrorRecord* CMouseMoveNotifier::forwardEvent(Event event) noexcept
{
    return forward(event, nullptr, false);
}

CErrorRecord* CMouseMoveNotifier::forwardEventArgs(Event event, CEventArgs* args) noexcept
{
    return forward(event, args, true);
}

// The flag, not a null test on args, picks the call, so an event of the kind with arguments goes
// through runEvent even when its map is null.
CErrorRecord* CMouseMoveNotifier::forward(Event event, CEventArgs* args, bool withArgs) noexcept
{
    if (m_parent)
    {
        const CString name(kEvents[event][0]);
        CErrorRecord* err = withArgs ? m_parent->runEvent(name, args) : m_parent->runEventNoArgs(name);
        if (err)
            return wrapError(err, ZEK_HERE, getFullName());
    }
    const CString& name = m_names[event];
    // Checked before the target is resolved, so an event without a configured name costs no
    // lookup.
    if (name.length() == 0)
        return nullptr;
    // An empty "target-view" names no view.
    CView* target = m_target.getTargetPath().length() > 0 ? m_target.resolve() : nullptr;
    if (!target)
        return nullptr;
    CErrorRecord* err = withArgs ? target->runEvent(name, args) : target->runEventNoArgs(name);
    if (err)
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}
} // namespace zek
