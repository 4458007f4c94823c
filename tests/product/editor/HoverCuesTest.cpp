// Every control of the editor's windows answers the pointer, in the real windows through the server: each
// button of the preset manager and of the correlation meter's window takes the hover cue under the pointer
// (its face lighter, as the main window's buttons) and its idle face again away from it; each item of the
// meter's scale list and of the colour scheme list lights under the pointer and the current one is marked,
// a scale row from its first pixel line and at the first motion, also when the list opens under the pointer;
// each knob of the main window lights its face under the pointer and goes back once the fade has ended, and
// the ring of labels it shows covers no caption; the settings window's check boxes and sliders light under
// the pointer and are as they were away from it.
#include "CCaption.h"
#include "CKnob.h"
#include "CKnobLabels.h"
#include "CSimpleSlider.h"
#include "CTextView.h"
#include "CView.h"
#include "CWindowRenderer.h"
#include "CWindowSharedData.h"
#include "MeterWindowDriver.h"
#include "RecordText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace zek::test
{
namespace
{

// A rectangle of a window in its pixels.
struct PixelRect
{
    int x = 0, y = 0, w = 0, h = 0;
    // Whether a quarter of this one's area at least lies in o (text lines touch at their leading).
    bool covers(const PixelRect& o) const
    {
        const int across = std::min(x + w, o.x + o.w) - std::max(x, o.x);
        const int down = std::min(y + h, o.y + o.h) - std::max(y, o.y);
        return across > 0 && down > 0 && across * down * 4 >= w * h;
    }
};

PixelRect pixelsOf(CView* v)
{
    const CLayoutRect r = v->area()->totalRect();
    const double q = v->area()->scale().invPixel;
    return {int(std::lround(r.x * q)), int(std::lround(r.y * q)), int(std::lround(r.w * q)),
            int(std::lround(r.h * q))};
}

// Where a caption's text stands: its measured extent placed in its box by its alignments.
PixelRect inkOf(CCaption* c)
{
    const PixelRect box = pixelsOf(c);
    double w = 0.0, h = 0.0;
    c->measure(w, h, true);
    const int tw = int(std::ceil(w)), th = int(std::ceil(h));
    const std::string across = text(c->getAttrString("text-alignment"));
    const std::string down = text(c->getAttrString("text-alignment-v"));
    const int x = across == "center"  ? box.x + (box.w - tw) / 2
                  : across == "right" ? box.x + box.w - tw
                                      : box.x;
    const int y = down == "center" ? box.y + (box.h - th) / 2 : down == "bottom" ? box.y + box.h - th : box.y;
    return {x, y, tw, th};
}

// The pixels inside r (those within radius of its centre when radius > 0) that differ by more than 6 in
// a channel.
int changedPixels(const TestImage& a, const TestImage& b, const PixelRect& r, double radius = 0.0)
{
    int n = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
        {
            const double dx = x + 0.5 - (r.x + r.w / 2.0);
            const double dy = y + 0.5 - (r.y + r.h / 2.0);
            if (radius > 0.0 && dx * dx + dy * dy > radius * radius)
                continue;
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(a.at(x, y)[c]) - int(b.at(x, y)[c])) > 6)
                {
                    ++n;
                    break;
                }
        }
    return n;
}

// How plain a cue is: the mean of the largest channel difference over the pixels of r (within radius of its
// centre when radius > 0) that changed by more than 6 in a channel; 0 when none did.
double cueStrength(const TestImage& a, const TestImage& b, const PixelRect& r, double radius = 0.0)
{
    double sum = 0.0;
    int n = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
        {
            const double dx = x + 0.5 - (r.x + r.w / 2.0);
            const double dy = y + 0.5 - (r.y + r.h / 2.0);
            if (radius > 0.0 && dx * dx + dy * dy > radius * radius)
                continue;
            int most = 0;
            for (int c = 0; c < 3; ++c)
                most = std::max(most, std::abs(int(a.at(x, y)[c]) - int(b.at(x, y)[c])));
            if (most > 6)
            {
                sum += most;
                ++n;
            }
        }
    return n > 0 ? sum / n : 0.0;
}

