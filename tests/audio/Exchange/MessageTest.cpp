// Framing, primitive encodings, interface ids, the message layouts and the reading of hostile packets.
#include "CParamInterfaceEndpoint.h"
#include "CParamInterfaceIds.h"
#include "CParamInterfaceMessageWriter.h"
#include "CParamInterfaceMessages.h"
#include "CParamInterfacePacketReader.h"
#include "ExchangeTestSupport.h"

#include <set>

using namespace zek;
using namespace zek::test;

namespace
{

// Checks the exchange's wire format from both ends by comparing it with bytes spelled out by hand.
// The helpers here build those expected bytes without the writer under test, so an encoding
// mistake cannot cancel itself out between writer and reader. The tests climb in layers: single
// fields, the ids carried in them, whole messages decoded through the request and notification
// tables, and finally a probe endpoint that runs the handler a packet names. Malformed input has
// to come back as an error at each of the packet-reading layers.
std::vector<uint8_t> le(uint32_t v)
{
    // The lowest byte goes first and each cast drops the higher bits, so 0xF001 becomes 01 F0 00
    // 00.
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The length prefix counts bytes, not characters, and no terminator follows: "ab" gives 02 00 00
// 00 61 62.
std::vector<uint8_t> textBytes(const std::string& s)
{
    return cat({le(uint32_t(s.size())), std::vector<uint8_t>(s.begin(), s.end())});
}

// The decoded text of a packet, or "error: <first line>".
std::string describe(const CParamInterfacePacket& p, bool toBase)
{
    CString t;
    CErrorRecord* err = describeParamInterfaceMessage(p, toBase, t);
    // The text is used only when there is no error; the "error: " prefix lets one string
    // comparison cover both outcomes.
    if (err)
        return "error: " + firstLine(err);
    return text(t);
}

} // namespace

TEST(ExchangeFraming, UnlistenParamIsTheTwentyTwoBytesOfItsLayout)
{
    CParamInterfacePacket p = CPacketBuilder(msg::kUnlistenParam).i(65537).packet();
    // The name comes first as a string, 4 length bytes (0x0E = 14) plus 14 characters, then the id
    // in 4 bytes, which makes 22. The id 65537 is 0x00010001, hence 01 00 01 00.
    std::vector<uint8_t> expected = {0x0E, 0,   0,   0,   'u', 'n', 'l', 'i',  's', 't',  'e',
                                     'n',  '-', 'p', 'a', 'r', 'a', 'm', 0x01, 0,   0x01, 0};
    EXPECT_EQ(bytesOf(p), expected);
    EXPECT_EQ(p.capacity(), 22);
}

TEST(ExchangeFraming, PrimitivesAreLittleEndianAndAnEmptyStringIsFourZeroBytes)
{
    CParamInterfaceMessageWriter w;
    w.begin("m");
    w.writeText(CString::empty);
    w.writeInt(-2);
    w.writeFlag(true);
    w.writeFlag(false);
    w.writeText(CString("\xE4")); // Latin-1 a-umlaut goes out as two UTF-8 bytes
    CParamInterfacePacket p;
    ASSERT_TRUE(w.detach(p));
    EXPECT_EQ(bytesOf(p), cat({textBytes("m"), le(0), le(0xFFFFFFFEu), le(1), le(0), le(2), {0xC3, 0xA4}}));
    // Detaching hands the bytes over and leaves the writer empty.
    EXPECT_EQ(w.size(), 0);

    // Reading them back; any non-zero flag reads as true.
    std::vector<uint8_t> bytes =
        cat({textBytes("m"), le(0), le(0xFFFFFFFEu), le(0x100), le(0), textBytes("ab")});
    CParamInterfacePacket q = packetOf(bytes);
    CParamInterfacePacketReader r(q);
    CString s;
    int32_t i = 0;
    bool f = false;
    EXPECT_EQ(r.readText(s), nullptr);
    EXPECT_EQ(text(s), "m");
    EXPECT_EQ(r.readText(s), nullptr);
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(r.readInt(i), nullptr);
    EXPECT_EQ(i, -2);
    // The flag on the wire is 0x100, whose lowest byte is zero, so this fails if the reader tests
    // one byte instead of the whole integer.
    EXPECT_EQ(r.readFlag(f), nullptr);
    EXPECT_TRUE(f);
    EXPECT_EQ(r.readFlag(f), nullptr);
    EXPECT_FALSE(f);
    EXPECT_EQ(r.readText(s), nullptr);
    EXPECT_EQ(text(s), "ab");
    EXPECT_EQ(r.remaining(), 0);
}

TEST(ExchangeFraming, TruncatedFieldsLongStringsAndCountsPastThePacketAreErrors)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        char read; // i: int, s: string, c: count of 4-byte items
        const char* error;
    };
    // 0xF000 is 61440, the greatest length the reader accepts. The 0xF001 row supplies all its
    // bytes, so only the length limit can reject it, not a shortage of data.
    std::vector<uint8_t> longest(0xF000, 'a');
    // Lengths are judged as unsigned: 0x80000000 must be reported as 2147483648 and not pass as a
    // negative number. Counts are signed and weighed against the bytes left: 3 items of 4 bytes
    // need 12 where 8 remain. For 0x7FFFFFFF items, a 32-bit product would wrap to -4 and seem to
    // fit, so the check has to withstand that overflow.
    const Case cases[] = {
        {"three bytes of an i32", {1, 2, 3}, 'i', "Premature end of memory resource"},
        {"string cut short", cat({le(5), {'a', 'b'}}), 's', "Premature end of memory resource"},
        {"string length cut short", {5, 0}, 's', "Premature end of memory resource"},
        {"string of 0xF001 bytes", cat({le(0xF001), std::vector<uint8_t>(0xF001, 'a')}), 's',
         "String length 61441 too long in readString()."},
        {"string length 0x80000000", cat({le(0x80000000u), {'a'}}), 's',
         "String length 2147483648 too long in readString()."},
        {"string length 0xFFFFFFFF", le(0xFFFFFFFFu), 's',
         "String length 4294967295 too long in readString()."},
        {"count past the packet", cat({le(3), le(0), le(0)}), 'c',
         "Count 3 does not fit in the 8 bytes left of the message."},
        {"negative count", le(0xFFFFFFFFu), 'c', "Count -1 does not fit in the 0 bytes left of the message."},
        {"huge count", cat({le(0x7FFFFFFF), le(0)}), 'c', "Count 2147483647 does not fit"},
    };
    for (const Case& c : cases)
    {
        CParamInterfacePacket p = packetOf(c.bytes);
        CParamInterfacePacketReader r(p);
        CString s;
        int32_t v = 0;
        CErrorRecord* err = c.read == 'i' ? r.readInt(v) : c.read == 's' ? r.readText(s) : r.readCount(v, 4);
        std::string line = firstLine(err);
        // A substring match, because the huge-count row gives only the start of its message.
        EXPECT_NE(line.find(c.error), std::string::npos) << c.what << ": " << line;
    }
    // The longest string accepted, and a count that just fits.
    CParamInterfacePacket p = packetOf(cat({le(0xF000), longest, le(2), le(0), le(0)}));
    // After the string and the count, exactly 8 bytes remain for 2 items of 4, so the limit itself
    // must be accepted.
    CParamInterfacePacketReader r(p);
    CString s;
    int32_t n = 0;
    EXPECT_EQ(r.readText(s), nullptr);
    EXPECT_EQ(s.length(), 0xF000);
    EXPECT_EQ(r.readCount(n, 4), nullptr);
    EXPECT_EQ(n, 2);
}

