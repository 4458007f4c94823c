// The in-process connector pair: registration, synchronous requests, per-client queues, delivery on the
// timer's tick, direct and bridged delivery, and what a bad packet costs.
#include "ExchangeTestSupport.h"

#include <thread>

using namespace zek;
using namespace zek::test;

namespace
{

// An alias of the fixture that gives these tests their own suite name; it adds no state.
class Connectors : public ExchangeFixture
{
};

using Lines = std::vector<std::string>;

} // namespace

// Follows the numbers through adding, releasing and adding again: a gets 0, b gets 1, and c gets 2
// although 1 is free by then.
TEST_F(Connectors, ClientNumbersCountFromZeroAndAreNeverReused)
{
    TestClient a = addClient("a");
    TestClient b = addClient("b");
    // Holds the result of the latest addClient call, so this checks b; a is covered by its number
    // below.
    EXPECT_EQ(initErrorText, "");
    EXPECT_EQ(a.connector->clientNumber(), 0);
    EXPECT_EQ(b.connector->clientNumber(), 1);
    EXPECT_EQ(a.connector->setClientObject(a.probe), 0);

    // A connector that goes discards what was queued for it; the next one gets a fresh number.
    sendNote(1, 7);
    EXPECT_EQ(baseConnector->queuedCount(1), 1);
    // Releasing the connector unregisters it from the base connector, and the note still waiting
    // in queue 1 goes with it.
    b.connector->release();
    b.probe->release();
    EXPECT_FALSE(baseConnector->isRegistered(1));
    EXPECT_EQ(baseConnector->queuedCount(1), 0);
    TestClient c = addClient("c");
    EXPECT_EQ(c.connector->clientNumber(), 2);
    EXPECT_EQ(baseConnector->clientCount(), 2);
}

TEST_F(Connectors, BroadcastGivesEveryClientTheSameBytesAndTheLastOneTheSendersBuffer)
{
    // With fps 0 the clients get no timer, so nothing polls and the test can take the packets out
    // of the queues itself.
    TestClient c[3] = {addClient("a", 0), addClient("b", 0), addClient("c", 0)};
    // Longer than the inline area, so the sender's buffer is a block whose address can be followed.
    std::string text(100, 'q');
    CParamInterfacePacket p = CPacketBuilder("note").i(5).s(text.c_str()).packet();
    // The bytes and the block address must be noted before the send, because the send empties the
    // packet it is given.
    std::vector<uint8_t> sent = bytesOf(p);
    const uint8_t* block = p.data();
    baseConnector->sendToClient(kAllClients, p);
    EXPECT_EQ(p.capacity(), 0);
    CParamInterfacePacket got[3];
    for (int k = 0; k < 3; ++k)
    {
        ASSERT_TRUE(baseConnector->takePacket(c[k].connector->clientNumber(), got[k]));
        EXPECT_EQ(bytesOf(got[k]), sent);
        // A take that finds nothing leaves its buffer empty.
        CParamInterfacePacket none = CPacketBuilder("stale").packet();
        EXPECT_FALSE(baseConnector->takePacket(c[k].connector->clientNumber(), none));
        EXPECT_EQ(none.capacity(), 0);
    }
    // The first two clients received copies. The last one got the original block, which saves one
    // copy per broadcast, so data() returns the address noted before the send.
    EXPECT_NE(got[0].data(), block);
    EXPECT_NE(got[1].data(), block);
    EXPECT_EQ(got[2].data(), block);
}

// Sends that reach nobody are dropped silently: they leave no queue entry, and empty packets do
// not raise the drop count either.
TEST_F(Connectors, UnregisteredNumbersBroadcastsToNobodyAndEmptyPacketsAreDropped)
{
    // -1 with no client: nothing queued anywhere, no error.
    sendNote(kAllClients, 1);
    EXPECT_EQ(baseConnector->queuedCount(0), 0);
    TestClient a = addClient("a", 0);
    // Only client 0 exists, so the list covers unused numbers (1, 5), negative ones other than the
    // broadcast number, and 40000, which lies above the highest number of 32767.
    for (int32_t number : {1, 5, -2, -7, kNoClient, 40000})
        sendNote(number, 2);
    EXPECT_EQ(baseConnector->queuedCount(0), 0);
    EXPECT_EQ(baseConnector->queuedCount(1), 0);

    CParamInterfacePacket empty;
    empty.setCapacity(0);
    baseConnector->sendToClient(0, empty);
    baseConnector->sendToClient(kAllClients, empty);
    // Queues directly, past sendToClient, to show that the empty packet is refused at this level
    // as well.
    baseConnector->queuePacket(0, empty);
    EXPECT_EQ(baseConnector->queuedCount(0), 0);
    EXPECT_EQ(baseConnector->takeDroppedCount(0), 0u);
    (void)a;
}

