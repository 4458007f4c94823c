/*
 * Turns a view's set of state names into attribute values and animates the way there. Setting or
 * clearing a name leads to evaluateStates, which rebuilds every affected attribute from the base
 * texts and hands the results to startStateMorph, startValueMorph or a plain setter. Both morph
 * kinds take their first step at once, then share one "render" subscription whose ticks arrive in
 * onTimer, until "state-ready" runs and the subscription is dropped. All of them work on the one
 * record in m_stateData, and without it they return quietly. View states have to register before
 * the first evaluation, because registration copies the view's current attribute texts as the
 * base.
 */
#include "CViewBaseState.h"

#include "CRounding.h"
#include "CStringList.h"
#include "EventArgs.h"

#include <cmath>

namespace zek
{

namespace
{

const CString kColorState("color-state");
const CString kImageSetRange("image-set-range");
const CString kDuration("duration");
const CString kMorphDuration("morph-duration");
const CString kStateName("state-name");
const CString kRender("render");
// The position of a name is its index into CViewStateData::morphs, so each of these attributes has
// one morph record of its own.
const char* const kMorphNames[CViewStateData::kMorphCount] = {"opacity", "width", "height"};
// Names that state-attrs may not list. The two durations are read by addViewState itself, so a
// list entry can't overwrite them.
const char* const kReservedNames[] = {"full-name", "state-attrs", "state-name", "duration", "morph-duration"};

// The one ease of every view animation, p in [0, 1].
double ease(double p) noexcept
{
    // Half a sine wave, slow at both ends: 0 gives 0, 0.25 gives about 0.146, 0.5 gives 0.5 and 1
    // gives 1.
    return (std::sin(p * M_PI - M_PI / 2.0) + 1.0) * 0.5;
}

// Eased share of the time span that has passed: with start 2, end 4 and now 2.5, p is 0.25 and the
// result about 0.146. Times outside the span are clamped, so a late frame gives 1 and no
// overshoot.
double progress(double now, double start, double end) noexcept
{
    const double d = end - start;
    // An empty, negative or NaN span counts as finished; this also keeps the division below away
    // from zero.
    if (!(d > 0.0))
        return 1.0;
    double p = (now - start) / d;
    p = p < 0.0 ? 0.0 : p > 1.0 ? 1.0 : p;
    return ease(p);
}

CString stateTextOf(CAttrValue* value) noexcept
{
    const CString* s = value ? value->readString() : nullptr;
    return s ? *s : CString();
}

double doubleOf(CAttrValue* value) noexcept
{
    double d = 0.0;
    if (!value || !value->readDouble(d))
        return 0.0;
    return d;
}

bool isReserved(const CString& name) noexcept
{
    for (const char* r : kReservedNames)
        if (name.equalsChars(r))
            return true;
    return false;
}

// The number of a morph text (0 when it does not parse).
double parseMorphValue(const CString& text) noexcept
{
    bool ok = false;
    const double v = parseDouble(text, &ok);
    // Infinities and NaN also become 0, since they would spoil the interpolation between start and
    // end.
    return ok && std::isfinite(v) ? v : 0.0;
}

// A percentage as the morphs write it: four decimals and '%' (50 -> "50.0000%").
CString percentText(double v) noexcept
{
    return CString(CString::fromFixedPoint(roundToI64(v * 10000.0), 4), "%");
}

bool endsWithPercent(const CString& text) noexcept
{
    return !text.isEmpty() && text.charAt(text.length() - 1) == U'%';
}

} // namespace

// --- liveness

CViewBaseState::LivenessGuard::LivenessGuard(CViewBaseState* view) noexcept
{
    // The token is made by the first guard, with a count of 1 that stands for the view itself. If
    // the allocation yields null, alive() answers false and callers treat the view as gone.
    if (!view->m_liveness)
        view->m_liveness = new Liveness();
    m_live = view->m_liveness;
    if (m_live)
        ++m_live->refs;
}

CViewBaseState::LivenessGuard::~LivenessGuard()
{
    // Whoever lets go last frees the token. With one guard on the stack the count is 2: the view's
    // destructor takes it to 1, and the guard then takes it to 0 and deletes.
    if (m_live && --m_live->refs == 0)
        delete m_live;
}

CViewBaseState::~CViewBaseState()
{
    if (m_liveness)
    {
        // Cleared before the view gives up its reference, so guards still on the stack read false
        // from a token that outlives the view.
        m_liveness->alive = false;
        if (--m_liveness->refs == 0)
            delete m_liveness;
    }
    delete m_stateData;
}

// --- class information and initialisation

void CViewBaseState::initClassInfo(CClassInfo* info) noexcept
{
    CViewBasePlacement::initClassInfo(info);
    info->addEventWithArgs("set-state", &eventArgsThunk<CViewBaseState, &CViewBaseState::onSetState>);
    info->addEvent("timer", &eventThunk<CViewBaseState, &CViewBaseState::onTimer>);
    info->addEventWithArgs("unset-state", &eventArgsThunk<CViewBaseState, &CViewBaseState::onUnsetState>);
}

CErrorRecord* CViewBaseState::init() noexcept
{
    if (CErrorRecord* err = CViewBasePlacement::init())
        return wrapError(err, ZEK_HERE, getFullName());
    const CString colorState = getAttrString("color-state");
    const CString range = getAttrString("image-set-range");
    if (colorState.isEmpty() && range.isEmpty() && !getAttrBool("has-view-states"))
        return nullptr;
    ensureStateData();
    if (!m_stateData)
        return nullptr;
    m_stateData->baseLook.name = CString();
    m_stateData->baseLook.colorState = colorState;
    m_stateData->baseLook.imageSetRange = range;
    // All looks start out equal. startStateMorph takes displayed equal to morphTo as "no fade
    // under way", so the first change begins a fade of its own.
    m_stateData->displayed = m_stateData->baseLook;
    m_stateData->morphTo = m_stateData->baseLook;
    m_stateData->queued = m_stateData->baseLook;
    return nullptr;
}

CErrorRecord* CViewBaseState::initChilds() noexcept
{
    if (CErrorRecord* err = CViewBasePlacement::initChilds())
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = evaluateStates(false))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

void CViewBaseState::ensureStateData() noexcept
{
    if (!m_stateData)
        m_stateData = new CViewStateData();
}

CString CViewBaseState::windowName() noexcept
{
    // A view without a root view reads the attribute from itself.
    CViewBasePlacement* r = rootView() ? rootView() : this;
    return r->getAttrString("window");
}

// --- event handlers

CErrorRecord* CViewBaseState::onSetState(CEventArgs* args) noexcept
{
    const CString names = textArg(args, "state");
    if (CErrorRecord* err = setState(names, false))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CViewBaseState::onUnsetState(CEventArgs* args) noexcept
{
    const CString names = textArg(args, "state");
    if (CErrorRecord* err = unsetState(names, false))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CViewBaseState::onTimer() noexcept
{
    if (!m_stateData)
        return nullptr;
    // Both kinds advance before the check below, so "state-ready" waits until neither is running.
    if (m_stateData->lookMorphRunning)
        advanceStateMorph();
    if (m_stateData->valueMorphRunning)
    {
        if (CErrorRecord* err = advanceValueMorphs())
            return wrapError(err, ZEK_HERE, getFullName());
    }
    if (m_stateData->lookMorphRunning || m_stateData->valueMorphRunning)
        return nullptr;
    // The "state-ready" commands may delete this view. The guard has to exist before they run, and
    // nothing of the view, not even its name for the error, may be used until alive() has been
    // asked.
    LivenessGuard live(this);
    CErrorRecord* err = runStateReady();
    if (!live.alive())
        return err ? wrapError(err, ZEK_HERE) : nullptr;
    if (err)
        return wrapError(err, ZEK_HERE, getFullName()); // still subscribed: the next tick tries again
    unlistenRender();
    return nullptr;
}

// --- states

CErrorRecord* CViewBaseState::setState(const CString& names, bool immediate) noexcept
{
    if (!m_stateData || names.isEmpty())
        return nullptr;
    CStringList list;
    names.split(list, U' ', true, true);
    for (int i = 0; i < list.count(); ++i)
        m_stateData->states.insert(list[i]);
    // Evaluates even if all the names were set already; value morphs then start again from the
    // attributes' present values.
    if (CErrorRecord* err = evaluateStates(immediate))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CViewBaseState::unsetState(const CString& names, bool immediate) noexcept
{
    if (!m_stateData || names.isEmpty())
        return nullptr;
    CStringList list;
    names.split(list, U' ', true, true);
    // Erasing the name is enough to undo its effect, because the evaluation starts again from the
    // base attributes.
    for (int i = 0; i < list.count(); ++i)
        m_stateData->states.erase(list[i]);
    if (CErrorRecord* err = evaluateStates(immediate))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CViewBaseState::toggleState(const CString& name, bool immediate) noexcept
{
    if (!m_stateData || name.isEmpty())
        return nullptr;
    CErrorRecord* err =
        m_stateData->states.contains(name) ? unsetState(name, immediate) : setState(name, immediate);
    return err ? wrapError(err, ZEK_HERE, getFullName()) : nullptr;
}

bool CViewBaseState::hasState(const CString& name) const noexcept
{
    return m_stateData && m_stateData->states.contains(name);
}

// --- view states

CErrorRecord* CViewBaseState::registerViewState(const CString& name, CObject* viewState) noexcept
{
    ensureStateData();
    if (!m_stateData)
        return nullptr;
    // A second view state of the same name takes the place of the first.
    if (auto* node = m_stateData->viewStates.findOrInsert(name))
        node->value = viewState;
    CAttrMap a;
    // Used here only to learn which attributes the view state touches; its values are read again
    // at each evaluation.
    if (CErrorRecord* err = addViewState(viewState, a))
        return wrapError(err, ZEK_HERE, getFullName());
    for (auto& entry : a)
    {
        if (entry.key == kStateName)
            continue;
        // Keeps the view's own text as the value to return to, or an empty text if it has none.
        // This covers "duration" and "morph-duration" too, which serve when no set state has a
        // view state. Registering after a state has changed the attribute would record the state's
        // value as the base.
        CAttrValue* own = findAttr(entry.key);
        if (CAttrValue* base = m_stateData->baseAttrs.findOrInsertValue(entry.key))
            base->setFromText(stateTextOf(own));
    }
    return nullptr;
}

void CViewBaseState::unregisterViewState(const CString& name, CObject* viewState) noexcept
{
    if (!m_stateData)
        return;
    // A later view state of the same name replaced this one: it stays registered.
    if (auto* node = m_stateData->viewStates.find(name); node && node->value == viewState)
        m_stateData->viewStates.eraseNode(node);
}

CErrorRecord* CViewBaseState::addViewState(CObject* viewState, CAttrMap& out) noexcept
{
    // On an error out may hold part of the entries, so callers use it only after success.
    out.clear();
    const CString attrs = viewState->getAttrString("state-attrs");
    CStringList names;
    attrs.split(names, U' ', false, true);
    if (attrs.isEmpty() || names.isEmpty())
        return makeError(
            nullptr, ZEK_HERE, getFullName(),
            "@zekstr_CViewBaseState_addViewState_NoStateAttrs The state-attrs attribute is empty in %1",
            viewState->getFullName());
    if (CAttrValue* v = out.findOrInsertValue(kDuration))
        v->setDouble(viewState->getAttrDouble("duration"));
    if (CAttrValue* v = out.findOrInsertValue(kMorphDuration))
        v->setDouble(viewState->getAttrDouble("morph-duration"));
    for (int i = 0; i < names.count(); ++i)
    {
        if (isReserved(names[i]))
            return makeError(
                nullptr, ZEK_HERE, getFullName(),
                "@zekstr_CViewBaseState_addViewState_ReservedStateName Reserved attribute name specified in "
                "state-attrs in %1",
                viewState->getFullName());
        if (CAttrValue* v = out.findOrInsertValue(names[i]))
            v->setFromText(stateTextOf(viewState->findAttr(names[i])));
    }
    return nullptr;
}

CErrorRecord* CViewBaseState::evaluateStates(bool immediate) noexcept
{
    // Before the children are initialised only the set of names changes; initChilds evaluates
    // whatever has gathered by then.
    if (!m_stateData || state() < kStateChildsInit)
        return nullptr;
    CViewStateData& sd = *m_stateData;
    CAttrMap r;
    // Works on a copy, so the base stays intact and an attribute that no set state mentions any
    // more falls back to it.
    r.copyEntriesFrom(sd.baseAttrs);
    double duration = doubleOf(sd.baseAttrs.findOrInsertValue(kDuration));
    double morphDuration = doubleOf(sd.baseAttrs.findOrInsertValue(kMorphDuration));

    CString lookName;
    for (auto& set : sd.states)
    {
        if (!lookName.isEmpty())
            lookName.append(" ");
        lookName.append(set.key);
        auto* vs = sd.viewStates.find(set.key);
        // A state without a view state still adds its name to the look, as in "hover pressed", but
        // brings no attributes or durations.
        if (!vs)
            continue;
        CAttrMap l;
        if (CErrorRecord* err = addViewState(vs->value, l))
            return wrapError(err, ZEK_HERE, getFullName());
        // Each view state replaces both durations, so the last one visited decides them for the
        // whole evaluation.
        duration = doubleOf(l.findValueOf(kDuration));
        morphDuration = doubleOf(l.findValueOf(kMorphDuration));
        for (auto& entry : l)
        {
            if (entry.key == kDuration || entry.key == kMorphDuration)
                continue;
            CAttrValue* target = r.findOrInsertValue(entry.key);
            if (!target)
                continue;
            // Color states build on each other: "b" laid over "a" gives "ab", while a leading
            // slash starts afresh, so "/b" gives "b".
            if (entry.key == kColorState)
            {
                const CString text = stateTextOf(&entry.value);
                if (!text.isEmpty() && text.charAt(0) == U'/')
                    target->setFromText(text.substr(1));
                else
                    target->setFromText(CString(stateTextOf(target), text));
            }
            else
                target->copyValueFrom(entry.value);
        }
    }
    if (immediate)
        duration = morphDuration = 0.0;

    // Starts from the displayed look, so that if only one of the two look attributes occurs, the
    // other keeps its present value.
    CViewStateLook look = sd.displayed;
    look.name = lookName;
    bool lookChanged = false;
    // Setters and the "state-ready" runs inside startValueMorph may release the view. The loop
    // walks the local map r, which survives that.
    LivenessGuard live(this);
    for (auto& entry : r)
    {
        const CString text = stateTextOf(&entry.value);
        CErrorRecord* err = nullptr;
        if (entry.key == kColorState)
        {
            look.colorState = text;
            lookChanged = true;
        }
        else if (entry.key == kImageSetRange)
        {
            look.imageSetRange = text;
            lookChanged = true;
        }
        else
        {
            int slot = -1;
            for (int i = 0; i < CViewStateData::kMorphCount; ++i)
                if (entry.key.equalsChars(kMorphNames[i]))
                    slot = i;
            err = slot >= 0 ? startValueMorph(m_stateData->morphs[slot], entry.key, text, duration)
                            : setAttrFromText(entry.key, text, true);
        }
        // Asked before the error is looked at, because wrapping it with getFullName() would read a
        // deleted view.
        if (!live.alive())
            return err ? wrapError(err, ZEK_HERE) : nullptr;
        if (err)
            return wrapError(err, ZEK_HERE, getFullName());
        if (!m_stateData)
            return nullptr;
    }
    // The flag means that a look attribute was present, not that it differs; a look equal to the
    // displayed one ends in startStateMorph without a fade.
    if (lookChanged)
    {
        if (CErrorRecord* err = startStateMorph(look, morphDuration))
            return live.alive() ? wrapError(err, ZEK_HERE, getFullName()) : wrapError(err, ZEK_HERE);
    }
    return nullptr;
}

// --- the look morph

CErrorRecord* CViewBaseState::startStateMorph(const CViewStateLook& look, double duration) noexcept
{
    if (!m_stateData)
        return nullptr;
    CViewStateData& sd = *m_stateData;
    const double now = getTime();
    // Only an idle view aims at the new look directly. During a fade the target stays and only
    // queued is replaced: fading from A to B, requests for C and then D show B and then D, never
    // C.
    if (sd.displayed.sameAs(sd.morphTo))
    {
        sd.morphTo = look;
        sd.lookStart = now;
        sd.lookEnd = now + duration;
    }
    sd.queued = look;
    sd.lookDuration = duration;
    sd.lookMorphRunning = true;
    advanceStateMorph();
    // Even with a duration of 0 the flag is still set here after a change: the first step swaps
    // the looks, and the next tick finds them equal and ends the morph.
    if (sd.lookMorphRunning)
    {
        listenRender();
        return nullptr;
    }
    // "state-ready" may have released the view, so the error is wrapped without its name and sd is
    // not touched afterwards.
    if (CErrorRecord* err = runStateReady())
        return wrapError(err, ZEK_HERE);
    return nullptr;
}

void CViewBaseState::advanceStateMorph() noexcept
{
    if (!m_stateData)
        return;
    CViewStateData& sd = *m_stateData;
    // The previous step reached the target and nothing else was queued; one last repaint shows the
    // final look.
    if (sd.displayed.sameAs(sd.morphTo))
    {
        sd.lookMorphRunning = false;
        invalidate();
        return;
    }
    const double now = getTime();
    const double e = progress(now, sd.lookStart, sd.lookEnd);
    sd.fraction = e;
    // Snaps to the target near the end. The limit applies to the eased value, so a fade of 1
    // second ends after about 0.86 seconds.
    if (e > 0.95)
    {
        sd.displayed = sd.morphTo;
        // Moves on to the queued look with a fresh time span. If that is the look just reached,
        // the next call stops the morph.
        sd.morphTo = sd.queued;
        sd.lookStart = now;
        sd.lookEnd = now + sd.lookDuration;
        sd.fraction = 0.0;
    }
    invalidate();
}

// --- value morphs

CErrorRecord* CViewBaseState::startValueMorph(CViewValueMorph& morph, const CString& name,
                                              const CString& target, double duration) noexcept
{
    if (!m_stateData)
        return nullptr;
    const double now = getTime();
    morph.attrName = name;
    morph.finished = false;
    morph.startTime = now;
    morph.endTime = now + duration;
    // Starts from the attribute's present text, so a morph that interrupts another continues from
    // where that one stood.
    CString current = stateTextOf(findAttr(name));
    CString end = target;
    morph.percent = endsWithPercent(current);
    morph.targetPercent = endsWithPercent(end);
    if (morph.percent)
        current = current.substr(0, current.length() - 1);
    if (morph.targetPercent)
        end = end.substr(0, end.length() - 1);
    morph.startValue = parseMorphValue(current);
    morph.endValue = parseMorphValue(end);
    if (morph.percent != morph.targetPercent)
    {
        // One side is a percentage, the other a plain number: no animation, the end value at once.
        morph.startValue = morph.endValue;
        morph.percent = morph.targetPercent;
        morph.current = morph.endValue;
        morph.finished = true;
        // Written here because stepValueMorph skips finished records: going from "50%" to "200"
        // sets the plain number 200.
        CErrorRecord* err = morph.percent ? setAttrFromText(name, percentText(morph.current), true)
                                          : setAttrDouble(name, morph.current, true);
        if (err)
            return wrapError(err, ZEK_HERE, getFullName());
    }
    m_stateData->valueMorphRunning = true;
    // Steps all the records, not just this one, so valueMorphRunning also reflects morphs started
    // earlier.
    if (CErrorRecord* err = advanceValueMorphs())
        return wrapError(err, ZEK_HERE, getFullName());
    if (!m_stateData)
        return nullptr;
    if (m_stateData->valueMorphRunning)
    {
        listenRender();
        return nullptr;
    }
    if (CErrorRecord* err = runStateReady())
        return wrapError(err, ZEK_HERE);
    return nullptr;
}

CErrorRecord* CViewBaseState::advanceValueMorphs() noexcept
{
    if (!m_stateData)
        return nullptr;
    // Rebuilt on each pass: it becomes true again only if some record reports that it is still
    // running.
    m_stateData->valueMorphRunning = false;
    for (CViewValueMorph& morph : m_stateData->morphs)
    {
        bool running = false;
        CErrorRecord* err = stepValueMorph(morph, running);
        if (running && m_stateData)
            m_stateData->valueMorphRunning = true;
        if (err)
            return wrapError(err, ZEK_HERE, getFullName());
    }
    return nullptr;
}

CErrorRecord* CViewBaseState::stepValueMorph(CViewValueMorph& morph, bool& running) noexcept
{
    if (morph.finished)
        return nullptr;
    // Going from 0 to 100 over 2 seconds, the value after 0.5 seconds is about 14.6. Going from
    // 100 to 0 the same moment gives 85.4, which the cap turns into 0, yet the record keeps
    // running until its end time.
    double v = morph.endValue;
    const double d = morph.endTime - morph.startTime;
    if (d > 0.0)
        v = morph.startValue +
            (morph.endValue - morph.startValue) * progress(getTime(), morph.startTime, morph.endTime);
    // Capped at the end value: a morph toward a smaller value takes its end at once.
    morph.current = v > morph.endValue ? morph.endValue : v;
    // The end time reached ends the record: a morph of duration 0 ends on its first step.
    if (getTime() >= morph.endTime)
    {
        morph.current = morph.endValue;
        morph.finished = true;
    }
    else
        running = true;
    CErrorRecord* err = nullptr;
    // Writes the value back in the form of the target, with or without the percent sign.
    if (morph.percent)
        err = setAttrFromText(morph.attrName, percentText(morph.current), true);
    else
        err = setAttrDouble(morph.attrName, morph.current, true);
    return err ? wrapError(err, ZEK_HERE, getFullName()) : nullptr;
}

// --- the render subscription and "state-ready"

void CViewBaseState::listenRender() noexcept
{
    // The stored window name doubles as the "listening" flag, so the look morph and the value
    // morphs share one subscription.
    if (!m_renderWindow.isEmpty())
        return;
    const CString window = windowName();
    // Without a window there are no ticks; the name stays empty, so the next morph to start tries
    // again.
    if (window.isEmpty())
        return;
    listenObject(window, kRender, CString("timer"));
    m_renderWindow = window;
}

void CViewBaseState::unlistenRender() noexcept
{
    if (m_renderWindow.isEmpty())
        return;
    // Uses the remembered name, which still matches the subscription if the root's "window"
    // attribute has changed since.
    if (!keepsRenderListening())
        unlistenObject(m_renderWindow, kRender);
    // Cleared even when the subscription stays for the view's own use, so isListeningToRender()
    // speaks only for the morphs.
    m_renderWindow = CString();
}

CErrorRecord* CViewBaseState::runStateReady() noexcept
{
    CErrorRecord* err = runCommand(CString("state-ready"), nullptr);
    // Wrapped without the view's name, because the commands that just ran may have deleted the
    // view.
    return err ? wrapError(err, ZEK_HERE) : nullptr;
}

} // namespace zek
