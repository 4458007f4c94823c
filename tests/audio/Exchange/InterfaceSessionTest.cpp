// A scripted session of one base and two clients against a committed transcript, with the host edits that
// the session opens and closes, and the bytes of the messages that other programs read.
#include "InterfaceTestSupport.h"

#include <cmath>
#include <cstdlib>
#include <fstream>

namespace zek::test
{

namespace
{

std::string readFile(const std::string& path)
{
    // Binary mode keeps line ends as they are, so the comparison is byte for byte. A file that
    // cannot be opened gives an empty string, and the comparison then fails.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The transcript's section of one client.
void section(std::string& out, const char* title, const std::vector<std::string>& lines)
{
    // The heading is written even when no lines follow, so a client that received nothing is part
    // of the transcript too.
    out += cat("# ", title, "\n");
    for (const std::string& line : lines)
        out += cat(line, "\n");
}

class InterfaceSessionTest : public InterfaceFixture
{
};

TEST_F(InterfaceSessionTest, ScriptedSessionMatchesTheTranscript)
{
    CAudioParam* param = threeGroupParam();
    CTranscriptClient* a = addInterfaceClient("a");
    CTranscriptClient* b = addInterfaceClient("b");
    // The ids expected below contain the client number in their upper 16 bits, so the order in
    // which the clients were added matters.
    ASSERT_EQ(a->clientNumber(), 0);
    ASSERT_EQ(b->clientNumber(), 1);
    std::string transcript;
    auto step = [&](const char* title)
    {
        // The tick comes first so that queued messages are delivered before the lines are taken. A
        // call therefore covers what happened since the previous one and has to follow the actions
        // that its title names.
        tickAll();
        transcript += cat("## ", title, "\n");
        section(transcript, "client 0", a->take());
        section(transcript, "client 1", b->take());
    };
    step("start: request-undo-history");

    CTranscriptParamListener la, lb;
    la.client = a;
    lb.client = b;
    la.id = a->listenParam(CString("proc.gain3"), &la);
    lb.id = b->listenParam(CString("proc.gain3"), &lb);
    EXPECT_EQ(la.id, 1);
    // Client 1 times 65536 plus its first id: 65536 + 1.
    EXPECT_EQ(lb.id, 65537);
    step("listen-param");

    // Without the end flag only element 0 changes: [-6, -3, 0, 3] becomes [-12, -3, 0, 3].
    setGroup(param, 1, {-12}, 0, false); // from the host
    step("host change");

    const int32_t u = a->createUndoData(CString("Gain"), false, -1);
    a->changeParam(la.id, change(1, 2, {-1, -2}), u);
    // Element 3 was already set to -2 by the call before. The second change under the same step
    // begins no further edit for it.
    a->changeParam(la.id, change(1, 3, {-4}), u);
    a->submitUndoData(u, CString());
    step("change-param under an undo id, submit-undo-data");

    const int32_t dropped = a->createUndoData(CString("Drop"), false, -1);
    a->changeParam(la.id, change(1, 0, {5}), dropped);
    a->removeUndoData(dropped);
    step("change-param, remove-undo-data");

    // Moves back to before the submitted "Gain" step.
    a->setUndoHistoryPos(0);
    step("set-undo-history-pos 0");

    b->changeParam(lb.id, change(1, 1, {7}), 0);
    step("change-param under undo id 0");

    a->resetParam(la.id, -1, -1, 0, false);
    step("reset-param -1 -1");

    CTranscriptRegistryListener ra, rp, ru;
    int32_t masterId = 0, plainId = 0, unknownId = 0;
    ra.client = rp.client = ru.client = a;
    ra.idOut = &masterId;
    rp.idOut = &plainId;
    ru.idOut = &unknownId;
    a->listenRegistry(CString("plugin.param-registry"), &ra, masterId);
    a->listenRegistry(CString("plugin.param-registry-io"), &rp, plainId);
    a->listenRegistry(CString("plugin.param-registry-none"), &ru, unknownId);
    // idAtListen is what *idOut held during onListenRegistry, so the id must have been stored
    // before that callback ran.
    EXPECT_EQ(ra.idAtListen, masterId);
    EXPECT_EQ(ru.idAtListen, unknownId);
    step("listen-registry: master, plain, unknown");

    CRequestPresetArgs request;
    request.registryId = unknownId;
    request.tag = 5;
    CParamInterfaceMessageWriter w;
    // The request is written by hand so that its error text can be read from processClientData. It
    // is then written again, as the reader has used up the first packet, and sent through the
    // client's connector, which reports only failure.
    request.write(w);
    CParamInterfacePacket packet;
    ASSERT_TRUE(w.detach(packet));
    CParamInterfacePacketReader reader(packet);
    const std::string error = errText(baseConnector->processClientData(reader));
    // The unknown name did take id 3. An id that was listened to but has no registry is told apart
    // from one that was not listened to at all.
    EXPECT_NE(error.find("Param registry object '3' is NULL."), std::string::npos) << error;
    request.write(w);
    ASSERT_TRUE(w.detach(packet));
    EXPECT_FALSE(connectors[0].connector->sendToBase(packet));
    step("request-preset on the unknown registry");

    a->requestPreset(masterId, 21, true, 2, -1);
    a->requestBank(masterId, 22, false);
    step("request-preset factory 2, request-bank");

    CAudioPreset preset;
    preset.name = CString("1565:Mine");
    EXPECT_TRUE(a->activatePreset(masterId, preset, 1));
    step("activate-preset with group 1");
    // The refused requests for id 3 left no call here.
    EXPECT_EQ(master.calls, (std::vector<std::string>{"acquire-factory-preset 2 -1", "acquire-bank 0",
                                                      "activate-preset 1 1565:Mine"}));

    const char* golden = ZEK_EXCHANGE_TEST_DATA "/interface-session.transcript";
    // With the variable set, the transcript becomes the new golden file. The temporary stream
    // closes at the end of this statement, so the read below sees the complete file.
    if (std::getenv("ZEK_UPDATE_GOLDEN"))
        std::ofstream(golden, std::ios::binary) << transcript;
    EXPECT_EQ(transcript, readFile(golden));

    // The edits: elements 2 and 3 of group 1 begun once each and ended at the submit; element 0 under the
    // removed step; none under undo id 0 or for the reset.
    EXPECT_EQ(realBase->takeEdits(), (std::vector<std::string>{"begin 1 2", "begin 1 3", "end 1 2", "end 1 3",
                                                               "begin 1 0", "end 1 0"}));
    EXPECT_EQ(realBase->openEdits(), 0);
    EXPECT_EQ(realBase->pendingUndoCount(), 0);
}

// A second "create-undo-data" for a pending id ends the old step's edits; a closed editor removes its
// pending steps, so no edit stays open.
TEST_F(InterfaceSessionTest, HostEditsStayBalanced)
{
    threeGroupParam();
    CTranscriptClient* a = addInterfaceClient("a");
    CTranscriptParamListener la;
    la.client = a;
    la.id = a->listenParam(CString("proc.gain3"), &la);
    const int32_t u = a->createUndoData(CString("Gain"), true, 3);
    a->changeParam(la.id, change(1, 1, {2}), u);
    EXPECT_EQ(realBase->openEdits(), 1);

    // Built by hand because createUndoData picks the id itself, and this needs the id of the step
    // still pending.
    CCreateUndoDataArgs again;
    again.undoId = u;
    again.name = CString("Again");
    CParamInterfaceMessageWriter w;
    again.write(w);
    CParamInterfacePacket packet;
    ASSERT_TRUE(w.detach(packet));
    EXPECT_TRUE(connectors[0].connector->sendToBase(packet));
    EXPECT_EQ(realBase->takeEdits(), (std::vector<std::string>{"begin 1 1", "end 1 1"}));
    EXPECT_EQ(realBase->openEdits(), 0);

    // Group 9999 and groups above 255 record nothing and run no hook.
    a->changeParam(la.id, change(300, 0, {1}), u);
    a->changeParam(la.id, change(2, 0, {1}), u);
    EXPECT_EQ(realBase->openEdits(), 1);
    EXPECT_EQ(a->pendingUndoCount(), 1);
    // Closes the client with step u still pending. The base must then end the edit and forget both
    // the step and the listener.
    a->dropLinks();
    EXPECT_EQ(realBase->openEdits(), 0);
    EXPECT_EQ(realBase->pendingUndoCount(), 0);
    EXPECT_EQ(realBase->paramListenCount(), 0);
}

TEST_F(InterfaceSessionTest, NonFiniteChangesAndForeignLayoutsAreDropped)
{
    CAudioParam* param = threeGroupParam();
    CTranscriptClient* a = addInterfaceClient("a");
    CTranscriptParamListener la;
    la.client = a;
    la.id = a->listenParam(CString("proc.gain3"), &la);
    tickAll();
    a->take();
    const int32_t u = a->createUndoData(CString("Gain"), false, -1);
    for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY)})
        a->changeParam(la.id, change(1, 0, {bad}), u);
    // Two values become one element of two components. The amount of data still agrees with the
    // layout, so only the mismatch with the parameter's one-component layout is left to reject.
    CAudioParamChange wide = change(1, 0, {1, 2});
    wide.layout.elementSize = 2;
    wide.count = 1;
    a->changeParam(la.id, wide, u);
    a->changeParam(la.id + 7, change(1, 0, {1}), u); // an id never handed out
    tickAll();
    EXPECT_TRUE(a->take().empty());
    EXPECT_EQ(param->values.getValue(1, 0, 0), -6.0);
    // The hooks did not run either: a dropped change does not begin an edit that nothing would
    // end.
    EXPECT_EQ(realBase->openEdits(), 0);
    a->submitUndoData(u, CString());
    tickAll();
    // The one entry is the start of the history.
    EXPECT_EQ(a->historyEntries().count(), 1); // an empty step is not kept
}

