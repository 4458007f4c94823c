// The fixture of the parameter-binding tests: a real audio side (environment, collector, parameters, the
// interface base with its undo history, its host edits and every request it runs recorded), an in-process
// connector pair, an audio interface client in the user-interface tree, and helpers that build bridges,
// fake controls and ui-params there.
//
// Parameters ("plugin.*"): "delay" (visual name "Delay", two groups of two elements, range 0..10, defaults
// [1]), "mono" ("Delay", single-group), "width" ("Width", two groups), "flip" ("Flip", range given as 10..0),
// "wide" ("Wide", six components per element) and "group-names" (single-group, named states "L;R").
#pragma once

#include "CAudioInterfaceClient.h"
#include "CParamBridge.h"
#include "CUIParam.h"
#include "InterfaceTestSupport.h"
#include "UIParamsCreators.h"
#include "UIParamsFakes.h"

#include <list>
#include <memory>

namespace zek::test
{

// The recording base that also writes down every request it runs, decoded.
class CRequestLogBase : public CRecordingBase
{
public:
    // Serves as the create function in the table below, so the fixture can build this class by its
    // tag.
    static CObject* create() noexcept { return new CRequestLogBase(); }

    // One decoded line per request, in the order they ran. The request's name comes first and ends
    // at the first space, which is what takeNames relies on.
    std::vector<std::string> requests;
    // The names of the requests since the last call.
    std::vector<std::string> takeNames()
    {
        // Keeps the part of each line before its first space. A line without a space is kept
        // whole, because find then gives npos and substr runs to the end. The log is emptied, so a
        // takeRequests call straight after it returns nothing.
        std::vector<std::string> out;
        for (const std::string& r : requests)
            out.push_back(r.substr(0, r.find(' ')));
        requests.clear();
        return out;
    }
    std::vector<std::string> takeRequests()
    {
        // Swapping with an empty vector hands over the full lines and leaves the log empty in one
        // step.
        std::vector<std::string> out;
        out.swap(requests);
        return out;
    }

protected:
    void onMessageStart() noexcept override
    {
        CRecordingBase::onMessageStart();
        // Decoding uses a second reader over the same data, so describing the message does not
        // advance the reader the base class works with. A decoding error is dropped, and whatever
        // text was produced is still logged.
        CParamInterfacePacketReader whole(reader().data(), reader().size());
        CString text;
        freeError(describeParamInterfaceMessage(whole, true, text));
        // The qualifier is needed because the local variable text hides the function of the same
        // name.
        std::string line = test::text(text);
        // The periodic history request of a starting client is not part of any case.
        if (line.rfind("request-undo-history", 0) != 0)
            requests.push_back(line);
    }
};

// The log base is registered with the class information of CParamInterfaceBase, so it takes the
// same creation attributes, such as "undo-count-max".
inline const CCreatorEntry kUIParamsTestCreators[] = {
    {"test:request-log-base", &CRequestLogBase::create, &CParamInterfaceBase::initClassInfo},
    {"test:audio-interface-client", &CAudioInterfaceClient::create, &CAudioInterfaceClient::initClassInfo},
    {nullptr, nullptr, nullptr},
};

class UIParamsFixture : public ExchangeFixture
{
protected:
    void SetUp() override
    {
        // Has to run first: the tree nodes and the base connector used below come from the base
        // fixture.
        ExchangeFixture::SetUp();
        // A new fixture object is set up for each test, but the creators are registered for the
        // whole process, so the flag keeps a second test from registering them again.
        static std::once_flag once;
        std::call_once(once,
                       []
                       {
                           freeError(registerAudioParamsCreators());
                           freeError(registerAudioEnvCreator());
                           freeError(registerUIParamsCreators());
                           freeError(creators::registerTable(kUIParamsTestCreators));
                           freeError(creators::registerTable(kUIFakeCreators));
                       });
        // The environment, the collector and the interface are built in this order because each
        // one's attributes carry the full name of an object built before it.
        CObject* env = add(plugin, "env", "audio:audio-env");
        collector = static_cast<CAudioParamCollector*>(
            build(plugin, "param-collector", "audio:param-collector", {{"env", text(env->getFullName())}}));
        audio = static_cast<CRequestLogBase*>(build(plugin, "param-interface", "test:request-log-base",
                                                    {{"base-connector", text(baseConnector->getFullName())},
                                                     {"param-collector", text(collector->getFullName())},
                                                     {"undo-count-max", "50"}}));
        // The converters must exist before the first makeParam call, which reads their full names.
        CObject* cvt = add(add(shared, "audio"), "paramcvt");
        real = add(cvt, "real", "audio:cvt-real");
        states = add(cvt, "enum", "audio:cvt-enum");
        texts = add(cvt, "text", "audio:cvt-text");

        // Group 0 starts with the elements 2 and 3, group 1 with 4 and 5. Tests count on these
        // numbers, for example when an undo brings element 0 of group 0 back to 2.
        delay = makeParam("plugin.delay", "Delay", {1, 0, 0, 0}, "0", "10", {1.0}, {{2, 3}, {4, 5}});
        // Shares its visual name with plugin.delay, so a history entry for it differs from one for
        // the delay only by the missing group letter.
        mono = makeParam("plugin.mono", "Delay", {1, 0, 1, 0}, "0", "10", {1.0}, {{2, 3}});
        width = makeParam("plugin.width", "Width", {1, 0, 0, 0}, "0", "10", {1.0}, {{2, 3}, {4, 5}});
        flip = makeParam("plugin.flip", "Flip", {1, 0, 0, 0}, "10", "0", {1.0}, {{2}, {2}});
        // Six components make one element here, so the six values of its group give an element
        // count of 6 / 6 = 1.
        wide = makeParam("plugin.wide", "Wide", {6, 0, 0, 0}, "0 0 0 0 0 0", "10 10 10 10 10 10",
                         {0, 0, 0, 0, 0, 9}, {{1, 2, 3, 4, 5, 6}});
        groupNames =
            makeParam("plugin.group-names", "Group names", {1, 0, 1, 0}, "0", "1", {0.0}, {{0, 1}}, "L;R");

        // A copy is kept in the fixture so that tick() can reach the timer of this connector. The
        // client built next refers to the connector by its full name.
        TestClient c = addClient("conn");
        connector = c;
        client =
            static_cast<CAudioInterfaceClient*>(build(ui, "interface-client", "test:audio-interface-client",
                                                      {{"client-connector", text(c.connector->getFullName())},
                                                       {"group-names-param", "plugin.group-names"}}));
        // Lets the start-up exchange of the client run, then forgets its requests, so each test
        // begins with an empty log.
        tick();
        audio->requests.clear();
    }
    void TearDown() override { ExchangeFixture::TearDown(); }