double meanLevel(const TestImage& image, const PixelRect& r)
{
    double sum = 0.0;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
            sum += (image.at(x, y)[0] + image.at(x, y)[1] + image.at(x, y)[2]) / 3.0;
    return r.w > 0 && r.h > 0 ? sum / (r.w * r.h) : 0.0;
}

class HoverCuesTest : public MeterWindowHarness
{
protected:
    // The whole window as the server shows it.
    TestImage windowPicture(CWindowRenderer* w)
    {
        XSync(display, False);
        XWindowAttributes a{};
        if (!XGetWindowAttributes(display, Window(w->nativeWindow()), &a))
            return TestImage();
        return captureWindow(display, Window(w->nativeWindow()), 0, 0, a.width, a.height);
    }
    bool pointAt(CWindowRenderer* w, CView* v)
    {
        const PixelRect r = pixelsOf(v);
        return xdotool("mousemove --window " + std::to_string(w->nativeWindow()) + " " +
                       std::to_string(r.x + r.w / 2) + " " + std::to_string(r.y + r.h / 2));
    }
    // The pointer off every window of the editor.
    bool pointAway()
    {
        const bool moved = xdotool("mousemove 1430 890");
        runFor(60);
        return moved;
    }
    // Each button of the window under the pointer and away from it again: under it the button is in its
    // "hover" state and most of its face is lighter; away, its face is as it was.
    void expectHoverCues(CWindowRenderer* w, const std::vector<std::string>& paths,
                         const std::set<std::string>& mayBeDisabled = {})
    {
        for (const std::string& path : paths)
        {
            SCOPED_TRACE(path);
            auto* button = dynamic_cast<CView*>(w->rootView()->findObject(CString(path.c_str())));
            ASSERT_TRUE(button);
            // A disabled button shows no hover cue; those a user meets enabled here must be.
            if (button->isDisabled())
            {
                EXPECT_EQ(mayBeDisabled.count(path), 1u) << "disabled";
                continue;
            }
            ASSERT_TRUE(pointAway());
            ASSERT_TRUE(runUntil([&] { return !button->hasState(CString("hover")); }));
            runFor(150);
            const TestImage idle = windowPicture(w);
            ASSERT_TRUE(pointAt(w, button));
            ASSERT_TRUE(runUntil([&] { return button->hasState(CString("hover")); })) << consoleLog();
            runFor(150);
            const TestImage hovered = windowPicture(w);
            ASSERT_TRUE(pointAway());
            ASSERT_TRUE(runUntil([&] { return !button->hasState(CString("hover")); }));
            runFor(150);
            const TestImage back = windowPicture(w);
            const PixelRect r = pixelsOf(button);
            EXPECT_GT(changedPixels(idle, hovered, r), r.w * r.h / 3) << "the face changes under the pointer";
            EXPECT_GT(meanLevel(hovered, r), meanLevel(idle, r) + 3.0)
                << "lighter, as the main window's buttons";
            EXPECT_EQ(changedPixels(idle, back, r), 0) << "away from it the face is the idle one again";
        }
    }
    // The window a click on the main window's button of that name opens, once it has painted.
    CWindowRenderer* openFromMainWindow(HarnessEditor* e, const char* button)
    {
        auto* opener = dynamic_cast<CView*>(
            e->uiRoot()->findObject(CString((std::string("ui.main-window.button-row.") + button).c_str())));
        EXPECT_TRUE(opener);
        if (!opener || !clickAt(e->renderer(), opener))
            return nullptr;
        CWindowRenderer* w = nullptr;
        EXPECT_TRUE(runUntil(
            [&]
            {
                w = popupOf(opener);
                return w && w->isOpen() && w->isOpened() && w->paintCount() > 0;
            }))
            << consoleLog();
        runFor(200);
        return w;
    }
    // The opened popup list of an opener clicked in window w, with count rows (at least two when 0).
    CTextView* openList(CWindowRenderer* w, CView* opener, CWindowRenderer*& popup, int32_t count)
    {
        EXPECT_TRUE(clickAt(w, opener));
        popup = nullptr;
        runUntil(
            [&]
            {
                popup = popupOf(opener);
                return popup && popup->isOpen() && popup->isOpened();
            });
        if (!popup)
            return nullptr;
        auto* list = dynamic_cast<CTextView*>(popup->rootView()->findObject(CString(".list")));
        EXPECT_TRUE(list);
        if (!list)
            return nullptr;
        EXPECT_TRUE(runUntil(
            [&]
            {
                const int32_t n = list->wrapper()->paragraphCount();
                return (count ? n == count : n > 1) && list->hasPaintContent();
            }))
            << list->wrapper()->paragraphCount();
        runFor(200);
        return list;
    }
    // The rows of the list under the pointer in turn: each lights (the list's hovered row, and its pixels
    // changed against the picture with the pointer on the row before), and the row left goes back.
    void expectRowsLight(CWindowRenderer* popup, CTextView* list)
    {
        const CLayoutRect& area = list->lastTotalRect();
        const double q = list->area()->scale().invPixel;
        const auto rowRect = [&](int32_t i)
        {
            const CTextWrapper::Paragraph& p = list->wrapper()->paragraph(i);
            return PixelRect{int(std::lround(area.x * q)), int(std::lround((area.y + p.startY) * q)),
                             int(std::lround(area.w * q)), int(std::lround(p.height * q))};
        };
        const auto pointAtRow = [&](int32_t i)
        {
            const PixelRect r = rowRect(i);
            return xdotool("mousemove --window " + std::to_string(popup->nativeWindow()) + " " +
                           std::to_string(r.x + r.w / 2) + " " + std::to_string(r.y + r.h / 2));
        };
        // A rule between two parts of a list is never chosen and does not light.
        const auto isItem = [&](int32_t i)
        {
            const std::string t = text(list->wrapper()->paragraph(i).sourceText);
            return !t.empty() && t.find("#HR:") == std::string::npos;
        };
        const int32_t selected = list->wrapper()->selectedParagraph();
        ASSERT_TRUE(pointAtRow(0));
        ASSERT_TRUE(runUntil([&] { return list->wrapper()->hoverParagraph() == 0; }));
        runFor(150);
        TestImage before = windowPicture(popup);
        for (int32_t i = 1; i < list->wrapper()->paragraphCount(); ++i)
        {
            SCOPED_TRACE(i);
            if (!isItem(i))
                continue;
            ASSERT_TRUE(pointAtRow(i));
            ASSERT_TRUE(runUntil([&] { return list->wrapper()->hoverParagraph() == i; }));
            runFor(150);
            const TestImage after = windowPicture(popup);
            const PixelRect row = rowRect(i);
            // The chosen row keeps its own colour under the pointer.
            if (i != selected)
            {
                EXPECT_GT(changedPixels(before, after, row), row.w * row.h / 2) << "the row lights";
            }
            const PixelRect left = rowRect(i - 1);
            if (i - 1 != selected && isItem(i - 1))
            {
                EXPECT_GT(changedPixels(before, after, left), left.w * left.h / 2)
                    << "the row left goes back";
            }
            before = after;
        }
    }
};

