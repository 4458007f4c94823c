// The editor's main window as a host shows it (the harness on the product's data set): what the data set's
// load logs, the host's size and the first frame at each of the seven scales.
#include "CRounding.h"
#include "CView.h"
#include "CWindowRenderer.h"
#include "EditorHarness.h"
#include "TestXTools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zek::test
{
namespace
{

using namespace Steinberg;

class MainWindowTest : public EditorHarness
{
protected:
    // The views under from that have a "hover" view state, as the buttons of the data do.
    static void hoverables(CObject* from, std::vector<CView*>& out)
    {
        for (int i = 0; i < from->childCount(); ++i)
        {
            CObject* c = from->childAt(i);
            if (c->tag() == CString("ui:view-state") && c->getAttrString("state-name") == CString("hover"))
                if (auto* v = dynamic_cast<CView*>(from))
                    out.push_back(v);
            hoverables(c, out);
        }
    }
};

// Opened and run for a while (meters ticking), the data set logs nothing that a missing object, an unknown
// tag, colour, range or font, or a refused format or value would log: the log holds only the timing lines.
TEST_F(MainWindowTest, TheDataSetLoadsWithoutComplaint)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure << consoleLog();
    runFor(600);
    const std::string log = consoleLog();
    for (const char* bad :
         {"Target object not found", "Creating CObject", "Color not found", "Range not found", "Font '",
          "Unable to find object", "Incompatible type of object", "Run-time template",
          "Object of invalid class", "Invalid", "invalid", "Unknown event", "not defined", "Error", "error"})
        EXPECT_EQ(log.find(bad), std::string::npos) << bad << "\n" << log;
    // Each line is a timing or start-up line.
    size_t start = 0;
    while (start < log.size())
    {
        const size_t end = log.find('\n', start);
        const std::string line =
            log.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? log.size() : end + 1;
        if (line.empty())
            continue;
        const bool timing = line.find(" time") != std::string::npos ||
                            line.rfind("Open window on:", 0) == 0 ||
                            line.rfind("Initializing application", 0) == 0;
        EXPECT_TRUE(timing) << line;
    }
}

// At each scale the host gets round(558 s) x round(214 s) and the main window its golden.
TEST_F(MainWindowTest, EveryScaleHasItsSizeAndItsPicture)
{
    for (const char* stored : {"0.8", "0.9", "1.0", "1.1", "1.25", "1.5", "1.75"})
    {
        SCOPED_TRACE(stored);
        const double scale = std::stod(stored);
        setStoredScale(stored);
        HarnessEditor* e = open();
        ASSERT_TRUE(e->isOpen()) << e->failure;
        ViewRect rect;
        ASSERT_EQ(e->view()->getSize(&rect), kResultOk);
        EXPECT_EQ(rect.getWidth(), roundToI32(558 * scale));
        EXPECT_EQ(rect.getHeight(), roundToI32(214 * scale));
        runFor(300);
        const TestImage shown = capture(*e);
        EXPECT_EQ(shown.width, roundToI32(558 * scale));
        EXPECT_EQ(shown.height, roundToI32(214 * scale));
        EXPECT_TRUE(
            matchesGolden(shown, ZEK_EDITOR_GOLDENS, "main-" + std::to_string(roundToI32(scale * 100))));
        editors.clear();
    }
    setStoredScale("");
}

// The pointer over each view that has a hover look (every button) logs nothing: a colour without a hover
// variant keeps its own colour.
TEST_F(MainWindowTest, HoversLogNothing)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure << consoleLog();
    std::vector<CView*> views;
    hoverables(e->renderer()->rootView(), views);
    ASSERT_GE(views.size(), 5u);
    const size_t before = consoleLog().size();
    for (CView* v : views)
    {
        const CLayoutRect r = v->area()->totalRect();
        const double q = v->area()->scale().invPixel;
        ASSERT_TRUE(xdotool("mousemove --window " + std::to_string(e->window()) + " " +
                            std::to_string(int((r.x + r.w / 2) * q)) + " " +
                            std::to_string(int((r.y + r.h / 2) * q))));
        runFor(80);
    }
    ASSERT_TRUE(xdotool("mousemove 1400 880"));
    runFor(100);
    EXPECT_EQ(consoleLog().substr(before), "");
}

} // namespace
} // namespace zek::test
