// The object tree of the user interface's benchmarks: a window's objects built from tags and attribute
// texts on the bench's own thread (errors printed, never thrown), the tests' palette without colours
// (CBarePalette.h), a window renderer with its timers, and the renderer's paint pass over every sector of the
// window.
//
// Header-only; the benchmark links the rooms whose objects it builds and the palette's stand-in
// (zek_ui_styles_fakes).
#pragma once

#include "CBarePalette.h"
#include "CClassInfo.h"
#include "CDynamicPalette.h"
#include "CObject.h"
#include "CObjectEnv.h"
#include "CObjectEventBridge.h"
#include "CSectorMap.h"
#include "CWindowRenderer.h"
#include "ObjectTreeBuilder.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace bench
{

// The bench's own thread owns the tree; nothing is posted to it.
class CNoBridge : public zek::CObjectEventBridge
{
public:
    zek::CErrorRecord* postEvent(const zek::CEventArgs&) noexcept override { return nullptr; }
};

// The bare palette under "bench:palette", as a creators table.
inline const zek::CCreatorEntry kBarePaletteCreators[] = {
    {"bench:palette", &zek::test::CBarePalette::create, &zek::CDynamicPalette::initClassInfo},
    {nullptr, nullptr, nullptr},
};

using Attrs = std::vector<std::pair<std::string, std::string>>;

// A child of parent from its tag, name and attribute texts, initialised by the tests' tree builder; children
// (if any) adds its own children with context before they are initialised. An error is printed and the child
// returned anyway.
inline zek::CObject* build(zek::CObject* parent, const char* tag, const char* name, const Attrs& attrs,
                           void (*children)(zek::CObject*, void*) = nullptr, void* context = nullptr)
{
    zek::test::BuildSteps steps;
    if (children)
        steps.beforeChildren = [children, context](zek::CObject* c) { children(c, context); };
    zek::CObject* child = nullptr;
    zek::CErrorRecord* err = zek::test::buildChild(parent, tag, name, attrs, child, steps);
    if (err)
        zek::CErrorRecord::print(err);
    zek::freeError(err);
    return child;
}

// A room's registration of its object creators (registerUIViewsCreators and the like).
using RoomCreators = zek::CErrorRecord* (*)() noexcept;

// The object layer's creators, then the rooms' in the order given, then the bench's own table (if any).
inline void registerCreators(std::initializer_list<RoomCreators> rooms,
                             const zek::CCreatorEntry* own = nullptr)
{
    zek::creators::initDefaultClassInfo();
    zek::freeError(zek::creators::registerTable(zek::creators::kObjectCreatorTable));
    for (RoomCreators room : rooms)
        zek::freeError(room());
    if (own)
        zek::freeError(zek::creators::registerTable(own));
}

// The shared object of every tree (set once, before the first window).
inline void initSharedRoot()
{
    zek::CObject* sharedRoot = zek::CObject::create();
    sharedRoot->initRoot(nullptr);
    zek::CObject::setSharedObject(sharedRoot);
}

// The first call registers the creators (as registerCreators) and sets the shared object; later calls do
// nothing. True on the first call.
inline bool initTreesOnce(std::initializer_list<RoomCreators> rooms, const zek::CCreatorEntry* own = nullptr)
{
    static bool done = false;
    if (done)
        return false;
    done = true;
    registerCreators(rooms, own);
    initSharedRoot();
    return true;
}

// A tree of its own at a visual scale: its "ui" object, on this thread.
inline zek::CObject* makeUiRoot(double visualScale)
{
    zek::CObject* top = zek::CObject::create();
    top->initRoot(new zek::CObjectEnv());
    zek::freeError(top->setAttrDouble(zek::CString("VisualScale"), visualScale, true));
    zek::CObject* ui = build(top, "core:object", "ui", {});
    ui->attachEventBridge(new CNoBridge(), zek::currentThreadId());
    return ui;
}

// The main window's renderer under the root view, with its render and position timers.
inline zek::CWindowRenderer* addWindowRenderer(zek::CObject* root)
{
    return static_cast<zek::CWindowRenderer*>(
        build(root, "ui:window-renderer", "window-renderer", {{"is-main-window", "true"}},
              [](zek::CObject* r, void*)
              {
                  build(r, "ui:update-timer", "render-timer", {});
                  build(r, "ui:interval-timer", "update-actual-pos-timer", {{"interval", "0.3"}});
              }));
}

// One paint pass of the renderer over a window of size x size pixels.
inline void paint(zek::CWindowRenderer* w, double size)
{
    zek::CAttrMap args;
    args.findOrInsertChars("width")->setDouble(size);
    args.findOrInsertChars("height")->setDouble(size);
    zek::freeError(w->runEvent(zek::CString("paint"), &args));
}

// Every sector dirty, no cache: the work of a first paint.
inline void dirtyAll(zek::CWindowRenderer* w)
{
    zek::CSectorMap* map = w->sectorMap();
    for (zek::CSectorMapCell* s : map->sectors())
        s->cachedViews.clear();
    map->invalidateViewRect({0, 0, 4000, 4000}, nullptr);
}

// A first paint's work: every sector dirty without caches, then one paint pass (as paint).
inline void repaintAll(zek::CWindowRenderer* w, double size)
{
    dirtyAll(w);
    paint(w, size);
}

} // namespace bench
