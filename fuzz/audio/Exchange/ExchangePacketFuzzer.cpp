// Hostile packets through the in-process connector pair: every packet runs on a base (as a request) or on
// a client (as a message from the audio side, delivered by a poll), where the handler of its name reads
// its arguments by the message layouts. Whatever the bytes, nothing crashes, no packet is run twice or
// leaks, and the connectors stay usable.
//
// Input: records of [target byte][u16 little-endian length][length bytes of packet]. Target bit 0: 0 sends
// the packet to the base, 1 queues it for a client (bits 1-2 pick the client number, 3 meaning every
// client); bit 3 routes the packet to the second pair instead, whose ends are the real interface base (a
// collector with one defined parameter, fake registries) and two real interface clients; bit 7 makes the
// clients poll after it. The last record may be cut short.
//
// The same input also fills every argument record of the generic messages: each is written as its message and
// read back after the name, and must come back field for field; a record that is its whole message must also
// decode by the message table's layout.
#include "AudioEnvFixture.h"
#include "AudioParamsModule.h"
#include "CAudioParam.h"
#include "CAudioParamCollector.h"
#include "CAudioParamInfo.h"
#include "CClassInfo.h"
#include "CConsole.h"
#include "CObject.h"
#include "CObjectEnv.h"
#include "CObjectEventBridge.h"
#include "CParamInterfaceArgs.h"
#include "CParamInterfaceBase.h"
#include "CParamInterfaceBaseConnectorUni.h"
#include "CParamInterfaceClient.h"
#include "CParamInterfaceClientConnectorUni.h"
#include "CParamInterfaceEndpoint.h"
#include "CParamInterfaceMessageWriter.h"
#include "CParamInterfaceMessages.h"
#include "CParamInterfacePacketReader.h"
#include "CoreTextGlobals.h"
#include "ExchangeCreators.h"
#include "FakeParamRegistry.h"
#include "ObjectTreeBuilder.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using namespace zek;