// An id is the client number times 65536 plus a running number that starts at 1, so client 2
// begins at 2 * 65536 + 1 = 131073. The largest client and number together give 0x7FFFFFFF, which
// keeps every valid id positive.
TEST(ExchangeIds, IdsCarryTheirClientInTheUpperSixteenBits)
{
    CParamInterfaceIdCounter first, second, third;
    first.reset(0);
    second.reset(1);
    third.reset(2);
    EXPECT_EQ(first.acquire(), 1);
    EXPECT_EQ(second.acquire(), 65537);
    EXPECT_EQ(second.acquire(), 65538);
    EXPECT_EQ(third.acquire(), 131073);
    EXPECT_EQ(makeInterfaceId(kMaxClientNumber, kMaxIdsPerClient), 0x7FFFFFFF);

    // A valid id needs a clear sign bit and a non-zero lower half. 65536 fails on the lower half,
    // and -65535 (0xFFFF0001) fails on the sign although its lower half is 1.
    const std::pair<int32_t, int32_t> owners[] = {
        {65537, 1},
        {131073, 2},
        {1, 0},
        {0x7FFFFFFF, kMaxClientNumber},
        // Ids that no client forms have no client, never "every client".
        {0, kNoClient},
        {-1, kNoClient},
        {-65535, kNoClient},
        {65536, kNoClient},
        {INT32_MIN, kNoClient}};
    for (auto [id, client] : owners)
        EXPECT_EQ(clientOfInterfaceId(id), client) << id;

    CParamInterfaceIdCounter outOfRange;
    // A client number beyond the range leaves the counter unable to hand out ids; it answers 0,
    // which is not a valid id.
    outOfRange.reset(kMaxClientNumber + 1);
    EXPECT_EQ(outOfRange.acquire(), 0);
}

