/*
 * Turns the host rate and two optional quality ui-params into an effective processing rate. Init,
 * the client's event and each ui-param notice all end in onSampleRateChange, which reads its
 * sources afresh, so the order in which they arrive does not matter. The two rate fields double as
 * the memory of what was last announced, and a result that matches them stops there.
 */
#include "CSampleRateMonitor.h"

#include "CClassInfo.h"
#include "CUIParam.h"
#include "UIConventions.h"

#include <cmath>
#include <cstdlib>

namespace zek
{

namespace
{
const CString kSampleRateChange("sample-rate-change");
} // namespace

void CSampleRateMonitor::initClassInfo(CClassInfo* info) noexcept
{
    CObject::initClassInfo(info);
    using C = CSampleRateMonitor;
    info->addEvent("sample-rate-change", &eventThunk<C, &C::onSampleRateChange>);
}

CErrorRecord* CSampleRateMonitor::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return wrapError(err, ZEK_HERE, getFullName());
    // The monitor is no view: nothing to disable.
    disableWhenAbsent = false;
    disableWhenInactive = false;
    sampleRate = -1.0;
    effectiveSampleRate = -1.0;
    m_client.init(this, CString::empty, kSampleRateChange, this, CString("interface-client"));
    m_client.reportMissing = 1;
    m_client.listen(CString("update-sample-rate"), kSampleRateChange);
    // Listening brings only later reports, so a rate the client already holds is picked up here.
    if (CErrorRecord* err = onSampleRateChange())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CSampleRateMonitor::onSampleRateChange() noexcept
{
    CAudioInterfaceClient* client = m_client.resolve();
    if (!client || !client->isSampleRateReported)
        return nullptr;
    const double r = client->sampleRate;
    double e = r;
    if (m_quality && m_hostQuality && m_quality->checkActive() && m_hostQuality->checkActive())
    {
        const int32_t q = roundToI32(m_quality->getValues(0, -1).v[0]);
        const int32_t h = roundToI32(m_hostQuality->getValues(0, -1).v[0]);
        // With r = 48000, q = 3 and h = 0 give k = 2 and 192000; q = 0 and h = -2 give the same. q
        // = 1 gives k = 0 and keeps the host rate. INT32_MIN is replaced first because its
        // absolute value does not fit an int32_t.
        const int32_t k = q != 0 && h >= 0 ? q - 1 : std::abs(h == INT32_MIN ? INT32_MAX : h);
        if (k > 0)
            e = std::ldexp(r, k);
    }
    if (nearlyEqual(r, sampleRate) && nearlyEqual(e, effectiveSampleRate))
        return nullptr;
    // Both fields are stored before "update" fires, so a handler reading them sees the new pair.
    sampleRate = r;
    effectiveSampleRate = e;
    if (CErrorRecord* err = fireEventNoArgs(CString("update")))
        logAndFreeError(wrapError(err, ZEK_HERE, getFullName()));
    return nullptr;
}

void CSampleRateMonitor::onRegisterUIParam(CUIParam* param) noexcept
{
    const CString name = param ? param->getShortName() : CString();
    if (name.equalsChars("quality-param"))
        m_quality = param;
    else if (name.equalsChars("host-quality-param"))
        m_hostQuality = param;
    logAndFreeError(onSampleRateChange());
}

void CSampleRateMonitor::onUIParamActivated(CUIParam*) noexcept
{
    logAndFreeError(onSampleRateChange());
}

void CSampleRateMonitor::onUIParamDeactivated(CUIParam*) noexcept
{
    logAndFreeError(onSampleRateChange());
}

CErrorRecord* CSampleRateMonitor::onUIParamUpdate(CUIParam*, int32_t, int32_t) noexcept
{
    logAndFreeError(onSampleRateChange());
    return nullptr;
}
} // namespace zek
