// The second layer of every view: named states ("hover", "pressed", any name), the looks and value morphs
// they start, and the commands ("ui:view-command") that the view's events run.
//
// Setting or clearing states re-evaluates the view: the base attributes (the view's own texts from before
// any state applied) with the attributes of every set state laid over them in name order. "color-state"
// and "image-set-range" change the look, cross-faded over "morph-duration" seconds (the look morph);
// "opacity", "width" and "height" are eased over "duration" seconds (the value morphs); other attributes
// are set at once. Morphs advance on the window's "render" event, to which the view listens only while one
// runs; when all have ended the view's "state-ready" commands run. Commands run in the order run event, set
// state, unset state, toggle state, set attribute, toggle attribute, reset shared attribute.
//
// Life cycle: the record (CViewStateData) is made at init when the view has a "color-state",
// "image-set-range" or "has-view-states", otherwise at the first command or view state that registers;
// without it every state operation succeeds and does nothing. States are first evaluated in initChilds,
// after every child registered. A command may release its own view or an ancestor: the run ends there and
// touches nothing of the view again (a liveness token that the destructor clears).
// Threads: the user interface's thread only; nothing is locked.
// Failure: error records with the location "UI/CViewBaseState" and the view's full name; the errors of
// commands, setters and "state-ready" runs are passed on, what already happened stays.
#pragma once

#include "CViewBasePlacement.h"
#include "CViewStateData.h"

namespace zek
{

class CViewBaseState : public CViewBasePlacement
{
public:
    CViewBaseState() noexcept = default;
    ~CViewBaseState() override;

    // The placement layer's entries, then the events "set-state", "timer" and "unset-state".
    static void initClassInfo(CClassInfo* info) noexcept;

    // The placement layer's init, then the record when the view's attributes ask for one.
    [[nodiscard]] CErrorRecord* init() noexcept override;
    // The children, then the first evaluation of the states.
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;

    // --- virtual operations of the layer
    // The view's clock in seconds; the view class answers its window's frame time.
    virtual double getTime() noexcept { return 0.0; }
    // "set-state" / "unset-state": the argument "state" (names separated by blanks), not immediate.
    [[nodiscard]] virtual CErrorRecord* onSetState(CEventArgs* args) noexcept;
    [[nodiscard]] virtual CErrorRecord* onUnsetState(CEventArgs* args) noexcept;
    // "timer": the window's render tick while a morph runs.
    [[nodiscard]] virtual CErrorRecord* onTimer() noexcept;

    // --- states
    // Puts the names (separated by blanks) into the state set / takes them out, then re-evaluates;
    // immediate evaluates with durations of 0.
    [[nodiscard]] CErrorRecord* setState(const CString& names, bool immediate) noexcept;
    [[nodiscard]] CErrorRecord* unsetState(const CString& names, bool immediate) noexcept;
    // The whole text as one name: set -> unsetState, else setState (which splits it at blanks).
    [[nodiscard]] CErrorRecord* toggleState(const CString& name, bool immediate) noexcept;
    bool hasState(const CString& name) const noexcept;
    void ensureStateData() noexcept;
    CViewStateData* stateData() const noexcept { return m_stateData; }

    // --- view states (used by CViewState)
    [[nodiscard]] CErrorRecord* registerViewState(const CString& name, CObject* viewState) noexcept;
    void unregisterViewState(const CString& name, CObject* viewState) noexcept;
    // The view state's "duration", "morph-duration" and "state-attrs" attributes into out.
    [[nodiscard]] CErrorRecord* addViewState(CObject* viewState, CAttrMap& out) noexcept;
    [[nodiscard]] CErrorRecord* evaluateStates(bool immediate) noexcept;

    // --- morphs
    [[nodiscard]] CErrorRecord* startStateMorph(const CViewStateLook& look, double duration) noexcept;
    void advanceStateMorph() noexcept;
    [[nodiscard]] CErrorRecord* startValueMorph(CViewValueMorph& morph, const CString& name,
                                                const CString& target, double duration) noexcept;
    [[nodiscard]] CErrorRecord* advanceValueMorphs() noexcept;
    [[nodiscard]] CErrorRecord* stepValueMorph(CViewValueMorph& morph, bool& running) noexcept;
    bool isListeningToRender() const noexcept { return !m_renderWindow.isEmpty(); }
    // Whether the view itself still needs the window's "render" when the morphs are done (the view class's
    // gradient animation shares the one listening of a view to its window's "render").
    virtual bool keepsRenderListening() const noexcept { return false; }

    // --- commands (used by CViewCommand and the event handlers)
    void addCommand(const CString& event, CObject* command) noexcept;
    void removeCommand(const CString& event, CObject* command) noexcept;
    // Runs every command registered for the event, with the incoming arguments (may be null).
    [[nodiscard]] CErrorRecord* runCommand(const CString& event, CEventArgs* args) noexcept;

    // The window's full name: the root view's "window" attribute (empty when there is none).
    CString windowName() noexcept;

protected:
    // Shared between a view and the runs on its stack that may release it (commands, "state-ready"): the
    // destructor clears it, so a run sees that the view went away and touches nothing of it again.
    struct Liveness
    {
        static void* operator new(size_t size) noexcept { return poolAlloc(size); }
        static void operator delete(void* block) noexcept { poolFree(block); }
        int32_t refs = 1;
        bool alive = true;
    };
    class LivenessGuard
    {
    public:
        explicit LivenessGuard(CViewBaseState* view) noexcept;
        ~LivenessGuard();
        LivenessGuard(const LivenessGuard&) = delete;
        LivenessGuard& operator=(const LivenessGuard&) = delete;
        bool alive() const noexcept { return m_live && m_live->alive; }

    private:
        Liveness* m_live = nullptr;
    };

private:
    // One command of a run; false in stopped when the view or the command went away meanwhile.
    [[nodiscard]] CErrorRecord* runOneCommand(CObject* command, const CString& event, CEventArgs* args,
                                              const LivenessGuard& live, bool& stopped) noexcept;
    [[nodiscard]] CErrorRecord* runEventAction(CObject* command, const CString& event, CEventArgs* args,
                                               const LivenessGuard& live, bool& stopped) noexcept;
    bool isCommandListed(const CString& event, CObject* command) const noexcept;
    // Starts listening to the window's "render" (once) / stops it.
    void listenRender() noexcept;
    void unlistenRender() noexcept;
    [[nodiscard]] CErrorRecord* runStateReady() noexcept;

    CViewStateData* m_stateData = nullptr;
    Liveness* m_liveness = nullptr;
    CString m_renderWindow; // the window whose "render" the view listens to, empty when none
};

} // namespace zek