TEST_F(Connectors, MessagesQueuedBeforeFpsArriveInOrderAtTheFirstTick)
{
    TestClient a = addClient("a", 0);
    EXPECT_EQ(a.connector->timer(), nullptr);
    for (int n = 1; n <= 5; ++n)
        sendNote(0, n);
    // No timer yet: nothing moves.
    EXPECT_EQ(baseConnector->queuedCount(0), 5);
    EXPECT_TRUE(a.probe->take().empty());

    // Setting "fps" is what creates the timer, since addClient left the attribute out. Creating it
    // delivers nothing yet; the queue moves at the tick.
    freeError(a.connector->setAttrDouble("fps", 25.0, true));
    ASSERT_NE(a.timer(), nullptr);
    EXPECT_EQ(a.timer()->fps, 25.0);
    EXPECT_TRUE(a.probe->take().empty());
    EXPECT_EQ(a.timer()->tick(), nullptr);
    EXPECT_EQ(a.probe->take(), (Lines{"note 1 x", "note 2 x", "note 3 x", "note 4 x", "note 5 x"}));
    EXPECT_EQ(baseConnector->queuedCount(0), 0);

    // Later settings go to the same timer.
    CObject* timer = a.connector->timer();
    freeError(a.connector->setAttrDouble("fps", 60.0, true));
    EXPECT_EQ(a.connector->timer(), timer);
    EXPECT_EQ(a.timer()->fps, 60.0);
    // Counts both settings, 25 and 60. A second timer would have started its own count at 1.
    EXPECT_EQ(a.timer()->fpsSettings, 2);
}

// Shows that the two directions differ: a request runs inside sendToBase, while the reply to it
// goes through the client's queue and needs a poll.
TEST_F(Connectors, RequestsRunOnTheBaseBeforeTheSendReturns)
{
    TestClient a = addClient("a");
    CParamInterfacePacket p = CPacketBuilder("echo").i(0).s("hello").packet();
    EXPECT_TRUE(a.connector->sendToBase(p));
    EXPECT_EQ(p.capacity(), 0);
    // No tick or poll has happened, so the line can only come from a handler that ran during the
    // send.
    EXPECT_EQ(base->take(), (Lines{"echo 0 hello"}));
    // The reply waits for the client's poll.
    EXPECT_TRUE(a.probe->take().empty());
    EXPECT_EQ(a.connector->poll(), nullptr);
    EXPECT_EQ(a.probe->take(), (Lines{"note 0 hello"}));
}

// An unknown name, a handler that returns an error and a truncated message all give false from the
// send, and none of them touches the connector's state.
TEST_F(Connectors, AFailingOrUnknownRequestReturnsFalseAndChangesNothing)
{
    TestClient a = addClient("a");
    sendNote(0, 1);
    for (const char* name : {"no-such-request", "fail"})
    {
        CParamInterfacePacket p = CPacketBuilder(name).i(1).packet();
        EXPECT_FALSE(a.connector->sendToBase(p)) << name;
    }
    // A truncated request fails in its handler's read.
    CParamInterfacePacket truncated = CPacketBuilder("note").i(3).packet();
    EXPECT_FALSE(a.connector->sendToBase(truncated));
    EXPECT_EQ(base->take(), (Lines{"fail"}));
    // The connector is as before: registered, its queue intact, later requests run.
    EXPECT_EQ(baseConnector->queuedCount(0), 1);
    CParamInterfacePacket ok = CPacketBuilder("note").i(4).s("y").packet();
    EXPECT_TRUE(a.connector->sendToBase(ok));
    EXPECT_EQ(base->take(), (Lines{"note 4 y"}));
}