// The preset manager's buttons: the bank's Add, Delete, Load and Save, the preset's Activate, Add, Update,
// Delete, Load, Save and Default.
TEST_F(HoverCuesTest, EveryButtonOfThePresetManagerShowsTheHoverCue)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    CWindowRenderer* manager = openFromMainWindow(e, "button-preset-manager");
    ASSERT_TRUE(manager);
    // With the session bank's first preset chosen: the bank's Delete and the preset's Add, Update and Delete
    // may stay disabled (the session bank is kept whole).
    auto* presets =
        dynamic_cast<CTextView*>(manager->rootView()->findObject(CString(".c.presets.frame.list")));
    ASSERT_TRUE(presets);
    ASSERT_TRUE(runUntil([&] { return presets->wrapper()->paragraphCount() > 0; }));
    const CLayoutRect list = presets->lastTotalRect();
    const double q = presets->area()->scale().invPixel;
    ASSERT_TRUE(xdotool("mousemove --window " + std::to_string(manager->nativeWindow()) + " " +
                        std::to_string(int((list.x + 20) * q)) + " " +
                        std::to_string(int((list.y + presets->wrapper()->paragraph(0).startY + 4) * q)) +
                        " click 1"));
    runFor(200);
    expectHoverCues(manager,
                    {".c.banks.buttons.add", ".c.banks.buttons.delete", ".c.banks.buttons.load",
                     ".c.banks.buttons.save", ".c.presets.buttons.activate", ".c.presets.buttons.add",
                     ".c.presets.buttons.replace", ".c.presets.buttons.delete", ".c.presets.buttons.load",
                     ".c.presets.buttons.save", ".c.presets.buttons.set-default"},
                    {".c.banks.buttons.delete", ".c.presets.buttons.add", ".c.presets.buttons.replace",
                     ".c.presets.buttons.delete"});
}

