// The user-interface event bridge: posts from other threads run on the main loop's thread in order, once;
// dropped and destroyed bridges run nothing.
#include "CUIEventBridge.h"
#include "RecordText.h"
#include "ServicesTestSupport.h"

#include <thread>

using namespace zek;
using namespace zek::test;

namespace
{

class UIEventBridge : public ServicesFixture
{
protected:
    void SetUp() override
    {
        ServicesFixture::SetUp();
        owner = static_cast<CStdEventBridge*>(add(root, "ui", "ui:ui-event-bridge"));
        target = addRecorder(owner, "target");
        target->action = [this](CRecorder*, CEventArgs*)
        {
            threads.push_back(std::this_thread::get_id());
            return nullptr;
        };
    }

    // The argument set a bridged "got" for the target carries.
    void fillArgs(CEventArgs& args, const char* n)
    {
        args.findOrInsertChars("listener")->setFromText(target->getFullName());
        args.findOrInsertChars("listener-id")->setInt(target->objectId());
        args.findOrInsertChars("listener-proc")->setFromText(CString("got"));
        args.findOrInsertChars("n")->setFromText(CString(n));
    }

    CStdEventBridge* owner = nullptr;
    CRecorder* target = nullptr;
    std::vector<std::thread::id> threads;
};

} // namespace

TEST_F(UIEventBridge, PostsFromAWorkerRunOnTheMainThreadInOrderOnce)
{
    ASSERT_NE(owner->uiBridge(), nullptr);
    EXPECT_EQ(owner->eventBridge(), owner->uiBridge());
    CEventArgs first, second;
    fillArgs(first, "1");
    fillArgs(second, "2");
    uint32_t before = CUIEventBridge::lastEventId();
    std::thread worker(
        [&]
        {
            freeError(owner->uiBridge()->postEvent(first));
            freeError(owner->uiBridge()->postEvent(second));
        });
    worker.join();
    EXPECT_TRUE(journal().empty());
    EXPECT_EQ(owner->uiBridge()->pendingCount(), 2);
    EXPECT_EQ(CUIEventBridge::lastEventId(), before + 2);
    drainPosts();
    EXPECT_EQ(journal(), (std::vector<std::string>{"target.got n=1 +listener", "target.got n=2 +listener"}));
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_EQ(threads[0], std::this_thread::get_id());
    EXPECT_EQ(owner->uiBridge()->pendingCount(), 0);
    // An id that already ran finds nothing.
    EXPECT_EQ(CUIEventBridge::runPostedEvent(owner->uiBridge(), before + 1), nullptr);
    EXPECT_EQ(journal().size(), 2u);
}

TEST_F(UIEventBridge, RunEventBridgedAndForcedTicksGoThroughTheBridge)
{
    CRecorder* sender = addRecorder(owner, "sender");
    target->listenObject(sender->getFullName(), "changed", "got");
    EXPECT_EQ(sender->fireEventNoArgs(CString("changed"), true), nullptr);
    EXPECT_TRUE(journal().empty());
    drainPosts();
    EXPECT_EQ(journal(), (std::vector<std::string>{"target.got +listener"}));
}

TEST_F(UIEventBridge, DroppedAndDestroyedBridgesRunNothing)
{
    CEventArgs args;
    fillArgs(args, "x");
    // Pending events of a bridge whose owner is released are freed and never run.
    freeError(owner->uiBridge()->postEvent(args));
    freeError(owner->uiBridge()->postEvent(args));
    CUIEventBridge* gone = owner->uiBridge();
    owner->release(); // the target goes with it; the two ids stay queued on the main loop
    owner = nullptr;
    target = nullptr;
    drainPosts();
    EXPECT_TRUE(journal().empty());
    EXPECT_EQ(CUIEventBridge::runPostedEvent(gone, CUIEventBridge::lastEventId()), nullptr);

    // A post after dropLinks is dropped at once, without an error.
    auto* popup = static_cast<CStdEventBridge*>(add(root, "popup", "ui:ui-event-bridge"));
    target = addRecorder(popup, "target");
    CEventArgs late;
    fillArgs(late, "late");
    popup->dropLinks();
    EXPECT_FALSE(popup->uiBridge()->isRegistered());
    uint32_t before = CUIEventBridge::lastEventId();
    EXPECT_EQ(popup->uiBridge()->postEvent(late), nullptr);
    EXPECT_EQ(CUIEventBridge::lastEventId(), before);
    EXPECT_EQ(popup->uiBridge()->pendingCount(), 0);
    drainPosts();
    EXPECT_TRUE(journal().empty());
    popup->release();
}

TEST_F(UIEventBridge, EventIdsAreUniqueAcrossBridges)
{
    auto* second = static_cast<CStdEventBridge*>(add(root, "second", "ui:ui-event-bridge"));
    CEventArgs args;
    fillArgs(args, "1");
    uint32_t before = CUIEventBridge::lastEventId();
    freeError(owner->uiBridge()->postEvent(args));
    freeError(second->uiBridge()->postEvent(args));
    EXPECT_EQ(CUIEventBridge::lastEventId(), before + 2);
    // The second bridge's id is not the first bridge's.
    EXPECT_EQ(CUIEventBridge::runPostedEvent(owner->uiBridge(), before + 2), nullptr);
    EXPECT_EQ(second->uiBridge()->pendingCount(), 1);
    drainPosts();
    EXPECT_EQ(journal().size(), 2u);
}

// A handler's failure comes back from the posted event under the bridge's fixed location.
TEST_F(UIEventBridge, AFailingHandlerIsPassedOnUnderTheFixedLocation)
{
    target->action = [](CRecorder*, CEventArgs*)
    { return makeError(nullptr, "tests/Handler", 7, CString::empty, "@zekstr_test_Fail Handler failed."); };
    CEventArgs args;
    fillArgs(args, "1");
    ASSERT_EQ(owner->uiBridge()->postEvent(args), nullptr);
    const std::vector<std::string> lines =
        takeLines(CUIEventBridge::runPostedEvent(owner->uiBridge(), CUIEventBridge::lastEventId()));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Handler failed.");
    EXPECT_EQ(lines.back(), "Sources/UI/CUIEventBridge( 210 )");
    drainPosts(); // the posted id finds nothing any more
}