TEST(ExchangeIds, ACounterWrapsToOneSkippingHeldIdsAndNeverLeavesItsClient)
{
    CParamInterfaceIdCounter c;
    c.reset(3);
    const int32_t base = 3 << 16;
    for (int32_t n = 1; n <= kMaxIdsPerClient; ++n)
        ASSERT_EQ(c.acquire(), base + n);
    EXPECT_EQ(c.acquire(), 0); // all held
    // Released as 5, 3, 4464 (70000 - 65536) but expected back as 3, 5, 4464: the search runs
    // upwards from the last id, here 65535, wraps to 1 and passes over held ids. The order of
    // release plays no part.
    c.release(base + 5);
    c.release(base + 3);
    c.release(base + 70000 - 65536); // another id of the range, also free now
    // The count goes on from the last id handed out.
    EXPECT_EQ(c.acquire(), base + 3);
    EXPECT_EQ(c.acquire(), base + 5);
    EXPECT_EQ(c.acquire(), base + 70000 - 65536);
    EXPECT_EQ(c.acquire(), 0);
    // The last id handed out was number 4464, so the search climbs from there to 65535 without
    // wrapping.
    c.release(base + 65535);
    EXPECT_EQ(c.acquire(), base + 65535);
    EXPECT_EQ(c.heldCount(), kMaxIdsPerClient);
    c.release(12345); // an id of another client: ignored
    EXPECT_EQ(c.heldCount(), kMaxIdsPerClient);
}

TEST(ExchangeMessages, TheTablesHoldEachNameOnce)
{
    std::set<std::string> names;
    // Iterates by reference because the lookup must return the address of the table entry itself;
    // a copy would never compare equal.
    for (const auto& m : kParamInterfaceRequests)
    {
        names.insert(m.name);
        EXPECT_EQ(findParamInterfaceRequest(CString(m.name)), &m);
        EXPECT_EQ(findParamInterfaceNotification(CString(m.name)), nullptr);
    }
    for (const auto& m : kParamInterfaceNotifications)
    {
        names.insert(m.name);
        EXPECT_EQ(findParamInterfaceNotification(CString(m.name)), &m);
    }
    // A name repeated within one table or shared between both would make the set smaller than the
    // sum of the two counts.
    EXPECT_EQ(names.size(), size_t(kParamInterfaceRequestCount + kParamInterfaceNotificationCount));
}

TEST(ExchangeMessages, MessagesDecodeByTheirLayout)
{
    struct Case
    {
        CParamInterfacePacket packet;
        // Selects the table the name is looked up in: true for requests, false for notifications.
        bool toBase;
        std::string expected;
    };
    // Value sets and banks are shown only by their size: after the two leading integers of
    // change-param, 5 and 6 make 8 bytes. In update-param-info the third integer tells whether a
    // value set follows. In the last row the text "a" takes 4 + 1 = 5 bytes, the amount its error
    // reports as left.
    Case cases[] = {
        {CPacketBuilder(msg::kCreateUndoData).i(65537).s("Gain \"fine\"").i(1).i(-1).packet(), true,
         "create-undo-data 65537 \"Gain \\\"fine\\\"\" 1 -1"},
        {CPacketBuilder(msg::kSubmitUndoData).i(65537).s("").packet(), true, "submit-undo-data 65537 \"\""},
        {CPacketBuilder(msg::kResetParam).i(65538).i(-1).i(-1).i(0).i(1).packet(), true,
         "reset-param 65538 -1 -1 0 1"},
        {CPacketBuilder(msg::kRequestPreset).i(65537).i(77).i(1).i(2).i(-1).packet(), true,
         "request-preset 65537 77 1 2 -1"},
        {CPacketBuilder(msg::kChangeParam).i(65537).i(0).i(5).i(6).packet(), true,
         "change-param 65537 0 <value set: 8 bytes>"},
        {CPacketBuilder(msg::kUpdateUndoHistory).i(1).i(2).s("Undo history start").s("Gain").packet(), false,
         "update-undo-history 1 [\"Undo history start\",\"Gain\"]"},
        {CPacketBuilder(msg::kUpdateRegistry).i(65537).i(0).s("plain").i(-1).i(0).packet(), false,
         "update-registry 65537 0 \"plain\" -1 []"},
        {CPacketBuilder(msg::kUpdateParamInfo).i(65537).i(0).i(0).packet(), false,
         "update-param-info 65537 0 0"},
        {CPacketBuilder(msg::kUpdateParamInfo).i(65537).i(0).i(1).i(9999).packet(), false,
         "update-param-info 65537 0 1 <value set: 4 bytes>"},
        {CPacketBuilder(msg::kRegistryData).i(65537).i(77).i(0).i(1).packet(), false,
         "registry-data 65537 77 0 <bank: 4 bytes>"},
        // Trailing bytes are ignored, as by every receiver.
        {CPacketBuilder(msg::kUnlistenParam).i(65537).i(99).packet(), true, "unlisten-param 65537"},
        // Direction matters: a request is not a notification.
        {CPacketBuilder(msg::kUnlistenParam).i(65537).packet(), false,
         "error: Unknown message 'unlisten-param'."},
        {CPacketBuilder(msg::kUpdateUndoHistory).i(1).i(1000).s("a").packet(), false,
         "error: Count 1000 does not fit in the 5 bytes left of the message."},
    };
    for (Case& c : cases)
        EXPECT_EQ(describe(c.packet, c.toBase), c.expected);
}