TEST_F(Connectors, WithoutBaseObjectOrBaseConnectorASendFails)
{
    TestClient a = addClient("a");
    baseConnector->setBaseObject(nullptr);
    CParamInterfacePacket p = CPacketBuilder("note").i(1).s("z").packet();
    EXPECT_FALSE(a.connector->sendToBase(p));
    CParamInterfaceBaseConnectorUni* none = nullptr;
    // An empty reader is enough here: the missing base object is reported before any message is
    // looked at.
    CParamInterfacePacketReader reader(nullptr, 0);
    CErrorRecord* err = baseConnector->processClientData(reader);
    EXPECT_NE(errText(err).find("No base object defined."), std::string::npos);
    freeError(err);
    // Puts the base object back for the rest of the test; the take after it confirms that neither
    // attempt reached the handler.
    baseConnector->setBaseObject(base);
    EXPECT_TRUE(base->take().empty());
    (void)none;

    // A connector whose base connector is not found stays unregistered: sends fail, polls deliver nothing.
    TestClient lost = addClient("lost", 40.0, "plugin.no-such-connector");
    EXPECT_NE(initErrorText.find("Unable to find object 'plugin.no-such-connector'"), std::string::npos)
        << initErrorText;
    EXPECT_EQ(lost.connector->clientNumber(), -1);
    CParamInterfacePacket q = CPacketBuilder("note").i(1).s("z").packet();
    EXPECT_FALSE(lost.connector->sendToBase(q));
    EXPECT_EQ(lost.connector->poll(), nullptr);
    EXPECT_TRUE(base->take().empty());
}

TEST_F(Connectors, TheBaseConnectorIsFoundFromTheEditorsOwnRootWithoutTheRootPointer)
{
    // The pointer attribute present but its field empty: the editor's own tree is searched.
    CObject* empty = nullptr;
    setBaseConnectorRootPtr(uiRoot, &empty);
    TestClient a = addClient("a", 40.0, "plugin.interface-base-connector");
    // The fixture's "plugin" sits in the audio tree, which the empty pointer no longer leads to,
    // and the editor's tree has no such object yet.
    EXPECT_NE(initErrorText.find("Unable to find object"), std::string::npos) << initErrorText;
    // Inside the editor's tree, the path is resolved from the editor's root.
    CObject* plugin2 = add(uiRoot, "plugin");
    auto* local = static_cast<CParamInterfaceBaseConnectorUni*>(
        add(plugin2, "interface-base-connector", "other:param-interface-base-connector-uni"));
    TestClient b = addClient("b", 40.0, "plugin.interface-base-connector");
    EXPECT_EQ(initErrorText, "");
    EXPECT_EQ(b.connector->baseConnector(), local);
    // Numbers are counted per base connector, so the first client of this new one gets 0.
    EXPECT_EQ(b.connector->clientNumber(), 0);
    (void)a;
}

// On the owner's thread each packet is delivered by itself, so an error ends just that packet. Of
// five packets, the three notes arrive, the unknown one leaves no line, and "fail" records itself
// before it returns its error.
TEST_F(Connectors, ABadNotificationCostsOnePacketOnDirectDelivery)
{
    TestClient a = addClient("a");
    sendNote(0, 1);
    CParamInterfacePacket bad = CPacketBuilder("no-such-notification").packet();
    baseConnector->sendToClient(0, bad);
    sendNote(0, 2);
    CParamInterfacePacket failing = CPacketBuilder("fail").packet();
    baseConnector->sendToClient(0, failing);
    sendNote(0, 3);
    // The tick returns null although two deliveries failed; the errors go to the log and do not
    // reach the timer.
    EXPECT_EQ(a.timer()->tick(), nullptr);
    EXPECT_EQ(a.probe->take(), (Lines{"note 1 x", "note 2 x", "fail", "note 3 x"}));
    // Each failure was logged by the connector that fired the delivery.
    std::vector<std::string> log = logLines();
    int unknown = 0;
    for (const std::string& line : log)
        unknown += line.find("Unknown event 'no-such-notification'.") != std::string::npos;
    EXPECT_EQ(unknown, 1);
}

