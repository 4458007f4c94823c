// The layout engine on an editor-like tree at 558 x 214, with its floor in the same run.
//
// The tree: a bar of inline buttons; two strips of knob groups (a frame with a caption, a knob, a read-out
// and two buttons); a centre with a meter, a ruler, an inline grid and a panel holding a scrolled list of
// rows (row, label with an icon, value: depth 7); a hidden overlay frame of 20 views. The strips and the list
// grow with the size argument (about 100, 480 and 2000 views).
//
// Cases (each view has a default update handler, and the repaint list is taken after every update, as the
// window renderer does):
// - first_layout: the areas made and set from the description, then the first update (rebuild, rectangles,
//   notifications); the deletion is not timed;
// - leaf_change: one bar button's fixed width changed (alternately 40 and 52), then the update;
// - hide_show: the 20-view overlay frame shown and hidden again, one update each;
// - scale_change: the total scale switched between 1.0 and 1.75 (values only: no term list is rebuilt), then
//   the update; one switch per iteration.
// - floor: the same tree laid out by a plain recursive box pass (sizes, borders, docking and inline rows, the
//   compact sizes measured first); no graph, no notifications.
// - floor_with_records: the floor doing the rest of what a first layout must do without a graph: a record
//   made for every view (and deleted untimed, as first_layout's areas are), sizes clamped and rounded as the
//   areas round them, clip rectangles cut at the parent's, and the views whose rectangles changed collected
//   for repaint.
// - make_areas: first_layout's part before the update (the areas made and their setters run): the least
//   the graph design costs, each view's 25 or 31 nodes made and their constant terms posted.
//
// The process keeps the memory it frees (glibc's trim and mmap thresholds raised), as a host that has run a
// while does: otherwise every first_layout iteration would also time the kernel handing out and zeroing fresh
// pages for the graph, which the small tree's figure shows most (several times its own work).
#include "CRounding.h"
#include "CViewArea.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace zek;

namespace
{

using A = CViewArea;

// One view of the description.
struct Box
{
    int32_t placement = A::kNoPlacement;
    int32_t mode[2] = {A::kSizeFixed, A::kSizeFixed}; // fixed, compact or full
    double size[2] = {0.0, 0.0};                      // fixed sizes
    double outer = 0.0;                               // every side
    double inner = 0.0;
    bool newRow = false;
    bool hidden = false;
    bool scrollable = false;
    double scroller = 0.0;
    std::vector<int32_t> children;
    // Floor results.
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;
    double compact[2] = {0.0, 0.0};
};

class Description
{
public:
    std::vector<Box> boxes;
    int32_t bumpButton = -1;
    int32_t overlay = -1;

