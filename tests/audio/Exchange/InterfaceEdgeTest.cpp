// The interface's answers to messages that are malformed, hostile or about ids nobody holds: an error or a
// no-op, never half a request; and the client's handling of notifications at the edges of their layouts.
#include "InterfaceTestSupport.h"

namespace zek::test
{

namespace
{

// Both helpers bypass the normal sender: request() hands raw bytes to the base through its
// connector, and notify() hands them straight to a client. A test can so send messages that a real
// client or base would not write, and it gets the error back at once instead of after a tick.
// State left behind is then checked through the fixture's base, its fake registries and the
// client's transcript.
class InterfaceEdgeTest : public InterfaceFixture
{
protected:
    // Runs a request on the base; the error text ("" on success).
    std::string request(const std::vector<uint8_t>& bytes)
    {
        CParamInterfacePacket p = packetOf(bytes);
        CParamInterfacePacketReader reader(p);
        return errText(baseConnector->processClientData(reader));
    }
    // Runs a notification on a client; the error text.
    static std::string notify(CParamInterfaceClient* client, const std::vector<uint8_t>& bytes)
    {
        // The message runs under the client's own request mutex, as its handlers change the
        // client's lists. The mutex is recursive, so a handler that locks it again on this thread
        // does not block.
        std::lock_guard<std::recursive_mutex> guard(client->requestMutex());
        return errText(client->runMessage(bytes.data(), int32_t(bytes.size()), 0));
    }
    // A temporary builder, such as the bare "no-such-notification", cannot bind to the non-const
    // reference of the second overload, so this one takes it.
    static std::vector<uint8_t> bytes(CPacketBuilder&& b) { return bytesOf(b.packet()); }
    static std::vector<uint8_t> bytes(CPacketBuilder& b) { return bytesOf(b.packet()); }
};

std::vector<uint8_t> cut(std::vector<uint8_t> v, size_t drop)
{
    // The test keeps the unsigned subtraction from wrapping: dropping 2 of 10 bytes leaves 8, and
    // dropping 10 or more leaves an empty vector.
    v.resize(v.size() > drop ? v.size() - drop : 0);
    return v;
}

void appendInts(std::vector<uint8_t>& v, std::initializer_list<int32_t> values)
{
    // Writes the low byte first whatever the host's byte order: 0x00010001 becomes 01 00 01 00.
    // The cast to unsigned makes the shift of a negative value bring in zeros, so -1 becomes four
    // FF bytes.
    for (int32_t x : values)
        for (int k = 0; k < 4; ++k)
            v.push_back(uint8_t(uint32_t(x) >> (8 * k)));
}

TEST_F(InterfaceEdgeTest, HostileRequestsFailOrDoNothing)
{
    CAudioParam* param = threeGroupParam();
    CTranscriptClient* a = addInterfaceClient("a");
    CTranscriptParamListener la;
    la.client = a;
    la.id = a->listenParam(CString("proc.gain3"), &la);
    // Delivers and discards what listening itself caused, so the empty transcript checked at the
    // end speaks only for the requests below.
    tickAll();
    a->take();

    // The last field is the four-byte -1. Cutting two bytes leaves half of it, so the request
    // breaks after its id and name have been read.
    CPacketBuilder create("create-undo-data");
    create.i(9).s("Step").i(0).i(-1);
    CPacketBuilder huge("listen-param");
    // As the length of the parameter name this claims 61441 characters, and the packet ends right
    // behind it.
    huge.i(0xF001);
    // A value set whose count claims more values than the packet holds.
    CPacketBuilder overlong("change-param");
    // The third, fourth and fifth fields are group, first element and count. A count of 1000
    // one-component elements would need 8000 bytes of values, and none follow.
    overlong.i(la.id).i(0).i(1).i(0).i(1000).i(0).i(1).i(0).i(0).i(0);
    CPacketBuilder farGroup("change-param");
    farGroup.i(la.id).i(0).i(5000).i(0).i(1).i(0).i(1).i(0).i(0).i(0);
    std::vector<uint8_t> farGroupBytes = bytes(farGroup);
    // Eight zero bytes are the one double that the count of 1 calls for. With the packet complete,
    // the refusal has to come from group 5000 and not from missing data.
    for (int k = 0; k < 8; ++k)
        farGroupBytes.push_back(0);
    CPacketBuilder negative("change-param");
    // First element -4 in the existing group 1; the value is again supplied below so that only the
    // index is wrong.
    negative.i(la.id).i(0).i(1).i(-4).i(1).i(0).i(1).i(0).i(0).i(0);
    std::vector<uint8_t> negativeBytes = bytes(negative);
    for (int k = 0; k < 8; ++k)
        negativeBytes.push_back(0);
    CPacketBuilder unknown("delete-everything");
    unknown.i(1);

    struct Case
    {
        const char* what;
        std::vector<uint8_t> packet;
        // True when the base must report an error; false when it must accept the request and
        // change nothing.
        bool fails;
    };
    // The two raw packets differ in kind: four zero bytes are a complete name of length 0, while
    // {1, 0} is too short even for the length.
    const std::vector<Case> cases = {
        {"truncated create-undo-data", cut(bytes(create), 2), true},
        {"string of 0xF001 bytes", bytes(huge), true},
        {"value set past the packet", bytes(overlong), true},
        {"group beyond the stream limit", farGroupBytes, true},
        {"negative element index", negativeBytes, true},
        {"unknown request", bytes(unknown), true},
        {"empty name", {0, 0, 0, 0}, true},
        {"no name at all", {1, 0}, true},
        {"unlisten of an id never handed out", bytes(CPacketBuilder("unlisten-param").i(77)), false},
        {"remove of an id without a step", bytes(CPacketBuilder("remove-undo-data").i(77)), false},
        {"submit of an id without a step", bytes(CPacketBuilder("submit-undo-data").i(77).s("")), false},
        {"reset with a negative group", bytes(CPacketBuilder("reset-param").i(la.id).i(-7).i(0).i(0).i(0)),
         false},
        {"reset with a huge group", bytes(CPacketBuilder("reset-param").i(la.id).i(1 << 30).i(-1).i(0).i(0)),
         false},
        {"history position out of range", bytes(CPacketBuilder("set-undo-history-pos").i(1 << 30)), false},
        {"request for a registry never listened", bytes(CPacketBuilder("request-bank").i(5).i(1).i(0)), true},
        {"shadow exchange for a registry never listened",
         bytes(CPacketBuilder("exchange-shadow-preset").i(5)), true},
    };
    // The cases share one base and run in order, so anything that one of them leaves behind is
    // still there for the checks after the loop.
    for (const Case& c : cases)
    {
        const std::string error = request(c.packet);
        EXPECT_EQ(!error.empty(), c.fails) << c.what << ": " << error;
    }
    // Checks the wording too: the text names the id that was asked for, here 5.
    EXPECT_NE(request(bytes(CPacketBuilder("request-bank").i(5).i(1).i(0)))
                  .find("No param registry object '5' found."),
              std::string::npos);
    tickAll();
    EXPECT_TRUE(a->take().empty());
    EXPECT_EQ(realBase->pendingUndoCount(), 0);
    // The one listener registered above is still there, so unlistening id 77 did not remove
    // another entry.
    EXPECT_EQ(realBase->paramListenCount(), 1);
    EXPECT_EQ(param->values.elementCount(1), 4);
    // The default is 0 and the value -6, so a reset or change that slipped through to this element
    // would show.
    EXPECT_EQ(param->values.getValue(1, 0, 0), -6.0);
    EXPECT_EQ(realBase->openEdits(), 0);
}

TEST_F(InterfaceEdgeTest, RegistryRequestsReachTheRegistryOrFailWhole)
{
    CTranscriptClient* a = addInterfaceClient("a");
    CTranscriptRegistryListener rl;
    int32_t id = 0;
    // The listener reads its id through idOut when it is called, so client and idOut have to be
    // set before listenRegistry.
    rl.client = a;
    rl.idOut = &id;
    a->listenRegistry(CString("plugin.param-registry"), &rl, id);
    a->setCurrentProgram(id, 1);
    a->renamePreset(id, 0, CString("1565:Renamed"));
    a->activateFactoryPreset(id, 2);
    CAudioPreset preset;
    preset.name = CString("1565:Default");
    a->setDefaultPreset(id, preset);
    a->activateDefaultPreset(id);
    a->exchangeShadowPreset(id);
    a->updateShadowPreset(id);
    // There is no tick between the calls and this check: requests reach the registry inside the
    // client's call, in order. Only notifications back to the client wait for the timer.
    EXPECT_EQ(master.calls,
              (std::vector<std::string>{"set-current-program 1", "rename-preset 0 1565:Renamed",
                                        "activate-factory-preset 2", "set-default-preset 0 1565:Default",
                                        "activate-default-preset 0", "exchange-shadow-preset 0",
                                        "update-shadow-preset 0"}));
    // Empties the record so that the check below sees only what the broken preset causes.
    master.calls.clear();

    // A preset cut short fails the request; nothing is activated.
    CPacketBuilder broken("activate-preset");
    broken.i(id).i(-1).i(20).s("x");
    EXPECT_NE(request(bytes(broken)), "");
    // An empty record shows that the preset is read to its end before the registry is called.
    EXPECT_TRUE(master.calls.empty());

    // A failed acquire is logged and answered by nothing, so no client reads half a preset.
    tickAll();
    a->take();
    // Makes both requests below fail inside the registry, after the base has accepted them.
    master.failAcquire = true;
    a->requestPreset(id, 3, false, 0, -1);
    a->requestBank(id, 4, true);
    tickAll();
    EXPECT_TRUE(a->take().empty());
    // The client gets no message about the failure, so the log is the only place where it can be
    // seen.
    bool logged = false;
    for (const std::string& line : logLines())
        logged = logged || line.find("No such bank.") != std::string::npos;
    EXPECT_TRUE(logged);

    // A registry change notification reaches its listeners as a new session list.
    master.failAcquire = false;
    // The name is added before the notification, as the notice itself carries no names: the list
    // in the answer comes from the registry.
    master.sessionNames.push_back("1565:New");
    CUpdateData data;
    master.notifier.notifyListeners(&data);
    tickAll();
    EXPECT_EQ(a->take(),
              (std::vector<std::string>{
                  "update-registry 1 factory=0 id=\"1565\" current=1 [1565:Default,1565:Mine,1565:New]"}));
}

TEST_F(InterfaceEdgeTest, ClientHandlesNotificationsAtTheirEdges)
{
    CTranscriptClient* a = addInterfaceClient("a");
    CTranscriptParamListener la;
    la.client = a;
    la.id = a->listenParam(CString("proc.nodef"), &la);
    tickAll();
    // A parameter without a definition: both flags 0, no values.
    EXPECT_EQ(a->take(), (std::vector<std::string>{"update-undo-history pos=0 [Undo history start]",
                                                   "update-param-info 1 info=0"}));

    // Ids that the client does not hold are ignored without an error.
    EXPECT_EQ(notify(a, bytes(CPacketBuilder("update-param").i(99).i(0))), "");
    EXPECT_EQ(notify(a, bytes(CPacketBuilder("update-registry").i(99))), "");
    EXPECT_EQ(notify(a, bytes(CPacketBuilder("registry-data").i(99).i(1).i(1))), "");
    // An empty history list still replaces the copy.
    EXPECT_EQ(notify(a, bytes(CPacketBuilder("update-undo-history").i(0).i(0))), "");
    // The copy held one entry, "Undo history start", from the first tick; now it holds none.
    EXPECT_EQ(a->historyEntries().count(), 0);
    // A count past the packet, and a truncated value set, fail.
    EXPECT_NE(notify(a, bytes(CPacketBuilder("update-undo-history").i(0).i(1000))), "");
    // Group 1, first element 0, count 3, and then the packet ends before the layout and the
    // values.
    EXPECT_NE(notify(a, bytes(CPacketBuilder("update-param").i(la.id).i(1).i(0).i(3))), "");
    EXPECT_NE(notify(a, bytes(CPacketBuilder("no-such-notification"))), "");

    // Kind 0 is a bank, anything else a preset.
    CTranscriptRegistryListener rl;
    int32_t id = 0;
    rl.client = a;
    rl.idOut = &id;
    a->listenRegistry(CString("plugin.param-registry-io"), &rl, id);
    tickAll();
    // Also clears the lines begun by the messages above: the transcript client starts a line
    // before it parses, so ignored and failing messages leave one too.
    a->take();
    // The fields are registry id, tag, kind and name. The zero appended next is the bank's preset
    // count, which the transcript shows as presets=0.
    std::vector<uint8_t> bank = bytes(CPacketBuilder("registry-data").i(id).i(8).i(0).s("B"));
    appendInts(bank, {0});
    std::vector<uint8_t> preset = bytes(CPacketBuilder("registry-data").i(id).i(9).i(5).s("P"));
    appendInts(preset, {0});
    EXPECT_EQ(notify(a, bank), "");
    EXPECT_EQ(notify(a, preset), "");
    // Registry id 1 stands beside parameter id 1: the client counts the two kinds separately.
    EXPECT_EQ(a->take(), (std::vector<std::string>{"registry-data 1 tag=8 bank \"B\" presets=0",
                                                   "registry-data 1 tag=9 preset \"P\""}));

    // Unlistening an id never handed out sends nothing; a held one is dropped on both sides.
    a->unlistenParam(12345);
    EXPECT_EQ(realBase->paramListenCount(), 1);
    a->unlistenParam(la.id);
    EXPECT_EQ(realBase->paramListenCount(), 0);
    a->unlistenRegistry(id);
    EXPECT_EQ(realBase->registryListenCount(), 0);
}

} // namespace
} // namespace zek::test