    // A child built through its initialisation phases with creation attributes.
    CObject* build(CObject* parent, const char* name, const char* tag,
                   std::initializer_list<std::pair<const char*, std::string>> attrs,
                   std::string* error = nullptr)
    {
        // With an error pointer the caller receives the message and judges it; without one a
        // failed build fails the test. The record is freed in both cases, and only after its text
        // has been read.
        CObject* child = nullptr;
        CErrorRecord* initError = buildChild(parent, tag, name, attrs, child);
        if (error)
            *error = errText(initError);
        else
            EXPECT_EQ(errText(initError), "");
        freeError(initError);
        return child;
    }

    // Builds the description first, then gives the parameter its definition, then its values group
    // by group. The texts for min and max hold one number per component, so "wide" passes six of
    // each.
    CAudioParam* makeParam(const char* name, const char* visual, CAudioParamLayout layout, const char* min,
                           const char* max, std::vector<double> defaults,
                           std::vector<std::vector<double>> groups, const char* stateNames = nullptr)
    {
        // The parameter is handed the address of this object, so the fixture keeps it instead of
        // leaving it on the stack.
        CAudioParamInfo& info = *infos.emplace_back(std::make_unique<CAudioParamInfo>());
        info.m_layout = layout;
        info.fullName = CString(name);
        info.visualName = CString(visual);
        // Adds one converter name per component, so "wide" gets the real converter six times. A
        // non-zero data type selects the text converter even when state names are given; otherwise
        // state names select the enum converter.
        for (int32_t c = 0; c < layout.elementSize; ++c)
            info.converterNames.add((layout.dataType != 0 ? texts
                                     : stateNames         ? states
                                                          : real)
                                        ->getFullName());
        EXPECT_EQ(errText(info.parseConverterNames()), "");
        EXPECT_EQ(errText(info.parseMinMaxValues(CString(min), CString(max))), "");
        if (stateNames)
        {
            EXPECT_EQ(errText(info.parseStateNames(CString(stateNames))), "");
        }
        info.defaultValues.setLayout(layout);
        info.defaultValues.setDefaultValues(defaults.data(), int32_t(defaults.size()), nullptr);
        info.defaultValues.setGroupCount(1);
        CAudioParamChange def;
        // Counts are in elements, not single values: one default with element size 1 gives 1, and
        // the six defaults of "wide" also give 1.
        def.count = int32_t(defaults.size()) / layout.elementSize;
        def.toEnd = 1;
        def.layout = layout;
        def.values = defaults.data();
        info.defaultValues.applyChange(def);
        CAudioParam* p = collector->acquireParam(CString(name));
        CAudioParamApplyContext context;
        p->setDefinition(&info, nullptr, &context);
        // The index in the outer list is the group number. For {{2, 3}, {4, 5}} the second pass
        // writes two elements, 4 and 5, to group 1.
        for (size_t g = 0; g < groups.size(); ++g)
        {
            CAudioParamChange change;
            change.group = int32_t(g);
            change.count = int32_t(groups[g].size()) / layout.elementSize;
            change.toEnd = 1;
            change.layout = layout;
            change.values = groups[g].data();
            p->applyChange(change, nullptr, &context);
        }
        return p;
    }

