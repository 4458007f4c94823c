// The layout tests' rig: named areas with recording handlers (the stand-in for the views), the console
// lines printed meanwhile, and a readable form of a node's term list.
#pragma once

#include "CViewArea.h"
#include "ConsoleCapture.h"
#include "RecordText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zek::test
{

// How often the console received exactly that line.
inline int countLines(const ConsoleCapture& console, const std::string& line)
{
    int n = 0;
    for (const std::string& text : console.texts)
        n += text == line ? 1 : 0;
    return n;
}

// One notification as a handler saw it.
struct Notice
{
    std::string name;
    CLayoutRect total;
    CLayoutRect clip;
};

// The owner of one area: records every notification; a test may make it fail or act on a call.
class RecordingHandler : public CViewAreaUpdateHandler
{
public:
    // The log is borrowed: it has to outlive the handler. Handlers of one tree share a log, so its
    // order is the order of the calls across areas.
    RecordingHandler(std::string name, std::vector<Notice>* log) : m_name(std::move(name)), m_log(log) {}

    CErrorRecord* handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) noexcept override
    {
        // Logged before the hook runs, so a call that then fails still leaves its notice.
        m_log->push_back(Notice{m_name, total, clip});
        // A hook replaces the base class's handling, and its return value becomes the result: a
        // record makes the update fail, null lets it go on.
        if (onUpdate)
            return onUpdate();
        return CViewAreaUpdateHandler::handleViewAreaUpdate(total, clip);
    }
    CErrorRecord* updateCompactSize() noexcept override
    {
        // Counted before the hook, so a failing call counts too: a test whose hook fails once
        // still reads 1.
        ++compactCalls;
        return onCompact ? onCompact() : nullptr;
    }

    // Both hooks are empty by default and may be set, replaced or cleared between layouts.
    std::function<CErrorRecord*()> onUpdate;
    std::function<CErrorRecord*()> onCompact;
    int compactCalls = 0;

private:
    std::string m_name;
    std::vector<Notice>* m_log;
};

// A tree of named areas, deleted children first. The root is "root".
class AreaTree
{
public:
    explicit AreaTree(bool scrollableRoot = false) { make("root", nullptr, scrollableRoot); }
    ~AreaTree()
    {
        // A parent has to exist before its child is added, so reverse creation order meets
        // children first. Names that are already gone are skipped by remove(). The handlers and
        // the notice log are members, so they are still alive while the areas are deleted here.
        for (auto it = m_order.rbegin(); it != m_order.rend(); ++it)
            remove(*it);
    }
    // The tree owns its areas through raw pointers and its handlers point at its own notice log,
    // so a copy would delete the areas twice.
    AreaTree(const AreaTree&) = delete;
    AreaTree& operator=(const AreaTree&) = delete;

    // The parent must already be in the tree, since the lookup throws for an unknown name. Names
    // must be unique, because they are the keys for areas and handlers.
    CViewArea* add(const std::string& name, const std::string& parent,
                   int32_t placement = CViewArea::kNoPlacement, bool scrollable = false)
    {
        CViewArea* a = make(name, area(parent), scrollable);
        if (placement != CViewArea::kNoPlacement)
            a->setPlacement(placement);
        return a;
    }
    // Deletes an area and its subtree, children first.
    void remove(const std::string& name)
    {
        auto it = m_areas.find(name);
        if (it == m_areas.end())
            return;
        // The last child goes first, and the count is read again each time because a deleted child
        // leaves its parent. This relies on each child being registered here, as it is removed by
        // its name.
        while (it->second->childCount() > 0)
            remove(nameOf(it->second->childAt(it->second->childCount() - 1)));
        // Only the area goes. Its handler stays in the map, so its counters can still be read and
        // a hook may remove areas during a pass.
        delete it->second;
        m_areas.erase(it);
    }

    CViewArea* area(const std::string& name) const { return m_areas.at(name); }
    CViewArea* operator[](const std::string& name) const { return area(name); }
    CViewArea* root() const { return area("root"); }
    CLayoutGraph* graph() const { return root()->graph(); }
    RecordingHandler& handler(const std::string& name) { return *m_handlers.at(name); }
    std::string nameOf(const CLayoutAreaBase* a) const
    {
        for (const auto& [name, area] : m_areas)
        {
            if (area == a)
                return name;
        }
        return "?";
    }

