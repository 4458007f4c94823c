// The in-process client connector ("other:param-interface-client-connector-uni"): registers with the
// audio instance's CParamInterfaceBaseConnectorUni, runs requests on it synchronously, and fetches the
// messages queued for its client number on every tick of its delivery timer.
//
// Attributes: "base-connector" (path of the base connector, resolved from the root of this tree or, when
// that root carries the pointer attribute "BaseConnectorRootPtr", from the audio instance's root read
// through that pointer: the address of the field that holds the root), "timer-tag" (creator tag or run-time
// template of the delivery timer), "fps" (delivery rate, ticks per second). Handler "timer" polls.
//
// The timer asks the connector before each tick (CTickDue.h): a tick is posted only while packets (or drops
// to report) wait for this client on the audio side, so a quiet audio side costs one look a tick.
//
// Until "fps" has been set once there is no timer and messages stay queued on the audio side; they arrive
// in order at the first tick or at the first direct poll.
// Threads: the user interface's main thread: its requests, its delivery timer and direct polls.
#pragma once

#include "CAttrValue.h"
#include "CClassInfo.h"
#include "CParamInterfaceClientConnector.h"
#include "CTickDue.h"

#include <cstdint>

namespace zek
{

class CParamInterfaceBaseConnectorUni;

class CParamInterfaceClientConnectorUni : public CParamInterfaceClientConnector, public CTickDue
{
public:
    static CObject* create() noexcept { return new CParamInterfaceClientConnectorUni(); }
    // The client connector's entries plus the attribute "fps" and the handler "timer".
    static void initClassInfo(CClassInfo* info) noexcept;

    CParamInterfaceClientConnectorUni() noexcept = default;

    // The client connector's initialisation, then registration with the base connector. A base connector
    // that cannot be found, or a registration refused, is returned as an error; the connector then stays
    // unregistered: its sends fail and its polls deliver nothing.
    CErrorRecord* init() noexcept override;
    // Unregisters first (the packets still queued for this client are discarded), then leaves the parent.
    void detachFromParent() noexcept override;

    // Runs the request on the base connector at once. False when unregistered or when the request failed
    // there (the error is dropped).
    bool sendToBase(CParamInterfacePacket& packet) noexcept override;
    // The same, with the base's own record of a request it refused.
    [[nodiscard]] CErrorRecord* sendToBaseFor(CParamInterfacePacket& packet) noexcept override;
    // Takes every packet queued for this client and hands each to queueBaseData; first logs how many packets
    // the audio side dropped for this client since the last poll, if any.
    CErrorRecord* poll() noexcept override;

    // Setter of "fps": sets the timer's "fps", creating the timer on the first setting.
    [[nodiscard]] virtual CErrorRecord* attrFps(CAttrValue* value) noexcept;
    // Handler of "timer" (the timer's "tick"): polls.
    [[nodiscard]] virtual CErrorRecord* onTimer() noexcept;
    // The base connector's reading of its base's data mark; false while unregistered.
    bool baseDataMark(CParamInterfaceDataMark& mark) noexcept override;
    // For the timer: a poll is due while something waits for this client (false while unregistered).
    bool isTickDue() noexcept override;

    // Called by a base connector that is being destroyed while this connector is registered with it: the
    // connector is unregistered from then on.
    void forgetBaseConnector(CParamInterfaceBaseConnectorUni* gone) noexcept;

    CParamInterfaceBaseConnectorUni* baseConnector() const noexcept { return m_baseConnector; }
    CObject* timer() const noexcept { return m_timer; }

private:
    void unregister() noexcept;

    CParamInterfaceBaseConnectorUni* m_baseConnector = nullptr;
    CObject* m_timer = nullptr;
};

} // namespace zek