// Works because the message ends in a field that is needed in full. The whole is 73 bytes, so even
// the longest cut, 72, leaves the last string with 9 of its 10 characters. A message with optional
// trailing bytes could not be tested this way.
TEST(ExchangeMessages, EveryTruncationOfAMessageIsAnError)
{
    CParamInterfacePacket whole = CPacketBuilder(msg::kUpdateRegistry)
                                      .i(65537)
                                      .i(1)
                                      .s("master")
                                      .i(-1)
                                      .i(2)
                                      .s("master:One")
                                      .s("master:Two")
                                      .packet();
    std::vector<uint8_t> bytes = bytesOf(whole);
    EXPECT_EQ(describe(whole, false),
              "update-registry 65537 1 \"master\" -1 [\"master:One\",\"master:Two\"]");
    for (size_t n = 0; n < bytes.size(); ++n)
    {
        CParamInterfacePacket cut = packetOf(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n)));
        // rfind with position 0 matches only at the start of the string, so it acts as a prefix
        // test.
        EXPECT_EQ(describe(cut, false).rfind("error: ", 0), 0u) << n;
    }
}

namespace
{
class Dispatch : public ObjectFixture
{
protected:
    void SetUp() override
    {
        ObjectFixture::SetUp();
        // Must come before add, which asks for the probe by its registered type name. The cast
        // below is unchecked and relies on that name yielding a CProbeEndpoint.
        registerExchangeTestCreators();
        probe = static_cast<CProbeEndpoint*>(add(root, "probe", "test:probe-endpoint"));
    }
    std::string run(const CParamInterfacePacket& p)
    {
        // Held for the whole run, including the conversion of the error to text. An empty result
        // means the handler succeeded.
        std::lock_guard<std::recursive_mutex> guard(probe->requestMutex());
        return errText(probe->runMessage(p.data(), p.capacity(), 0));
    }
    CProbeEndpoint* probe = nullptr;
};
} // namespace

TEST_F(Dispatch, TheNameRunsTheHandlerOfThatNameWhichReadsTheRest)
{
    EXPECT_EQ(run(CPacketBuilder("note").i(3).s("abc").packet()), "");
    EXPECT_EQ(probe->take(), (std::vector<std::string>{"note 3 abc"}));
    std::string err = run(CPacketBuilder("nope").packet());
    EXPECT_EQ(err.rfind("Unknown event 'nope'.", 0), 0u) << err;
    // The handler is found but its text argument is missing, so the error arises while it reads
    // its arguments.
    err = run(CPacketBuilder("note").i(3).packet());
    EXPECT_NE(err.find("Premature end of memory resource"), std::string::npos) << err;
    // The packet is nothing but an oversized length for the name, so it fails before any handler
    // can be chosen.
    err = run(packetOf(le(0xF001)));
    EXPECT_NE(err.find("String length 61441 too long"), std::string::npos) << err;
    EXPECT_NE(run(CParamInterfacePacket()), "");
    // None of the failed runs may leave a record, not even the one that had already supplied the
    // integer 3.
    EXPECT_TRUE(probe->take().empty());
    // After a run the reader holds no pointer into the packet.
    EXPECT_EQ(probe->reader().size(), 0);
}
