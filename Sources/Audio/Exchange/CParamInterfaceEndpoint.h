// An end of the parameter interface: the object on which a connector runs the messages it delivers (the
// audio side's interface base, or a user interface's interface client).
//
// A mix-in beside the object's own CObject line (the audio side's base is an undo history first), so the
// deriving class names the object that runs the events (endpointObject).
//
// Each message is run as an event of the endpoint's own class: the connector points the endpoint's reader
// at the packet, reads the name and runs the handler bound to that name, which reads its arguments from the
// same reader. Connectors hold the endpoint's recursive mutex while a message runs, so one endpoint runs one
// message at a time, and a handler may send further messages.
// Threads: a message runs on the thread of the connector that delivers it (the audio side: the requesting
// client's; a user interface: its main thread), under the endpoint's mutex.
#pragma once

#include "CObject.h"
#include "CParamInterfacePacketReader.h"

#include <cstdint>
#include <mutex>

namespace zek
{

// What a client may read of the audio side's end without a message (CParamInterfaceEndpoint::dataMark): a
// sequence raised whenever data waits there that a client fetches by a request (the visualisation records,
// the exported ones, the export slot names), and the audio side's time of its latest processing chunk. A
// client whose last request saw the same sequence, and that waits for no time, has nothing to ask for.
struct CParamInterfaceDataMark
{
    uint32_t sequence = 0;
    double time = 0.0;
};

class CParamInterfaceEndpoint
{
public:
    CParamInterfaceEndpoint() noexcept = default;
    virtual ~CParamInterfaceEndpoint() = default;
    CParamInterfaceEndpoint(const CParamInterfaceEndpoint&) = delete;
    CParamInterfaceEndpoint& operator=(const CParamInterfaceEndpoint&) = delete;

    // The object whose class binds the message names to handlers (the deriving object itself).
    virtual CObject& endpointObject() noexcept = 0;

    // Runs one message, with the endpoint's mutex held by the caller: reads the name at position and runs
    // the event of that name. A read error, a name without a handler ("Unknown event '%1'.") or the
    // handler's error is returned. The reader reads nothing afterwards.
    [[nodiscard]] CErrorRecord* runMessage(const void* data, int32_t size, int32_t position) noexcept;

    std::recursive_mutex& requestMutex() noexcept { return m_requestMutex; }

    // The end's data mark (above), read without a message and without the request mutex; false for an end
    // that keeps none (a client must then ask every time).
    virtual bool dataMark(CParamInterfaceDataMark& mark) noexcept
    {
        (void)mark;
        return false;
    }

protected:
    // Runs before each message's handler, once its name was read.
    virtual void onMessageStart() noexcept {}

public:
    // The reader over the message being run; handlers read their arguments from it.
    CParamInterfacePacketReader& reader() noexcept { return m_reader; }

private:
    std::recursive_mutex m_requestMutex;
    CParamInterfacePacketReader m_reader;
};

} // namespace zek
