// Per-frame operations of the object model: path lookup, cached typed attribute reads, direct event
// delivery, target resolution. Each loop reuses its inputs, as the editor does frame after frame.
#include "CClassInfo.h"
#include "CObject.h"
#include "CObjectEnv.h"
#include "CObjectEventBridge.h"
#include "CTarget.h"
#include "ObjectTreeBuilder.h"

#include <benchmark/benchmark.h>

#include <mutex>
#include <string>

using namespace zek;

namespace
{

// Counts the events it receives, so that BM_FireEventDirect can check after its timed loop that
// they really arrived.
class CBenchListener : public CObject
{
public:
    static CObject* create() noexcept { return new CBenchListener(); }
    static void initClassInfo(CClassInfo* info) noexcept
    {
        CObject::initClassInfo(info);
        // BM_FireEventDirect passes this same name to listenObject, so the strings have to change
        // together.
        info->addEventWithArgs("value-changed",
                               &eventArgsThunk<CBenchListener, &CBenchListener::onValueChanged>);
    }
    virtual CErrorRecord* onValueChanged(CEventArgs* args) noexcept
    {
        benchmark::DoNotOptimize(args);
        ++calls;
        return nullptr;
    }
    uint64_t calls = 0;
};

// Create function behind the tag "bench:bridge-owner". BM_FireEventDirect casts the object built
// from that tag to CObjectEventBridgeHandler, so this must go on returning that type.
CObject* makeBridgeOwner() noexcept
{
    return new CObjectEventBridgeHandler();
}

const CCreatorEntry kBenchCreators[] = {
    {"bench:listener", &CBenchListener::create, &CBenchListener::initClassInfo},
    {"bench:bridge-owner", &makeBridgeOwner, &CObject::initClassInfo},
    {"", nullptr, nullptr},
};

// Called first by each benchmark here. The library may enter a benchmark function several times
// while it settles the iteration count, so the setup has to run once and be skipped on later
// calls.
void registerOnce()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       // BENCHMARK_MAIN supplies main for this program, so the pool is set up
                       // here, before the class tables and the first object are made.
                       poolInit();
                       creators::initDefaultClassInfo();
                       freeError(creators::registerTable(creators::kObjectCreatorTable));
                       freeError(creators::registerTable(kBenchCreators));
                       CObject* shared = CObject::create();
                       shared->initRoot(nullptr);
                       CObject::setSharedObject(shared);
                   });
}

// A build error is freed and not reported; child starts as null, so a build that fails without
// setting it returns null.
CObject* addChild(CObject* parent, const std::string& name, const char* tag = "core:object")
{
    CObject* child = nullptr;
    freeError(test::buildChild(parent, tag, name.c_str(), {}, child));
    return child;
}

// A tree of `depth` levels below the root, 100 siblings per level with names of the editor's kind; the
// path runs through the 57th sibling of each level.
struct PathTree
{
    // For depth 2 the path would be "panel-0-control-57.panel-1-control-57" and the relative path
    // "^^.panel-0-control-57.panel-1-control-57": from the leaf up to its grandparent, then down
    // again by two names. A depth of at least 2 is needed for both of those names to be generated
    // ones; the callers use 3, 5 and 8.
    explicit PathTree(int depth)
    {
        root = CObject::create();
        root->initRoot(new CObjectEnv());
        CObject* level = root;
        for (int d = 0; d < depth; ++d)
        {
            // The descent waits until all 100 siblings exist. Moving to the new level at i == 57
            // would hang the remaining 42 under the wrong parent.
            CObject* next = nullptr;
            for (int i = 0; i < 100; ++i)
            {
                std::string name = "panel-" + std::to_string(d) + "-control-" + std::to_string(i);
                CObject* c = addChild(level, name);
                if (i == 57)
                {
                    next = c;
                    path += (d ? "." : "") + name;
                }
            }
            level = next;
        }
        leaf = level;
        relative = "^^.";
        relative += leaf->parent()->getShortName().narrowText();
        relative += ".";
        relative += leaf->getShortName().narrowText();
    }
    // Only the root is released; leaf is a plain pointer into the tree and must not be used after
    // this.
    ~PathTree() { root->release(); }

