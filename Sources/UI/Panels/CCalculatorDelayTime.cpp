/*
 * Turns the distance between two sample positions, typed as text, into milliseconds at the current
 * sample rate. A text change in either position or in the rate caption runs onCalc, which reads
 * the titles and the monitor afresh and writes the rate and delay captions. The copy events then
 * take the delay from its caption's title, so that title is the only place the result is kept.
 */
#include "CCalculatorDelayTime.h"

#include "CClassInfo.h"
#include "CUIParam.h"
#include "UIConventions.h"

#include <cmath>

namespace zek
{

namespace
{
const CString kCalc("calc");
const CString kTitle("title");

// A read-out's title as a number; 0 when it is none or not finite.
double positionOf(CReadOut* readOut) noexcept
{
    if (!readOut)
        return 0.0;
    bool ok = false;
    // Text that doesn't parse, or parses to infinity or NaN, counts as position 0, so the delay
    // stays finite.
    const double v = parseDouble(readOut->getAttrString("title"), &ok);
    return ok && std::isfinite(v) ? v : 0.0;
}
} // namespace

void CCalculatorDelayTime::initClassInfo(CClassInfo* info) noexcept
{
    CFrame::initClassInfo(info);
    using C = CCalculatorDelayTime;
    info->addEvent("calc", &eventThunk<C, &C::onCalc>);
    info->addEvent("copy-l", &eventThunk<C, &C::onCopyL>);
    info->addEvent("copy-r", &eventThunk<C, &C::onCopyR>);
}

CErrorRecord* CCalculatorDelayTime::initChilds() noexcept
{
    if (CErrorRecord* err = CFrame::initChilds())
        return wrapError(err, ZEK_HERE, getFullName());
    const CString textChanged("text-changed");
    m_monitor.init(this, CString(".sample-rate-monitor"), CString::empty, this, CString::empty);
    m_monitor.reportMissing = 1;
    m_earlyPos.init(this, CString::empty, CString::empty, this, CString("path-early-pos"));
    m_earlyPos.reportMissing = 1;
    m_earlyPos.listen(textChanged, kCalc);
    m_laterPos.init(this, CString::empty, CString::empty, this, CString("path-later-pos"));
    m_laterPos.reportMissing = 1;
    m_laterPos.listen(textChanged, kCalc);
    m_sampleRateCaption.init(this, CString::empty, CString::empty, this, CString("path-sample-rate"));
    m_sampleRateCaption.reportMissing = 1;
    // onCalc takes the rate from the monitor, so this caption's text triggers a calculation but is
    // no input to it.
    m_sampleRateCaption.listen(textChanged, kCalc);
    m_laterDelayCaption.init(this, CString::empty, CString::empty, this, CString("path-later-delay"));
    m_laterDelayCaption.reportMissing = 1;
    // Runs last because onCalc resolves the targets set up above; it fills both captions before
    // any text changes.
    if (CErrorRecord* err = onCalc())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

void CCalculatorDelayTime::onRegisterUIParam(CUIParam* param) noexcept
{
    // A null param gives an empty name, which matches neither branch.
    const CString name = param ? param->getShortName() : CString();
    if (name.equalsChars("ui-param-copy-l"))
        m_copyL = param;
    else if (name.equalsChars("ui-param-copy-r"))
        m_copyR = param;
}

CErrorRecord* CCalculatorDelayTime::onUIParamUpdate(CUIParam*, int32_t, int32_t) noexcept
{
    return nullptr;
}

CString CCalculatorDelayTime::delayText(double early, double later, double rate) noexcept
{
    // Written as a negation so that NaN is caught along with rates up to 1, before the division.
    if (!(rate > 1.0))
        return CString::fromFixedPoint(0, 3);
    const double delay = (early - later) / rate * 1000.0;
    // Rounds to whole thousandths of a millisecond: early 480, later 0 at 48000 gives 10 ms,
    // passed on as 10000 with three decimals. The result is negative when later exceeds early.
    return CString::fromFixedPoint(roundToI64(delay * 1000.0), 3);
}

CErrorRecord* CCalculatorDelayTime::onCalc() noexcept
{
    const double early = positionOf(m_earlyPos.resolve());
    const double later = positionOf(m_laterPos.resolve());
    CSampleRateMonitor* monitor = m_monitor.resolve();
    double rate = monitor ? monitor->effectiveSampleRate : -1.0;
    // Catches NaN, a negative rate and the -1 of an absent monitor; a rate of 0 passes and
    // delayText turns it into a zero delay.
    if (!(rate >= 0.0))
        rate = 44100.0;
    if (CCaption* caption = m_sampleRateCaption.resolve())
    {
        const CString text = CString::fromInt64(roundToI64(rate));
        if (CErrorRecord* err = caption->setAttrFromLiteralText(kTitle, text, true))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    if (CCaption* caption = m_laterDelayCaption.resolve())
    {
        if (CErrorRecord* err = caption->setAttrFromLiteralText(kTitle, delayText(early, later, rate), true))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    return nullptr;
}

void CCalculatorDelayTime::copyTo(CUIParam* param) noexcept
{
    CCaption* caption = m_laterDelayCaption.resolve();
    // Leaves before beginChange, so no change is begun without its endChange.
    if (!param || !caption)
        return;
    const CString text = caption->getAttrString("title");
    param->beginChange(0, -1, nullptr, false);
    param->setValueText(0, text, 0);
    param->endChange(false);
}

CErrorRecord* CCalculatorDelayTime::onCopyL() noexcept
{
    copyTo(m_copyL);
    return nullptr;
}

CErrorRecord* CCalculatorDelayTime::onCopyR() noexcept
{
    copyTo(m_copyR);
    return nullptr;
}
} // namespace zek