// The correlation meter's window: its scale selector and the calculator's two "Copy Delay" buttons.
TEST_F(HoverCuesTest, TheMeterWindowsButtonsShowTheHoverCue)
{
    HarnessEditor* e = nullptr;
    CWindowRenderer* w = openMeterWindow(e);
    ASSERT_TRUE(w);
    runFor(200);
    expectHoverCues(w, {".title-bar.corrscale.object0.button", ".calculator.object0.buttons.copy-l",
                        ".calculator.object0.buttons.copy-r"});
}

// The meter's scale list: the current preset ("Full") marked, each row lit under the pointer.
TEST_F(HoverCuesTest, TheScaleListMarksTheCurrentPresetAndLightsTheRowUnderThePointer)
{
    HarnessEditor* e = nullptr;
    CWindowRenderer* w = openMeterWindow(e);
    ASSERT_TRUE(w);
    auto* button =
        dynamic_cast<CView*>(w->rootView()->findObject(CString(".title-bar.corrscale.object0.button")));
    ASSERT_TRUE(button);
    CWindowRenderer* popup = nullptr;
    CTextView* list = openList(w, button, popup, 6);
    ASSERT_TRUE(list) << consoleLog();
    EXPECT_EQ(text(list->wrapper()->paragraph(0).text), "Full");
    EXPECT_EQ(list->wrapper()->selectedParagraph(), 0);
    expectRowsLight(popup, list);
}

