// The second base of every object that owns ui-params (knobs, buttons, read-outs, meters, value lists,
// control arrays, the group selector ...): it receives its ui-params' activation notices and value updates
// and hands them to the owner through six virtual operations.
//
// Two modes:
// - not indexed (the default): every notice goes straight to onRegisterUIParam, onUIParamActivated,
//   onUIParamDeactivated and onUIParamUpdate, with the ui-param as argument;
// - indexed: the owner registers, during its own initialisation (before its children exist), the
//   ui-params it expects by path relative to itself and a required flag. Each ui-param that initialises
//   is bound to the first registration whose path names it. The handler then keeps an activity state of
//   the whole set, reports its changes through onUIParamActivityChanged, disables the owner's view while a
//   required ui-param is missing or inactive, and delivers updates (onRegisteredUIParamUpdate) only while
//   the set is active.
//
// The view is the handler seen as a CUIDisableableView, its configured state the owner's "is-disabled"
// attribute; an owner that is not such a view is never disabled here.
//
// Re-entrancy: checkUIParamActivity asks each bound ui-param whether it is active, which may report a change
// back through notifyUIParamActivated/Deactivated and so run checkUIParamActivity again; the inner run
// completes before the outer one goes on. The registrations are never changed during a scan.
//
// Threads: the user interface's main thread only; no locks.
#pragma once

#include "CCheckedObject.h"
#include "CErrorRecord.h"
#include "CString.h"
#include "CTreeMap.h"

#include <cstdint>

namespace zek
{

class CUIParam;

struct CUIParamRegistration
{
    int32_t id = 0;
    bool required = false;
    CString name;              // path relative to the owner, e.g. ".ui-param-ab-state"
    CUIParam* param = nullptr; // not owned; null until that ui-param initialises
};

// What onRegisteredUIParamUpdate receives.
struct CUIParamUpdate
{
    int32_t elementOffset = 0;
    int32_t elementCount = 0;
    CUIParam* param = nullptr;
    int32_t registrationId = 0;
};

class CUIParamUpdateHandler : public CCheckedObject
{
public:
    CUIParamUpdateHandler() noexcept = default;
    virtual ~CUIParamUpdateHandler() = default;
    CUIParamUpdateHandler(const CUIParamUpdateHandler&) = delete;
    CUIParamUpdateHandler& operator=(const CUIParamUpdateHandler&) = delete;

    // --- the owner's side
    // Not-indexed mode.
    virtual void onRegisterUIParam(CUIParam* param) noexcept;
    virtual void onUIParamActivated(CUIParam* param) noexcept;
    virtual void onUIParamDeactivated(CUIParam* param) noexcept;
    [[nodiscard]] virtual CErrorRecord* onUIParamUpdate(CUIParam* param, int32_t elementOffset,
                                                        int32_t elementCount) noexcept;
    // Indexed mode.
    [[nodiscard]] virtual CErrorRecord* onRegisteredUIParamUpdate(const CUIParamUpdate& update) noexcept;
    [[nodiscard]] virtual CErrorRecord* onUIParamActivityChanged(bool active) noexcept;

    // Registers an expected ui-param (switches to indexed mode); returns its id: 0, 1, 2 ... in call order,
    // which is the order of every later scan. -1 when memory is short.
    int32_t registerUIParam(const CString& name, bool required) noexcept;

    // --- the ui-params' side
    // From CUIParam::init: binds the ui-param to its registration (indexed) or tells the owner. Fails, in
    // indexed mode, when the handler is not part of a CObject.
    [[nodiscard]] CErrorRecord* performRegisterUIParam(CUIParam* param) noexcept;
    // Recomputes the set's activity and the view's disabled state (indexed mode; nothing otherwise).
    [[nodiscard]] CErrorRecord* checkUIParamActivity() noexcept;
    [[nodiscard]] CErrorRecord* notifyUIParamActivated(CUIParam* param) noexcept;
    [[nodiscard]] CErrorRecord* notifyUIParamDeactivated(CUIParam* param) noexcept;
    // The ui-param's value may have changed: offset and count of the changed elements (count 0: all).
    [[nodiscard]] CErrorRecord* handleUIParam(CUIParam* param, int32_t elementOffset,
                                              int32_t elementCount) noexcept;
    // A ui-param that goes unbinds itself, so that no scan reaches it afterwards.
    void forgetUIParam(CUIParam* param) noexcept;

    // --- behaviour flags, set by the owner in its constructor or initialisation
    bool disableWhenAbsent = true;
    bool disableWhenInactive = true;
    bool allowAbsent = false;

    bool isUIParamSetActive() const noexcept { return m_active; }
    bool isIndexed() const noexcept { return m_indexed; }
    const CTreeMap<int32_t, CUIParamRegistration>& registrations() const noexcept { return m_registrations; }

private:
    [[nodiscard]] CErrorRecord* fail(CErrorRecord* err, int line) noexcept;
    bool computeActive() noexcept;
    bool computeDisabled(bool configured) noexcept;

    bool m_active = false;
    bool m_indexed = false;
    int32_t m_nextId = 0;
    CTreeMap<int32_t, CUIParamRegistration> m_registrations;
};

} // namespace zek
