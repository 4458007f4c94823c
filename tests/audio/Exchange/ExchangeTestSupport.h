// Fixtures of the exchange tests: an audio instance tree with a base connector and a probe base, user
// interface clients (connector plus probe client) in a tree whose event bridge belongs to the test thread,
// a hand-driven main-thread poster for bridged deliveries, and packet helpers.
#pragma once

#include "CHandUpdateTimer.h"
#include "CParamInterfaceBaseConnectorUni.h"
#include "CParamInterfaceClientConnectorUni.h"
#include "CParamInterfaceEndpoint.h"
#include "CParamInterfaceMessageWriter.h"
#include "CParamInterfaceMessages.h"
#include "EditorGlue.h"
#include "ExchangeCreators.h"

#include "CObjectEnv.h"
#include "CObjectEventBridge.h"
#include "ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace zek::test
{

using namespace zek;

// An end of the interface that records what runs on it. "note" (i32, string) is recorded; "fail" fails;
// the base's "echo" (client number, text) answers with a "note" to that client; a client's "ask" (text)
// sends a "note" request to the base from inside its delivery. Every generic message of its direction is
// recorded decoded.
class CProbeEndpoint : public CObject, public CParamInterfaceEndpoint
{
public:
    // Gives the connectors the CObject behind the endpoint interface, which is the probe itself.
    CObject& endpointObject() noexcept override { return *this; }

    static CObject* create() noexcept { return new CProbeEndpoint(); }
    // Registers the messages as events by name. Both directions' tables go to onGeneric, so one
    // probe class can stand at either end; toBase then decides how a message is decoded.
    static void initClassInfo(CClassInfo* info) noexcept
    {
        CObject::initClassInfo(info);
        info->addEvent("note", &eventThunk<CProbeEndpoint, &CProbeEndpoint::onNote>);
        info->addEvent("fail", &eventThunk<CProbeEndpoint, &CProbeEndpoint::onFail>);
        info->addEvent("echo", &eventThunk<CProbeEndpoint, &CProbeEndpoint::onEcho>);
        info->addEvent("ask", &eventThunk<CProbeEndpoint, &CProbeEndpoint::onAsk>);
        for (const CParamInterfaceMessageLayout& m : kParamInterfaceRequests)
            info->addEvent(m.name, &eventThunk<CProbeEndpoint, &CProbeEndpoint::onGeneric>);
        for (const CParamInterfaceMessageLayout& m : kParamInterfaceNotifications)
            info->addEvent(m.name, &eventThunk<CProbeEndpoint, &CProbeEndpoint::onGeneric>);
    }

    // Records after both arguments were read, so a truncated note returns its error without
    // leaving a line.
    virtual CErrorRecord* onNote() noexcept
    {
        int32_t n = 0;
        CString s;
        if (CErrorRecord* err = reader().readInt(n))
            return err;
        if (CErrorRecord* err = reader().readText(s))
            return err;
        record("note " + std::to_string(n) + " " + text(s));
        return nullptr;
    }
    // Records before it returns the error, which lets a test tell a handler that ran and failed
    // from one that was not reached.
    virtual CErrorRecord* onFail() noexcept
    {
        record("fail");
        return makeError(nullptr, ZEK_HERE, getFullName(), "@zekstr_Test_probe_Fail Probe failure.");
    }
    // Answers to the client number given in the message, not to the actual sender. The reply is
    // queued by sendToClient and is seen by the client at its next poll.
    virtual CErrorRecord* onEcho() noexcept
    {
        int32_t client = 0;
        CString s;
        if (CErrorRecord* err = reader().readInt(client))
            return err;
        if (CErrorRecord* err = reader().readText(s))
            return err;
        record("echo " + std::to_string(client) + " " + text(s));
        CParamInterfaceMessageWriter w;
        w.begin("note");
        w.writeInt(client);
        w.writeText(s);
        CParamInterfacePacket p;
        w.detach(p);
        baseConnector->sendToClient(client, p);
        return nullptr;
    }
    // Sends from within a delivery and keeps the result in lastSendOk, because the handler itself
    // returns no error when the send fails.
    virtual CErrorRecord* onAsk() noexcept
    {
        CString s;
        if (CErrorRecord* err = reader().readText(s))
            return err;
        record("ask " + text(s));
        CParamInterfaceMessageWriter w;
        w.begin("note");
        w.writeInt(clientConnector->clientNumber());
        w.writeText(s);
        CParamInterfacePacket p;
        w.detach(p);
        lastSendOk = clientConnector->sendToBase(p);
        return nullptr;
    }
    virtual CErrorRecord* onGeneric() noexcept
    {
        // The connector's reader has already moved past the name, but the description needs the
        // whole message, so a second reader starts again at the first byte.
        CParamInterfacePacketReader whole(reader().data(), reader().size());
        CString text;
        CErrorRecord* err = describeParamInterfaceMessage(whole, toBase, text);
        if (!err)
            record(test::text(text));
        // A message that cannot be decoded is not recorded; its error goes back to the caller as
        // the result of the event.
        return err;
    }

    void record(const std::string& line)
    {
        std::lock_guard<std::mutex> guard(lock);
        seen.push_back(line);
    }
    // Hands over the lines seen so far and empties the list, so successive calls each return just
    // what happened in between.
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<std::string> out;
        out.swap(seen);
        return out;
    }

    // Selects the request table when true and the notification table when false. The fixture sets
    // it on the base's probe.
    bool toBase = false;
    bool lastSendOk = false;
    // Needed by "echo" and set by the fixture on the base's probe alone; it stays null on client
    // probes.
    CParamInterfaceBaseConnector* baseConnector = nullptr;
    // Needed by "ask" and set by addClient on client probes; it stays null on the base's probe.
    CParamInterfaceClientConnector* clientConnector = nullptr;
    std::mutex lock;
    std::vector<std::string> seen;
};