// The scale list opened with "Neg" chosen, the pointer then in one move from the selector down onto the
// list's first pixel line, the first motion the list sees: the first row lights. So does each other row with
// the pointer moved onto its first pixel line (the chosen row keeps its colour). A row is lit from its first
// pixel line, where its band is drawn, though its text is centred a fraction of a pixel lower.
TEST_F(HoverCuesTest, TheScaleListLightsTheRowUnderThePointerFromItsFirstPixelLine)
{
    HarnessEditor* e = nullptr;
    CWindowRenderer* w = openMeterWindow(e);
    ASSERT_TRUE(w);
    auto* button =
        dynamic_cast<CView*>(w->rootView()->findObject(CString(".title-bar.corrscale.object0.button")));
    ASSERT_TRUE(button);
    CWindowRenderer* popup = nullptr;
    CTextView* list = openList(w, button, popup, 6);
    ASSERT_TRUE(list) << consoleLog();
    const auto rowRect = [&](int32_t i)
    {
        const CLayoutRect& area = list->lastTotalRect();
        const double q = list->area()->scale().invPixel;
        const CTextWrapper::Paragraph& p = list->wrapper()->paragraph(i);
        return PixelRect{int(std::lround(area.x * q)), int(std::lround((area.y + p.startY) * q)),
                         int(std::lround(area.w * q)), int(std::lround(p.height * q))};
    };
    const int32_t chosen = 4;
    const PixelRect neg = rowRect(chosen);
    ASSERT_TRUE(xdotool("mousemove --window " + std::to_string(popup->nativeWindow()) + " " +
                        std::to_string(neg.x + neg.w / 2) + " " + std::to_string(neg.y + neg.h / 2) +
                        " click 1"));
    ASSERT_TRUE(runUntil([&] { return popupOf(button) == nullptr; }));
    // Opened again from the selector: nothing lit.
    ASSERT_TRUE(pointAt(w, button));
    ASSERT_TRUE(runUntil([&] { return button->hasState(CString("hover")); }));
    ASSERT_TRUE(newClickSequence());
    list = openList(w, button, popup, 6);
    ASSERT_TRUE(list) << consoleLog();
    ASSERT_EQ(list->wrapper()->selectedParagraph(), chosen);
    ASSERT_EQ(list->wrapper()->hoverParagraph(), -1);
    const TestImage idle = windowPicture(popup);
    int originX = 0, originY = 0;
    Window child = None;
    ASSERT_TRUE(XTranslateCoordinates(display, Window(popup->nativeWindow()), DefaultRootWindow(display), 0,
                                      0, &originX, &originY, &child));
    for (int32_t i = 0; i < list->wrapper()->paragraphCount(); ++i)
    {
        SCOPED_TRACE(i);
        if (i == chosen)
            continue;
        const PixelRect row = rowRect(i);
        ASSERT_TRUE(xdotool("mousemove " + std::to_string(originX + row.x + row.w / 2) + " " +
                            std::to_string(originY + row.y)));
        ASSERT_TRUE(runUntil([&] { return list->wrapper()->hoverParagraph() == i; }))
            << "lit: " << list->wrapper()->hoverParagraph();
        runFor(150);
        EXPECT_GT(changedPixels(idle, windowPicture(popup), row), row.w * row.h / 2) << "the row lights";
    }
}

// A click on the scale selector and, before the editor has read it (a loaded host), the pointer on at once
// to where the list's second row opens: the list opens (the click counts where it was pressed, not where the
// pointer went) and the row under the pointer lights with no further move. The pointer goes on over the
// meter window (its move is read once the list is open) or over another program's window, which the list
// then opens over (the list's window hears only that the pointer came in).
TEST_F(HoverCuesTest, TheScaleListOpenedUnderThePointerLightsTheRowThere)
{
    for (const bool overOtherWindow : {false, true})
    {
        SCOPED_TRACE(overOtherWindow ? "over another program's window" : "over the meter window");
        HarnessEditor* e = nullptr;
        CWindowRenderer* w = openMeterWindow(e);
        ASSERT_TRUE(w);
        auto* button =
            dynamic_cast<CView*>(w->rootView()->findObject(CString(".title-bar.corrscale.object0.button")));
        ASSERT_TRUE(button);
        ASSERT_TRUE(pointAt(w, button));
        ASSERT_TRUE(runUntil([&] { return button->hasState(CString("hover")); }));
        // Opened once the plain way: where its second row lies, and its picture with no row lit.
        CWindowRenderer* popup = nullptr;
        ASSERT_TRUE(newClickSequence());
        CTextView* list = openList(w, button, popup, 6);
        ASSERT_TRUE(list) << consoleLog();
        ASSERT_EQ(list->wrapper()->hoverParagraph(), -1);
        const TestImage idle = windowPicture(popup);
        const CLayoutRect& area = list->lastTotalRect();
        const double q = list->area()->scale().invPixel;
        const CTextWrapper::Paragraph& p = list->wrapper()->paragraph(1);
        const PixelRect row{int(std::lround(area.x * q)), int(std::lround((area.y + p.startY) * q)),
                            int(std::lround(area.w * q)), int(std::lround(p.height * q))};
        int originX = 0, originY = 0;
        Window child = None;
        ASSERT_TRUE(XTranslateCoordinates(display, Window(popup->nativeWindow()), DefaultRootWindow(display),
                                          0, 0, &originX, &originY, &child));
        const int x = originX + row.x + row.w / 2, y = originY + row.y + row.h / 2;
        ASSERT_TRUE(newClickSequence());
        ASSERT_TRUE(xdotool("click 1"));
        ASSERT_TRUE(runUntil([&] { return popupOf(button) == nullptr; }));
        // Another program's window where the row opens.
        struct Cover
        {
            Display* d;
            Window id = None;
            ~Cover()
            {
                if (id)
                {
                    XDestroyWindow(d, id);
                    XSync(d, False);
                }
            }
        } cover{display};
        if (overOtherWindow)
        {
            XSetWindowAttributes attrs{};
            attrs.override_redirect = True;
            cover.id = XCreateWindow(display, DefaultRootWindow(display), x - 20, y - 8, 40, 16, 0,
                                     CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &attrs);
            XMapRaised(display, cover.id);
            XSync(display, False);
        }
        ASSERT_TRUE(newClickSequence());
        ASSERT_TRUE(xdotool("click 1 mousemove " + std::to_string(x) + " " + std::to_string(y)));
        ASSERT_TRUE(runUntil(
            [&]
            {
                popup = popupOf(button);
                list = popup && popup->isOpened()
                           ? dynamic_cast<CTextView*>(popup->rootView()->findObject(CString(".list")))
                           : nullptr;
                return list && list->hasPaintContent() && list->wrapper()->hoverParagraph() == 1;
            }))
            << (popup ? "the row is not lit" : "the click opened no list");
        runFor(150);
        EXPECT_GT(changedPixels(idle, windowPicture(popup), row), row.w * row.h / 2) << "the row lights";
        editors.clear();
    }
}

