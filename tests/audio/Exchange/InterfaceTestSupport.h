// Fixtures of the parameter-interface tests: the exchange fixture's instance with a real interface base (its
// host edits recorded), an audio environment and a parameter collector, fake registries, and real clients
// whose listeners write every notification they get into a transcript.
#pragma once

#include "AudioEnvFixture.h"
#include "CAudioParam.h"
#include "CAudioParamCollector.h"
#include "CAudioParamInfo.h"
#include "CParamInterfaceArgs.h"
#include "CParamInterfaceBase.h"
#include "CParamInterfaceClient.h"
#include "ExchangeTestSupport.h"
#include "FakeParamRegistry.h"

#include "AudioParamsModule.h"

#include <list>
#include <map>
#include <memory>
#include <sstream>

namespace zek::test
{

// The parts written one after another (no operator+ chains: g++ 12 warns on them in release builds).
template<class... T>
std::string cat(const T&... parts)
{
    std::ostringstream out;
    (out << ... << parts);
    return out.str();
}

// A value set as one line: group, first, count, end flag, the layout for group 9999, then the values.
inline std::string describeChange(const CAudioParamChange& c)
{
    std::ostringstream out;
    out << "{g=" << c.group << " first=" << c.first << " count=" << c.count << " end=" << int(c.toEnd);
    if (c.isSpecial())
        out << " es=" << c.layout.elementSize << " dt=" << c.layout.dataType;
    out << " [";
    const int64_t n = int64_t(c.count) * c.layout.elementSize;
    for (int64_t i = 0; c.values && i < n; ++i)
        out << (i ? " " : "") << c.values[i];
    out << "]}";
    return out.str();
}

// The base with its host edits recorded: every begin and end, and the edits open now.
class CRecordingBase : public CParamInterfaceBase
{
public:
    static CObject* create() noexcept { return new CRecordingBase(); }

    void beginParamEdit(CAudioParam*, int32_t group, int32_t element) noexcept override
    {
        edits.push_back(cat("begin ", group, " ", element));
        ++open[{group, element}];
    }
    void endParamEdit(CAudioParam*, int32_t group, int32_t element) noexcept override
    {
        edits.push_back(cat("end ", group, " ", element));
        --open[{group, element}];
    }
    // Edits begun and not ended (negative: ended more often than begun).
    int openEdits() const
    {
        int n = 0;
        for (const auto& [key, count] : open)
            n += count < 0 ? -count : count;
        return n;
    }
    std::vector<std::string> takeEdits()
    {
        std::vector<std::string> out;
        out.swap(edits);
        return out;
    }

    std::vector<std::string> edits;
    std::map<std::pair<int32_t, int32_t>, int> open;
};

// A client whose notifications become transcript lines: each handler starts a line with the message's name,
// the listeners complete it.
class CTranscriptClient : public CParamInterfaceClient
{
public:
    static CObject* create() noexcept { return new CTranscriptClient(); }

    CErrorRecord* onUpdateUndoHistory() noexcept override
    {
        begin(msg::kUpdateUndoHistory);
        CErrorRecord* err = CParamInterfaceClient::onUpdateUndoHistory();
        std::string line = cat(" pos=", historyPosition(), " [");
        for (int i = 0; i < historyEntries().count(); ++i)
            line += cat(i ? "," : "", text(historyEntries()[i]));
        append(cat(line, "]"));
        return err;
    }
    CErrorRecord* onUpdateParamInfo() noexcept override
    {
        begin(msg::kUpdateParamInfo);
        return CParamInterfaceClient::onUpdateParamInfo();
    }
    CErrorRecord* onUpdateParam() noexcept override
    {
        begin(msg::kUpdateParam);
        return CParamInterfaceClient::onUpdateParam();
    }
    CErrorRecord* onUpdateRegistry() noexcept override
    {
        begin(msg::kUpdateRegistry);
        return CParamInterfaceClient::onUpdateRegistry();
    }
    CErrorRecord* onRegistryData() noexcept override
    {
        begin(msg::kRegistryData);
        return CParamInterfaceClient::onRegistryData();
    }