    CObject* root = nullptr;
    CObject* leaf = nullptr;
    std::string path;
    std::string relative;
};

// The search starts at the leaf while the path is written from the top of the tree, so the lookup
// cannot simply go down from where it stands. The argument is both the tree depth and the number
// of names in the path.
void BM_FindObjectAbsolute(benchmark::State& state)
{
    registerOnce();
    PathTree tree(static_cast<int>(state.range(0)));
    // Built outside the loop, so that making the string is not part of the measured lookup.
    CString path(tree.path.c_str());
    for (auto _ : state)
    {
        CObject* found = tree.leaf->findObject(path);
        benchmark::DoNotOptimize(found);
    }
    // Checked after the timing: a lookup that gave up early would otherwise appear as a very good
    // result.
    if (tree.leaf->findObject(path) != tree.leaf)
        state.SkipWithError("wrong object");
}
BENCHMARK(BM_FindObjectAbsolute)->Arg(3)->Arg(5)->Arg(8);

// The path takes two steps up and two down at either depth, so the runs for 3 and 8 differ in how
// deep the leaf lies and not in the number of steps.
void BM_FindObjectRelative(benchmark::State& state)
{
    registerOnce();
    PathTree tree(static_cast<int>(state.range(0)));
    CString path(tree.relative.c_str());
    for (auto _ : state)
    {
        CObject* found = tree.leaf->findObject(path);
        benchmark::DoNotOptimize(found);
    }
    if (tree.leaf->findObject(path) != tree.leaf)
        state.SkipWithError("wrong object");
}
BENCHMARK(BM_FindObjectRelative)->Arg(3)->Arg(8);

// All 100 children share the name "item", so the name alone cannot pick one and the lookup has to
// use the number after "#".
void BM_FindObjectIndexed(benchmark::State& state)
{
    registerOnce();
    CObject* root = CObject::create();
    root->initRoot(new CObjectEnv());
    CObject* list = addChild(root, "list");
    for (int i = 0; i < 100; ++i)
        addChild(list, "item");
    CString path("list.item#57");
    for (auto _ : state)
    {
        CObject* found = root->findObject(path);
        benchmark::DoNotOptimize(found);
    }
    root->release();
}
BENCHMARK(BM_FindObjectIndexed);

// One object with 18 attributes below a root, rebuilt for each attribute benchmark. The reads
// therefore have to find their name among a realistic number of others.
struct AttrObject
{
    AttrObject()
    {
        root = CObject::create();
        root->initRoot(new CObjectEnv());
        object = addChild(root, "knob");
        // About as many attributes as a control of the editor carries.
        const char* names[] = {"is-visible",
                               "x",
                               "y",
                               "width",
                               "height",
                               "font-name",
                               "font-size",
                               "color",
                               "hover-brightness",
                               "drag-precision",
                               "param",
                               "value-list",
                               "caption",
                               "align",
                               "tooltip",
                               "ruled-view",
                               "scheme-color",
                               "fps"};
        for (const char* n : names)
            freeError(object->setAttrFromText(n, "1", true));
        // These four names are the ones the benchmarks read. They must be set after the loop,
        // which gives all 18 the text "1".
        freeError(object->setAttrFromText("hover-brightness", "0.75", true));
        freeError(object->setAttrFromText("is-visible", "true", true));
        freeError(object->setAttrFromText("font-name", "Inter Medium", true));
        // Set through the integer setter, while the values read as double, bool and string were
        // given as text.
        freeError(object->setAttrInt("width", 120, true));
    }
    ~AttrObject() { root->release(); }
    CObject* root;
    CObject* object;
};

// The same name is read in each pass, so work done only at the first read is spread over all
// iterations and hardly shows in the time.
void BM_GetAttrInt(benchmark::State& state)
{
    registerOnce();
    AttrObject o;
    for (auto _ : state)
        benchmark::DoNotOptimize(o.object->getAttrInt("width"));
}
BENCHMARK(BM_GetAttrInt);