TEST_F(InterfaceSessionTest, MessagesHaveTheirExactBytes)
{
    CParamInterfaceIdArgs unlisten;
    unlisten.id = 65537;
    CParamInterfaceMessageWriter w;
    unlisten.write(w, msg::kUnlistenParam);
    CParamInterfacePacket p;
    ASSERT_TRUE(w.detach(p));
    // 14 is the length of "unlisten-param". With the four-byte id behind the name the message has
    // 22 bytes.
    std::vector<uint8_t> expected = {0x0E, 0, 0, 0};
    for (char c : std::string("unlisten-param"))
        expected.push_back(uint8_t(c));
    // 65537 is 0x00010001, low byte first.
    for (uint8_t x : {0x01, 0x00, 0x01, 0x00})
        expected.push_back(x);
    EXPECT_EQ(bytesOf(p), expected);

    CSubmitUndoDataArgs submit;
    submit.undoId = 1;
    submit.write(w);
    ASSERT_TRUE(w.detach(p));
    std::vector<uint8_t> bytes = bytesOf(p);
    ASSERT_GE(bytes.size(), 4u);
    // The unset last field is still written, as a zero length. Were it left out, the message would
    // end in the undo id, 01 00 00 00.
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 4, bytes.end()), std::vector<uint8_t>(4, 0));

    CTranscriptClient* c0 = addInterfaceClient("a");
    CTranscriptClient* c1 = addInterfaceClient("b");
    CTranscriptClient* c2 = addInterfaceClient("c");
    EXPECT_EQ(c0->createUndoData(CString("x"), false, -1), 1);
    EXPECT_EQ(c1->createUndoData(CString("x"), false, -1), 65537);
    CTranscriptParamListener l;
    l.client = c1;
    // The same number as this client's undo id above: undo steps and parameters are counted
    // separately, so an id has meaning only together with its kind.
    EXPECT_EQ(c1->listenParam(CString("proc.none"), &l), 65537);
    // Client 2: 2 * 65536 + 1.
    EXPECT_EQ(c2->createUndoData(CString("x"), false, -1), 131073);
}

} // namespace
} // namespace zek::test