namespace zek::test
{
namespace
{

TEST_F(InterfaceEdgeTest, WithoutAFinderTheCollectorsRegistriesAnswer)
{
    // With no finder set, the base looks up registry names among those its collector knows.
    realBase->setRegistryFinder(nullptr);
    CAudioParam* gain = threeGroupParam();
    info.isStorable = 1;
    CObject* registry =
        addWith(plugin, "param-registry-proc", "audio:param-registry",
                {{"hierarchy", "proc"}, {"id", "proc"}, {"param-collector", text(collector->getFullName())}});
    // Called once the registry object exists and is tied to the collector by its "param-collector"
    // attribute.
    collector->startRegistries();
    CTranscriptClient* a = addInterfaceClient("a");
    tickAll();
    a->take();
    CTranscriptRegistryListener found;
    int32_t foundId = 0;
    found.client = a;
    found.idOut = &foundId;
    // The name to listen for is now the object's full name, not a key of the fake finder.
    a->listenRegistry(registry->getFullName(), &found, foundId);
    // The stand-ins' names mean nothing to the collector.
    CTranscriptRegistryListener missing;
    int32_t missingId = 0;
    missing.client = a;
    missing.idOut = &missingId;
    a->listenRegistry(CString("plugin.param-registry"), &missing, missingId);
    tickAll();
    // Two listens but one line: the unknown name gets an id and no session list. The found
    // registry has no presets, hence current=-1 and an empty list.
    EXPECT_EQ(a->take(), (std::vector<std::string>{
                             cat("update-registry ", foundId, " factory=0 id=\"proc\" current=-1 []")}));
    // A plain registry answers with the live state of the group asked for.
    a->requestPreset(foundId, 5, false, -1, 1);
    // The request under the unknown name's id yields no answer, so only tag 5 comes back below.
    a->requestPreset(missingId, 6, false, -1, 1);
    tickAll();
    EXPECT_EQ(a->take(),
              (std::vector<std::string>{cat("registry-data ", foundId, " tag=5 preset \"proc:\"")}));
    CAudioParamLock guard(gain, nullptr);
    // Reading the group as a preset has left the parameter's value as it was.
    EXPECT_EQ(gain->getValue(1, 0), -6.0);
}

} // namespace
} // namespace zek::test

