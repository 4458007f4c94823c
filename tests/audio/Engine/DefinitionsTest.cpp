/*
 * Checks how definition objects turn their attribute text into typed fields, and how processes
 * built from those definitions behave. The attribute tests add an element through trees.add, which
 * returns the error text or an empty string on success, then read the definition it handed out.
 * The building tests hold back the init of a parent until its children are filed, then call
 * instantiate with the context and pool of a GraphDriver and look parameters up by their full
 * names. The process left in the slot belongs to the test, even after a failed init, and is
 * deleted while the driver is still alive.
 */
#include "CAppData.h"
#include "CAudioParamFilter.h"
#include "CAudioParamRemapDef.h"
#include "CAudioProcessBypassStateDef.h"
#include "CAudioProcessLinkDef.h"
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace
{

using namespace zek::test;

// GoogleTest makes a new fixture object for each test, so the trees start afresh and names such as
// "s1" or "dup" need to be unique within one test only.
class Definitions : public ::testing::Test
{
protected:
    // Definitions handed out by add are plain pointers into these trees, so they are used within
    // the test body and not deleted by it.
    ObjectTrees trees;
};

// Covers the "process/port" notation of both link ends, the optional state identifiers, and the
// exact message for each malformed form.
TEST_F(Definitions, LinkEnds)
{
    // Field order matters, as the rows are aggregate-initialised: a row that expects an error
    // stops after the message and leaves the remaining fields at their defaults, which are not
    // looked at for it.
    struct Case
    {
        const char* src;
        const char* dst;
        // Null here and in bypass means that the attribute is left off the element, which differs
        // from giving it an empty value.
        const char* state;
        const char* bypass;
        const char* error = ""; // empty: valid
        const char* srcName = "";
        int32_t srcPort = 0;
        int32_t dstPort = 0;
        int32_t stateId = -1;
        std::vector<int32_t> ids = {};
    };
    // A missing port counts as 0, and the number may be hexadecimal: "gain/0x10" gives port 16.
    // State identifiers are treated unevenly: "abc" quietly becomes -1, the same as no state,
    // while "-2" is refused. The bypass list drops what is not a non-negative number, so "4 x -3
    // 7" leaves 4 and 7, and the double space adds no entry.
    const Case cases[] = {
        {"gain", "*", nullptr, nullptr, "", "gain", 0, 0, -1, {}},
        {"gain/2", "mix/1", "3", nullptr, "", "gain", 2, 1, 3, {}},
        {"gain/0x10", "*", "abc", "4 x -3  7", "", "gain", 16, 0, -1, {4, 7}},
        {"*/1", "modCorrRemap/1", "-1", nullptr, "", "*", 1, 1, -1, {}},
        {"gain/", "*", nullptr, nullptr, "Invalid port in the 'src' attribute value 'gain/' specified."},
        {"gain/x", "*", nullptr, nullptr, "Invalid port in the 'src' attribute value 'gain/x' specified."},
        {"a/1/2", "*", nullptr, nullptr, "Invalid port in the 'src' attribute value 'a/1/2' specified."},
        {"/1", "*", nullptr, nullptr, "Invalid process in the 'src' attribute value '/1' specified."},
        {"a", "b/-1", nullptr, nullptr, "Invalid port in the 'dst' attribute value 'b/-1' specified."},
        {"a", "/0", nullptr, nullptr, "Invalid process in the 'dst' attribute value '/0' specified."},
        {"", "b", nullptr, nullptr, "No 'src' attribute defined."},
        {"a", "", nullptr, nullptr, "No 'dst' attribute defined."},
        {"a", "b", "-2", nullptr, "Invalid state identifier '-2' specified."},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        // Both ends are passed even when the text is empty, so the "No 'src'" and "No 'dst'" rows
        // show that an empty attribute is treated like a missing one.
        Attrs attrs = {{"src", c.src}, {"dst", c.dst}};
        if (c.state)
            attrs.push_back({"state-id", c.state});
        if (c.bypass)
            attrs.push_back({"bypass-state-id", c.bypass});
        CAudioProcessLinkDef* link = nullptr;
        // The links share one parent, so a running number keeps their names apart; it advances for
        // the failing rows too.
        const std::string name = "link" + std::to_string(n++);
        EXPECT_EQ(trees.add(trees.root, "audio:process-link", name.c_str(), attrs, &link), c.error) << c.src;
        // A non-empty expected message means there is no valid link to inspect. The null test
        // keeps an unexpected failure from being followed by a crash, so the other rows still run.
        if (*c.error || !link)
            continue;
        EXPECT_EQ(text(link->sourceName), c.srcName);
        EXPECT_EQ(link->sourcePort, c.srcPort);
        EXPECT_EQ(link->destinationPort, c.dstPort);
        EXPECT_EQ(link->stateId, c.stateId);
        EXPECT_EQ(std::vector<int32_t>(link->bypassStateIds.begin(), link->bypassStateIds.end()), c.ids);
    }
}

// Covers the range notation: square brackets include an end, round ones exclude it, "*" leaves it
// open, and an optional third part sets the step.
TEST_F(Definitions, BypassRanges)
{
    struct Case
    {
        const char* text;
        bool ok;
        std::vector<std::pair<double, bool>> values; // value, inside
    };
    // The expected results match rounding the value to the nearest step, halves away from zero,
    // before comparing it with the ends. In "[0;1;0.5]", 1.24 is 2.48 steps and rounds to 2, the
    // upper end, while 1.25 is 2.5 steps, rounds to 3 and falls outside. Without a third part the
    // step behaves as 0.01: 0.4949 rounds to 49 steps and lies below 0.5, but 0.495 rounds to 50,
    // which "(*;0.5)" excludes and "[0.5;*)" includes.
    const Case cases[] = {
        {"(*;0.5)", true, {{0.49, true}, {0.4949, true}, {0.495, false}, {0.6, false}, {-1e9, true}}},
        {"[0.5;*)", true, {{0.495, true}, {0.49, false}, {1e9, true}}},
        {"[0;1;0.5]", true, {{-0.24, true}, {-0.25, false}, {1.24, true}, {1.25, false}}},
        {"(0;1;0.5)", true, {{0.25, true}, {0.24, false}, {0.75, false}}},
        {"[2;1]", false, {}},
        {"[1;2", false, {}},
        {"[1]", false, {}},
        {"[0;1;0]", false, {}},
        {"[0;1;-1]", false, {}},
        {"[0;1;nan]", false, {}},
        {"[0;1e300]", false, {}},
        {"{0;1}", false, {}},
        {"[a;1]", false, {}},
        {"[0;1;2;3]", false, {}},
    };
    for (const Case& c : cases)
    {
        // A new range for each row, so that a valid flag left by an earlier row cannot hide a
        // parse that failed to set it.
        CAudioBypassStateRange r;
        EXPECT_EQ(CAudioProcessBypassStateDef::parseRange(r, CString(c.text)), c.ok) << c.text;
        // The flag has to agree with the return value, since later readers of a definition see
        // just the flag, as the bypass state test does. Rows that fail to parse list no values, so
        // contains is not asked about an invalid range.
        EXPECT_EQ(r.valid != 0, c.ok) << c.text;
        for (const auto& [v, inside] : c.values)
            EXPECT_EQ(r.contains(v), inside) << c.text << " " << v;
    }
}

// Covers the two ways to state a condition, a single value or a range, along with the optional
// second parameter that has a range of its own.
TEST_F(Definitions, BypassStateAttributes)
{
    CAudioProcessBypassStateDef* s = nullptr;
    EXPECT_EQ(trees.add(trees.root, "audio:process-bypass-state", "s1",
                        {{"id", "3"}, {"param", "enable"}, {"value", "1.0"}, {"is-inverted", "1"}}, &s),
              "");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->id, 3);
    EXPECT_EQ(s->value, 1.0);
    EXPECT_TRUE(s->isInverted);
    EXPECT_FALSE(s->range.valid);
    // Gives both a range and a value to show which one wins: the range is used and the 7 is
    // ignored.
    EXPECT_EQ(trees.add(trees.root, "audio:process-bypass-state", "s2",
                        {{"param", "a"},
                         {"range", "[0.5;*)"},
                         {"value", "7"},
                         {"and-param", "b"},
                         {"and-range", "(*;0.5)"}},
                        &s),
              "");
    EXPECT_EQ(s->value, 0.0); // not read with a range
    EXPECT_TRUE(s->andRange.valid);
    EXPECT_EQ(text(s->andParam), "b");
    // The first row has a well-formed range, so the missing parameter name alone causes its error.
    // The last row leaves out "and-param", which shows that a malformed "and-range" is refused
    // even without the parameter it would apply to.
    const std::pair<Attrs, const char*> errors[] = {
        {{{"range", "[0;1]"}}, "Invalid parameter name specified."},
        {{{"param", "p"}, {"range", "[2;1]"}}, "Invalid 'range' attribute value '[2;1]' specified."},
        {{{"param", "p"}, {"and-range", "[1]"}}, "Invalid 'and-range' attribute value '[1]' specified."},
    };
    int n = 0;
    for (const auto& [attrs, message] : errors)
    {
        const std::string name = "bad" + std::to_string(n++);
        EXPECT_EQ(trees.add(trees.root, "audio:process-bypass-state", name.c_str(), attrs), message);
    }
}

