// The window shared data: the nested cursor count with the platform's hide and show, the forced show, the
// clock, and a popup request without a window opener.
#include "CUIRecordingPlatform.h"
#include "WindowsTestSupport.h"

#include <chrono>
#include <thread>

using namespace zek;
using namespace zek::test;

namespace
{

using SharedData = WindowsFixture;

// Notes every change of the cursor the platform is asked for.
class CCursorPlatform : public CUIRecordingPlatform
{
public:
    // The override does not call the base, so the list holds exactly the calls that reach the
    // platform, in their order. The test reads from it which counted hides and shows are passed
    // on.
    void setCursorHidden(bool hidden) noexcept override { changes.push_back(hidden ? "hide" : "show"); }
    std::vector<std::string> changes;
};

TEST_F(SharedData, NestedCursorHidingCountsAndLogsAShowWithoutAHide)
{
    CCursorPlatform platform;
    data->setPlatform(&platform);
    struct Step
    {
        bool show;
        int32_t count;
        bool hidden;
    };
    // Each row is one call and the state after it. A hide adds one, a show takes one away, and the
    // cursor counts as hidden only above 0. The fifth row goes from 0 to -1, so the next hide
    // merely returns to 0 and leaves the cursor visible.
    const Step steps[] = {{false, 1, true},  {false, 2, true},  {true, 1, true}, {true, 0, false},
                          {true, -1, false}, {false, 0, false}, {false, 1, true}};
    for (const Step& s : steps)
    {
        data->showCursor(s.show);
        EXPECT_EQ(data->cursorHideCount(), s.count);
        EXPECT_EQ(data->isCursorHidden(), s.hidden);
    }
    // Seven calls give one line: the step from 0 to -1 logs, the later ones do not.
    EXPECT_EQ(logLines(), (std::vector<std::string>{
                              "ERROR: Number of cursor hide/show calls mismatch // ui.window-shared-data"}));
    // Only crossings between 0 and 1 reach the platform: rows one, four and seven.
    EXPECT_EQ(platform.changes, (std::vector<std::string>{"hide", "show", "hide"}));
}

TEST_F(SharedData, AForcedShowResetsAHiddenCursorOnly)
{
    data->showCursorForced();
    EXPECT_TRUE(logLines().empty());
    // Three nested hides would need three plain shows; the forced one goes from 3 to 0 at once and
    // logs that it had to.
    for (int i = 0; i < 3; ++i)
        data->showCursor(false);
    data->showCursorForced();
    EXPECT_EQ(data->cursorHideCount(), 0);
    EXPECT_FALSE(data->isCursorHidden());
    EXPECT_EQ(logLines(),
              (std::vector<std::string>{"Cursor is hidden in showCursorForced() // ui.window-shared-data"}));
}

TEST_F(SharedData, TheFrameTimeAdvancesOnlyWithTheClock)
{
    const double t0 = data->getFrameTime();
    EXPECT_GT(t0, 0.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Exact equality holds because the frame time is a stored value, so the 2 ms sleep cannot show
    // until updateClock() takes a new one.
    EXPECT_EQ(data->getFrameTime(), t0);
    data->updateClock();
    EXPECT_GT(data->getFrameTime(), t0);
}

TEST_F(SharedData, APopupRequestWithoutAWindowOpenerFails)
{
    CAttrMap description;
    EXPECT_EQ(firstLine(data->openPopupWindow(CString("ui.root-view"), CString("ui:popup"),
                                              CString("popup-1"), description, CString(), false)),
              "Unable to find window opener.");
}

} // namespace