void BM_GetAttrDouble(benchmark::State& state)
{
    registerOnce();
    AttrObject o;
    for (auto _ : state)
        benchmark::DoNotOptimize(o.object->getAttrDouble("hover-brightness"));
}
BENCHMARK(BM_GetAttrDouble);

void BM_GetAttrBool(benchmark::State& state)
{
    registerOnce();
    AttrObject o;
    for (auto _ : state)
        benchmark::DoNotOptimize(o.object->getAttrBool("is-visible"));
}
BENCHMARK(BM_GetAttrBool);

// Takes the address of the returned reference, so no string copy is included in the time.
void BM_GetAttrString(benchmark::State& state)
{
    registerOnce();
    AttrObject o;
    for (auto _ : state)
        benchmark::DoNotOptimize(&o.object->getAttrString("font-name"));
}
BENCHMARK(BM_GetAttrString);

// This name is not among the 18 of AttrObject, so the time is that of a failed search.
void BM_GetAttrMissing(benchmark::State& state)
{
    registerOnce();
    AttrObject o;
    for (auto _ : state)
        benchmark::DoNotOptimize(o.object->getAttrInt("not-there"));
}
BENCHMARK(BM_GetAttrMissing);

// One sender in a user-interface tree with `range(0)` direct listeners on the calling thread.
void BM_FireEventDirect(benchmark::State& state)
{
    registerOnce();
    CObject* root = CObject::create();
    root->initRoot(new CObjectEnv());
    // The tag matters: the cast in the next line is valid only because this one creates a
    // CObjectEventBridgeHandler, which the default "core:object" is not expected to do.
    CObject* ui = addChild(root, "ui", "bench:bridge-owner");
    CMainThreadEventBridge bridge(static_cast<CObjectEventBridgeHandler*>(ui));
    // The bridge is attached for the current thread, the same one that fires the events below.
    ui->attachEventBridge(&bridge, currentThreadId());
    CObject* window = addChild(ui, "main-window");
    CObject* sender = addChild(window, "gain-knob");
    std::vector<CBenchListener*> listeners;
    for (int i = 0; i < state.range(0); ++i)
    {
        auto* l = static_cast<CBenchListener*>(addChild(window, "readout", "bench:listener"));
        // The listener finds its source by full name, so the sender has to be in the tree before
        // this call.
        l->listenObject(sender->getFullName(), "value-changed", "value-changed");
        listeners.push_back(l);
    }
    // One argument object serves all events, so building it is not timed.
    CEventArgs args;
    args.findOrInsertChars("value")->setDouble(0.5);
    CString event("value-changed");
    for (auto _ : state)
    {
        CErrorRecord* err = sender->fireEvent(event, &args);
        benchmark::DoNotOptimize(err);
    }
    uint64_t calls = 0;
    for (CBenchListener* l : listeners)
        calls += l->calls;
    // With 4 listeners and 1000 iterations at least 4000 calls are expected. Without listeners
    // both sides are 0 and the check passes. The counters are read before the release below, as
    // the listeners belong to the tree.
    if (calls < static_cast<uint64_t>(state.iterations()) * listeners.size())
        state.SkipWithError("listeners missed deliveries");
    // The bridge is a local variable that the tree refers to, so the tree is released while the
    // bridge still exists.
    root->release();
}
BENCHMARK(BM_FireEventDirect)->Arg(0)->Arg(1)->Arg(4);

// Resolves a target whose path leads from the top of the tree back to its own owner, the leaf five
// levels down.
void BM_TargetResolve(benchmark::State& state)
{
    registerOnce();
    PathTree tree(5);
    CObject* owner = tree.leaf;
    freeError(owner->setAttrFromText("ruled-view", ("/" + tree.path).c_str(), true));
    CTarget<CObject*> target;
    // The target gets the name of the attribute and not the path itself, so the attribute is
    // filled first. Being declared after the tree, the target is also destroyed before its owner.
    target.init(owner, CString::empty, CString::empty, nullptr, "ruled-view");
    for (auto _ : state)
        benchmark::DoNotOptimize(target.resolve());
}
BENCHMARK(BM_TargetResolve);

} // namespace

BENCHMARK_MAIN();