inline CObject* makeBridgeHandler() noexcept
{
    return new CObjectEventBridgeHandler();
}

// The row of nulls marks the end of the table, so new entries go above it.
inline const CCreatorEntry kExchangeTestCreators[] = {
    {"test:probe-endpoint", &CProbeEndpoint::create, &CProbeEndpoint::initClassInfo},
    {"test:exchange-bridge-handler", &makeBridgeHandler, &CObject::initClassInfo},
    {nullptr, nullptr, nullptr},
};

inline void registerExchangeTestCreators()
{
    registerTestCreators();
    // Every test's SetUp calls this function, but the exchange tables must be registered once per
    // process, hence the flag.
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       freeError(registerExchangeCreators());
                       freeError(creators::registerTable(kHandUpdateTimerCreators));
                       freeError(creators::registerTable(kExchangeTestCreators));
                   });
}

// Main-thread posts kept until the test runs them.
class CManualPoster : public CMainThreadPoster
{
public:
    // May be called from a worker thread, as when a poll there uses the bridge, so the list is
    // locked.
    void post(uint64_t id) noexcept override
    {
        std::lock_guard<std::mutex> guard(lock);
        ids.push_back(id);
    }
    // Runs posts until none are left, including those made by the posts themselves, and returns
    // how many ran: two posts of which one posts again give 3.
    int drain()
    {
        int ran = 0;
        for (;;)
        {
            std::vector<uint64_t> now;
            {
                // The lock covers just the swap. A post that runs below may call post() again,
                // which would block on this mutex if it were still held.
                std::lock_guard<std::mutex> guard(lock);
                now.swap(ids);
            }
            if (now.empty())
                return ran;
            for (uint64_t id : now)
                runMainThreadPost(id);
            ran += static_cast<int>(now.size());
        }
    }
    std::mutex lock;
    std::vector<uint64_t> ids;
};

// Bytes of a message built with the writer.
struct CPacketBuilder
{
    CParamInterfaceMessageWriter writer;
    // The message name has to come first, so it is written here, before i() and s() can add
    // arguments.
    explicit CPacketBuilder(const char* name) { writer.begin(name); }
    // Returns the builder so that the arguments can be chained in the order the handler reads
    // them.
    CPacketBuilder& i(int32_t v)
    {
        writer.writeInt(v);
        return *this;
    }
    CPacketBuilder& s(const char* v)
    {
        writer.writeText(CString(v));
        return *this;
    }
    // Ends the chain: detach moves the bytes out of the writer, so call it once per builder.
    CParamInterfacePacket packet()
    {
        CParamInterfacePacket p;
        writer.detach(p);
        return p;
    }
};

inline std::vector<uint8_t> bytesOf(const CParamInterfacePacket& p)
{
    // A packet's capacity is its message length here, so the copy covers exactly the bytes that
    // would be sent.
    return std::vector<uint8_t>(p.data(), p.data() + p.capacity());
}

inline CParamInterfacePacket packetOf(const std::vector<uint8_t>& bytes)
{
    CParamInterfacePacket p;
    p.setCapacity(static_cast<int>(bytes.size()));
    // An empty vector may have a null data pointer, which must not be passed to memcpy.
    if (!bytes.empty())
        std::memcpy(p.data(), bytes.data(), bytes.size());
    return p;
}

struct TestClient
{
    CParamInterfaceClientConnectorUni* connector = nullptr;
    CProbeEndpoint* probe = nullptr;
    // The cast relies on addClient naming CHandUpdateTimer in "timer-tag". The result is null
    // until "fps" has been set.
    CHandUpdateTimer* timer() const { return static_cast<CHandUpdateTimer*>(connector->timer()); }
};

