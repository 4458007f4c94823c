/*
 * Keeps a numeric range current from two sources, attribute values and bound parameters, and tells
 * followers when it moves. Attribute setters go through setField, which changes one number at a
 * time; parameter notifications go through updateMinMax, which derives both ends together. A
 * parameter must be registered before its activation or updates have an effect, since both work on
 * the stored pointers. For the minimum and maximum the source that spoke last wins, as both write
 * the same fields.
 */
#include "CMinMax.h"

#include "CClassInfo.h"
#include "CUIParam.h"
#include "UIConventions.h"

namespace zek
{

namespace
{
const CString kUpdate("min-max-update");
const CString kMinMaxReady("min-max-ready");

// A value differs from the stored one unless nearlyEqual holds (so a NaN on either side always differs).
bool changes(double stored, double value) noexcept
{
    return !nearlyEqual(stored, value);
}
} // namespace

void CMinMax::initClassInfo(CClassInfo* info) noexcept
{
    CObject::initClassInfo(info);
    using C = CMinMax;
    info->addAttribute("min", &attrThunk<C, &C::attrMin>);
    info->addAttribute("max", &attrThunk<C, &C::attrMax>);
    info->addAttribute("scale-power", &attrThunk<C, &C::attrScalePower>);
}

CErrorRecord* CMinMax::fail(CErrorRecord* err, int line) noexcept
{
    return wrapError(err, ZEK_FILE, line, getFullName());
}

CErrorRecord* CMinMax::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return fail(err, __LINE__);
    m_isLog = getAttrBool("is-log");
    return nullptr;
}

CErrorRecord* CMinMax::initChilds() noexcept
{
    if (CErrorRecord* err = CObject::initChilds())
        return fail(err, __LINE__);
    if (CErrorRecord* err = fireEventNoArgs(kMinMaxReady))
        return fail(err, __LINE__);
    return nullptr;
}

void CMinMax::removeChild(CObject* child) noexcept
{
    // The pointer and flag go before the base class removes the child, and the range itself is not
    // recomputed: the last minimum and maximum stand until another notification.
    if (child == m_minParam)
    {
        m_minParam = nullptr;
        m_isMinParamActive = false;
    }
    if (child == m_maxParam)
    {
        m_maxParam = nullptr;
        m_isMaxParamActive = false;
    }
    if (child == m_rangeParam)
    {
        m_rangeParam = nullptr;
        m_isRangeParamActive = false;
    }
    CObject::removeChild(child);
}

void CMinMax::onRegisterUIParam(CUIParam* param) noexcept
{
    const CString name = param->getShortName();
    if (name.equalsChars("ui-param-min"))
        m_minParam = param;
    else if (name.equalsChars("ui-param-max"))
        m_maxParam = param;
    else if (name.equalsChars("ui-param-param-min-max"))
        m_rangeParam = param;
}

void CMinMax::setActive(CUIParam* param, bool active) noexcept
{
    // Pointer identity picks the flag, so a parameter that was never kept, or was replaced by a
    // later one, returns without a recompute.
    if (param == m_minParam)
        m_isMinParamActive = active;
    else if (param == m_maxParam)
        m_isMaxParamActive = active;
    else if (param == m_rangeParam)
        m_isRangeParamActive = active;
    else
        return;
    logAndFreeError(updateMinMax());
}

void CMinMax::onUIParamActivated(CUIParam* param) noexcept
{
    setActive(param, true);
}

void CMinMax::onUIParamDeactivated(CUIParam* param) noexcept
{
    setActive(param, false);
}

CErrorRecord* CMinMax::onUIParamUpdate(CUIParam*, int32_t, int32_t) noexcept
{
    if (CErrorRecord* err = updateMinMax())
        return fail(err, __LINE__);
    return nullptr;
}

CErrorRecord* CMinMax::setField(double& field, CAttrValue* value) noexcept
{
    double v = 0.0;
    if (!value || !value->readDouble(v))
        v = 0.0;
    if (!changes(field, v))
        return nullptr;
    // Stored before the event, so a handler that reads the range sees the new value.
    field = v;
    if (CErrorRecord* err = fireEventNoArgs(kUpdate))
        return fail(err, __LINE__);
    return nullptr;
}

CErrorRecord* CMinMax::attrMin(CAttrValue* value) noexcept
{
    return setField(m_minValue, value);
}

CErrorRecord* CMinMax::attrMax(CAttrValue* value) noexcept
{
    return setField(m_maxValue, value);
}

CErrorRecord* CMinMax::attrScalePower(CAttrValue* value) noexcept
{
    return setField(m_scalePower, value);
}

CErrorRecord* CMinMax::updateMinMax() noexcept
{
    double low = 0.0;
    double high = 0.0;
    // A kept range parameter shuts out the pair even while inactive; low and high then stay 0.0
    // and are stored like any other result.
    if (m_rangeParam)
    {
        if (m_isRangeParamActive)
        {
            // Normalized 0.0 and 1.0 are the two ends of the parameter's travel, so its current
            // value plays no part.
            low = m_rangeParam->normalizedToValueAlt(0, 0.0);
            high = m_rangeParam->normalizedToValueAlt(0, 1.0);
        }
    }
    else if (m_minParam && m_maxParam)
    {
        if (m_isMinParamActive && m_isMaxParamActive)
        {
            low = m_minParam->normalizedToValueAlt(0, m_minParam->getNormalized(0, -1).v[0]);
            high = m_maxParam->normalizedToValueAlt(0, m_maxParam->getNormalized(0, -1).v[0]);
        }
    }
    else
        return nullptr;
    // One differing end is enough to store both: going from (0, 10) to (0, 20) writes the pair and
    // fires once, where setting both attributes can fire twice.
    if (!changes(m_minValue, low) && !changes(m_maxValue, high))
        return nullptr;
    m_minValue = low;
    m_maxValue = high;
    if (CErrorRecord* err = fireEventNoArgs(kUpdate))
        return fail(err, __LINE__);
    return nullptr;
}

} // namespace zek