    void begin(const char* name) { lines.emplace_back(name); }
    void append(const std::string& text)
    {
        if (lines.empty())
            lines.emplace_back();
        lines.back() += text;
    }
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }

    std::vector<std::string> lines;
};

// A parameter listener of a transcript client.
class CTranscriptParamListener : public CParamInterfaceParamListener
{
public:
    CErrorRecord* onParamInfo(CInputStream& reader) noexcept override
    {
        CParamInterfacePacketReader& r = static_cast<CParamInterfacePacketReader&>(reader);
        bool hasInfo = false;
        if (CErrorRecord* err = r.readFlag(hasInfo))
            return err;
        client->append(cat(" ", id, " info=", hasInfo ? "1" : "0"));
        if (!hasInfo)
            return nullptr;
        CAudioParamInfo* info = nullptr;
        CErrorRecord* err = CAudioParamInfo::loadNew(info, reader);
        if (info)
            client->append(cat(" es=", info->layout().elementSize));
        delete info;
        return err;
    }
    void onParamChange(const CAudioParamChange& change) noexcept override
    {
        if (client->lines.empty() || client->lines.back() == msg::kUpdateParam)
            client->append(cat(" ", id));
        client->append(cat(" ", describeChange(change)));
    }
    CTranscriptClient* client = nullptr;
    int32_t id = 0;
};

// A registry listener of a transcript client.
class CTranscriptRegistryListener : public CParamInterfaceRegistryListener
{
public:
    void onListenRegistry() noexcept override { idAtListen = *idOut; }
    void onRegistryUpdate(bool isFactory, const CString& registryId, const CStringList& names,
                          int32_t current) noexcept override
    {
        std::string line = cat(" ", *idOut, " factory=", isFactory ? "1" : "0", " id=\"", text(registryId),
                               "\" current=", current, " [");
        for (int i = 0; i < names.count(); ++i)
            line += cat(i ? "," : "", text(names[i]));
        client->append(cat(line, "]"));
    }
    CErrorRecord* onPresetReceived(int32_t tag, CAudioPreset& preset) noexcept override
    {
        client->append(cat(" ", *idOut, " tag=", tag, " preset \"", text(preset.name), "\""));
        return nullptr;
    }
    CErrorRecord* onBankReceived(int32_t tag, CAudioPresetBank& bank) noexcept override
    {
        client->append(
            cat(" ", *idOut, " tag=", tag, " bank \"", text(bank.name), "\" presets=", bank.count()));
        return nullptr;
    }
    CTranscriptClient* client = nullptr;
    int32_t* idOut = nullptr;
    int32_t idAtListen = 0;
};

inline const CCreatorEntry kInterfaceTestCreators[] = {
    {"test:interface-base", &CRecordingBase::create, &CParamInterfaceBase::initClassInfo},
    {"test:interface-client", &CTranscriptClient::create, &CParamInterfaceClient::initClassInfo},
    {nullptr, nullptr, nullptr},
};

// The exchange fixture with a real base "param-interface" (the probe base stays, unregistered), its
// environment and collector, and the registries "plugin.param-registry" (master, id "1565") and
// "plugin.param-registry-io" (plain, id "io").
class InterfaceFixture : public ExchangeFixture
{
protected:
    void SetUp() override
    {
        ExchangeFixture::SetUp();
        static std::once_flag once;
        std::call_once(once,
                       []
                       {
                           freeError(registerAudioParamsCreators());
                           freeError(registerAudioEnvCreator());
                           freeError(creators::registerTable(kInterfaceTestCreators));
                       });
        CObject* env = add(plugin, "env", "audio:audio-env");
        collector = static_cast<CAudioParamCollector*>(
            addWith(plugin, "param-collector", "audio:param-collector", {{"env", text(env->getFullName())}}));
        realBase =
            static_cast<CRecordingBase*>(addWith(plugin, "param-interface", "test:interface-base",
                                                 {{"base-connector", text(baseConnector->getFullName())},
                                                  {"param-collector", text(collector->getFullName())}}));
        ASSERT_EQ(baseConnector->baseObject(), realBase);
        master.sessionNames = {"1565:Default", "1565:Mine"};
        master.factoryNames = {"1565:Default", "1565:Headphone Monitoring", "1565:Hilbert Transformer"};
        master.currentProgram = 1;
        finder.registries["plugin.param-registry"] = &master;
        finder.registries["plugin.param-registry-io"] = &plain;
        realBase->setRegistryFinder(&finder);
    }
    CObject* addWith(CObject* parent, const char* name, const char* tag,
                     std::initializer_list<std::pair<const char*, std::string>> attrs)
    {
        return buildChecked(parent, tag, name, attrs);
    }

