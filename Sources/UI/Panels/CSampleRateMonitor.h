// The editor's record of the sample rate ("ui:sample-rate-monitor"): the host rate the audio side last
// reported through the interface client of "interface-client", and the effective processing rate, which an
// optional oversampling quality multiplies. Readers (the delay-time calculator) read both fields and may
// follow the event "update" (no arguments), fired whenever either changes.
//
// Quality: with both child ui-params "quality-param" (q) and "host-quality-param" (h) present and active,
// the effective rate is the host rate x 2^k, k = q - 1 when q is not 0 and h >= 0, else |h| (quality 0
// follows the host quality, a negative host quality forces it); otherwise the host rate itself.
//
// Life cycle: init sets both rates to -1.0, follows the client's "update-sample-rate" (handler
// "sample-rate-change", also run when the reference's target changes) and computes once. Both rates stay
// -1.0, and nothing fires, until a client exists and has reported a rate.
//
// Failure: a missing client is logged by its reference; errors of "update" are logged and dropped; init
// and "sample-rate-change" return theirs wrapped with "UI/CSampleRateMonitor".
//
// Threads: the user interface's main thread only; no locks.
#pragma once

#include "CAudioInterfaceClient.h"
#include "CObject.h"
#include "CTarget.h"
#include "CUIParamUpdateHandler.h"

namespace zek
{

class CUIParam;

class CSampleRateMonitor : public CObject, public CUIParamUpdateHandler
{
public:
    static CObject* create() noexcept { return new CSampleRateMonitor(); }
    // The object's entries, then "sample-rate-change".
    static void initClassInfo(CClassInfo* info) noexcept;

    CSampleRateMonitor() noexcept = default;
    ~CSampleRateMonitor() override = default;

    // Both rates -1.0, the client reference, then one computation.
    [[nodiscard]] CErrorRecord* init() noexcept override;
    // Handler of "sample-rate-change": recomputes both rates and fires "update" when either changed.
    [[nodiscard]] virtual CErrorRecord* onSampleRateChange() noexcept;

    // "quality-param" and "host-quality-param" are kept by name; every notice recomputes.
    void onRegisterUIParam(CUIParam* param) noexcept override;
    void onUIParamActivated(CUIParam* param) noexcept override;
    void onUIParamDeactivated(CUIParam* param) noexcept override;
    [[nodiscard]] CErrorRecord* onUIParamUpdate(CUIParam* param, int32_t elementOffset,
                                                int32_t elementCount) noexcept override;

    // The host rate last seen; -1.0 until the first report.
    double sampleRate = -1.0;
    // The processing rate; -1.0 until the first report.
    double effectiveSampleRate = -1.0;

private:
    CTarget<CAudioInterfaceClient*> m_client;
    CUIParam* m_quality = nullptr;     // a child, not owned
    CUIParam* m_hostQuality = nullptr; // a child, not owned
};

} // namespace zek