// The same bad packet as in direct delivery, but all four packets run as one list here, so the
// first error ends the list and notes 2 and 3 are lost.
TEST_F(Connectors, ABadNotificationCostsTheRestOfTheListOnBridgedDelivery)
{
    TestClient a = addClient("a");
    sendNote(0, 1);
    CParamInterfacePacket bad = CPacketBuilder("no-such-notification").packet();
    baseConnector->sendToClient(0, bad);
    sendNote(0, 2);
    sendNote(0, 3);
    // A poll on another thread posts the delivery through the bridge: the client's thread then runs the
    // whole pending list at once.
    std::thread worker([&] { freeError(a.connector->poll()); });
    worker.join();
    EXPECT_TRUE(a.probe->take().empty());
    // The poll has already moved the packets from the base connector's queue to the client
    // connector's pending list: note 1, the bad one, note 2 and note 3.
    EXPECT_EQ(a.connector->pendingCount(), 4);
    // The test thread owns the bridge, so draining the poster here runs the delivery on the
    // client's own thread.
    EXPECT_GE(poster.drain(), 1);
    EXPECT_EQ(a.probe->take(), (Lines{"note 1 x"}));
    EXPECT_EQ(a.connector->pendingCount(), 0);
}

// Packets are taken from the queue even when there is nobody to handle them. They are not kept for
// later: after the probe is set again, note 2 arrives and note 1 does not.
TEST_F(Connectors, WithoutClientObjectTheDeliveredPacketsAreDroppedAndLogged)
{
    TestClient a = addClient("a");
    a.connector->clearClientObject();
    sendNote(0, 1);
    EXPECT_EQ(a.timer()->tick(), nullptr);
    EXPECT_EQ(a.connector->pendingCount(), 0);
    bool logged = false;
    for (const std::string& line : logLines())
        logged |= line.find("No client object defined.") != std::string::npos;
    EXPECT_TRUE(logged);
    a.connector->setClientObject(a.probe);
    sendNote(0, 2);
    EXPECT_EQ(a.timer()->tick(), nullptr);
    EXPECT_EQ(a.probe->take(), (Lines{"note 2 x"}));
}

// Control nests here: b's tick delivers "ask", whose handler calls sendToBase, which runs "note"
// on the base before the handler returns. Neither step may hold something the other needs.
TEST_F(Connectors, AClientHandlerMaySendARequestDuringDelivery)
{
    TestClient a = addClient("a");
    TestClient b = addClient("b");
    CParamInterfacePacket ask = CPacketBuilder("ask").s("from-b").packet();
    baseConnector->sendToClient(1, ask);
    EXPECT_EQ(b.timer()->tick(), nullptr);
    EXPECT_EQ(b.probe->take(), (Lines{"ask from-b"}));
    EXPECT_TRUE(b.probe->lastSendOk);
    // The 1 is b's client number, which the "ask" handler writes as the note's number.
    EXPECT_EQ(base->take(), (Lines{"note 1 from-b"}));
    (void)a;
}

TEST_F(Connectors, AFullQueueDropsAndCountsAndTheNextPollLogsTheCount)
{
    TestClient a = addClient("a");
    constexpr int kMax = CParamInterfacePacketQueue::kMaxPackets;
    // Sends five more than fit. A full queue refuses the new packet and keeps the old ones, so
    // notes 0 to kMax - 1 survive.
    for (int n = 0; n < kMax + 5; ++n)
        sendNote(0, n);
    EXPECT_EQ(baseConnector->queuedCount(0), kMax);
    // Broadcasts count for every client whose queue is full.
    sendNote(kAllClients, -1);
    EXPECT_EQ(a.timer()->tick(), nullptr);
    std::vector<std::string> got = a.probe->take();
    ASSERT_EQ(got.size(), size_t(kMax));
    EXPECT_EQ(got.front(), "note 0 x");
    EXPECT_EQ(got.back(), "note " + std::to_string(kMax - 1) + " x");
    int logged = 0;
    for (const std::string& line : logLines())
        logged += line.find("6 messages to client 0 were dropped: its queue was full.") != std::string::npos;
    // The 6 in the logged text is 5 refused direct sends plus 1 refused broadcast, reported in one
    // line and not once per packet.
    EXPECT_EQ(logged, 1);
    // The count starts over; a queue with room takes packets again.
    sendNote(0, 1);
    EXPECT_EQ(a.timer()->tick(), nullptr);
    EXPECT_EQ(a.probe->take(), (Lines{"note 1 x"}));
    EXPECT_EQ(baseConnector->takeDroppedCount(0), 0u);
}

