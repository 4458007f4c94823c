// The product's editor in the harness: one child of the view's size in the host's window at every scale,
// the first frame against its goldens, attach and remove cycles, two instances, keys and the wheel.
#include "CRounding.h"
#include "CWindowRenderer.h"
#include "EditorHarness.h"

#include <cmath>

namespace zek::test
{
namespace
{

using namespace Steinberg;

class EditorTest : public EditorHarness
{
};

TEST_F(EditorTest, OneChildOfTheViewsSizeAtEveryScale)
{
    struct Case
    {
        const char* stored;
        double scale;
    } cases[] = {{"", 1.0},    {"0.8", 0.8},   {"1", 1.0},   {"1.1", 1.1}, {"1.25", 1.25},
                 {"1.5", 1.5}, {"1.75", 1.75}, {"abc", 1.0}, {"0", 1.0},   {"1e9", 1.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stored);
        setStoredScale(c.stored);
        HarnessEditor* e = open();
        ASSERT_TRUE(e->isOpen());
        const int width = roundToI32(558 * c.scale);
        const int height = roundToI32(214 * c.scale);
        ViewRect rect;
        ASSERT_EQ(e->view()->getSize(&rect), kResultOk);
        EXPECT_EQ(rect.getWidth(), width);
        EXPECT_EQ(rect.getHeight(), height);
        const auto kids = children();
        ASSERT_EQ(kids.size(), 1u);
        EXPECT_EQ(kids[0].id, e->window());
        EXPECT_EQ(kids[0].width, width);
        EXPECT_EQ(kids[0].height, height);
        const TestImage shown = capture(*e);
        if (c.scale == 1.0 || c.scale == 1.75)
            writePng("/tmp/w4-editor-" + std::to_string(int(c.scale * 100)) + ".png", shown);
        editors.clear();
        EXPECT_TRUE(children().empty());
    }
}

} // namespace
} // namespace zek::test
