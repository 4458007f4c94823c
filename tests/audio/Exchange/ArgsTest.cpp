// The argument records write exactly the layouts of the message tables and read back what they wrote;
// malformed arguments fail the read.
#include "CParamInterfaceArgs.h"
#include "CParamInterfaceMessageWriter.h"
#include "CParamInterfaceMessages.h"
#include "CParamInterfacePacketReader.h"
#include "ExchangeTestSupport.h"

#include <functional>

using namespace zek;
using namespace zek::test;

namespace
{

// Runs the callback on a fresh writer and detaches the finished bytes into a packet. The callback
// must begin the message itself, which the records' write methods do by putting the name ahead of
// their arguments.
CParamInterfacePacket written(const std::function<void(CParamInterfaceMessageWriter&)>& write)
{
    CParamInterfaceMessageWriter w;
    write(w);
    CParamInterfacePacket p;
    w.detach(p);
    return p;
}

// Describes the packet against the table of one direction: toBase true for requests, false for
// notifications. A decoding failure comes back as text starting with "error: ", so a failed
// comparison shows the reason instead of an empty string.
std::string decoded(const CParamInterfacePacket& p, bool toBase)
{
    CString t;
    CErrorRecord* err = describeParamInterfaceMessage(p, toBase, t);
    return err ? "error: " + firstLine(err) : text(t);
}

// A reader past the message name.
struct ArgsReader
{
    // Consumes the name in the constructor because the records' read methods expect the reader to
    // stand at the first argument. An error from the name itself is freed and not reported, so a
    // test sees just what the argument read returns.
    explicit ArgsReader(const CParamInterfacePacket& p) : reader(p)
    {
        CString name;
        freeError(reader.readText(name));
    }
    CParamInterfacePacketReader reader;
};

} // namespace