    // A registered connector with a transcript client named "<name>-ui" that uses it.
    CTranscriptClient* addInterfaceClient(const char* name)
    {
        TestClient c = addClient(name);
        connectors.push_back(c);
        auto* client = static_cast<CTranscriptClient*>(
            addWith(ui, cat(name, "-ui").c_str(), "test:interface-client",
                    {{"client-connector", text(c.connector->getFullName())}}));
        clients.push_back(client);
        return client;
    }
    // One tick of every client's timer.
    void tickAll()
    {
        for (TestClient& c : connectors)
            freeError(c.timer()->tick());
        poster.drain();
    }

    // "proc.gain3": one real component per element, default row [0], three groups of which only group 1
    // holds values.
    CAudioParam* threeGroupParam()
    {
        CObject* cvt = add(add(add(shared, "audio"), "paramcvt"), "gain", "audio:cvt-gain");
        info.m_layout = CAudioParamLayout{1, 0, 0, 0};
        info.fullName = CString("audio.modTest.gain3");
        info.converterNames.add(cvt->getFullName());
        freeError(info.parseConverterNames());
        freeError(info.parseMinMaxValues(CString("-60"), CString("12")));
        info.defaultValues.setLayout(info.m_layout);
        const double zero = 0.0;
        info.defaultValues.setDefaultValues(&zero, 1, nullptr);
        info.defaultValues.setGroupCount(1);
        CAudioParamChange def;
        def.count = 1;
        def.toEnd = 1;
        def.layout = info.m_layout;
        def.values = &zero;
        info.defaultValues.applyChange(def);
        CAudioParam* p = collector->acquireParam(CString("proc.gain3"));
        CAudioParamApplyContext context;
        p->setDefinition(&info, nullptr, &context);
        setGroup(p, 0, {});
        setGroup(p, 1, {-6, -3, 0, 3});
        p->values.setGroupCount(3);
        return p;
    }
    static void setGroup(CAudioParam* p, int32_t group, std::vector<double> values, int32_t first = 0,
                         bool toEnd = true)
    {
        CAudioParamChange change;
        change.group = group;
        change.first = first;
        change.count = int32_t(values.size());
        change.toEnd = toEnd ? 1 : 0;
        change.layout = p->values.layout();
        change.values = values.data();
        CAudioParamApplyContext context;
        p->applyChange(change, nullptr, &context);
    }
    // A value set of one real component per element; its values live as long as the fixture.
    CAudioParamChange change(int32_t group, int32_t first, const std::vector<double>& values)
    {
        const std::vector<double>& kept = keep.emplace_back(values);
        CAudioParamChange c;
        c.group = group;
        c.first = first;
        c.count = int32_t(values.size());
        c.layout = CAudioParamLayout{1, 0, 0, 0};
        c.values = kept.data();
        return c;
    }

    CAudioParamCollector* collector = nullptr;
    CRecordingBase* realBase = nullptr;
    CAudioParamInfo info;
    CFakeParamRegistry master{"1565", true};
    CFakeParamRegistry plain{"io", false};
    CFakeParamRegistryFinder finder;
    std::vector<TestClient> connectors;
    std::vector<CTranscriptClient*> clients;
    std::list<std::vector<double>> keep;
};

} // namespace zek::test