// Covers how a relative parameter path is joined to the name of the process that uses it.
TEST_F(Definitions, ResolvePath)
{
    // A plain name is appended with a dot, and a leading dot is not doubled. Each "^" removes the
    // last part of the base, and a leading "/" drops the base altogether. The base has two parts,
    // so in "^^^a" the third "^" finds nothing to remove and the result is "a" joined to an empty
    // base, ".a". When no name follows, as in "^" or the empty path, no dot is added at the end.
    const std::pair<const char*, const char*> cases[] = {
        {"gain", "plugin.modMain.gain"},
        {"^bypass-enable", "plugin.bypass-enable"},
        {"/x.y", "x.y"},
        {".io.x", "plugin.modMain.io.x"},
        {"^^^a", ".a"},
        {"^", "plugin"},
        {"", "plugin.modMain"},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(text(CAudioProcessDefBaseInit::resolvePath(CString(path), CString("plugin.modMain"))),
                  expected)
            << path;
}

// Covers the options shared by process definitions, and how the stack index shift reaches a built
// process.
TEST_F(Definitions, ProcessOptions)
{
    struct Case
    {
        const char* combo;
        int32_t mode;
    };
    // The mode names are case-sensitive, and an unknown one falls back to mode 0 without an error,
    // so a misspelt mode in a data set is not reported.
    for (const Case& c : {Case{"avg", 1}, Case{"max", 2}, Case{"", 0}, Case{"AVG", 0}, Case{"sum", 0}})
    {
        CAudioProcessDefBase* def = nullptr;
        // The mode number in the name adds nothing to its uniqueness, which comes from the combo
        // text; the prefix keeps the name non-empty for the empty combo.
        const std::string name = std::string("d") + c.combo + std::to_string(c.mode);
        EXPECT_EQ(trees.add(trees.root, "test:node", name.c_str(), {{"input-combo-mode", c.combo}}, &def),
                  "");
        EXPECT_EQ(def->comboMode(), c.mode) << c.combo;
    }
    // A negative shift is refused when the definition is initialised, before a process could be
    // built with it.
    EXPECT_EQ(trees.add(trees.root, "test:node", "neg", {{"stack-index-shift", "-1"}}),
              "Invalid stack index shift value '-1' specified.");

    CAudioProcessDefBase* shifted = nullptr;
    ASSERT_EQ(trees.add(trees.root, "test:node", "shifted",
                        {{"stack-index-shift", "2"}, {"is-outoforder", "1"}, {"bypass-state-id", "-1"}},
                        &shifted),
              "");
    EXPECT_TRUE(shifted->isOutOfOrder());
    EXPECT_EQ(shifted->bypassStateId(), -1);
    GraphDriver g;
    CAudioProcessBase* slot = nullptr;
    const CString name("plugin.x");
    // The process is built for group 1 and element 5; the definition's shift of 2 is added to the
    // element alone, which gives element 7 while the group stays 1.
    EXPECT_EQ(firstLine(shifted->instantiate(slot, name, &g.context, 1, 5, g.pool(), false, false)), "");
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->element(), 7);
    EXPECT_EQ(slot->group(), 1);
    // Compares addresses, not text: the process keeps a pointer to the caller's string, so that
    // string must live at least as long as the process.
    EXPECT_EQ(slot->name(), &name);
    EXPECT_EQ(slot->pool(), g.pool());
    delete slot;
}