// The colour scheme list of the settings window: the current scheme ("Gray") marked, each scheme's row lit
// under the pointer.
TEST_F(HoverCuesTest, TheSchemeListMarksTheCurrentSchemeAndLightsTheRowUnderThePointer)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    CWindowRenderer* settings = openFromMainWindow(e, "button-settings");
    ASSERT_TRUE(settings);
    auto* selector =
        dynamic_cast<CView*>(settings->rootView()->findObject(CString(".mode-selector.selector")));
    ASSERT_TRUE(selector);
    CWindowRenderer* popup = nullptr;
    CTextView* list = openList(settings, selector, popup, 0);
    ASSERT_TRUE(list) << consoleLog();
    const int32_t selected = list->wrapper()->selectedParagraph();
    ASSERT_GE(selected, 0) << "the current scheme is marked";
    EXPECT_EQ(text(list->wrapper()->paragraph(selected).sourceText), "Gray");
    EXPECT_EQ(selected, selector->getAttrInt("selected-item"));
    expectRowsLight(popup, list);
}

// The settings window's four check boxes (ticked or not) and three sliders, each with the pointer on it
// (a slider's away from its thumb, where the wheel steps it): the view takes its hover state and its face
// changes, a box's (ticked or not) and a thumb's as plainly as a knob's face (measured the same way); away
// from it, the window is as it was, also after two clicks on a box.
TEST_F(HoverCuesTest, TheSettingsCheckBoxesAndSlidersLightUnderThePointer)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    // The knobs' cue, measured the same way: the delay knob's disc lit and at rest.
    double knobCue = 0.0;
    {
        auto* knob =
            dynamic_cast<CKnob*>(e->uiRoot()->findObject(CString("ui.main-window.delay.knob.knob-base")));
        ASSERT_TRUE(knob);
        ASSERT_TRUE(pointAway());
        ASSERT_TRUE(runUntil([&] { return knob->hoverLevel() == 0.0 && !knob->isFadeRunning(); }));
        runFor(150);
        const TestImage idle = windowPicture(e->renderer());
        ASSERT_TRUE(pointAt(e->renderer(), knob));
        ASSERT_TRUE(runUntil([&] { return knob->hoverLevel() == 1.0 && !knob->isFadeRunning(); }));
        runFor(150);
        const PixelRect r = pixelsOf(knob);
        knobCue = cueStrength(idle, windowPicture(e->renderer()), r, r.w / 2.0);
        ASSERT_GT(knobCue, 20.0);
        ASSERT_TRUE(pointAway());
    }
    CWindowRenderer* settings = openFromMainWindow(e, "button-settings");
    ASSERT_TRUE(settings);
    for (const char* path : {".show-knob-labels.checkbox.button", ".radial-knob-mode.checkbox.button",
                             ".is-mouse-wheel-on-lists.checkbox.button", ".tablet-mode.checkbox.button",
                             ".wheel-precision.slider", ".shift-precision.slider", ".drag-precision.slider"})
    {
        SCOPED_TRACE(path);
        auto* view = dynamic_cast<CView*>(settings->rootView()->findObject(CString(path)));
        ASSERT_TRUE(view);
        auto* slider = dynamic_cast<CSimpleSlider*>(view);
        const auto lit = [&] { return view->hasState(CString("hover")) && (!slider || slider->isHover()); };
        const auto dark = [&]
        { return !view->hasState(CString("hover")) && (!slider || !slider->isHover()); };
        ASSERT_TRUE(pointAway());
        ASSERT_TRUE(runUntil(dark));
        runFor(150);
        const TestImage idle = windowPicture(settings);
        PixelRect r = pixelsOf(view);
        if (slider)
        {
            // Over the slider's far half from its thumb.
            const CPixelPoint thumb = slider->thumbPoint();
            const int x = thumb.x < r.x + r.w / 2 ? r.x + r.w * 7 / 8 : r.x + r.w / 8;
            ASSERT_TRUE(xdotool("mousemove --window " + std::to_string(settings->nativeWindow()) + " " +
                                std::to_string(x) + " " + std::to_string(r.y + r.h / 2)));
        }
        else
            ASSERT_TRUE(pointAt(settings, view));
        ASSERT_TRUE(runUntil(lit)) << consoleLog();
        runFor(150);
        const TestImage hovered = windowPicture(settings);
        ASSERT_TRUE(pointAway());
        ASSERT_TRUE(runUntil(dark));
        runFor(150);
        const TestImage back = windowPicture(settings);
        // A slider lights its thumb, an empty box its whole face, a ticked box its tick (the box behind it
        // is the window's picture of the box, never hovered).
        const bool ticked = !slider && view->hasState(CString("active"));
        const int atLeast = slider ? r.h * r.h / 8 : ticked ? r.w * r.h / 10 : r.w * r.h / 3;
        EXPECT_GT(changedPixels(idle, hovered, r), atLeast) << "the face changes under the pointer";
        // Lighter, but for a ticked box's tick, which takes the accent colour in place of the light text's.
        if (!ticked)
        {
            EXPECT_GT(meanLevel(hovered, r), meanLevel(idle, r)) << "lighter";
        }
        // A slider's thumb and a box, ticked or not, answer as plainly as the knobs do.
        EXPECT_GE(cueStrength(idle, hovered, r), knobCue) << "a cue fainter than the knobs'";
        EXPECT_EQ(changedPixels(idle, back, PixelRect{0, 0, idle.width, idle.height}), 0)
            << "away from it the window is as it was";
        if (const char* shots = std::getenv("ZEK_SHOTS_DIR"))
        {
            EXPECT_TRUE(
                writePng(std::string(shots) + "/settings-hover" + std::string(path) + ".png", hovered));
        }
        if (slider)
            continue;
        // Two clicks on the box (its setting toggled and back), then the pointer away: the cue leaves with
        // it.
        for (int click = 0; click < 2; ++click)
        {
            ASSERT_TRUE(pointAt(settings, view));
            ASSERT_TRUE(newClickSequence());
            ASSERT_TRUE(xdotool("click 1"));
            ASSERT_TRUE(runUntil(
                [&] { return view->hasState(CString("active")) == (click == 0 ? !ticked : ticked); }));
            runFor(150);
        }
        ASSERT_TRUE(pointAway());
        ASSERT_TRUE(runUntil(dark)) << [&]
        {
            std::string chain;
            for (const CString* n : settings->sharedData()->hoverChain())
                chain += text(*n) + " | ";
            return chain + " pushed " + std::to_string(view->hasState(CString("pushed")));
        }();
        runFor(150);
        EXPECT_EQ(changedPixels(idle, windowPicture(settings), PixelRect{0, 0, idle.width, idle.height}), 0)
            << "after two clicks, away from it the window is as it was";
    }
}