    // Runs update() and expects success.
    void layout()
    {
        CErrorRecord* err = root()->update();
        // The message is built only when the check fails, and the test then carries on.
        EXPECT_EQ(err, nullptr) << firstLine(err);
    }
    // The names of the areas in the repaint list (taken, as the window renderer does).
    std::vector<std::string> takeRepaints()
    {
        CArray<CLayoutAreaBase*> areas;
        // Taking empties the graph's list, so a test calls this after the first layout to drop the
        // initial repaints and later sees just the new ones.
        graph()->takeRepaintAreas(areas);
        std::vector<std::string> names;
        for (CLayoutAreaBase* a : areas)
            names.push_back(nameOf(a));
        return names;
    }

    std::vector<Notice> notices;

private:
    CViewArea* make(const std::string& name, CViewArea* parent, bool scrollable)
    {
        // The handler comes first because the area's constructor takes a pointer to it.
        m_handlers[name] = std::make_unique<RecordingHandler>(name, &notices);
        auto* a = new CViewArea(m_handlers[name].get(), parent, scrollable);
        m_areas[name] = a;
        m_order.push_back(name);
        return a;
    }

    std::map<std::string, CViewArea*> m_areas;
    std::map<std::string, std::unique_ptr<RecordingHandler>> m_handlers;
    std::vector<std::string> m_order;
};

// "x y w h" of a rectangle, for table comparisons.
inline std::string rectText(const CLayoutRect& r)
{
    char buffer[128];
    // %g drops trailing zeros and keeps six significant digits: 300.0 reads "300" and 6.5 stays
    // "6.5". Differences beyond the sixth digit don't show in a comparison.
    std::snprintf(buffer, sizeof buffer, "%g %g %g %g", r.x, r.y, r.w, r.h);
    return buffer;
}

// A node's term list in words: node ids named by slot ("width", "parent.placedChildCount", "S", "P"),
// constants as c(value), operators by symbol.
inline std::string describeTerms(const CViewArea* a, CViewArea::Slot slot)
{
    // Indexed by the slot's value, so the order has to follow CViewArea::Slot.
    static const char* const kSlotNames[] = {"x",
                                             "y",
                                             "width",
                                             "height",
                                             "innerBottom",
                                             "innerLeft",
                                             "innerRight",
                                             "innerTop",
                                             "outerBottom",
                                             "outerLeft",
                                             "outerRight",
                                             "outerTop",
                                             "placedChildCount",
                                             "compactWidth",
                                             "compactHeight",
                                             "minWidth",
                                             "minHeight",
                                             "maxWidth",
                                             "maxHeight",
                                             "placementX",
                                             "placementY",
                                             "placementWidth",
                                             "placementHeight",
                                             "availableWidth",
                                             "availableHeight",
                                             "offsetX",
                                             "offsetY",
                                             "ratioX",
                                             "ratioY",
                                             "scrollerWidth",
                                             "scrollerHeight"};
    // Indexed by the term's code. The 13 entries match the bound tested below; a code past them
    // prints "?".
    static const char* const kOps[] = {"",    "/",     "/?", "half", "floor", "max",  "maxof",
                                       "min", "clamp", "-",  "*",    "+",     "round"};
    const auto nodeName = [a](int32_t id) -> std::string
    {
        if (id == a->totalScaleNode())
            return "S";
        if (id == a->pixelScaleNode())
            return "P";
        // The area's own slots are searched before its parent's. The root has no parent, and the
        // null owner is skipped by the loop condition.
        for (const CViewArea* owner : {a, static_cast<const CViewArea*>(a->parent())})
        {
            for (int32_t s = 0; owner && s < CViewArea::kScrollSlotCount; ++s)
            {
                if (owner->nodeId(CViewArea::Slot(s)) == id)
                    return std::string(owner == a ? "" : "parent.") + kSlotNames[s];
            }
        }
        // A node of another area, such as a sibling, is shown by its bare id.
        return "node" + std::to_string(id);
    };
    const CLayoutNode* n = a->graph()->nodeAt(a->nodeId(slot));
    std::string out;
    // A missing node gives an empty string, just as an empty term list does.
    for (int32_t i = 0; n && i < n->terms.count(); ++i)
    {
        // Constants and nodes take two entries, the kind and then an index or id, which the extra
        // ++i consumes. An operator takes one. For example, a node entry for the width, a constant
        // entry for 2 and code 1 read "width c(2) /".
        const uint32_t t = n->terms[i];
        if (!out.empty())
            out += ' ';
        if (t == CLayoutTerms::kConstant)
        {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "c(%g)", a->graph()->constantAt(int32_t(n->terms[++i])));
            out += buffer;
        }
        else if (t == CLayoutTerms::kNode)
            out += nodeName(int32_t(n->terms[++i]));
        else
            out += t < 13 ? kOps[t] : "?";
    }
    return out;
}

} // namespace zek::test