// Covers what is left behind when a build or init fails, since the caller has to know whether
// there is a process to delete.
TEST_F(Definitions, InstantiationFailures)
{
    GraphDriver g;
    const CString name("plugin.x");
    {
        // A multiband definition without its parameter names builds the split, whose init fails.
        CAudioProcessDefBase* def = nullptr;
        ASSERT_EQ(trees.add(trees.root, "test:node", "mb", {{"is-multiband", "1"}}, &def), "");
        CAudioProcessBase* slot = nullptr;
        EXPECT_EQ(firstLine(def->instantiate(slot, name, &g.context, 0, 0, g.pool(), false, false)),
                  "No 'multiband-freq-param' attribute defined.");
        EXPECT_NE(slot, nullptr);
        delete slot;
    }
    // An init error is returned with the new process left in the slot.
    CAudioProcessDefBase* failing = nullptr;
    // Adding the definition succeeds; the flag takes effect when a process is built from it.
    ASSERT_EQ(trees.add(trees.root, "test:node", "failing", {{"fail-init", "1"}}, &failing), "");
    CAudioProcessBase* slot = nullptr;
    EXPECT_EQ(firstLine(failing->instantiate(slot, name, &g.context, 0, 0, g.pool(), false, false)),
              "Test node init failed.");
    EXPECT_NE(slot, nullptr);
    delete slot;

    // Container definitions: duplicate child names; a container built from a definition of another class.
    CAudioProcessDef* dup = nullptr;
    // The last argument holds back the init, so that the child can be filed first; initObject then
    // runs it with the child in place.
    ASSERT_EQ(trees.add(trees.root, "audio:process-def", "dup", {}, &dup, false), "");
    ASSERT_EQ(trees.add(dup, "test:node", "a", {}), "");
    ASSERT_EQ(ObjectTrees::initObject(dup), "");
    // The tree keeps short names unique within a parent, so the duplicate is made by a second addProcess.
    CAudioProcess container;
    // Set up by hand instead of through instantiate, so that init and addProcess can be called one
    // by one. The init has already entered the child "a", which is why adding the same child
    // definition again under that name is refused.
    container.setup(&name, dup, &g.context, 0, 0, g.pool());
    EXPECT_EQ(firstLine(container.init()), "");
    EXPECT_EQ(firstLine(container.addProcess(dup->childDefs()[0], CString("a"))),
              "Duplicate audio process name 'a'.");
    CAudioProcess wrongClass;
    // This definition was made from a "test:node" element, so it is valid in itself but not the
    // kind a container needs for its children.
    wrongClass.setup(&name, failing, &g.context, 0, 0, g.pool());
    EXPECT_EQ(firstLine(wrongClass.init()), "Audio process def of invalid class supplied.");
    wrongClass.buildSequence(); // a caller that runs it anyway gets an empty sequence
    EXPECT_EQ(wrongClass.sequenceCount(), 0);
}

