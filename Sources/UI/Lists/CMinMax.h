// A value range for scales ("ui:min-max"): minimum, maximum, logarithmic flag and the exponent of power
// scales. Meters, rulers and graph grids name it by their "min-max", read the four values and follow
// "min-max-update".
//
// The range is set by the attributes "min", "max" and "scale-power", and follows ui-param children when
// they exist: "ui-param-param-min-max" (one parameter whose whole display range is used; inactive gives
// (0, 0)) decides over the pair "ui-param-min" and "ui-param-max" (their current values; either inactive
// gives (0, 0)); a lone "ui-param-min" or "ui-param-max" changes nothing. An attribute set stands until the
// next parameter notification, which replaces the pair when it differs. "is-log" is read once, at init;
// "scale-power" starts at 0.0 (the editor's data sets it on each range).
//
// Changes: a value replaces the stored one only when it differs by nearlyEqual (a NaN always differs); each
// change fires "min-max-update" (no arguments). "min-max-ready" fires once, in initChilds.
//
// Failure: errors of the base phases and of firing go up wrapped with "UI/CMinMax" and the object's full
// name; the activation hooks, which return nothing, log them.
//
// Threads: the user interface's main thread only; no locks.
#pragma once

#include "CObject.h"
#include "CUIParamUpdateHandler.h"

namespace zek
{

class CMinMax : public CObject, public CUIParamUpdateHandler
{
public:
    static CObject* create() noexcept { return new CMinMax(); }
    static void initClassInfo(CClassInfo* info) noexcept;

    CMinMax() noexcept = default;
    ~CMinMax() override = default;

    // Reads "is-log".
    [[nodiscard]] CErrorRecord* init() noexcept override;
    // Fires "min-max-ready".
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;
    // A ui-param child that goes is forgotten with its active flag, so no later update reaches it.
    void removeChild(CObject* child) noexcept override;

    // --- the ui-param children (not-indexed handler)
    // Keeps a child named "ui-param-min", "ui-param-max" or "ui-param-param-min-max" (a later one of the
    // same name replaces it).
    void onRegisterUIParam(CUIParam* param) noexcept override;
    void onUIParamActivated(CUIParam* param) noexcept override;
    void onUIParamDeactivated(CUIParam* param) noexcept override;
    [[nodiscard]] CErrorRecord* onUIParamUpdate(CUIParam* param, int32_t elementOffset,
                                                int32_t elementCount) noexcept override;

    // --- attribute setters: the value as a double (0.0 when it is none), stored and announced on a change
    [[nodiscard]] virtual CErrorRecord* attrMin(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrMax(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrScalePower(CAttrValue* value) noexcept;

    // Recomputes the pair from the parameters; stores and announces it when either end changed.
    [[nodiscard]] CErrorRecord* updateMinMax() noexcept;

    bool isLog() const noexcept { return m_isLog; }
    double minValue() const noexcept { return m_minValue; }
    double maxValue() const noexcept { return m_maxValue; }
    double scalePower() const noexcept { return m_scalePower; }

private:
    [[nodiscard]] CErrorRecord* fail(CErrorRecord* err, int line) noexcept;
    [[nodiscard]] CErrorRecord* setField(double& field, CAttrValue* value) noexcept;
    void setActive(CUIParam* param, bool active) noexcept;

    bool m_isLog = false;
    bool m_isMinParamActive = false;
    bool m_isMaxParamActive = false;
    bool m_isRangeParamActive = false;
    double m_minValue = 0.0;
    double m_maxValue = 0.0;
    double m_scalePower = 0.0;
    CUIParam* m_minParam = nullptr;
    CUIParam* m_maxParam = nullptr;
    CUIParam* m_rangeParam = nullptr;
};

} // namespace zek