    int32_t add(int32_t parent, int32_t placement, int32_t modeW, double w, int32_t modeH, double h)
    {
        Box b;
        b.placement = placement;
        b.mode[0] = modeW;
        b.mode[1] = modeH;
        b.size[0] = w;
        b.size[1] = h;
        boxes.push_back(b);
        const auto index = int32_t(boxes.size() - 1);
        if (parent >= 0)
            boxes[size_t(parent)].children.push_back(index);
        return index;
    }
    int32_t fixed(int32_t parent, int32_t placement, double w, double h)
    {
        return add(parent, placement, A::kSizeFixed, w, A::kSizeFixed, h);
    }
};

// groups: knob groups per strip; rows: rows of the list.
Description editorTree(int32_t groups, int32_t rows)
{
    Description d;
    const int32_t root = d.fixed(-1, A::kNoPlacement, 558, 214);
    const int32_t bar = d.add(root, A::kTop, A::kSizeFull, 0, A::kSizeCompact, 0);
    for (int32_t i = 0; i < 10; ++i)
    {
        const int32_t button = d.fixed(bar, A::kInline, 40, 18);
        d.boxes[size_t(button)].outer = 2;
        if (i == 5)
            d.bumpButton = button;
    }
    for (const int32_t side : {A::kLeft, A::kRight})
    {
        const int32_t strip = d.add(root, side, A::kSizeCompact, 0, A::kSizeFull, 0);
        for (int32_t g = 0; g < groups; ++g)
        {
            const int32_t frame = d.add(strip, A::kTop, A::kSizeCompact, 0, A::kSizeCompact, 0);
            d.boxes[size_t(frame)].inner = 2;
            d.fixed(frame, A::kTop, 50, 10);
            d.fixed(frame, A::kInline, 32, 32);
            d.boxes[size_t(d.fixed(frame, A::kInline, 40, 10))].newRow = true;
            d.boxes[size_t(d.fixed(frame, A::kInline, 16, 10))].newRow = true;
            d.fixed(frame, A::kInline, 16, 10);
        }
    }
    const int32_t centre = d.add(root, A::kFull, A::kSizeFull, 0, A::kSizeFull, 0);
    d.boxes[size_t(centre)].inner = 4;
    d.add(centre, A::kLeft, A::kSizeFixed, 12, A::kSizeFull, 0);
    d.add(centre, A::kLeft, A::kSizeFixed, 20, A::kSizeFull, 0);
    const int32_t grid = d.add(centre, A::kTop, A::kSizeFull, 0, A::kSizeCompact, 0);
    for (int32_t i = 0; i < 24; ++i)
        d.boxes[size_t(d.fixed(grid, A::kInline, 24, 12))].newRow = i % 4 == 0;
    const int32_t panel = d.add(centre, A::kFull, A::kSizeFull, 0, A::kSizeFull, 0);
    d.boxes[size_t(panel)].inner = 2;
    const int32_t list = d.add(panel, A::kFull, A::kSizeFull, 0, A::kSizeFull, 0);
    d.boxes[size_t(list)].scrollable = true;
    d.boxes[size_t(list)].scroller = 10;
    for (int32_t r = 0; r < rows; ++r)
    {
        const int32_t row = d.add(list, A::kTop, A::kSizeFull, 0, A::kSizeFixed, 14);
        const int32_t label = d.fixed(row, A::kLeft, 60, 12);
        d.fixed(label, A::kLeft, 8, 8);
        d.fixed(row, A::kRight, 30, 12);
    }
    d.add(list, A::kScrollerV, A::kSizeFixed, 10, A::kSizeFull, 0);
    d.overlay = d.add(root, A::kOverlay, A::kSizeFull, 0, A::kSizeFull, 0);
    d.boxes[size_t(d.overlay)].hidden = true;
    for (int32_t i = 0; i < 19; ++i)
        d.fixed(d.overlay, A::kTop, 200, 8);
    return d;
}

// The sizes of the three trees.
Description treeOfSize(int64_t size)
{
    if (size <= 100)
        return editorTree(2, 2);
    if (size <= 500)
        return editorTree(21, 40);
    return editorTree(148, 40);
}

// --- the areas

struct AreaTree
{
    std::vector<std::unique_ptr<CViewAreaUpdateHandler>> handlers;
    std::vector<CViewArea*> areas;
    CArray<CLayoutAreaBase*> repaints;

    explicit AreaTree(const Description& d)
    {
        handlers.reserve(d.boxes.size());
        areas.resize(d.boxes.size(), nullptr);
        make(d, 0, nullptr);
    }
    ~AreaTree()
    {
        for (auto it = areas.rbegin(); it != areas.rend(); ++it)
            delete *it;
    }
    AreaTree(const AreaTree&) = delete;
    AreaTree& operator=(const AreaTree&) = delete;

    void make(const Description& d, int32_t index, CViewArea* parent)
    {
        const Box& b = d.boxes[size_t(index)];
        handlers.push_back(std::make_unique<CViewAreaUpdateHandler>());
        auto* a = new CViewArea(handlers.back().get(), parent, b.scrollable);
        areas[size_t(index)] = a;
        if (b.placement != A::kNoPlacement)
            a->setPlacement(b.placement);
        for (const A::Axis axis : {A::kHorizontal, A::kVertical})
        {
            const bool h = axis == A::kHorizontal;
            if (b.mode[axis] == A::kSizeFixed)
                h ? a->setFixedWidth(b.size[axis]) : a->setFixedHeight(b.size[axis]);
            else if (b.mode[axis] == A::kSizeCompact)
                h ? a->setWidthCompact() : a->setHeightCompact();
            else
                h ? a->setWidthFullSimple() : a->setHeightFullSimple();
        }
        if (b.outer > 0)
        {
            a->setOuterBorderBottom(b.outer);
            a->setOuterBorderLeft(b.outer);
            a->setOuterBorderRight(b.outer);
            a->setOuterBorderTop(b.outer);
        }
        if (b.inner > 0)
        {
            a->setInnerBorderBottom(b.inner);
            a->setInnerBorderLeft(b.inner);
            a->setInnerBorderRight(b.inner);
            a->setInnerBorderTop(b.inner);
        }
        if (b.newRow)
            a->setNewInlineRow(true);
        if (b.scrollable)
        {
            a->setScrollerWidth(b.scroller);
            a->setRatioY(0.25);
        }
        if (b.hidden)
            a->setShown(false);
        for (const int32_t child : b.children)
            make(d, child, a);
    }

