/*
 * Carries a view from creation through its window life: init finds the shared window data, the
 * colour table and the root view, postInit and initChilds measure and lay out, and
 * detachFromParent hands back what was taken. Attribute setters change one piece of state and then
 * ask for a repaint; they do not paint themselves. Render ticks from the window drive look morphs
 * and the gradient through renderTick. Before painting, preparePaintPass decides whether the draw
 * records of the last pass can stay or must be made again. The colour table is reference counted
 * and may belong to another view, so code that writes colour names checks m_sharesColorSlots
 * first.
 */
#include "CView.h"

#include "CColor.h"
#include "CDynamicPalette.h"
#include "CImageSetObject.h"
#include "CViewSectorMap.h"
#include "CViewWindowData.h"
#include "EventArgs.h"

#include <cmath>

namespace zek
{

namespace
{
const CString kViewRender("render");
const CString kGradientTimer("gradient-timer");
const CString kPaletteUpdated("dynamic-palette-updated");
constexpr double kPi = 3.14159265358979323846;

// A null value and one that cannot be read as a string both give an empty string, so the setters
// need no null checks of their own.
CString textOf(CAttrValue* value) noexcept
{
    const CString* s = value ? value->readString() : nullptr;
    return s ? *s : CString();
}

// A null or unreadable value counts as false.
bool boolOf(CAttrValue* value) noexcept
{
    bool b = false;
    return value && value->readBool(b) && b;
}
} // namespace

// The base layer registers first, then the view adds its own entries. An attribute or event
// reaches its member through the thunk registered here, so a new setter or handler stays
// unreachable by name until it has a line in this method.
void CView::initClassInfo(CClassInfo* info) noexcept
{
    using C = CView;
    CViewBaseCtlEvents::initClassInfo(info);
    info->addAttribute("color", &attrThunk<C, &C::attrColor>);
    info->addAttribute("color-slots", &attrThunk<C, &C::attrColorSlots>);
    info->addAttribute("debug-area", &attrThunk<C, &C::attrDebugArea>);
    info->addAttribute("image-set", &attrThunk<C, &C::attrImageSet>);
    info->addAttribute("image-set-range", &attrThunk<C, &C::attrImageSetRange>);
    info->addAttribute("is-gradient-animated", &attrThunk<C, &C::attrIsGradientAnimated>);
    info->addEvent("close-window", &eventThunk<C, &C::onCloseWindow>);
    info->addEventWithArgs("drop-files", &eventArgsThunk<C, &C::onDropFiles>);
    info->addEvent("dynamic-palette-updated", &eventThunk<C, &C::onDynamicPaletteUpdated>);
    info->addEvent("gradient-timer", &eventThunk<C, &C::onGradientTimer>);
    info->addEvent("minimize-window", &eventThunk<C, &C::onMinimizeWindow>);
    info->addEventWithArgs("pre-close-window", &eventArgsThunk<C, &C::onPreCloseWindow>);
    info->addEvent("popup-closed", &eventThunk<C, &C::onPopupClosed>);
    info->addEventWithArgs("popup-created", &eventArgsThunk<C, &C::onPopupCreated>);
    info->addEventWithArgs("popup-result", &eventArgsThunk<C, &C::onPopupResult>);
    info->addEventWithArgs("popup-toggle", &eventArgsThunk<C, &C::onPopupToggle>);
    info->addEvent("request-view-area-updates", &eventThunk<C, &C::onRequestViewAreaUpdates>);
}

CView::~CView()
{
    delete m_localPopupWindow;
    m_localPopupWindow = nullptr;
    m_popupWindows.clear();
    // Regions go from last to first because later regions have region 0 as their parent, which
    // therefore outlives them.
    for (int32_t i = m_regions.count() - 1; i >= 0; --i)
        delete m_regions[i];
    m_regions.clear();
    delete m_sectorMap;
    m_sectorMap = nullptr;
    // A view that never left a tree (its detach did not run) still holds its table.
    if (m_colorSlots)
        m_colorSlots->releaseUse();
    m_colorSlots = nullptr;
}

// --- the three phases

CErrorRecord* CView::init() noexcept
{
    if (CErrorRecord* err = CViewBaseCtlEvents::init())
        return wrapError(err, ZEK_HERE, getFullName());
    // Asked of the placement layer because m_parentView is not set until further down.
    const bool isRoot = CViewBasePlacement::parentView() == nullptr;

    if (CErrorRecord* err = findObjectChecked(m_windowData, CString("ui.window-shared-data")))
        return wrapError(err, ZEK_HERE, getFullName());
    if (isRoot)
    {
        // Replaces the map of an earlier init instead of leaking it; on the first run the pointer
        // is null and the delete does nothing.
        delete m_sectorMap;
        m_sectorMap = m_windowData->createSectorMap();
    }

    m_autoRatioX = getAttrBool("is-auto-ratio-x");
    m_autoRatioY = getAttrBool("is-auto-ratio-y");
    m_debugArea = false;

    // The colour table: another view's, or an own one.
    const CString shared = getAttrString("shared-color");
    // A root view takes the other branch even when "shared-color" is set, so the table used as
    // root table by the views below is one it made itself.
    if (!isRoot && !shared.isEmpty())
    {
        // A missing object and an object that is not a view both end as null here and give the
        // same error.
        auto* owner = dynamic_cast<CView*>(findObject(shared));
        // A view whose init has not run yet has no table to share.
        if (!owner || !owner->m_colorSlots)
            return makeError(nullptr, ZEK_HERE, getFullName(),
                             "@zekstr_CView_init_NoSharedColor Unable to find shared color.");
        if (m_colorSlots)
            m_colorSlots->releaseUse();
        m_colorSlots = owner->m_colorSlots;
        // This use is given back by releaseUse in detachFromParent or, failing that, in the
        // destructor, so the table stays alive even if its owner leaves first.
        m_colorSlots->retain();
        m_sharesColorSlots = true;
    }
    else
    {
        if (m_colorSlots)
            m_colorSlots->releaseUse();
        m_sharesColorSlots = false;
        m_colorSlots = new CViewColorSlots(getFullName());
        if (!m_colorSlots)
            return makeError(nullptr, ZEK_HERE, getFullName(),
                             "@zekstr_CView_init_NoMemory Out of memory creating the view's colours.");
    }
    // Written to whichever table the view now uses; with a shared table the names therefore change
    // for the owner and the other sharers too.
    const CString disabled = getAttrString("disabled-color");
    if (!disabled.isEmpty())
        m_colorSlots->setDisabledNames(disabled);

    // Must be set before initColorNames, which reads the root's colour table, and before
    // sectorMap() can answer with the root's map.
    m_rootView = dynamic_cast<CView*>(CViewBasePlacement::rootView());
    if (!m_rootView)
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CView_init_NoRootView Unable to find root view.");
    if (!isRoot)
    {
        // A view below the root must hang directly under another view. recolourTree and the
        // gradient setter rely on this when they descend through view children only.
        m_parentView = dynamic_cast<CView*>(parent());
        if (!m_parentView)
            return makeError(nullptr, ZEK_HERE, getFullName(),
                             "@zekstr_CView_init_NoSectorMap Unable to find sector map.");
    }
    else
    {
        CDynamicPalette* palette = nullptr;
        if (CErrorRecord* err = findObjectChecked(palette, CString("ui.palette")))
            return wrapError(err, ZEK_HERE, getFullName());
        m_colorSlots->setPalette(palette);
        // The palette's event runs this view's handler of the same name, onDynamicPaletteUpdated,
        // which recolours the whole tree. Only the root listens, so one palette change starts one
        // walk.
        listenObject(palette->getFullName(), kPaletteUpdated, kPaletteUpdated);
        m_windowDraggable = getAttrBool("is-window-draggable");
        m_parentView = nullptr;
    }

    for (int32_t i = 0; i < 2; ++i)
        if (addRegion() < 0)
            return makeError(nullptr, ZEK_HERE, getFullName(),
                             "@zekstr_CView_init_NoMemory Out of memory creating the view's colours.");
    // The names in a shared table are the owner's; going on would overwrite them with this view's.
    if (m_sharesColorSlots)
        return nullptr;
    initColorNames();
    return nullptr;
}

// Sets up an own table: the root's table first, then the base name "Panel", the colour state of
// the base look (empty without state data) and finally the slot names. Needs m_colorSlots and
// m_rootView to be set.
void CView::initColorNames() noexcept
{
    CViewColorSlots& t = *m_colorSlots;
    t.setRootTable(m_rootView->m_colorSlots);
    t.setBaseName(CString("Panel"));
    const CViewStateData* sd = stateData();
    t.selectColorState(sd ? sd->baseLook.colorState : CString());

    const CString slots = getAttrString("color-slots");
    if (slots.isEmpty())
        return;
    CStringList pieces;
    // A piece's position is its slot number: "Red|.|Blue" names slot 0 "Red", gives slot 1 an
    // empty name and names slot 2 "Blue".
    slots.split(pieces, U'|', true, true);
    for (int32_t i = 0; i < pieces.count(); ++i)
        t.setSlotName(i, pieces[i].equalsChars(".") ? CString() : pieces[i]);
}

CErrorRecord* CView::postInit() noexcept
{
    if (CErrorRecord* err = CViewBaseCtlEvents::postInit())
        return wrapError(err, ZEK_HERE, getFullName());
    // Runs after the base's postInit so that the size is computed from attributes and children
    // that are already in place.
    if (CErrorRecord* err = updateCompactSize())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// The base call comes first, so the layout below runs on a tree whose children are initialised.
// The root has no m_parentView; it lays out and tells the window before it fires its own
// "view-ready".
CErrorRecord* CView::initChilds() noexcept
{
    if (CErrorRecord* err = CViewBaseCtlEvents::initChilds())
        return wrapError(err, ZEK_HERE, getFullName());
    if (!m_parentView)
    {
        if (CErrorRecord* err = updateViewArea())
            return wrapError(err, ZEK_HERE, getFullName());
        if (CErrorRecord* err = runWindowEvent("content-ready"))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    if (CErrorRecord* err = fireEventNoArgs(CString("view-ready")))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// Undoes what init and the prepare pass took, in an order that matters: draw records, colour table
// and sector map entry are released while window data, root view and area can still be reached,
// and the base's detach comes last.
void CView::detachFromParent() noexcept
{
    // The draw records go back while the window's pool is still there.
    if (m_windowData)
        m_windowData->drawSourcePool().release(m_drawSources);
    // The records were just handed back, so a later prepare pass must not take the early exit that
    // reuses them.
    m_preparedFor.valid = false;
    // The own table goes with the view unless views sharing it are still in the tree.
    if (m_colorSlots)
        m_colorSlots->releaseUse();
    // Cleared so that the destructor does not give back the same use a second time.
    m_colorSlots = nullptr;
    m_sharesColorSlots = false;
    if (area())
        if (CViewSectorMap* map = sectorMap())
            map->removeView(this, area()->clipRect());
    CViewBaseCtlEvents::detachFromParent();
}

// --- the layers' operations

void CView::invalidateWindowRect(const CLayoutRect& rect, CViewBasePlacement* view) noexcept
{
    // Only the sectors under the hidden view: the rest of the window did not change.
    if (m_sectorMap)
        m_sectorMap->invalidateRect(rect, dynamic_cast<CView*>(view));
}

// The layout is brought up to date before the search under the mouse, so the hover test sees the
// areas as they are after the change. The hover view is replaced only when this view is the one
// found.
CErrorRecord* CView::onVisibilityChanged() noexcept
{
    if (CErrorRecord* err = updateViewArea())
        return wrapError(err, ZEK_HERE, getFullName());
    if (m_windowData && m_windowData->findViewUnderMouse(findWindow(), false, false) == this)
        m_windowData->setHoverView(this);
    return nullptr;
}

double CView::getTime() noexcept
{
    return m_windowData ? m_windowData->getFrameTime() : 0.0;
}

// Falls back to the own map until init has found the root view.
CViewSectorMap* CView::sectorMap() const noexcept
{
    return m_rootView ? m_rootView->m_sectorMap : m_sectorMap;
}

// Looks the window up by name on each call and keeps no pointer, so a window that has gone gives
// null and not a stale address.
CObject* CView::findWindow() noexcept
{
    const CString name = windowName();
    return name.isEmpty() ? nullptr : findObject(name);
}

// No window counts as success; an error record comes back only when the window's event itself
// fails.
CErrorRecord* CView::runWindowEvent(const char* event) noexcept
{
    CObject* window = findWindow();
    if (!window)
        return nullptr;
    if (CErrorRecord* err = window->runEventNoArgs(CString(event)))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// --- attribute setters

CErrorRecord* CView::attrColor(CAttrValue* value) noexcept
{
    // Sharing views leave the base colour to the table's owner. The null test covers calls before
    // init and after detachFromParent.
    if (m_sharesColorSlots || !m_colorSlots)
        return nullptr;
    m_colorSlots->setBaseName(textOf(value));
    invalidate();
    return nullptr;
}

CErrorRecord* CView::attrColorSlots(CAttrValue* value) noexcept
{
    // Made at init (initColorNames); a later change (a view state's) names the slots again.
    if (m_sharesColorSlots || !m_colorSlots)
        return nullptr;
    CStringList pieces;
    textOf(value).split(pieces, U'|', true, true);
    // Writes just the slots that have a piece; slots past the end of the list keep their names.
    for (int32_t i = 0; i < pieces.count(); ++i)
        m_colorSlots->setSlotName(i, pieces[i].equalsChars(".") ? CString() : pieces[i]);
    invalidate();
    return nullptr;
}

// An unchanged value returns early and costs no repaint.
CErrorRecord* CView::attrDebugArea(CAttrValue* value) noexcept
{
    const bool on = boolOf(value);
    if (on == m_debugArea)
        return nullptr;
    m_debugArea = on;
    invalidate();
    return nullptr;
}

// The value argument is not used: the object is looked up through the attribute's name. If none is
// found, the image set becomes null without an error.
CErrorRecord* CView::attrImageSet(CAttrValue*) noexcept
{
    CImageSetObject* object = nullptr;
    if (CErrorRecord* err = findObjectByAttr(object, CString("image-set"), false))
        return wrapError(err, ZEK_HERE, getFullName());
    m_imageSet = object ? object->imageSet() : nullptr;
    // Drops the remembered range, whose start index belongs to the previous image set, so the next
    // lookup resolves it again.
    m_rangeSet = nullptr;
    invalidate();
    return nullptr;
}

CErrorRecord* CView::attrImageSetRange(CAttrValue*) noexcept
{
    // The range can change which images the view measures, so the compact size is worked out again
    // before the repaint.
    if (CErrorRecord* err = updateCompactSize())
        return wrapError(err, ZEK_HERE, getFullName());
    invalidate();
    return nullptr;
}

// Starts the animation or marks it for stopping, then passes the value to the child views, whose
// own setters carry it further down. Switching off does not stop listening here: the next
// gradientStep resets the phase and lets the window go.
CErrorRecord* CView::attrIsGradientAnimated(CAttrValue* value) noexcept
{
    const bool on = boolOf(value);
    if (on == m_gradientAnimated)
        return nullptr;
    m_gradientAnimated = on;
    if (on)
    {
        // Phase is measured from this moment, so the wave starts at its lowest point and not
        // somewhere in the middle.
        m_gradientStart = getTime();
        const CString window = windowName();
        // A non-empty m_gradientWindow means the listening from an earlier start has not been let
        // go yet; switching on again before the next tick simply keeps it.
        if (!window.isEmpty() && m_gradientWindow.isEmpty())
        {
            // A morph's listening already brings the ticks (its "timer" runs the gradient too).
            if (!isListeningToRender())
                listenObject(window, kViewRender, kGradientTimer);
            m_gradientWindow = window;
        }
    }
    const CString name("is-gradient-animated");
    // Children that are not views are skipped. The first child that fails ends the loop, and later
    // children keep their old value.
    for (int32_t i = 0; i < childCount(); ++i)
        if (dynamic_cast<CView*>(childAt(i)))
            if (CErrorRecord* err = childAt(i)->setAttrInt(name, on ? 1 : 0, true))
                return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// --- event handlers

CErrorRecord* CView::onCloseWindow() noexcept
{
    return runWindowEvent("close-window");
}

CErrorRecord* CView::onMinimizeWindow() noexcept
{
    return runWindowEvent("minimize-window");
}

CErrorRecord* CView::onDropFiles(CEventArgs*) noexcept
{
    return nullptr;
}

CErrorRecord* CView::onDynamicPaletteUpdated() noexcept
{
    // The root hears of the palette for its window: every view under it looks its colours up again and is
    // painted whole, as a view's colour table and prepared drawing hold what they found.
    recolourTree();
    return nullptr;
}

void CView::recolourTree() noexcept
{
    // A sharing view does not mark the table, since its owner does; it is still repainted below.
    if (m_colorSlots && !m_sharesColorSlots)
        m_colorSlots->markDirty();
    invalidate();
    for (int32_t i = 0; i < childCount(); ++i)
        if (auto* child = dynamic_cast<CView*>(childAt(i)))
            child->recolourTree();
}

CErrorRecord* CView::onGradientTimer() noexcept
{
    return renderTick(true);
}

CErrorRecord* CView::onTimer() noexcept
{
    return renderTick(false);
}

// Serves both tick events. The morphs run first, and the gradient step follows if the tick came
// from the gradient's own event or m_gradientWindow is set, which covers ticks that arrive through
// the morphs' "timer".
CErrorRecord* CView::renderTick(bool gradientEvent) noexcept
{
    if (isListeningToRender())
    {
        // The state layer's commands may release the view: nothing of it is touched then.
        LivenessGuard live(this);
        CErrorRecord* err = CViewBaseCtlEvents::onTimer();
        // The result may be null here: when the view was released during the call, the method
        // returns without reading another member.
        if (err || !live.alive())
            return err;
    }
    // Read after the base's onTimer, as its commands may have switched the gradient on or off.
    if (gradientEvent || !m_gradientWindow.isEmpty())
        gradientStep();
    return nullptr;
}

// Moves the gradient one step, or puts the phase back to 0 after it was switched off and then ends
// the listening. It asks for a repaint in either case.
void CView::gradientStep() noexcept
{
    if (m_colorSlots)
    {
        if (m_gradientAnimated)
        {
            // A sine moved into the range 0 to 1. With elapsed time 0 the sine is -1 and the phase
            // 0; at about 0.247 the phase is 0.5, at about 0.493 it reaches 1, and at about 0.987
            // it is back at 0.
            const double phase =
                0.5 + 0.5 * std::sin((getTime() - m_gradientStart) * 6.366197723675814 - kPi / 2);
            const double old = m_colorSlots->gradientPhase();
            // The tolerance grows with the size of the two phases, so differences of rounding size
            // leave the table alone. Two zeros compare as equal because the test is strict.
            if (std::fabs(phase - old) > kNearlyEqualEpsilon * (std::fabs(phase) + std::fabs(old)))
                m_colorSlots->setGradientPhase(phase);
        }
        else if (m_colorSlots->gradientPhase() != 0.0)
            m_colorSlots->setGradientPhase(0.0);
    }
    if (!m_gradientAnimated && !m_gradientWindow.isEmpty())
    {
        // A morph still running keeps the listening; its end lets it go.
        if (!isListeningToRender())
            unlistenObject(m_gradientWindow, kViewRender);
        // Emptying the name makes keepsRenderListening answer false, which allows the state layer
        // to stop listening once its morphs are done.
        m_gradientWindow = CString();
    }
    invalidate();
}

// The plain view agrees to the close at once, within the same call; a class that must ask the user
// first overrides this.
CErrorRecord* CView::onPreCloseWindow(CEventArgs* args) noexcept
{
    if (CErrorRecord* err = answerCloseWindow(args, true, false))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CView::onPopupClosed() noexcept
{
    return nullptr;
}

CErrorRecord* CView::onRequestViewAreaUpdates() noexcept
{
    m_areaUpdatesRequested = true;
    return nullptr;
}

// The closer is found by the name in the event's own arguments, and a name that finds nothing is
// an error. The queued form reports no error from the closer, while the direct form passes one on.
CErrorRecord* CView::answerCloseWindow(CEventArgs* args, bool answer, bool queue) noexcept
{
    const int32_t queueId = intArg(args, "queue-id");
    const CString closerName = textArg(args, "window-closer");
    CObject* closer = nullptr;
    if (CErrorRecord* err = findObjectChecked(closer, closerName))
        return wrapError(err, ZEK_HERE, getFullName());
    CEventArgs reply;
    // The closer's number is sent back unchanged, so it can tell which request this answers.
    reply.findOrInsertChars("queue-id")->setInt(queueId);
    reply.findOrInsertChars("window")->setString(getFullName());
    const CString event(answer ? "confirm-close-window" : "deny-close-window");
    if (queue)
    {
        closer->runEventBridged(getFullName(), event, &reply);
        return nullptr;
    }
    if (CErrorRecord* err = closer->runEvent(event, &reply))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CView::updateScroller() noexcept
{
    if (CErrorRecord* err = fireEventNoArgs(CString("update-scroller")))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// --- the prepare pass

namespace
{
// The index of a colour state in the table, appended when new; -1 when it could not join.
int32_t joinColorState(CViewColorSlots& slots, const CString& name) noexcept
{
    const int32_t found = slots.findColorState(name);
    if (found >= 0)
        return found;
    // A new state goes to the end, so its index is the old count: with 3 states present it gets 3.
    // An unchanged count means the state was not added, and the caller gets -1.
    const int32_t before = slots.colorStates().count();
    slots.addColorState(name);
    return slots.colorStates().count() > before ? before : -1;
}
} // namespace

void CView::prepareColorStates() noexcept
{
    // Cleared first so that no index from an earlier pass or another table survives the early
    // returns below.
    m_paintStates[0] = m_paintStates[1] = -1;
    if (!m_colorSlots)
        return;
    if (m_sharesColorSlots)
    {
        // The indices stay at -1 for a sharing view, so its paint uses the table's current state,
        // which the owner chooses.
        m_colorSlots->refresh();
        return;
    }
    // The states the looks paint in are found here once: the table only grows, so they hold for the pass.
    if (const CViewStateData* sd = stateData())
    {
        m_paintStates[1] = joinColorState(*m_colorSlots, sd->morphTo.colorState);
        // Joined so that the refresh below covers the queued look's colours as well; its index is
        // not kept because nothing paints in that look yet.
        m_colorSlots->addColorState(sd->queued.colorState);
        m_paintStates[0] = joinColorState(*m_colorSlots, sd->displayed.colorState);
    }
    else
        m_paintStates[0] = joinColorState(*m_colorSlots, CString());
    // Chosen before the refresh, so the table is brought up to date with the displayed state as
    // the current one.
    if (m_paintStates[0] >= 0)
        m_colorSlots->setCurrentState(m_paintStates[0]);
    m_colorSlots->refresh();
}

namespace
{

// Compares exactly, without tolerance: even a tiny move makes the view prepare again.
bool sameRect(const CLayoutRect& a, const CLayoutRect& b) noexcept
{
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

} // namespace

// Runs in two stages. If nothing in m_preparedFor differs, the table is refreshed and the old
// answer returned; otherwise the records are released, preparePaint makes new ones and the values
// it was made for are stored. A subclass whose preparation depends on something not compared here
// must answer false from keepsPreparedPaint or ask for a repaint when that thing changes.
bool CView::preparePaintPass(bool effectivelyDisabled) noexcept
{
    // Stored before anything else because the preparation reads it to choose disabled colours.
    m_effectivelyDisabled = effectivelyDisabled;
    const CViewArea* a = area();
    const CViewStateData* sd = stateData();
    const PreparedFor& p = m_preparedFor;
    // Without a repaint request the looks are those of the last preparation (a new look, and every step of
    // a morph, repaints the view), so the colour states it found stand; only the table is brought up to
    // date.
    if (p.valid && !isPreparationStale() && keepsPreparedPaint() && a && !m_gradientAnimated &&
        !(sd && sd->lookMorphRunning) && m_windowData &&
        m_windowData->drawSourcePool().holds(m_drawSources) && p.disabled == effectivelyDisabled &&
        p.colorSlots == m_colorSlots && p.imageSet == m_imageSet && sameRect(p.rect, a->totalRect()) &&
        p.scale == windowScale() && p.drawOpacity == effectiveDrawOpacity() &&
        p.colorFills == CColor::fillCount())
    {
        if (m_colorSlots)
        {
            // Selects the displayed state again, as the table's current state may have been
            // changed since the last pass.
            if (!m_sharesColorSlots && m_paintStates[0] >= 0)
                m_colorSlots->setCurrentState(m_paintStates[0]);
            // Must come before the count is compared: if this refresh resolves colours anew, the
            // count moves on and the kept records no longer match.
            m_colorSlots->refresh();
        }
        if (p.colorResolves == (m_colorSlots ? m_colorSlots->resolveCount() : 0))
            return m_hasPaintContent;
    }
    // The colour states have to be in the table before preparePaint, which takes its colours from
    // there.
    prepareColorStates();
    if (m_windowData)
        m_windowData->drawSourcePool().release(m_drawSources);
    // A repaint request while preparing, or a record the pool could not give, leaves it stale.
    setPreparationStale(false);
    m_hasPaintContent = preparePaint();
    // Without an area there is no rectangle to compare with next time, so such a preparation is
    // not reused.
    m_preparedFor.valid = a != nullptr;
    if (a)
    {
        m_preparedFor.rect = a->totalRect();
        m_preparedFor.scale = windowScale();
    }
    m_preparedFor.drawOpacity = effectiveDrawOpacity();
    m_preparedFor.imageSet = m_imageSet;
    m_preparedFor.colorSlots = m_colorSlots;
    // Read after the preparation: a refresh it made is part of what it used.
    m_preparedFor.colorResolves = m_colorSlots ? m_colorSlots->resolveCount() : 0;
    // A colour filled in place (a palette edit) changes what the records took from it.
    m_preparedFor.colorFills = CColor::fillCount();
    // Takes the argument, not the member, so it matches what the next pass compares its own
    // argument with.
    m_preparedFor.disabled = effectivelyDisabled;
    return m_hasPaintContent;
}

} // namespace zek