// The settings stores in a scratch folder of the test's own, for as long as it runs.
class ScratchStores
{
public:
    ScratchStores()
    {
        // The process id keeps test programs that run at the same time out of each other's
        // folders.
        folder = std::filesystem::temp_directory_path() / ("engine-defs-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        // Has to come before the stores are opened, so that they are placed in the scratch folder
        // and not in the user's own settings. The 1 replaces a value that is already set.
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        initAppDataStores();
    }
    ~ScratchStores()
    {
        // The stores are closed before their folder goes, so that nothing they still write at
        // shutdown lands in a removed folder.
        shutdownAppDataStores();
        std::filesystem::remove_all(folder);
    }
    static std::string item(const char* name)
    {
        CString value;
        // The fallback text tells an item that was never written from one that holds an empty
        // string.
        CAppData::getString(value, appDataLocal(), CString(name), CString("(none)"));
        return text(value);
    }
    std::filesystem::path folder;
};

// Parameter definitions and shared storages are filed at top level and one "core:object" group deep, in
// document order; building the process attaches the definitions that instances share, then binds each shared
// storage's parameter (process name + relative name) to its settings item.
TEST_F(Definitions, SharedStoragesBindTheirParametersToSettingsItems)
{
    // Declared first and therefore destroyed last among the locals, so the stores are still open
    // while the driver and its parameters are taken down.
    ScratchStores stores;
    // The items are filled before the process is built, with values that differ from the
    // definitions' defaults, 5 and "Gray", so a parameter that had missed its item would show.
    ASSERT_TRUE(CAppData::setString(appDataLocal(), CString("engine-level"), CString("3"), nullptr));
    ASSERT_TRUE(CAppData::setString(appDataLocal(), CString("engine-name"), CString("Navy"), nullptr));
    // The string parameter below names this converter, so it is filed before that parameter is
    // added.
    ASSERT_EQ(trees.add(trees.shared, "audio:cvt-text", "text", {}), "");

    CAudioProcessDef* def = nullptr;
    ASSERT_EQ(trees.add(trees.root, "audio:process-def", "shared", {}, &def, false), "");
    const Attrs real = {{"element-size", "1"}, {"converter", "real"}, {"min-values", "0"},
                        {"max-values", "10"},  {"def-values", "5"},   {"is-single-group", "1"}};
    // Apart from their names, "level" and "plain" differ in this one attribute, so it accounts for
    // the different outcome of the two when the process is built.
    Attrs storable = real;
    storable.push_back({"is-storable", "1"});
    ASSERT_EQ(trees.add(def, "audio:param", "level", storable), "");
    ASSERT_EQ(trees.add(def, "audio:param-shared-storage", "store-level",
                        {{"param", "level"}, {"data-name", "engine-level"}, {"storage-type", "local"}}),
              "");
    ASSERT_EQ(trees.add(def, "audio:param", "plain", real), "");
    CObject* group = nullptr;
    ASSERT_EQ(trees.add(def, "core:object", "g", {}, &group, false), "");
    ASSERT_EQ(trees.add(group, "audio:param", "name",
                        {{"element-size", "1"},
                         {"data-type", "string"},
                         {"converter", "text"},
                         {"def-values", "Gray"},
                         {"is-single-group", "1"},
                         {"is-global", "1"}}),
              "");
    ASSERT_EQ(trees.add(group, "audio:param-shared-storage", "store-name",
                        {{"param", "name"}, {"data-name", "engine-name"}, {"storage-type", "local"}}),
              "");
    // A group inside the group is not looked into.
    CObject* deep = nullptr;
    ASSERT_EQ(trees.add(group, "core:object", "deep", {}, &deep, false), "");
    ASSERT_EQ(trees.add(deep, "audio:param-shared-storage", "store-deep",
                        {{"param", "x"}, {"data-name", "engine-deep"}, {"storage-type", "local"}}),
              "");
    // The inits held back above are run from the innermost group outwards, so each parent is
    // initialised after its children; the definition comes last, as it files the records of its
    // group.
    ASSERT_EQ(ObjectTrees::initObject(deep), "");
    ASSERT_EQ(ObjectTrees::initObject(group), "");
    ASSERT_EQ(ObjectTrees::initObject(def), "");

    std::vector<std::string> storages;
    for (const auto* r : def->sharedStorageRecords())
        storages.push_back(text(r->relativeName) + " " + text(r->def->dataName()));
    // Top-level names get a leading dot and grouped ones the group's name as well, so that the
    // process name can be put straight in front. The absence of "engine-deep" shows the limit of
    // one group.
    EXPECT_EQ(storages, (std::vector<std::string>{".level engine-level", ".g.name engine-name"}));
    std::vector<std::string> params;
    for (const auto* r : def->paramRecords())
        params.push_back(text(r->relativeName));
    EXPECT_EQ(params, (std::vector<std::string>{".level", ".plain", ".g.name"}));

    GraphDriver g;
    const CString name("plugin.shared");
    CAudioProcessBase* slot = nullptr;
    ASSERT_EQ(firstLine(def->instantiate(slot, name, &g.context, 0, 0, g.pool(), false, false)), "");
    CAudioParam* level = g.collector.findParam(CString("plugin.shared.level"));
    CAudioParam* scheme = g.collector.findParam(CString("plugin.shared.g.name"));
    ASSERT_NE(level, nullptr);
    ASSERT_NE(scheme, nullptr);
    // Each starts from its item, not from its definition's default.
    EXPECT_DOUBLE_EQ(level->values.getValue(0, 0, 0), 3.0);
    EXPECT_EQ(text(scheme->getValueString(0, 0)), "Navy");
    // A parameter that is neither persistent, storable nor global gets no definition here; the storage of
    // the inner group binds nothing.
    CAudioParam* plain = g.collector.findParam(CString("plugin.shared.plain"));
    // Either outcome is accepted: the parameter may be unknown to the collector, or known but
    // without a definition.
    EXPECT_TRUE(!plain || !plain->info());
    // Two names are tried, the full path and the one the storage would have if it had been filed
    // under the outer group by mistake.
    EXPECT_EQ(g.collector.findParam(CString("plugin.shared.g.deep.x")), nullptr);
    EXPECT_EQ(g.collector.findParam(CString("plugin.shared.g.x")), nullptr);

    // An edit reaches the item.
    level->setValue(0, nullptr, nullptr, 7.0);
    CAudioParamApplyContext context;
    scheme->setValueString(0, 0, CString("Olive"), nullptr, nullptr, &context);
    // The number is stored as text without decimals, in the same form as the "3" that was read at
    // the start.
    EXPECT_EQ(ScratchStores::item("engine-level"), "7");
    EXPECT_EQ(ScratchStores::item("engine-name"), "Olive");
    EXPECT_EQ(ScratchStores::item("engine-deep"), "(none)");
    delete slot;
}

// Parameter filters are filed at top level (no prefix) and one "core:object" group deep (prefix "." + group);
// building the process creates each with its names relative to the process name + prefix, computes its
// destination at once and keeps it while the process lives. A filter that cannot be made fails the build
// and leaves the slot as it was.
TEST_F(Definitions, ParameterFiltersAreCreatedWithTheirPrefixes)
{
    CAudioProcessDef* def = nullptr;
    ASSERT_EQ(trees.add(trees.root, "audio:process-def", "filtered", {}, &def, false), "");
    // Without "is-single-group" a source keeps a value per group, which lets the test solo group 1
    // here and group 0 there; the destination has a single value for them together.
    const Attrs solo = {{"element-size", "1"}, {"converter", "real"}, {"min-values", "0"},
                        {"max-values", "1"},   {"def-values", "0"},   {"is-storable", "1"}};
    // The destinations start from 0, so a value of 1 shows the filter's computation.
    const Attrs nosolo = {{"element-size", "1"}, {"converter", "real"}, {"min-values", "0"},
                          {"max-values", "1"},   {"def-values", "0"},   {"is-single-group", "1"},
                          {"is-storable", "1"}};
    ASSERT_EQ(trees.add(def, "audio:param", "solo", solo), "");
    ASSERT_EQ(trees.add(def, "audio:param", "nosolo", nosolo), "");
    ASSERT_EQ(
        trees.add(def, "audio:param-filter-bypass-group-solo", "top", {{"src", "solo"}, {"dst", "nosolo"}}),
        "");
    CObject* group = nullptr;
    ASSERT_EQ(trees.add(def, "core:object", "io", {}, &group, false), "");
    ASSERT_EQ(trees.add(group, "audio:param", "solo", solo), "");
    ASSERT_EQ(trees.add(group, "audio:param", "nosolo", nosolo), "");
    ASSERT_EQ(trees.add(group, "audio:param-filter-bypass-group-solo", "inner",
                        {{"src", "solo"}, {"dst", "nosolo"}}),
              "");
    // The group is initialised before the definition that collects the filters from it.
    ASSERT_EQ(ObjectTrees::initObject(group), "");
    ASSERT_EQ(ObjectTrees::initObject(def), "");

    std::vector<std::string> filed;
    for (const CAudioProcessFilterRecord* r : def->filterRecords())
        filed.push_back(text(r->def->getShortName()) + "[" + text(r->prefix) + "]");
    // Both filters name their ends "solo" and "nosolo"; the prefix alone tells them apart, an
    // empty one leading to "plugin.f.solo" and ".io" to "plugin.f.io.solo".
    EXPECT_EQ(filed, (std::vector<std::string>{"top[]", "inner[.io]"}));

    GraphDriver g;
    const CString name("plugin.f");
    CAudioProcessBase* slot = nullptr;
    ASSERT_EQ(firstLine(def->instantiate(slot, name, &g.context, 0, 0, g.pool(), false, false)), "");
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->paramFilterCount(), 2);
    auto param = [&](const char* n) { return g.collector.findParam(CString(n)); };
    CAudioParam* topSolo = param("plugin.f.solo");
    CAudioParam* topOut = param("plugin.f.nosolo");
    CAudioParam* innerSolo = param("plugin.f.io.solo");
    CAudioParam* innerOut = param("plugin.f.io.nosolo");
    // Stops here if a name was not found, as the value helper below follows the pointer without a
    // check.
    ASSERT_TRUE(topSolo && topOut && innerSolo && innerOut);
    auto value = [](CAudioParam* p) { return p->values.getValue(0, 0, 0); };
    // Computed when the process was built: no group soloed.
    EXPECT_EQ(value(topOut), 1.0);
    EXPECT_EQ(value(innerOut), 1.0);
    // Each filter follows its own source only.
    topSolo->setValue(1, nullptr, nullptr, 1.0);
    EXPECT_EQ(value(topOut), 0.0);
    EXPECT_EQ(value(innerOut), 1.0);
    innerSolo->setValue(0, nullptr, nullptr, 1.0);
    EXPECT_EQ(value(innerOut), 0.0);
    topSolo->setValue(1, nullptr, nullptr, 0.0);
    EXPECT_EQ(value(topOut), 1.0);

