// Hostile packets through the in-process connector pair: every packet runs on a base (as a request) or on
// a client (as a message from the audio side, delivered by a poll), where the handler of its name reads
// its arguments by the message layouts. Whatever the bytes, nothing crashes, no packet is run twice or
// leaks, and the connectors stay usable.
//
// Input: records of [target byte][u16 little-endian length][length bytes of packet]. Target bit 0: 0 sends
// the packet to the base, 1 queues it for a client (bits 1-2 pick the client number, 3 meaning every
// client); bit 7 makes the clients poll after it. The last record may be cut short.
#include "CClassInfo.h"
#include "CConsole.h"
#include "CObject.h"
#include "CObjectEnv.h"
#include "CObjectEventBridge.h"
#include "CParamInterfaceBaseConnectorUni.h"
#include "CParamInterfaceClientConnectorUni.h"
#include "CParamInterfaceEndpoint.h"
#include "CParamInterfaceMessages.h"
#include "CoreTextGlobals.h"
#include "ExchangeCreators.h"

#include <cstddef>
#include <cstdint>

using namespace zek;

namespace
{

// Runs every generic message of its direction by reading it whole with the layouts; "note" reads an i32
// and a string.
class CFuzzEndpoint : public CObject, public CParamInterfaceEndpoint
{
public:
    CObject& endpointObject() noexcept override { return *this; }
    static constexpr const char* kHeaderPath = "fuzz/audio/CFuzzEndpoint";
    static CObject* create() noexcept { return new CFuzzEndpoint(); }
    static void initClassInfo(CClassInfo* info) noexcept
    {
        CObject::initClassInfo(info);
        info->addEvent("note", &eventThunk<CFuzzEndpoint, &CFuzzEndpoint::onNote>);
        for (const CParamInterfaceMessageLayout& m : kParamInterfaceRequests)
            info->addEvent(m.name, &eventThunk<CFuzzEndpoint, &CFuzzEndpoint::onGeneric>);
        for (const CParamInterfaceMessageLayout& m : kParamInterfaceNotifications)
            info->addEvent(m.name, &eventThunk<CFuzzEndpoint, &CFuzzEndpoint::onGeneric>);
    }
    virtual CErrorRecord* onNote() noexcept
    {
        int32_t n = 0;
        CString s;
        if (CErrorRecord* err = reader().readInt(n))
            return err;
        return reader().readText(s);
    }
    virtual CErrorRecord* onGeneric() noexcept
    {
        CParamInterfacePacketReader whole(reader().data(), reader().size());
        CString text;
        return describeParamInterfaceMessage(whole, toBase, text);
    }
    bool toBase = false;
};

CObject* makeBridgeHandler() noexcept
{
    return new CObjectEventBridgeHandler();
}

const CCreatorEntry kFuzzCreators[] = {
    {"fuzz:endpoint", &CFuzzEndpoint::create, &CFuzzEndpoint::initClassInfo},
    {"fuzz:bridge-handler", &makeBridgeHandler, &CObject::initClassInfo},
    {nullptr, nullptr, nullptr},
};

class CSilentConsole : public CConsole
{
public:
    void clear() override {}
    void print(const char*) override {}
};

CSilentConsole console;

void setUpOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    poolInit();
    initCoreTextGlobals();
    CConsole::registerConsole(&console);
    creators::initDefaultClassInfo();
    freeError(creators::registerTable(creators::kObjectCreatorTable));
    freeError(registerExchangeCreators());
    freeError(creators::registerTable(kFuzzCreators));
    CObject* shared = CObject::create();
    shared->initRoot(nullptr);
    CObject::setSharedObject(shared);
}

CObject* add(CObject* parent, const char* name, const char* tag, const char* basePath = nullptr)
{
    CObject* child = nullptr;
    freeError(parent->addChild(child, tag, name, false));
    if (!child)
        return nullptr;
    if (basePath)
        freeError(child->setAttrFromText("base-connector", basePath, false));
    freeError(child->init());
    freeError(child->postInit());
    freeError(child->initChilds());
    return child;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setUpOnce();
    CObject* root = CObject::create();
    root->initRoot(new CObjectEnv());
    auto* ui = static_cast<CObjectEventBridgeHandler*>(add(root, "ui", "fuzz:bridge-handler"));
    auto* bridge = new CMainThreadEventBridge(ui);
    ui->attachEventBridge(bridge, currentThreadId());
    auto* baseConnector = static_cast<CParamInterfaceBaseConnectorUni*>(
        add(root, "base-connector", "other:param-interface-base-connector-uni"));
    auto* base = static_cast<CFuzzEndpoint*>(add(root, "base", "fuzz:endpoint"));
    base->toBase = true;
    baseConnector->setBaseObject(base);
    CParamInterfaceClientConnectorUni* connectors[3];
    for (int k = 0; k < 3; ++k)
    {
        const char* names[] = {"c0", "c1", "c2"};
        connectors[k] = static_cast<CParamInterfaceClientConnectorUni*>(
            add(ui, names[k], "other:param-interface-client-connector-uni", "base-connector"));
        const char* clientNames[] = {"client0", "client1", "client2"};
        connectors[k]->setClientObject(static_cast<CFuzzEndpoint*>(add(ui, clientNames[k], "fuzz:endpoint")));
    }

    size_t pos = 0;
    while (pos + 3 <= size)
    {
        uint8_t target = data[pos];
        size_t length = size_t(data[pos + 1]) | size_t(data[pos + 2]) << 8;
        pos += 3;
        if (length > size - pos)
            length = size - pos;
        CParamInterfacePacket packet;
        packet.setCapacity(int(length));
        for (size_t i = 0; i < length; ++i)
            packet[int(i)] = data[pos + i];
        pos += length;
        if ((target & 1) == 0)
            connectors[(target >> 1) % 3]->sendToBase(packet);
        else
        {
            int number = (target >> 1) & 3;
            baseConnector->sendToClient(number == 3 ? kAllClients : number, packet);
        }
        if (target & 0x80)
        {
            for (CParamInterfaceClientConnectorUni* c : connectors)
                freeError(c->poll());
        }
    }
    for (CParamInterfaceClientConnectorUni* c : connectors)
        freeError(c->poll());

    root->release();
    delete bridge;
    return 0;
}