namespace zek::test
{
namespace
{

TEST_F(InterfaceEdgeTest, AUsersEditShowsUserAsItsRegistrysPresetName)
{
    realBase->setRegistryFinder(nullptr);
    CAudioParam* gain = threeGroupParam();
    info.isStorable = 1;
    // The registry's preset-name parameter: one text element, "Standard" by default.
    CAudioParamInfo nameInfo;
    nameInfo.m_layout = CAudioParamLayout{1, kAudioParamText, 0, 0};
    nameInfo.fullName = CString("audio.modTest.name");
    nameInfo.defaultValues.setLayout(nameInfo.m_layout);
    CAudioParamData items;
    // A text value is stored as a number that addString returns for the string in items. The
    // number means nothing without that object, so both are passed together below.
    const double standard = double(items.addString(CString("Standard")));
    nameInfo.defaultValues.setDefaultValues(&standard, 1, &items);
    nameInfo.defaultValues.setGroupCount(1);
    CAudioParamChange def;
    def.count = 1;
    def.toEnd = 1;
    def.layout = nameInfo.m_layout;
    def.values = &standard;
    def.data = &items;
    nameInfo.defaultValues.applyChange(def);
    // The name has to match the registry's "preset-name-param" attribute below, which is how the
    // registry is tied to this parameter.
    CAudioParam* name = collector->acquireParam(CString("proc.name"));
    CAudioParamApplyContext context;
    name->setDefinition(&nameInfo, nullptr, &context);
    addWith(plugin, "param-registry-proc", "audio:param-registry",
            {{"hierarchy", "proc"},
             {"id", "proc"},
             {"preset-name-param", "proc.name"},
             {"param-collector", text(collector->getFullName())}});
    // Started only after the parameter has its definition and the registry its attributes.
    collector->startRegistries();

    CTranscriptClient* a = addInterfaceClient("a");
    CTranscriptParamListener la;
    la.client = a;
    la.id = a->listenParam(CString("proc.gain3"), &la);
    const int32_t u = a->createUndoData(CString("Gain"), false, -1);
    // Element 0 of group 1 goes from -6 to -9 under the open step u.
    a->changeParam(la.id, change(1, 0, {-9}), u);
    a->submitUndoData(u, CString());
    auto nameText = [&](int32_t group)
    {
        // The lock ends with the lambda, so it is not held while setHistoryPos changes the
        // parameters.
        CAudioParamLock guard(name, nullptr);
        return text(name->getValueString(group, 0));
    };
    // The name of the edited group changes.
    EXPECT_EQ(nameText(1), "User");
    // Group 0 was not edited and keeps the default text.
    EXPECT_EQ(nameText(0), "Standard");
    // One step holds both: undoing the edit brings the name back.
    realBase->setHistoryPos(0, true);
    EXPECT_EQ(nameText(1), "Standard");
    CAudioParamLock guard(gain, nullptr);
    // The edit to -9 is gone as well, by the same single move to position 0.
    EXPECT_EQ(gain->getValue(1, 0), -6.0);
}

} // namespace
} // namespace zek::test