    void update(benchmark::State& state)
    {
        if (CErrorRecord* err = areas[0]->update())
        {
            freeError(err);
            state.SkipWithError("update failed");
        }
        areas[0]->graph()->takeRepaintAreas(repaints);
        benchmark::DoNotOptimize(repaints.count());
    }
};

void setCounters(benchmark::State& state, const Description& d)
{
    state.counters["views"] = double(d.boxes.size());
}

void BM_FirstLayout(benchmark::State& state)
{
    const Description d = treeOfSize(state.range(0));
    for (auto _ : state)
    {
        auto* tree = new AreaTree(d);
        tree->update(state);
        state.PauseTiming();
        delete tree;
        state.ResumeTiming();
    }
    setCounters(state, d);
}

// A tree of the case's size, laid out once.
struct LaidOut
{
    Description d;
    AreaTree tree;

    explicit LaidOut(benchmark::State& state) : d(treeOfSize(state.range(0))), tree(d) { tree.update(state); }
    CViewArea* area(int32_t index) const { return tree.areas[size_t(index)]; }
};

void BM_LeafChange(benchmark::State& state)
{
    LaidOut t(state);
    CViewArea* button = t.area(t.d.bumpButton);
    bool wide = false;
    for (auto _ : state)
    {
        wide = !wide;
        button->setFixedWidth(wide ? 52 : 40);
        t.tree.update(state);
    }
    setCounters(state, t.d);
}

void BM_HideShow(benchmark::State& state)
{
    LaidOut t(state);
    CViewArea* overlay = t.area(t.d.overlay);
    for (auto _ : state)
    {
        overlay->setShown(true);
        t.tree.update(state);
        overlay->setShown(false);
        t.tree.update(state);
    }
    setCounters(state, t.d);
}

void BM_ScaleChange(benchmark::State& state)
{
    LaidOut t(state);
    bool large = false;
    for (auto _ : state)
    {
        large = !large;
        t.area(0)->setScales(large ? 1.75 : 1.0, 1.0);
        t.tree.update(state);
    }
    setCounters(state, t.d);
}

// --- the floor: a plain recursive box pass

bool isSide(int32_t p)
{
    return p >= A::kFull && p <= A::kRight;
}

// Compact sizes, children first: inline rows (sum along, maximum across), side children stacked, the
// largest of each.
void measure(std::vector<Box>& boxes, Box& b)
{
    double rowW = 0.0;
    double rowH = 0.0;
    double inlineW = 0.0;
    double inlineH = 0.0;
    double stackW = 0.0;
    double stackH = 0.0;
    double acrossW = 0.0;
    double acrossH = 0.0;
    bool rowOpen = false;
    for (const int32_t index : b.children)
    {
        Box& c = boxes[size_t(index)];
        measure(boxes, c);
        if (c.hidden)
            continue;
        const double w = (c.mode[0] == A::kSizeFixed ? c.size[0] : c.compact[0] + 2 * c.inner) + 2 * c.outer;
        const double h = (c.mode[1] == A::kSizeFixed ? c.size[1] : c.compact[1] + 2 * c.inner) + 2 * c.outer;
        if (c.placement == A::kInline)
        {
            if (c.newRow && rowOpen)
            {
                inlineW = std::max(inlineW, rowW);
                inlineH += rowH;
                rowW = rowH = 0.0;
            }
            rowOpen = true;
            rowW += w;
            rowH = std::max(rowH, h);
        }
        else if (c.placement == A::kTop || c.placement == A::kBottom)
        {
            stackH += h;
            acrossW = std::max(acrossW, w);
        }
        else if (isSide(c.placement))
        {
            stackW += w;
            acrossH = std::max(acrossH, h);
        }
    }
    inlineW = std::max(inlineW, rowW);
    inlineH += rowH;
    b.compact[0] = std::max(inlineW + stackW, acrossW);
    b.compact[1] = std::max(inlineH + stackH, acrossH);
}

double sizeOf(const Box& c, int axis, double available)
{
    if (c.mode[axis] == A::kSizeFixed)
        return c.size[axis];
    if (c.mode[axis] == A::kSizeCompact)
        return c.compact[axis] + 2 * c.inner + (axis == 0 && c.scrollable ? c.scroller : 0.0);
    return available - 2 * c.outer;
}

void place(std::vector<Box>& boxes, Box& b, double x, double y, double w, double h)
{
    b.x = x;
    b.y = y;
    b.w = w;
    b.h = h;
    double fl = x + b.inner;
    double ft = y + b.inner;
    double fw = w - 2 * b.inner - (b.scrollable ? b.scroller : 0.0);
    double fh = b.scrollable ? (h - 2 * b.inner) * 4.0 : h - 2 * b.inner;
    double rowX = fl;
    double rowH = 0.0;
    double rowY = ft;
    for (const int32_t index : b.children)
    {
        Box& c = boxes[size_t(index)];
        if (c.hidden)
            continue;
        const int32_t p = c.placement;
        const double cw = sizeOf(c, 0, fw);
        const double ch = sizeOf(c, 1, fh);
        if (isSide(p))
        {
            double cx = fl + c.outer;
            double cy = ft + c.outer;
            if (p == A::kRight)
                cx = fl + fw - cw - c.outer;
            else if (p != A::kLeft)
                cx += (fw - cw - 2 * c.outer) * 0.5;
            if (p == A::kBottom)
                cy = ft + fh - ch - c.outer;
            else if (p != A::kTop)
                cy += (fh - ch - 2 * c.outer) * 0.5;
            place(boxes, c, cx, cy, cw, ch);
            if (p == A::kLeft)
                fl += cw + 2 * c.outer;
            if (p == A::kTop)
                ft += ch + 2 * c.outer;
            if (p == A::kLeft || p == A::kRight)
                fw -= cw + 2 * c.outer;
            if (p == A::kTop || p == A::kBottom)
                fh -= ch + 2 * c.outer;
            rowX = fl;
            rowY = ft;
        }
        else if (p == A::kInline)
        {
            if (c.newRow && rowH > 0.0)
            {
                rowY += rowH;
                rowX = fl;
                rowH = 0.0;
            }
            place(boxes, c, rowX + c.outer, rowY + c.outer, cw, ch);
            rowX += cw + 2 * c.outer;
            rowH = std::max(rowH, ch + 2 * c.outer);
        }
        else
            place(boxes, c, x + (p == A::kScrollerV ? w - cw : 0.0), y, cw, ch);
    }
}

// The floor with records, clamped and rounded sizes, clip rectangles and a repaint list.
struct FloorRecord
{
    const Box* box = nullptr;
    CLayoutRect total;
    CLayoutRect clip;
};

void placeRecords(std::vector<Box>& boxes, std::vector<FloorRecord*>& records, CArray<FloorRecord*>& repaints,
                  int32_t index, double x, double y, double w, double h, const CLayoutRect& parentClip)
{
    Box& b = boxes[size_t(index)];
    FloorRecord& r = *records[size_t(index)];
    const CLayoutRect total{roundHalfAway(x), roundHalfAway(y), roundHalfAway(std::clamp(w, 0.0, 999999.0)),
                            roundHalfAway(std::clamp(h, 0.0, 999999.0))};
    CLayoutRect clip = total;
    clip.intersect(parentClip);
    if (!total.nearlyEquals(r.total) || !clip.nearlyEquals(r.clip))
    {
        r.total = total;
        r.clip = clip;
        repaints.add(&r);
    }
    double fl = total.x + b.inner;
    double ft = total.y + b.inner;
    double fw = total.w - 2 * b.inner - (b.scrollable ? b.scroller : 0.0);
    double fh = b.scrollable ? (total.h - 2 * b.inner) * 4.0 : total.h - 2 * b.inner;
    double rowX = fl;
    double rowH = 0.0;
    double rowY = ft;
    for (const int32_t child : b.children)
    {
        Box& c = boxes[size_t(child)];
        if (c.hidden)
            continue;
        const int32_t p = c.placement;
        const double cw = roundHalfAway(sizeOf(c, 0, fw));
        const double ch = roundHalfAway(sizeOf(c, 1, fh));
        if (isSide(p))
        {
            double cx = fl + c.outer;
            double cy = ft + c.outer;
            if (p == A::kRight)
                cx = fl + fw - cw - c.outer;
            else if (p != A::kLeft)
                cx += (fw - cw - 2 * c.outer) * 0.5;
            if (p == A::kBottom)
                cy = ft + fh - ch - c.outer;
            else if (p != A::kTop)
                cy += (fh - ch - 2 * c.outer) * 0.5;
            placeRecords(boxes, records, repaints, child, cx, cy, cw, ch, clip);
            if (p == A::kLeft)
                fl += cw + 2 * c.outer;
            if (p == A::kTop)
                ft += ch + 2 * c.outer;
            if (p == A::kLeft || p == A::kRight)
                fw -= cw + 2 * c.outer;
            if (p == A::kTop || p == A::kBottom)
                fh -= ch + 2 * c.outer;
            rowX = fl;
            rowY = ft;
        }
        else if (p == A::kInline)
        {
            if (c.newRow && rowH > 0.0)
            {
                rowY += rowH;
                rowX = fl;
                rowH = 0.0;
            }
            placeRecords(boxes, records, repaints, child, rowX + c.outer, rowY + c.outer, cw, ch, clip);
            rowX += cw + 2 * c.outer;
            rowH = std::max(rowH, ch + 2 * c.outer);
        }
        else
            placeRecords(boxes, records, repaints, child, total.x + (p == A::kScrollerV ? total.w - cw : 0.0),
                         total.y, cw, ch, clip);
    }
}

void BM_FloorWithRecords(benchmark::State& state)
{
    Description d = treeOfSize(state.range(0));
    std::vector<FloorRecord*> records(d.boxes.size(), nullptr);
    CArray<FloorRecord*> repaints;
    for (auto _ : state)
    {
        for (size_t i = 0; i < d.boxes.size(); ++i)
        {
            records[i] = new FloorRecord;
            records[i]->box = &d.boxes[i];
        }
        repaints.clear();
        measure(d.boxes, d.boxes[0]);
        placeRecords(d.boxes, records, repaints, 0, 0, 0, 558, 214, CLayoutRect{0, 0, 558, 214});
        benchmark::DoNotOptimize(repaints.count());
        state.PauseTiming();
        for (FloorRecord*& r : records)
        {
            delete r;
            r = nullptr;
        }
        state.ResumeTiming();
    }
    setCounters(state, d);
}

void BM_MakeAreas(benchmark::State& state)
{
    const Description d = treeOfSize(state.range(0));
    for (auto _ : state)
    {
        auto* tree = new AreaTree(d);
        benchmark::DoNotOptimize(tree->areas.data());
        state.PauseTiming();
        delete tree;
        state.ResumeTiming();
    }
    setCounters(state, d);
}

void BM_Floor(benchmark::State& state)
{
    Description d = treeOfSize(state.range(0));
    for (auto _ : state)
    {
        measure(d.boxes, d.boxes[0]);
        place(d.boxes, d.boxes[0], 0, 0, 558, 214);
        benchmark::DoNotOptimize(d.boxes.data());
        benchmark::ClobberMemory();
    }
    setCounters(state, d);
}

} // namespace

BENCHMARK(BM_Floor)->Arg(100)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorWithRecords)->Arg(100)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MakeAreas)->Arg(100)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstLayout)->Arg(100)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LeafChange)->Arg(100)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HideShow)->Arg(100)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScaleChange)->Arg(100)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    poolInit();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