// Each knob of the main window lights its face under the pointer (the hover fade up to its level 1) and
// shows its ring of labels beside, never over, a caption; away from it, once the fade has ended, the knob is
// as it was.
TEST_F(HoverCuesTest, EachKnobLightsUnderThePointerAndItsLabelsCoverNoCaption)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    CWindowRenderer* w = e->renderer();
    std::vector<CCaption*> captions;
    const std::function<void(CObject*)> collect = [&](CObject* o)
    {
        for (int32_t i = 0; i < o->childCount(); ++i)
        {
            CObject* c = o->childAt(i);
            if (c->tag() == CString("ui:caption"))
                if (auto* v = dynamic_cast<CCaption*>(c); v && v->area())
                    captions.push_back(v);
            collect(c);
        }
    };
    collect(w->rootView());
    ASSERT_GE(captions.size(), 10u);
    const std::string panel = "ui.main-window.";
    for (const char* path :
         {"delay.knob.knob-base", "delay.knob#1.knob-base", "phase.knob.knob-base", "phase.knob#1.knob-base",
          "output.sidemix.knob.knob-base", "output.pan.knob.knob-base", "output.gain.knob.knob-base"})
    {
        SCOPED_TRACE(path);
        auto* knob = dynamic_cast<CKnob*>(e->uiRoot()->findObject(CString((panel + path).c_str())));
        ASSERT_TRUE(knob);
        ASSERT_TRUE(pointAway());
        ASSERT_TRUE(runUntil([&] { return knob->hoverLevel() == 0.0 && !knob->isFadeRunning(); }));
        runFor(150);
        const TestImage idle = windowPicture(w);
        ASSERT_TRUE(pointAt(w, knob));
        ASSERT_TRUE(runUntil([&] { return knob->hoverLevel() == 1.0 && !knob->isFadeRunning(); }));
        CKnobLabels* labels = nullptr;
        ASSERT_TRUE(runUntil(
            [&]
            {
                labels = dynamic_cast<CKnobLabels*>(knob->findObject(CString(".knob-labels")));
                return labels && labels->labels().count() > 0;
            }));
        runFor(150);
        const TestImage hovered = windowPicture(w);
        for (int32_t i = 0; i < labels->labels().count(); ++i)
        {
            CCaption* label = labels->labels()[i];
            if (!label || !label->area() || text(label->getAttrString("title")).empty())
                continue;
            for (CCaption* caption : captions)
                EXPECT_FALSE(caption->area()->isShown() && !caption->getAttrBool("is-hidden") &&
                             !text(caption->getAttrString("title")).empty() &&
                             inkOf(label).covers(inkOf(caption)))
                    << "the label \"" << text(label->getAttrString("title")) << "\" at " << inkOf(label).x
                    << "," << inkOf(label).y << " " << inkOf(label).w << "x" << inkOf(label).h
                    << " over the caption " << text(caption->getFullName()) << " at " << inkOf(caption).x
                    << "," << inkOf(caption).y << " " << inkOf(caption).w << "x" << inkOf(caption).h;
        }
        ASSERT_TRUE(pointAway());
        ASSERT_TRUE(runUntil([&] { return knob->hoverLevel() == 0.0 && !knob->isFadeRunning(); }));
        runFor(150);
        const TestImage back = windowPicture(w);
        // The disc of the knob, where no label reaches.
        const PixelRect r = pixelsOf(knob);
        const double radius = r.w / 2.0;
        EXPECT_GT(changedPixels(idle, hovered, r, radius), int(radius * radius) / 4) << "the face lights";
        EXPECT_EQ(changedPixels(idle, back, r, radius), 0) << "away from it the knob is as it was";
        EXPECT_EQ(changedPixels(idle, back, PixelRect{0, 0, idle.width, idle.height}), 0)
            << "the ring gone, the captions back";
    }
}

} // namespace
} // namespace zek::test
