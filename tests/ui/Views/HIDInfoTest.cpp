// The window's mouse and modifier record: updates from event arguments (missing and non-numeric values),
// from the system query, the window's own pointer moves with their listeners; and the module's key-focus
// record (ownership, release, key routing, the recursive mutex).
#include "CHIDInfo.h"
#include "CKeyFocus.h"
#include "CViewWindow.h"
#include "ObjectTestSupport.h"

#include <atomic>
#include <thread>

namespace zek::test
{
namespace
{

using Lines = std::vector<std::string>;

void fill(CEventArgs& args, std::initializer_list<std::pair<const char*, const char*>> entries)
{
    for (const auto& [name, text] : entries)
        args.findOrInsertChars(name)->setFromText(CString(text));
}

TEST(HIDInfoTest, EventArgumentsFillThePositionButtonsAndModifiers)
{
    CHIDInfo hid;
    CEventArgs full;
    fill(full, {{"x", "12.5"},
                {"y", "7"},
                {"is-button-l", "1"},
                {"is-button-r", "true"},
                {"is-alt", "1"},
                {"is-ctrl", "0"},
                {"is-shift", "true"}});
    hid.updateFromEventArgs(&full, false);
    EXPECT_EQ(hid.x, 12.5);
    EXPECT_EQ(hid.y, 7.0);
    EXPECT_EQ(hid.lastX, 12.5);
    EXPECT_EQ(hid.lastY, 7.0);
    EXPECT_TRUE(hid.isButtonL && hid.isButtonR && hid.isAlt && hid.isShift);
    EXPECT_FALSE(hid.isCtrl);

    // Position only: buttons and modifiers stay.
    CEventArgs drop;
    fill(drop, {{"x", "3"}, {"y", "4"}});
    hid.updateFromEventArgs(&drop, true);
    EXPECT_EQ(hid.lastX, 3.0);
    EXPECT_EQ(hid.lastY, 4.0);
    EXPECT_TRUE(hid.isButtonL && hid.isButtonR && hid.isAlt && hid.isShift);

    // Nothing given: 0, 0 copied to the last position, every flag false; reading adds nothing to the
    // sender's arguments.
    CEventArgs none;
    hid.updateFromEventArgs(&none, false);
    EXPECT_EQ(hid.x, 0.0);
    EXPECT_EQ(hid.y, 0.0);
    EXPECT_EQ(hid.lastX, 0.0);
    EXPECT_EQ(hid.lastY, 0.0);
    EXPECT_FALSE(hid.isButtonL || hid.isButtonR || hid.isAlt || hid.isCtrl || hid.isShift);
    EXPECT_TRUE(none.isEmpty());

    // Text that is no number reads as 0; a null argument set as an empty one.
    CEventArgs bad;
    fill(bad, {{"x", "left"}, {"y", "1e400x"}});
    hid.updateFromEventArgs(&bad, true);
    EXPECT_EQ(hid.x, 0.0);
    EXPECT_EQ(hid.y, 0.0);
    hid.isShift = true;
    hid.updateModifiers(nullptr);
    EXPECT_FALSE(hid.isShift);
}

class CScriptedQuery : public CHIDSystemQuery
{
public:
    bool queryHIDState(CHIDSystemState& out) noexcept override
    {
        ++calls;
        if (!answers)
            return false;
        out = state;
        return true;
    }
    CHIDSystemState state;
    bool answers = true;
    int calls = 0;
};

TEST(HIDInfoTest, TheSystemQueryGivesModifiersAlwaysAndThePointerWhenAsked)
{
    CHIDInfo hid;
    hid.x = hid.lastX = 5.0;
    hid.updateFromSystem(true, true); // no query: nothing is read
    EXPECT_EQ(hid.x, 5.0);

    CScriptedQuery query;
    query.state = {100.0, 200.0, true, true, false, false, true};
    hid.setSystemQuery(&query);
    hid.updateFromSystem(false, false); // the wheel's form: modifiers and buttons only
    EXPECT_EQ(hid.x, 5.0);
    EXPECT_TRUE(hid.isAlt && hid.isCtrl && hid.isButtonR);
    EXPECT_FALSE(hid.isShift || hid.isButtonL);
    hid.updateFromSystem(true, false);
    EXPECT_EQ(hid.x, 100.0);
    EXPECT_EQ(hid.y, 200.0);
    EXPECT_EQ(hid.lastX, 5.0);
    hid.updateFromSystem(true, true);
    EXPECT_EQ(hid.lastX, 100.0);
    EXPECT_EQ(hid.lastY, 200.0);

    // A query that cannot read (no display) changes nothing.
    query.answers = false;
    hid.updateFromSystem(true, true);
    EXPECT_EQ(hid.x, 100.0);
    EXPECT_TRUE(hid.isAlt);
    EXPECT_EQ(query.calls, 4);
}

class CListener : public CHIDInfoUpdateHandler
{
public:
    CListener(CHIDInfo& hid, const char* name) : m_hid(hid), m_name(name) {}
    void handleHIDInfoUpdate() noexcept override
    {
        journal().push_back(m_name + " " + std::to_string(int(m_hid.x)) + "," +
                            std::to_string(int(m_hid.lastY)));
        if (leaveWhenTold)
            m_hid.removeListener(this);
    }
    bool leaveWhenTold = false;

private:
    CHIDInfo& m_hid;
    std::string m_name;
};

TEST(HIDInfoTest, TheWindowsPointerMoveSetsBothPositionsAndTellsEachListenerOnce)
{
    journal().clear();
    CHIDInfo hid;
    CListener a(hid, "a");
    CListener b(hid, "b");
    CListener c(hid, "c");
    hid.addListener(&a);
    hid.addListener(&a); // a second add is ignored
    hid.addListener(&b);
    hid.addListener(&c);
    EXPECT_EQ(hid.listenerCount(), 3);
    a.leaveWhenTold = true; // leaves while it is told; the others are still told
    hid.pointerMovedByWindow(40.0, 30.0);
    EXPECT_EQ(hid.lastX, 40.0);
    EXPECT_EQ(journal(), (Lines{"a 40,30", "b 40,30", "c 40,30"}));
    EXPECT_FALSE(hid.hasListener(&a));
    journal().clear();
    hid.removeListener(&b);
    hid.removeListener(&b); // not there: nothing
    hid.pointerMovedByWindow(1.0, 2.0);
    EXPECT_EQ(journal(), (Lines{"c 1,2"}));
}

// A window as the key-focus record sees it: records the keyboard calls.
class CFocusWindow : public CViewWindow
{
public:
    explicit CFocusWindow(const char* name) : m_name(name) {}
    bool isOpen() const noexcept override { return true; }
    bool isMouseOver() const noexcept override { return false; }
    double actualX() const noexcept override { return 0.0; }
    double actualY() const noexcept override { return 0.0; }
    CErrorRecord* updateActualPos(bool) noexcept override { return nullptr; }
    uint64_t nativeWindow() const noexcept override { return 0; }
    const uint64_t* nativeWindowRef() const noexcept override { return nullptr; }
    CViewWindow* getTopWindow() noexcept override { return this; }
    CView* windowRootView() noexcept override { return nullptr; }
    double getMouseDeltaScale() const noexcept override { return 1.0; }
    void takeKeyboardFocus() noexcept override
    {
        journal().push_back(m_name + " take");
        if (onTake)
            onTake();
    }
    void releaseKeyboardFocus() noexcept override { journal().push_back(m_name + " release"); }
    std::function<void()> onTake;

private:
    std::string m_name;
};

TEST(KeyFocusTest, OneOwnerAtATimeAndOnlyTheOwnerReleases)
{
    journal().clear();
    CKeyFocus record;
    CFocusWindow a("A");
    CFocusWindow b("B");
    CViewWindow* to = &a;
    EXPECT_EQ(record.route(&a, true, to), CKeyRoute::kHost); // no owner: presses and releases to the host
    EXPECT_EQ(to, nullptr);
    EXPECT_EQ(record.route(&a, false, to), CKeyRoute::kHost);

    keyFocusSet(record, &a);
    keyFocusSet(record, &a); // the owner again: no call
    EXPECT_EQ(journal(), (Lines{"A take"}));
    EXPECT_EQ(record.route(&a, true, to), CKeyRoute::kHandle);
    EXPECT_EQ(record.route(&b, true, to), CKeyRoute::kForward);
    EXPECT_EQ(to, &a);
    EXPECT_EQ(record.route(&b, false, to), CKeyRoute::kDrop);

    keyFocusSet(record, &b);     // A is released first
    keyFocusRelease(record, &a); // no longer the owner: nothing
    EXPECT_EQ(record.owner(), &b);
    keyFocusRelease(record, &b);
    EXPECT_EQ(record.owner(), nullptr);
    EXPECT_EQ(journal(), (Lines{"A take", "A release", "B take", "B release"}));
    EXPECT_EQ(record.route(&b, true, to), CKeyRoute::kHost);
}

TEST(KeyFocusTest, TheWindowsCallRunsUnderTheRecordsMutex)
{
    journal().clear();
    CKeyFocus record;
    CFocusWindow a("A");
    std::atomic<bool> inside{false};
    std::atomic<bool> proceed{false};
    std::atomic<bool> readerDone{false};
    // While A takes the focus the same thread may read the record (the mutex is recursive); another thread
    // waits until the call returned.
    a.onTake = [&]
    {
        EXPECT_EQ(record.owner(), &a);
        inside = true;
        while (!proceed)
            std::this_thread::yield();
    };
    std::thread setter([&] { keyFocusSet(record, &a); });
    while (!inside)
        std::this_thread::yield();
    CViewWindow* seen = nullptr;
    std::thread reader(
        [&]
        {
            seen = record.owner();
            readerDone = true;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(readerDone);
    proceed = true;
    setter.join();
    reader.join();
    EXPECT_EQ(seen, &a);
}

} // namespace
} // namespace zek::test
