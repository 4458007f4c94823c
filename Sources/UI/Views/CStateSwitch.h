// A non-visual object ("ui:state-switch") that puts other objects into one of several predefined sets of
// attribute values, chosen by the current values of audio parameters. Its "ui:state-data" children (found
// anywhere below it, depth first) are the states: an 'if' condition, the attributes that make up the state
// ("state-attrs", the child's own attributes of those names), the objects to set them on ("state-target")
// and optionally a creator tag that replaces the switch's "target" objects ("state-tag"). A child without
// 'if' belongs to the default state, applied when no condition holds.
//
// The 'if' language: groups separated by '|' (any holds), conditions by '&' (all hold), each condition
// "name = values" with a blank-separated integer list (decimal, or hexadecimal after 0x, '#' or '$'); a '!'
// after the name or before the list negates; "name[i]" reads element i; a condition without name refers
// to the "bridge" attribute (or "*simple-value*" with "is-simple-value"). A parameter value rounds to the
// nearest integer, halves away from zero.
//
// The switch watches its parameters through "ui:ui-param" children (it is their CUIParamUpdateHandler): it
// creates one ("ui-param-dynamic", from the run-time template) for each bridge a condition names that no
// child watches yet. Conditions are keyed by the full name of the bridge their path resolves to, so a
// relative path finds its parameter.
//
// Life cycle: everything is read once in initChilds, which ends with a forced update; from then on every
// parameter change updates the switch (also for a switch made at run time); values that arrive while it is
// being created are covered by the forced update. Applying a tag checks that its run-time template exists
// before any target is released. Threads: the user interface's thread only; nothing is locked.
// Failure: error records with the location "UI/CStateSwitch" and the switch's full name; the object model's
// errors (missing bridge or target, no template) pass through; a condition without parameter is logged
// ("No UIParam for %s") and skipped.
#pragma once

#include "CArray.h"
#include "CAttrMap.h"
#include "CObject.h"
#include "CTarget.h"
#include "CTreeMap.h"
#include "CUIParamUpdateHandler.h"

namespace zek
{

class CUIParam;

class CStateSwitch : public CObject, public CUIParamUpdateHandler
{
public:
    static constexpr const char* kSimpleValue = "*simple-value*";

    struct CCondition
    {
        static void* operator new(size_t size) noexcept { return poolAlloc(size); }
        static void operator delete(void* block) noexcept { poolFree(block); }
        CString name; // the key in the parameters map
        int32_t index = 0;
        bool negate = false;
        CArray<int32_t, 16> values;
    };
    struct CCondGroup
    {
        static void* operator new(size_t size) noexcept { return poolAlloc(size); }
        static void operator delete(void* block) noexcept { poolFree(block); }
        ~CCondGroup();
        CArray<CCondition*, 8> conditions; // owned; all must hold
    };
    struct CState
    {
        static void* operator new(size_t size) noexcept { return poolAlloc(size); }
        static void operator delete(void* block) noexcept { poolFree(block); }
        ~CState();
        CArray<CCondGroup*, 8> expression;    // owned; alternatives
        CTreeMap<CString, CAttrMap> attrSets; // "state-target" text -> attributes
        CString tag;
    };

    static CObject* create() noexcept { return new CStateSwitch(); }
    CStateSwitch() noexcept = default;
    ~CStateSwitch() override;

    // Reads the attributes, registers the states, creates the missing parameters and applies the first state.
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;

    // --- the parameters (CUIParamUpdateHandler, not indexed)
    void onRegisterUIParam(CUIParam* param) noexcept override;
    void onUIParamActivated(CUIParam*) noexcept override {}
    void onUIParamDeactivated(CUIParam*) noexcept override {}
    [[nodiscard]] CErrorRecord* onUIParamUpdate(CUIParam* param, int32_t elementOffset,
                                                int32_t elementCount) noexcept override;

    // --- the states
    [[nodiscard]] CErrorRecord* registerState(CObject* node) noexcept;
    // Parses an 'if' text into a state's expression (creating the parameters it needs).
    [[nodiscard]] CErrorRecord* buildExpression(const CString& text, CState& out) noexcept;
    // Makes sure a parameter watches the bridge that name denotes; key receives its map key.
    [[nodiscard]] CErrorRecord* ensureUIParam(const CString& name, CString& key) noexcept;
    // Evaluates every state and applies the result (nothing before initChilds has finished, unless forced).
    [[nodiscard]] CErrorRecord* update(bool force) noexcept;
    bool evaluateExpression(const CState& state) noexcept;
    [[nodiscard]] CErrorRecord* applyState(const CState& state) noexcept;
    [[nodiscard]] CErrorRecord* applyTag(const CString& tag) noexcept;

    const CString& currentTag() const noexcept { return m_currentTag; }
    int stateCount() const noexcept { return m_states.count(); }
    const CState* stateAt(int i) const noexcept { return m_states[i]; }
    const CTreeMap<CString, CUIParam*>& params() const noexcept { return m_params; }
    bool isFollowing() const noexcept { return m_following; }

private:
    [[nodiscard]] CErrorRecord* parseCondition(const CString& text, CCondGroup& group) noexcept;
    void addTarget(const CString& path) noexcept;

    CString m_defaultBridge;
    CState m_default;
    CString m_currentTag;
    CArray<CState*, 8> m_states;
    CArray<CTarget<CObject*>*, 8> m_targets;
    CTreeMap<CString, CUIParam*> m_params; // not owned: the switch's children
    bool m_following = false;              // initChilds has finished: parameter changes update
};

} // namespace zek
