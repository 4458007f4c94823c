// Driving the product's main window as a user does, for the proofs that need its controls: the controls found
// in the view tree by their place (a frame's knobs in order, its buttons by name), their screen positions
// from their layout areas, and the five gestures through xdotool (a drag up, a wheel notch, a click, a
// double-click on a knob, a value typed into a knob's read-out). Each gesture that presses a button starts a
// new click sequence (a gesture on the control the last one pressed is no second click of it, however quick
// the machine) and runs the editor until the host has seen its edit end.
#pragma once

#include "CKnob.h"
#include "CReadOutAlt.h"
#include "CUIParamController.h"
#include "CView.h"
#include "EditorHarness.h"
#include "EventWait.h"
#include "RecordText.h"
#include "TestXTools.h"

#include "Base/UString.h"

#include <string>
#include <vector>

namespace zek::test
{

class MainWindowDriver : public EditorHarness
{
protected:
    // The first object named name under from (depth first), null when there is none.
    static CObject* byName(CObject* from, const char* name)
    {
        for (int i = 0; from && i < from->childCount(); ++i)
        {
            CObject* child = from->childAt(i);
            const std::string full = text(child->getFullName());
            if (full.substr(full.rfind('.') + 1) == name)
                return child;
            if (CObject* found = byName(child, name))
                return found;
        }
        return nullptr;
    }
    static void knobsUnder(CObject* from, std::vector<CKnob*>& out)
    {
        for (int i = 0; from && i < from->childCount(); ++i)
        {
            if (auto* knob = dynamic_cast<CKnob*>(from->childAt(i)))
                out.push_back(knob);
            knobsUnder(from->childAt(i), out);
        }
    }
    CObject* mainWindow(HarnessEditor* e) { return e->uiRoot()->findObject(CString("ui.main-window")); }
    // The index-th knob under the main window's frame (or view) named frame.
    CKnob* knob(HarnessEditor* e, const char* frame, int index)
    {
        std::vector<CKnob*> knobs;
        knobsUnder(byName(mainWindow(e), frame), knobs);
        return index < int(knobs.size()) ? knobs[size_t(index)] : nullptr;
    }
    CReadOutAlt* readOut(CKnob* k) { return k ? dynamic_cast<CReadOutAlt*>(byName(k, "readout")) : nullptr; }
    // A button by its name under the main window's frame named frame.
    CView* button(HarnessEditor* e, const char* frame, const char* name)
    {
        return dynamic_cast<CView*>(byName(byName(mainWindow(e), frame), name));
    }

    // Moves the pointer to a view's centre (plus dx, dy pixels).
    bool pointAt(HarnessEditor* e, CView* v, int dx = 0, int dy = 0)
    {
        int x = 0;
        int y = 0;
        Window child = 0;
        XTranslateCoordinates(display, e->window(), DefaultRootWindow(display), 0, 0, &x, &y, &child);
        const CLayoutRect r = v->area()->totalRect();
        const double q = v->area()->scale().invPixel;
        x += int((r.x + r.w / 2) * q) + dx;
        y += int((r.y + r.h / 2) * q) + dy;
        const bool ok = xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y));
        runFor(40);
        return ok;
    }
    // Runs until the host has seen an edit end after `before` calls.
    bool editEnded(HarnessEditor* e, size_t before)
    {
        const auto& calls = e->handler().calls;
        const bool ended = runUntil([&] { return calls.size() > before && calls.back().name == "endEdit"; });
        runFor(100);
        return ended;
    }

    // A drag up by 20 pixels in four steps.
    bool drag(HarnessEditor* e, CKnob* k)
    {
        const size_t before = e->handler().calls.size();
        if (!pointAt(e, k))
            return false;
        if (!newClickSequence() || !xdotool("mousedown 1") ||
            !runUntil([&] { return k->controller()->isDragging(); }, kEventWaitMs))
        {
            ADD_FAILURE() << "the press started no drag";
            xdotool("mouseup 1");
            return false;
        }
        for (int i = 0; i < 4; ++i)
        {
            if (!xdotool("mousemove_relative -- 0 -5"))
                return false;
            runFor(60);
        }
        return xdotool("mouseup 1") && editEnded(e, before);
    }
    // One wheel notch up.
    bool wheel(HarnessEditor* e, CView* v)
    {
        const size_t before = e->handler().calls.size();
        return pointAt(e, v) && xdotool("click 4") && editEnded(e, before);
    }
    bool click(HarnessEditor* e, CView* v)
    {
        const size_t before = e->handler().calls.size();
        return pointAt(e, v) && newClickSequence() && xdotool("click 1") && editEnded(e, before);
    }
    // A double-click on a knob's body: its parameter back to the default.
    bool reset(HarnessEditor* e, CKnob* k)
    {
        const size_t before = e->handler().calls.size();
        return pointAt(e, k) && doubleClick() && editEnded(e, before);
    }
    // A value typed into a read-out: a double-click into it (the knob holds single clicks), everything
    // selected, the text, Return.
    bool type(HarnessEditor* e, CReadOutAlt* r, const std::string& text)
    {
        const size_t before = e->handler().calls.size();
        if (!pointAt(e, r) || !newClickSequence() || !xdotool("click 1"))
            return false;
        if (!runUntil([&] { return r->isFocused(); }, 500))
        {
            if (!doubleClick() || !runUntil([&] { return r->isFocused(); }, kEventWaitMs))
            {
                ADD_FAILURE() << "the read-out takes no focus";
                return false;
            }
        }
        return xdotool("key --clearmodifiers ctrl+a") && xdotool("type --delay 20 -- '" + text + "'") &&
               xdotool("key --clearmodifiers Return") && editEnded(e, before);
    }
};

} // namespace zek::test