    // One tick of the connector's timer: the audio side's notifications arrive.
    void tick()
    {
        // The poster is drained after the timer, so work posted during the tick has run before the
        // test goes on.
        freeError(connector.timer()->tick());
        poster.drain();
    }
    // The parameters' information and values arrive; the requests they caused are forgotten.
    void deliver()
    {
        tick();
        audio->requests.clear();
    }

    CParamBridge* addBridge(const char* name, const char* param)
    {
        // The tick delivers the parameter's information, so the returned bridge is ready for use.
        // A test that needs a bridge still waiting for it must call build itself. The request log
        // is emptied too, so check earlier requests before calling this.
        auto* b = static_cast<CParamBridge*>(build(
            ui, name, "ui:param-bridge", {{"param", param}, {"interface-client", "^interface-client"}}));
        tick();
        audio->requests.clear();
        return b;
    }
    CFakeControl* addControl(const char* name,
                             std::initializer_list<std::pair<const char*, std::string>> attrs = {})
    {
        return static_cast<CFakeControl*>(build(ui, name, "test:fake-control", attrs));
    }
    CFakeControl* addGroupControl(const char* name)
    {
        // Naming the client lets the control's group open an undo entry as soon as it is built,
        // which shows up as a "create-undo-data" request.
        return addControl(name, {{"interface-client", "^interface-client"}});
    }
    CUIParam* addUIParam(CObject* parent, const char* name,
                         std::initializer_list<std::pair<const char*, std::string>> attrs,
                         std::string* error = nullptr)
    {
        return static_cast<CUIParam*>(build(parent, name, "ui:ui-param", attrs, error));
    }
    // A ui-param bound through a bridge under its own control.
    CUIParam* bound(CParamBridge* bridge, const char* control, int32_t group, int32_t element = 0)
    {
        // Each call makes a new control under the ui node, so the control name should differ
        // between calls in one test, while the ui-param is always called "ui-param".
        CFakeControl* c = addControl(control);
        return addUIParam(c, "ui-param",
                          {{"bridge", text(bridge->getFullName())},
                           {"element", std::to_string(element)},
                           {"group-selector", std::to_string(group)}});
    }
    static CUIParamValues plain(double v)
    {
        // Sets component 0 only, which is enough for the parameters with one component per
        // element.
        CUIParamValues values;
        values.v[0] = v;
        return values;
    }
    std::vector<std::string> history()
    {
        // Ticks first so that the client has heard of the latest steps. The oldest entry comes
        // first, so back() is the newest step.
        tick();
        std::vector<std::string> out;
        for (int i = 0; i < client->historyEntries().count(); ++i)
            out.push_back(text(client->historyEntries()[i]));
        return out;
    }

    // SetUp fills these plain pointers with objects that live in the trees; the fixture does not
    // own them through these fields.
    CAudioParamCollector* collector = nullptr;
    CRequestLogBase* audio = nullptr;
    CObject* real = nullptr;
    CObject* states = nullptr;
    CObject* texts = nullptr;
    CAudioParam* delay = nullptr;
    CAudioParam* mono = nullptr;
    CAudioParam* width = nullptr;
    CAudioParam* flip = nullptr;
    CAudioParam* wide = nullptr;
    CAudioParam* groupNames = nullptr;
    TestClient connector;
    // A test that releases the client itself sets this to null, and history() must not be called
    // after that.
    CAudioInterfaceClient* client = nullptr;
    // Owns the parameter descriptions. Each has its own allocation, so its address stays the same
    // as more are added.
    std::list<std::unique_ptr<CAudioParamInfo>> infos;
};

} // namespace zek::test
