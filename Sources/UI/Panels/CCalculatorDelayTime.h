// The delay-time calculator panel ("ui:calculator-delay-time", a frame): the user types the sample positions
// of an early and a later event (the same transient seen in two channels); the panel shows the current sample
// rate and the delay in milliseconds that aligns the later event with the early one,
// (early - later) / rate x 1000 with exactly three decimals, and copies that delay into the left or right
// delay parameter ("copy-l", "copy-r") as one undoable change each.
//
// References: the read-outs of "path-early-pos" and "path-later-pos" (their "text-changed" recomputes), the
// captions of "path-sample-rate" and "path-later-delay", the monitor ".sample-rate-monitor"
// (CSampleRateMonitor; 44100 while it knows no rate); child ui-params "ui-param-copy-l" and
// "ui-param-copy-r" register with the panel by name.
//
// Positions that are not finite numbers count as 0; the thousandths are rounded half away from zero and
// saturated (roundToI64), so any typed position gives a finite text; a rate of 1.0 or less shows "0.000".
// A step whose read-out, caption or monitor does not resolve is skipped (each reference logs its miss).
//
// Life cycle: initChilds binds the references and computes once; every "calc" recomputes.
// Failure: errors of the base and of setting a caption's title are wrapped with
// "UI/Controls/CCalculatorDelayTime" and the panel's full name and returned from "calc"; "copy-l" and
// "copy-r" return none.
// Threads: the user interface's main thread only; no locks.
#pragma once

#include "CCaption.h"
#include "CFrame.h"
#include "CReadOut.h"
#include "CSampleRateMonitor.h"
#include "CTarget.h"
#include "CUIParamUpdateHandler.h"

namespace zek
{

class CUIParam;

class CCalculatorDelayTime : public CFrame, public CUIParamUpdateHandler
{
public:
    static CObject* create() noexcept { return new CCalculatorDelayTime(); }
    // The frame's entries, then "calc", "copy-l" and "copy-r".
    static void initClassInfo(CClassInfo* info) noexcept;

    CCalculatorDelayTime() noexcept = default;
    ~CCalculatorDelayTime() override = default;

    // The frame's (the view's), the five references, then one calculation.
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;

    // "ui-param-copy-l" and "ui-param-copy-r" are kept by name.
    void onRegisterUIParam(CUIParam* param) noexcept override;
    // Values of the copy targets need nothing here.
    [[nodiscard]] CErrorRecord* onUIParamUpdate(CUIParam* param, int32_t elementOffset,
                                                int32_t elementCount) noexcept override;

    // Handler of "calc": shows the rate and the delay.
    [[nodiscard]] virtual CErrorRecord* onCalc() noexcept;
    // Handlers of "copy-l" and "copy-r": the shown delay into that parameter, one undo step.
    [[nodiscard]] virtual CErrorRecord* onCopyL() noexcept;
    [[nodiscard]] virtual CErrorRecord* onCopyR() noexcept;

    // The delay text of two positions at a rate: thousandths rounded half away from zero, saturated.
    static CString delayText(double early, double later, double rate) noexcept;

private:
    void copyTo(CUIParam* param) noexcept;

    CTarget<CSampleRateMonitor*> m_monitor;
    CUIParam* m_copyL = nullptr; // a child, not owned
    CUIParam* m_copyR = nullptr; // a child, not owned
    CTarget<CReadOut*> m_earlyPos;
    CTarget<CReadOut*> m_laterPos;
    CTarget<CCaption*> m_sampleRateCaption;
    CTarget<CCaption*> m_laterDelayCaption;
};

} // namespace zek