TEST_F(Connectors, RegistrationStopsAtTheLastClientNumber)
{
    // Numbers 0..32767 can be handed out (the registry only needs the pointers, which it never calls).
    for (int32_t n = 0; n <= kMaxClientNumber; ++n)
        ASSERT_EQ(baseConnector->registerClient(nullptr), n);
    // All 32768 numbers are used up, so registration answers -1, and a real connector reports the
    // same as an initialisation error.
    EXPECT_EQ(baseConnector->registerClient(nullptr), -1);
    TestClient late = addClient("late");
    EXPECT_NE(initErrorText.find("No client number left"), std::string::npos) << initErrorText;
    EXPECT_EQ(late.connector->clientNumber(), -1);
    // Unregistering never frees a number for reuse.
    baseConnector->unregisterClient(kMaxClientNumber);
    EXPECT_EQ(baseConnector->registerClient(nullptr), -1);
    // Takes out the remaining null entries, so no null client is left registered when the fixture
    // is torn down.
    for (int32_t n = 0; n < kMaxClientNumber; ++n)
        baseConnector->unregisterClient(n);
}

// One thread sends while the test thread ticks. Every third note is a broadcast, so a expects all
// 20000 notes and b expects 0, 3, 6 and so on, both without gaps and in order.
TEST_F(Connectors, SendsFromAnotherThreadArriveInOrderWhilePolling)
{
    TestClient a = addClient("a");
    TestClient b = addClient("b");
    constexpr int kCount = 20000;
    std::thread audio(
        [&]
        {
            for (int n = 0; n < kCount; ++n)
                sendNote(n % 3 == 0 ? kAllClients : 0, n);
        });
    std::vector<std::string> seenA, seenB;
    // The bound on the rounds turns a lost message into a failed size check below instead of an
    // endless loop.
    for (int rounds = 0; rounds < 1000000 && seenA.size() < size_t(kCount); ++rounds)
    {
        freeError(a.timer()->tick());
        freeError(b.timer()->tick());
        for (const std::string& l : a.probe->take())
            seenA.push_back(l);
        for (const std::string& l : b.probe->take())
            seenB.push_back(l);
    }
    audio.join();
    // After the join nothing more can be sent, so this last tick collects whatever the loop left
    // in b's queue.
    freeError(b.timer()->tick());
    for (const std::string& l : b.probe->take())
        seenB.push_back(l);
    ASSERT_EQ(seenA.size(), size_t(kCount));
    for (int n = 0; n < kCount; ++n)
        ASSERT_EQ(seenA[size_t(n)], "note " + std::to_string(n) + " x");
    // Rounds up: (20000 + 2) / 3 is 6667, for the notes 0 to 19998 in steps of 3.
    ASSERT_EQ(seenB.size(), size_t((kCount + 2) / 3));
    for (size_t k = 0; k < seenB.size(); ++k)
        ASSERT_EQ(seenB[k], "note " + std::to_string(3 * k) + " x");
}

// Releases the audio side first. The client connector must notice this: its base pointer turns
// null, sends fail, and a tick returns no error and delivers nothing, not even the note queued
// before.
TEST_F(Connectors, AClientConnectorOutlivingItsBaseConnectorIsUnregistered)
{
    TestClient a = addClient("a");
    sendNote(0, 1);
    plugin->release();
    // These three pointers referred to objects of the released tree, so they are cleared together.
    plugin = nullptr;
    baseConnector = nullptr;
    base = nullptr;
    EXPECT_EQ(a.connector->baseConnector(), nullptr);
    CParamInterfacePacket p = CPacketBuilder("note").i(1).s("z").packet();
    EXPECT_FALSE(a.connector->sendToBase(p));
    EXPECT_EQ(a.timer()->tick(), nullptr);
    EXPECT_TRUE(a.probe->take().empty());
}