// Three records go through a full round trip: write, compare the decoded text, read into a fresh
// record, compare fields. The other request layouts are checked by their decoded text alone.
TEST(ExchangeArgs, RequestRecordsWriteTheirLayoutsAndReadThemBack)
{
    // The fields follow the order on the wire, and a flag is shown as a digit: {65537, "Gain",
    // true, 4} becomes 65537 "Gain" 1 4.
    CCreateUndoDataArgs create{65537, CString("Gain"), true, 4};
    CParamInterfacePacket p = written([&](auto& w) { create.write(w); });
    EXPECT_EQ(decoded(p, true), "create-undo-data 65537 \"Gain\" 1 4");
    CCreateUndoDataArgs createBack;
    ArgsReader r1(p);
    ASSERT_EQ(createBack.read(r1.reader), nullptr);
    EXPECT_EQ(createBack.undoId, 65537);
    EXPECT_EQ(text(createBack.name), "Gain");
    EXPECT_TRUE(createBack.undoFlag);
    EXPECT_EQ(createBack.position, 4);

    // Both ids and both indexes differ here, so swapping two neighbouring fields in write would
    // change the decoded text. Only the element and the flag are compared after reading back.
    CResetParamArgs reset{65538, -1, 3, 65537, true};
    p = written([&](auto& w) { reset.write(w); });
    EXPECT_EQ(decoded(p, true), "reset-param 65538 -1 3 65537 1");
    CResetParamArgs resetBack;
    ArgsReader r2(p);
    ASSERT_EQ(resetBack.read(r2.reader), nullptr);
    EXPECT_EQ(resetBack.element, 3);
    EXPECT_TRUE(resetBack.resetFlag);

    CRequestPresetArgs request{65539, 77, true, 2, -1};
    p = written([&](auto& w) { request.write(w); });
    EXPECT_EQ(decoded(p, true), "request-preset 65539 77 1 2 -1");
    CRequestPresetArgs requestBack;
    ArgsReader r3(p);
    ASSERT_EQ(requestBack.read(r3.reader), nullptr);
    EXPECT_EQ(requestBack.tag, 77);
    EXPECT_TRUE(requestBack.factory);
    EXPECT_EQ(requestBack.index, 2);

    // The remaining request layouts, by their decoded text.
    const std::pair<std::function<void(CParamInterfaceMessageWriter&)>, std::string> cases[] = {
        {[](auto& w) { CParamInterfaceIdArgs{65537}.write(w, msg::kRemoveUndoData); },
         "remove-undo-data 65537"},
        {[](auto& w) { CParamInterfaceIdArgs{3}.write(w, msg::kRequestUndoHistory); },
         "request-undo-history 3"},
        {[](auto& w) { CParamInterfaceIdArgs{2}.write(w, msg::kSetUndoHistoryPos); },
         "set-undo-history-pos 2"},
        {[](auto& w) { CParamInterfaceIdArgs{65537}.write(w, msg::kUnlistenParam); }, "unlisten-param 65537"},
        {[](auto& w) { CParamInterfaceIdArgs{65537}.write(w, msg::kUnlistenRegistry); },
         "unlisten-registry 65537"},
        {[](auto& w) { CParamInterfaceIdArgs{65537}.write(w, msg::kActivateDefaultPreset); },
         "activate-default-preset 65537"},
        {[](auto& w) { CParamInterfaceIdArgs{65537}.write(w, msg::kExchangeShadowPreset); },
         "exchange-shadow-preset 65537"},
        {[](auto& w) { CParamInterfaceIdArgs{65537}.write(w, msg::kUpdateShadowPreset); },
         "update-shadow-preset 65537"},
        {[](auto& w) {
             // An empty string still occupies its field: it is decoded as a pair of quotes, not
             // left out.
             CSubmitUndoDataArgs{65537, CString()}.write(w);
         },
         "submit-undo-data 65537 \"\""},
        {[](auto& w) {
             CParamInterfaceListenArgs{CString("plugin.gain"), 65537}.write(w, msg::kListenParam);
         },
         "listen-param \"plugin.gain\" 65537"},
        {[](auto& w) {
             CParamInterfaceListenArgs{CString("plugin.reg"), 65537}.write(w, msg::kListenRegistry);
         },
         "listen-registry \"plugin.reg\" 65537"},
        {[](auto& w) {
             CParamInterfaceIndexArgs{65537, 4}.write(w, msg::kSetCurrentProgram);
         },
         "set-current-program 65537 4"},
        {[](auto& w) {
             CParamInterfaceIndexArgs{65537, 2}.write(w, msg::kActivateFactoryPreset);
         },
         "activate-factory-preset 65537 2"},
        {[](auto& w) {
             CRenamePresetArgs{65537, 1, CString("master:New")}.write(w);
         },
         "rename-preset 65537 1 \"master:New\""},
        {[](auto& w) {
             CRequestBankArgs{65537, 78, false}.write(w);
         },
         "request-bank 65537 78 0"},
        {[](auto& w) {
             // A head record writes just the fields in front of a payload. With nothing written
             // after it, the rest of the packet is decoded as a value set of 0 bytes, which is not
             // an error.
             CChangeParamHead{65537, 0}.write(w);
         },
         "change-param 65537 0 <value set: 0 bytes>"},
        {[](auto& w) {
             CActivatePresetHead{65537, 1}.write(w);
         },
         "activate-preset 65537 1 <preset: 0 bytes>"},
        {[](auto& w) { CSetDefaultPresetHead{65537}.write(w); },
         "set-default-preset 65537 <preset: 0 bytes>"},
    };
    // The binding named text hides the helper of the same name inside this loop; here it is the
    // expected line of the table.
    for (const auto& [write, text] : cases)
        EXPECT_EQ(decoded(written(write), true), text);
}