namespace
{

// Runs every generic message of its direction by reading it whole with the layouts; "note" reads an i32
// and a string.
class CFuzzEndpoint : public CObject, public CParamInterfaceEndpoint
{
public:
    CObject& endpointObject() noexcept override { return *this; }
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

CObject* makeInterfaceBase() noexcept
{
    return new CParamInterfaceBase();
}

CObject* makeInterfaceClient() noexcept
{
    return new CParamInterfaceClient();
}

const CCreatorEntry kFuzzCreators[] = {
    {"fuzz:endpoint", &CFuzzEndpoint::create, &CFuzzEndpoint::initClassInfo},
    {"fuzz:bridge-handler", &makeBridgeHandler, &CObject::initClassInfo},
    {"fuzz:interface-base", &makeInterfaceBase, &CParamInterfaceBase::initClassInfo},
    {"fuzz:interface-client", &makeInterfaceClient, &CParamInterfaceClient::initClassInfo},
    {nullptr, nullptr, nullptr},
};

// Reads the information as a user-interface control would; values are only looked at.
class CFuzzParamListener : public CParamInterfaceParamListener
{
public:
    CErrorRecord* onParamInfo(CInputStream& reader) noexcept override
    {
        bool hasInfo = false;
        if (CErrorRecord* err = static_cast<CParamInterfacePacketReader&>(reader).readFlag(hasInfo))
            return err;
        if (!hasInfo)
            return nullptr;
        CAudioParamInfo* info = nullptr;
        CErrorRecord* err = CAudioParamInfo::loadNew(info, reader);
        delete info;
        return err;
    }
    void onParamChange(const CAudioParamChange& change) noexcept override
    {
        for (int64_t i = 0; change.values && i < int64_t(change.count) * change.layout.elementSize; ++i)
            sum += change.values[i];
    }
    double sum = 0.0;
};

class CFuzzRegistryListener : public CParamInterfaceRegistryListener
{
public:
    void onListenRegistry() noexcept override {}
};

// "proc.gain": one real component, default 0, range -60..12, with its converter in the shared tree.
CAudioParamInfo* gainInfo = nullptr;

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
    freeError(registerAudioParamsCreators());
    freeError(test::registerAudioEnvCreator());
    freeError(creators::registerTable(kFuzzCreators));
    CObject* shared = CObject::create();
    shared->initRoot(nullptr);
    CObject::setSharedObject(shared);
    CObject* audio = nullptr;
    CObject* paramcvt = nullptr;
    CObject* gain = nullptr;
    freeError(shared->addChild(audio, "core:object", "audio", false));
    freeError(audio->addChild(paramcvt, "core:object", "paramcvt", false));
    freeError(paramcvt->addChild(gain, "audio:cvt-gain", "gain", false));
    freeError(gain->init());
    gainInfo = new CAudioParamInfo();
    gainInfo->m_layout = CAudioParamLayout{1, 0, 0, 0};
    gainInfo->fullName = CString("audio.modFuzz.gain");
    gainInfo->converterNames.add(gain->getFullName());
    freeError(gainInfo->parseConverterNames());
    freeError(gainInfo->parseMinMaxValues(CString("-60"), CString("12")));
    gainInfo->defaultValues.setLayout(gainInfo->m_layout);
    const double zero = 0.0;
    gainInfo->defaultValues.setDefaultValues(&zero, 1, nullptr);
}

CObject* add(CObject* parent, const char* name, const char* tag, const char* basePath = nullptr,
             const char* attr2 = nullptr, const char* value2 = nullptr)
{
    std::vector<std::pair<const char*, const char*>> attrs;
    if (basePath)
        attrs.emplace_back("base-connector", basePath);
    if (attr2)
        attrs.emplace_back(attr2, value2);
    CObject* child = nullptr;
    freeError(test::buildChild(parent, tag, name, attrs, child));
    return child;
}

// --- every argument record's round trip

// A record's fields taken from the input: an i32 from four bytes, a flag from one, a string of up to 15
// printable characters, a list of up to three strings; zeros once the input runs out.
class CFuzzFields
{
public:
    CFuzzFields(const uint8_t* data, size_t size) noexcept : m_data(data), m_size(size) {}
    template<class... Fields>
    CErrorRecord* operator()(Fields&... fields) noexcept
    {
        (take(fields), ...);
        return nullptr;
    }

private:
    uint8_t next() noexcept { return m_at < m_size ? m_data[m_at++] : 0; }
    void take(int32_t& value) noexcept
    {
        uint32_t u = 0;
        for (int i = 0; i < 4; ++i)
            u |= uint32_t(next()) << (8 * i);
        value = int32_t(u);
    }
    void take(bool& value) noexcept { value = (next() & 1) != 0; }
    void take(CString& value) noexcept
    {
        std::string text(size_t(next() % 16), ' ');
        for (char& c : text)
            c = char(0x20 + next() % 0x5F);
        value = CString(text.c_str());
    }
    void take(CStringList& value) noexcept
    {
        value.clear();
        for (int n = next() % 4; n > 0; --n)
            if (CString* item = value.addEmpty())
                take(*item);
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// A record's fields as one line of text, to compare two records.
class CFieldsText
{
public:
    template<class... Fields>
    CErrorRecord* operator()(const Fields&... fields) noexcept
    {
        (put(fields), ...);
        return nullptr;
    }
    std::string text;

private:
    void put(int32_t value) { text += std::to_string(value) + ' '; }
    void put(bool value) { text += value ? "true " : "false "; }
    void put(const CString& value)
    {
        const CString narrow = value.toNarrow();
        text += '"' + std::string(narrow.narrowText(), size_t(narrow.length())) + "\" ";
    }
    void put(const CStringList& value)
    {
        text += '[';
        for (int i = 0; i < value.count(); ++i)
            put(value[i]);
        text += "] ";
    }
};

template<class Args>
std::string fieldsText(const Args& args)
{
    CFieldsText out;
    (void)Args::fields(out, args);
    return out.text;
}

// Fills a record from the input, writes it with write(writer, record) and reads it back; any difference
// stops the run. whole: the record is its message, which the decoder then reads (toBase: as a request).
template<class Args, class Write>
void roundTrip(const uint8_t* data, size_t size, Write write, bool whole, bool toBase)
{
    Args sent{};
    CFuzzFields in(data, size);
    (void)Args::fields(in, sent);
    CParamInterfaceMessageWriter writer;
    write(writer, sent);
    CParamInterfacePacket packet;
    if (!writer.detach(packet))
        return; // out of memory: nothing to compare
    if (whole)
    {
        CString text;
        if (CErrorRecord* err = describeParamInterfaceMessage(packet, toBase, text))
        {
            CErrorRecord::print(err);
            __builtin_trap();
        }
    }
    CParamInterfacePacketReader reader(packet);
    CString name;
    Args back{};
    CErrorRecord* err = reader.readText(name);
    if (!err)
        err = back.read(reader);
    if (err)
    {
        CErrorRecord::print(err);
        __builtin_trap();
    }
    if (fieldsText(sent) != fieldsText(back))
        __builtin_trap();
    clearPacket(packet);
}

void roundTripEveryRecord(const uint8_t* data, size_t size)
{
    roundTrip<CParamInterfaceIdArgs>(
        data, size, [](auto& w, const auto& a) { a.write(w, msg::kRemoveUndoData); }, true, true);
    roundTrip<CCreateUndoDataArgs>(
        data, size, [](auto& w, const auto& a) { a.write(w); }, true, true);
    roundTrip<CSubmitUndoDataArgs>(
        data, size, [](auto& w, const auto& a) { a.write(w); }, true, true);
    roundTrip<CParamInterfaceListenArgs>(
        data, size, [](auto& w, const auto& a) { a.write(w, msg::kListenParam); }, true, true);
    roundTrip<CChangeParamHead>(
        data, size, [](auto& w, const auto& a) { a.write(w); }, false, true);
    roundTrip<CResetParamArgs>(
        data, size, [](auto& w, const auto& a) { a.write(w); }, true, true);
    roundTrip<CParamInterfaceIndexArgs>(
        data, size, [](auto& w, const auto& a) { a.write(w, msg::kSetCurrentProgram); }, true, true);
    roundTrip<CRenamePresetArgs>(
        data, size, [](auto& w, const auto& a) { a.write(w); }, true, true);
    roundTrip<CActivatePresetHead>(
        data, size, [](auto& w, const auto& a) { a.write(w); }, false, true);
    roundTrip<CSetDefaultPresetHead>(
        data, size, [](auto& w, const auto& a) { a.write(w); }, false, true);
    roundTrip<CRequestPresetArgs>(
        data, size, [](auto& w, const auto& a) { a.write(w); }, true, true);
    roundTrip<CRequestBankArgs>(
        data, size, [](auto& w, const auto& a) { a.write(w); }, true, true);
    roundTrip<CUpdateUndoHistoryArgs>(
        data, size, [](auto& w, const auto& a) { a.write(w); }, true, false);
    roundTrip<CUpdateParamHead>(
        data, size, [](auto& w, const auto& a) { a.write(w); }, false, false);
    roundTrip<CUpdateParamInfoHead>(
        data, size, [](auto& w, const auto& a) { a.write(w); }, false, false);
    roundTrip<CUpdateRegistryArgs>(
        data, size, [](auto& w, const auto& a) { a.write(w); }, true, false);
    roundTrip<CRegistryDataHead>(
        data, size, [](auto& w, const auto& a) { a.write(w); }, false, false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setUpOnce();
    roundTripEveryRecord(data, size);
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

    // The real pair: a base with a collector and two clients listening to the parameter and the registries.
    add(root, "env", "audio:audio-env");
    auto* collector = static_cast<CAudioParamCollector*>(
        add(root, "collector", "audio:param-collector", nullptr, "env", "env"));
    auto* realConnector = static_cast<CParamInterfaceBaseConnectorUni*>(
        add(root, "real-connector", "other:param-interface-base-connector-uni"));
    CFakeParamRegistry master("1565", true);
    CFakeParamRegistry plain("io", false);
    master.sessionNames = {"1565:Default"};
    master.factoryNames = {"1565:Default", "1565:Headphone Monitoring"};
    CFakeParamRegistryFinder finder;
    finder.registries["plugin.param-registry"] = &master;
    finder.registries["plugin.param-registry-io"] = &plain;
    auto* realBase = static_cast<CParamInterfaceBase*>(
        add(root, "interface-base", "fuzz:interface-base", "real-connector", "param-collector", "collector"));
    if (realBase)
        realBase->setRegistryFinder(&finder);
    if (collector)
    {
        CAudioParamApplyContext context;
        collector->acquireParam(CString("proc.gain"))->setDefinition(gainInfo, nullptr, &context);
    }
    CParamInterfaceClientConnectorUni* realConnectors[2];
    CParamInterfaceClient* clients[2];
    CFuzzParamListener paramListeners[2];
    CFuzzRegistryListener registryListeners[2];
    for (int k = 0; k < 2; ++k)
    {
        const char* names[] = {"r0", "r1"};
        const char* clientNames[] = {"real-client0", "real-client1"};
        realConnectors[k] = static_cast<CParamInterfaceClientConnectorUni*>(
            add(ui, names[k], "other:param-interface-client-connector-uni", "real-connector"));
        clients[k] = static_cast<CParamInterfaceClient*>(
            add(ui, clientNames[k], "fuzz:interface-client", nullptr, "client-connector", names[k]));
        clients[k]->listenParam(CString("proc.gain"), &paramListeners[k]);
        int32_t id = 0;
        clients[k]->listenRegistry(CString("plugin.param-registry"), &registryListeners[k], id);
        clients[k]->listenRegistry(CString("plugin.param-registry-io"), &registryListeners[k], id);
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
        if (target & 8)
        {
            if ((target & 1) == 0)
                realConnectors[(target >> 1) & 1]->sendToBase(packet);
            else
            {
                int number = (target >> 1) & 3;
                realConnector->sendToClient(number == 3 ? kAllClients : number, packet);
            }
        }
        else if ((target & 1) == 0)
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
            for (CParamInterfaceClientConnectorUni* c : realConnectors)
                freeError(c->poll());
        }
    }
    for (CParamInterfaceClientConnectorUni* c : connectors)
        freeError(c->poll());
    for (CParamInterfaceClientConnectorUni* c : realConnectors)
        freeError(c->poll());

    root->release();
    delete bridge;
    return 0;
}
