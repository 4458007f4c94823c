/*
 * Passes ui-param notices on to a control in one of two modes. Until registerUIParam is called,
 * each notice goes straight to the plain callbacks; afterwards ui-params are matched by path to
 * numbered registrations, and the control hears of one combined activity and of updates that carry
 * a registration's id. In that mode binding, activation, deactivation and updates all run
 * checkUIParamActivity first. A registration has to exist before performRegisterUIParam runs for
 * its ui-param, or the ui-param stays unbound.
 */
#include "CUIParamUpdateHandler.h"

#include "CObject.h"
#include "CUIDisableableView.h"
#include "CUIParam.h"

namespace zek
{

void CUIParamUpdateHandler::onRegisterUIParam(CUIParam*) noexcept
{
}

void CUIParamUpdateHandler::onUIParamActivated(CUIParam*) noexcept
{
}

void CUIParamUpdateHandler::onUIParamDeactivated(CUIParam*) noexcept
{
}

CErrorRecord* CUIParamUpdateHandler::onUIParamUpdate(CUIParam*, int32_t, int32_t) noexcept
{
    return nullptr;
}

CErrorRecord* CUIParamUpdateHandler::onRegisteredUIParamUpdate(const CUIParamUpdate&) noexcept
{
    return nullptr;
}

CErrorRecord* CUIParamUpdateHandler::onUIParamActivityChanged(bool) noexcept
{
    return nullptr;
}

CErrorRecord* CUIParamUpdateHandler::fail(CErrorRecord* err, int line) noexcept
{
    // The name in the error record comes from the CObject side of the same object; when there is
    // none, an empty text stands in.
    CObject* owner = dynamic_cast<CObject*>(this);
    return wrapError(err, ZEK_FILE, line, owner ? owner->getFullName() : CString::empty);
}

int32_t CUIParamUpdateHandler::registerUIParam(const CString& name, bool required) noexcept
{
    // Set before the insertion, so even a failed one, which returns -1, switches the handler to
    // registrations. m_nextId advances only on success, so a failure uses up no id.
    m_indexed = true;
    auto* node = m_registrations.findOrInsert(m_nextId);
    if (!node)
        return -1;
    node->value.id = m_nextId;
    node->value.required = required;
    node->value.name = name;
    node->value.param = nullptr;
    return m_nextId++;
}

CErrorRecord* CUIParamUpdateHandler::performRegisterUIParam(CUIParam* param) noexcept
{
    if (!m_indexed)
    {
        onRegisterUIParam(param);
        return nullptr;
    }
    CObject* owner = dynamic_cast<CObject*>(this);
    if (!owner)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CUIParamUpdateHandler_registerUIParam_NotObject Not an object.");
    const CString& full = param->getFullName();
    // Only the first registration whose resolved path equals the full name is considered, since a
    // match always ends in a return. A ui-param without a match is no error.
    for (auto* node = m_registrations.first(); node; node = m_registrations.next(node))
    {
        const CString resolved = owner->resolvePath(node->value.name);
        if (resolved.length() != full.length() || resolved.compare(full) != 0)
            continue;
        // A path already bound keeps its first ui-param; this one stays unbound.
        if (node->value.param && node->value.param != param)
            return nullptr;
        node->value.param = param;
        if (CErrorRecord* err = checkUIParamActivity())
            return fail(err, __LINE__);
        return nullptr;
    }
    return nullptr;
}

bool CUIParamUpdateHandler::computeActive() noexcept
{
    // Optional registrations do not count, so with no required one the result is true. The first
    // failure ends the scan, and later ui-params are not asked.
    for (auto* node = m_registrations.first(); node; node = m_registrations.next(node))
    {
        const CUIParamRegistration& r = node->value;
        if (!r.required)
            continue;
        if (r.param)
        {
            if (!r.param->checkActive())
                return false;
        }
        else if (!allowAbsent)
            return false;
    }
    return true;
}

bool CUIParamUpdateHandler::computeDisabled(bool configured) noexcept
{
    if (configured)
        return true;
    for (auto* node = m_registrations.first(); node; node = m_registrations.next(node))
    {
        const CUIParamRegistration& r = node->value;
        if (!r.required)
            continue;
        if (!r.param)
        {
            // An absent required ui-param makes the handler inactive unless allowAbsent is set,
            // but it disables the control only under disableWhenAbsent: with both flags off the
            // control is inactive, yet not disabled on this account.
            if (allowAbsent)
                continue;
            if (disableWhenAbsent)
                return true;
        }
        else if (disableWhenInactive && !r.param->checkActive())
            return true;
    }
    return false;
}

CErrorRecord* CUIParamUpdateHandler::checkUIParamActivity() noexcept
{
    if (!m_indexed)
        return nullptr;
    // The scan may run this operation again (an activation notice from inside checkActive); the flag is
    // read only after it, so that a change the nested run already reported is not reported twice.
    const bool active = computeActive();
    const bool was = m_active;
    // Stored before the calls below, so a check run from inside setDisabled or the activity
    // callback compares with the new state and does not report it again.
    m_active = active;
    if (disableWhenAbsent || disableWhenInactive)
    {
        CObject* owner = dynamic_cast<CObject*>(this);
        CUIDisableableView* view = dynamic_cast<CUIDisableableView*>(this);
        if (owner && view)
        {
            // Worked out at every check, not just when activity changes, because the result also
            // depends on the "is-disabled" attribute.
            const bool disabled = computeDisabled(owner->getAttrBool("is-disabled"));
            if (CErrorRecord* err = view->setDisabled(disabled))
                return fail(err, __LINE__);
        }
    }
    if (m_active != was)
    {
        if (CErrorRecord* err = onUIParamActivityChanged(m_active))
            return fail(err, __LINE__);
    }
    return nullptr;
}

CErrorRecord* CUIParamUpdateHandler::notifyUIParamActivated(CUIParam* param) noexcept
{
    if (!m_indexed)
    {
        onUIParamActivated(param);
        return nullptr;
    }
    // One ui-param turning active does not settle the combined state, since another required one
    // may still be inactive; hence a full scan.
    if (CErrorRecord* err = checkUIParamActivity())
        return fail(err, __LINE__);
    return nullptr;
}

CErrorRecord* CUIParamUpdateHandler::notifyUIParamDeactivated(CUIParam* param) noexcept
{
    if (!m_indexed)
    {
        onUIParamDeactivated(param);
        return nullptr;
    }
    if (CErrorRecord* err = checkUIParamActivity())
        return fail(err, __LINE__);
    return nullptr;
}

CErrorRecord* CUIParamUpdateHandler::handleUIParam(CUIParam* param, int32_t elementOffset,
                                                   int32_t elementCount) noexcept
{
    if (!m_indexed)
    {
        if (CErrorRecord* err = onUIParamUpdate(param, elementOffset, elementCount))
            return fail(err, __LINE__);
        return nullptr;
    }
    if (CErrorRecord* err = checkUIParamActivity())
        return fail(err, __LINE__);
    // The update is dropped while the combined activity is false, even if this ui-param is itself
    // active.
    if (!m_active)
        return nullptr;
    for (auto* node = m_registrations.first(); node; node = m_registrations.next(node))
    {
        if (node->value.param != param)
            continue;
        CUIParamUpdate update;
        update.elementOffset = elementOffset;
        update.elementCount = elementCount;
        update.param = param;
        update.registrationId = node->value.id;
        if (CErrorRecord* err = onRegisteredUIParamUpdate(update))
            return fail(err, __LINE__);
        return nullptr;
    }
    return nullptr;
}

void CUIParamUpdateHandler::forgetUIParam(CUIParam* param) noexcept
{
    // Later scans must not reach the ui-param through a kept pointer. The registration itself
    // stays, so performRegisterUIParam can bind its path again; activity is not recomputed here.
    for (auto* node = m_registrations.first(); node; node = m_registrations.next(node))
    {
        if (node->value.param == param)
            node->value.param = nullptr;
    }
}

} // namespace zek