// Same scheme as for the requests, but decoded with toBase false. Two records are read back, and
// the remaining layouts are compared as text.
TEST(ExchangeArgs, NotificationRecordsWriteTheirLayoutsAndReadThemBack)
{
    CUpdateUndoHistoryArgs history;
    history.position = 1;
    history.entries.addChars("Undo history start");
    history.entries.addChars("Gain");
    CParamInterfacePacket p = written([&](auto& w) { history.write(w); });
    EXPECT_EQ(decoded(p, false), "update-undo-history 1 [\"Undo history start\",\"Gain\"]");
    CUpdateUndoHistoryArgs historyBack;
    // The target starts with an entry of its own to prove that read replaces the list. If it
    // appended, the count below would be 3 instead of 2.
    historyBack.entries.addChars("stale");
    ArgsReader r1(p);
    ASSERT_EQ(historyBack.read(r1.reader), nullptr);
    EXPECT_EQ(historyBack.position, 1);
    ASSERT_EQ(historyBack.entries.count(), 2);
    EXPECT_EQ(text(historyBack.entries[1]), "Gain");

    // Only two fields are set, so the text also pins the defaults of the record: 0 for the field
    // after the registry id, -1 for current and an empty name list.
    CUpdateRegistryArgs registry;
    registry.registryId = 65537;
    registry.id = "plain";
    p = written([&](auto& w) { registry.write(w); });
    EXPECT_EQ(decoded(p, false), "update-registry 65537 0 \"plain\" -1 []");
    CUpdateRegistryArgs registryBack;
    ArgsReader r2(p);
    ASSERT_EQ(registryBack.read(r2.reader), nullptr);
    EXPECT_EQ(text(registryBack.id), "plain");
    EXPECT_EQ(registryBack.current, -1);
    EXPECT_EQ(registryBack.names.count(), 0);

    const std::pair<std::function<void(CParamInterfaceMessageWriter&)>, std::string> cases[] = {
        {[](auto& w) { CUpdateParamHead{65537}.write(w); }, "update-param 65537 <value set: 0 bytes>"},
        {[](auto& w)
         {
             // The head supplies the id and the first 0; the flag written separately after it
             // supplies the second 0. Without that extra flag the message would end before its
             // layout does.
             CUpdateParamInfoHead{65537, false}.write(w);
             w.writeFlag(false);
         },
         "update-param-info 65537 0 0"},
        {[](auto& w) {
             // The kind constant appears as 1 in the text, and the payload after it is then
             // described as a preset.
             CRegistryDataHead{65537, 77, kRegistryDataPreset}.write(w);
         },
         "registry-data 65537 77 1 <preset: 0 bytes>"},
    };
    for (const auto& [write, text] : cases)
        EXPECT_EQ(decoded(written(write), false), text);
}

TEST(ExchangeArgs, MalformedArgumentsFailTheRead)
{
    // A list count the packet cannot hold fails before any string is made.
    CParamInterfacePacket p = CPacketBuilder(msg::kUpdateUndoHistory).i(0).i(0x40000000).packet();
    // The reader now stands at the position 0, followed by the count 0x40000000, which is
    // 1073741824 in the error text. No entry bytes follow, so the count has to be checked against
    // what is left in the packet.
    ArgsReader r1(p);
    CUpdateUndoHistoryArgs history;
    EXPECT_NE(firstLine(history.read(r1.reader)).find("Count 1073741824 does not fit"), std::string::npos);
    EXPECT_EQ(history.entries.count(), 0);

    // A truncated record, at each length short of the whole.
    CRenamePresetArgs rename{65537, 1, CString("master:New")};
    std::vector<uint8_t> bytes = bytesOf(written([&](auto& w) { rename.write(w); }));
    // The first 17 bytes cover the name field, whose text "rename-preset" has 13 characters, so
    // the shortest cut has a whole name and no arguments. The loop stops one byte short of the
    // full message, which would be read without error.
    for (size_t n = 4 + 13; n < bytes.size(); ++n)
    {
        // The cut packet gets a capacity of exactly n, so the reader's end is the cut itself and
        // no leftover bytes can satisfy the read.
        CParamInterfacePacket cut = packetOf(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n)));
        ArgsReader r(cut);
        CRenamePresetArgs back;
        CErrorRecord* err = back.read(r.reader);
        // The length is printed on failure, since it tells which field was cut.
        EXPECT_NE(err, nullptr) << n;
        freeError(err);
    }
}