// One audio instance ("plugin" with its base connector and a probe base) and a user-interface tree whose
// bridge owner ("ui") belongs to the test thread; the user-interface root points at the instance's root.
class ExchangeFixture : public ObjectFixture
{
protected:
    // The order matters: creators are registered before the first add uses their tags, and the
    // base connector has its base object before a client can send.
    void SetUp() override
    {
        ObjectFixture::SetUp();
        registerExchangeTestCreators();
        setMainThreadPoster(&poster);
        plugin = add(root, "plugin");
        baseConnector = static_cast<CParamInterfaceBaseConnectorUni*>(
            add(plugin, "interface-base-connector", "other:param-interface-base-connector-uni"));
        base = static_cast<CProbeEndpoint*>(add(plugin, "interface-base", "test:probe-endpoint"));
        base->toBase = true;
        base->baseConnector = baseConnector;
        baseConnector->setBaseObject(base);

        uiRoot = makeRoot();
        instanceRoot = root;
        // Passes the address of the member, not the root itself, so the member must stay in place
        // while the editor's tree exists. Through it, "plugin.interface-base-connector" is found
        // in the audio tree.
        setBaseConnectorRootPtr(uiRoot, &instanceRoot);
        ui = static_cast<CObjectEventBridgeHandler*>(add(uiRoot, "ui", "test:exchange-bridge-handler"));
        bridge = new CMainThreadEventBridge(ui);
        // Binds the bridge to the test thread: polls made here deliver directly, and polls from
        // other threads go through the poster.
        ui->attachEventBridge(bridge, currentThreadId());
    }
    void TearDown() override
    {
        EXPECT_EQ(listenersLeftAfterRelease(uiRoot), 0);
        // The editor's tree goes before its bridge, because the objects under "ui" may still use
        // the bridge while they are released.
        uiRoot->release();
        delete bridge;
        // Runs the posts still waiting while the poster is installed; after that it is
        // uninstalled, since it is a member and ends with the fixture.
        poster.drain();
        setMainThreadPoster(nullptr);
        ObjectFixture::TearDown();
    }

    // A registered client connector under "ui" with its probe client and a hand-driven timer (its "timer-tag"
    // names CHandUpdateTimer); "fps" only when fps > 0.
    TestClient addClient(const char* name, double fps = 40.0,
                         const char* path = "plugin.interface-base-connector")
    {
        TestClient c;
        std::vector<std::pair<const char*, std::string>> attrs{{"base-connector", path},
                                                               {"timer-tag", CHandUpdateTimer::kTag}};
        // Leaving the attribute out, instead of passing 0, keeps the connector without a timer, so
        // a test can queue packets that nothing collects.
        if (fps > 0)
            attrs.emplace_back("fps", std::to_string(fps));
        CObject* child = nullptr;
        // An error is kept in initErrorText and does not fail the test, since some tests expect
        // one. Each call overwrites it, so check it before adding the next client.
        initErrorText = buildText(child, ui, "other:param-interface-client-connector-uni", name, attrs);
        c.connector = static_cast<CParamInterfaceClientConnectorUni*>(child);
        std::string probeName = std::string(name) + "-client";
        c.probe = static_cast<CProbeEndpoint*>(add(ui, probeName.c_str(), "test:probe-endpoint"));
        c.probe->clientConnector = c.connector;
        // The connector is already registered by now, and its probe is attached last. Nothing is
        // delivered in between, because the timer ticks by hand.
        c.connector->setClientObject(c.probe);
        return c;
    }

    // Sends a "note" from the audio side.
    void sendNote(int32_t client, int32_t n, const char* text = "x")
    {
        // The number n makes order and gaps visible: client 0 and n 7 arrive as "note 7 x". With
        // kAllClients the same note goes to every registered client.
        CParamInterfacePacket p = CPacketBuilder("note").i(n).s(text).packet();
        baseConnector->sendToClient(client, p);
    }

    CManualPoster poster;
    // This and the next two pointers refer to objects in the audio tree. A test that releases them
    // early must also clear them.
    CObject* plugin = nullptr;
    CParamInterfaceBaseConnectorUni* baseConnector = nullptr;
    CProbeEndpoint* base = nullptr;
    CObject* uiRoot = nullptr;
    CObject* instanceRoot = nullptr;
    CObjectEventBridgeHandler* ui = nullptr;
    // Owned by the fixture and deleted in TearDown, not by the "ui" object it is attached to.
    CMainThreadEventBridge* bridge = nullptr;
    std::string initErrorText;
};

} // namespace zek::test