    // Gone with the process: the sources no longer drive the destinations.
    delete slot;
    // The slot is passed to instantiate again further down, so it must not go on pointing at the
    // deleted process.
    slot = nullptr;
    // Clearing the last solo would raise the destination to 1 if the filter were still attached,
    // as it did for the top one above; staying at 0 proves that it is gone. The parameters
    // themselves remain readable, because they outlive the process.
    innerSolo->setValue(0, nullptr, nullptr, 0.0);
    EXPECT_EQ(value(innerOut), 0.0);

    // Ten sources are more than a filter takes: the build fails and the slot keeps what it held.
    CAudioProcessDef* bad = nullptr;
    // Both the add and the init of this definition succeed: the number of sources is checked when
    // the process is built, not when the attributes are read.
    ASSERT_EQ(trees.add(trees.root, "audio:process-def", "bad", {}, &bad, false), "");
    ASSERT_EQ(trees.add(bad, "audio:param-filter-bypass-group-solo", "many",
                        {{"src", "a,b,c,d,e,f,g,h,i,j"}, {"dst", "x"}}),
              "");
    ASSERT_EQ(ObjectTrees::initObject(bad), "");
    CAudioProcessDefBase* plain = nullptr;
    ASSERT_EQ(trees.add(trees.root, "test:node", "plain", {}, &plain), "");
    // Fills the slot with a working process first, so that a failed build that cleared or replaced
    // it would be noticed.
    ASSERT_EQ(firstLine(plain->instantiate(slot, name, &g.context, 0, 0, g.pool(), false, false)), "");
    CAudioProcessBase* const before = slot;
    EXPECT_EQ(firstLine(bad->instantiate(slot, name, &g.context, 0, 0, g.pool(), false, false)),
              "Too many source parameters 10 defined in the param filter.");
    EXPECT_EQ(slot, before);
    // Frees the plain process; the failed build left nothing of its own in the slot to delete.
    delete slot;
}

} // namespace
