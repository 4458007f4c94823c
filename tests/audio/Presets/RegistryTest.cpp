// The master registry of a plug-in instance: programs from the embedded factory bank, program switches with
// their parked histories, and the host state chunk, whose damaged forms must leave the instance untouched.
#include "CAudioParamCollector.h"
#include "CAudioParamRegistry.h"
#include "CAudioPresetBank.h"
#include "CEmbeddedResources.h"
#include "CStringList.h"
#include "ConsoleCapture.h"
#include "FakeHostState.h"
#include "FakeParamUndo.h"
#include "FakeRegistryListener.h"
#include "PresetsTestSupport.h"
#include "RegistryTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zek::test
{

// The settings stores, resources and data set of every registry suite of this program.
[[maybe_unused]] ::testing::Environment* const kRegistryEnvironment =
    ::testing::AddGlobalTestEnvironment(new RegistryTestEnvironment());

namespace
{

// Holds plain pointers into the object tree that makeInstance fills and deletes none of them, so
// copies of an Instance refer to the same objects. The helpers use these pointers unchecked.
struct Instance
{
    CAudioParamCollector* collector = nullptr;
    FakeParamUndo* undo = nullptr;
    CAudioParamRegistry* master = nullptr;

    CAudioParam* param(const char* shortName) const
    {
        // A lookup that makes nothing: a name without a parameter gives null. The tests of unknown
        // names rely on this to see whether a load has made io-params.ms-pairs, and the helpers
        // below need a name that exists.
        return collector->findParam(CString(CString("plugin.modMain."), shortName));
    }
    double value(const char* shortName, int32_t group) const
    {
        CAudioParam* p = param(shortName);
        // The guard lives until the return, so the value is read under the parameter's lock.
        CAudioParamLock guard(p, nullptr);
        return p->getValue(group, 0);
    }
    std::string text(const char* shortName) const
    {
        CAudioParam* p = param(shortName);
        CAudioParamLock guard(p, nullptr);
        return test::text(p->getValueString(0, 0));
    }
    std::vector<std::string> history() const
    {
        CStringList names;
        int32_t position = 0;
        undo->getHistory(names, position);
        std::vector<std::string> out;
        for (int i = 0; i < names.count(); ++i)
            out.push_back(test::text(names[i]));
        // The position goes last as text, so one vector comparison checks names and position
        // together. A fresh history is {"Undo history start", "0"}, size 2, and each step adds one
        // element.
        out.push_back(std::to_string(position));
        return out;
    }
    std::vector<std::string> programs() const
    {
        CStringList names;
        int32_t current = 0;
        master->getPresetNames(false, names, current);
        std::vector<std::string> out;
        for (int i = 0; i < names.count(); ++i)
            out.push_back(test::text(names[i]));
        // Same shape as history(): the program names first, the current index as the last string.
        out.push_back(std::to_string(current));
        return out;
    }
    // Everything a failed load must not touch: the stored values of the instance's parameters, the program
    // names and the undo history.
    std::vector<std::string> snapshot() const
    {
        std::vector<std::string> out = programs();
        for (const std::string& h : history())
            out.push_back(h);
        // param(name) is used unchecked here, so a name in this list must exist in a freshly
        // started instance. io-params.ms-pairs would not do, since it has no parameter until a
        // preset names it.
        for (const char* name :
             {"preset-name", "instance-name", "modLMN226.phase", "modLMN226.delay", "modLMN226.sidemix"})
        {
            CBuffer<uint8_t> bytes;
            param(name)->save(bytes, nullptr, -1);
            // The length is passed explicitly because the saved bytes may contain zeros, where a
            // string built from the pointer alone would end.
            out.emplace_back(reinterpret_cast<const char*>(bytes.data()), size_t(bytes.capacity()));
        }
        return out;
    }
    // One undoable edit of a real parameter's group, as the parameter interface records it.
    void edit(const char* shortName, int32_t group, double v, const char* stepName) const
    {
        CAudioParam* p = param(shortName);
        // The step is allocated here and handed to the undo owner by addStep at the end, after
        // applyChange has had it through the context. Nothing here deletes it.
        auto* step = new CAudioParamUndoStep();
        step->name = stepName;
        CAudioParamApplyContext context;
        context.undoStep = step;
        CAudioParamChange change;
        change.group = group;
        change.count = 1;
        change.toEnd = 1;
        // Taking the layout from the parameter itself keeps the change in step with its element
        // size and value type.
        change.layout = p->values.layout();
        // Points at the by-value argument, which stays alive until this method returns and so
        // outlasts applyChange.
        change.values = &v;
        p->applyChange(change, nullptr, &context);
        undo->addStep(step);
    }
};

// Gives each test a checked environment and an empty scratch area, and builds the instances. A
// test may hold two instances at once if their suffixes differ.
class RegistryTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs on an
    // environment that did not come up.
    void SetUp() override { ASSERT_EQ(RegistryTestEnvironment::error(), ""); }
    // Tests reuse the same object names, mostly with an empty suffix, so the objects of one test
    // have to be gone before the next one builds its own.
    void TearDown() override { clearScratch(); }

    // An instance as the plug-in template builds it: environment, collector, undo owner and master registry,
    // then the registries started once the graph's parameters exist.
    Instance makeInstance(const std::string& suffix, bool withFile = true)
    {
        // The order of construction matters: the full path of each object made is an attribute of
        // a later one, from environment to collector to undo owner to registry. The checks are
        // EXPECT because googletest's fatal assertions cannot be used in a function that returns a
        // value.
        Instance inst;
        CObject* object = nullptr;
        EXPECT_EQ(makeScratch(object, "audio:audio-env", ("env" + suffix).c_str(), {}), "");
        const std::string envPath = test::text(object->getFullName());
        EXPECT_EQ(makeScratch(object, "audio:param-collector", ("param-collector" + suffix).c_str(),
                              {{"env", envPath.c_str()}}),
                  "");
        inst.collector = dynamic_cast<CAudioParamCollector*>(object);
        const std::string collectorPath = test::text(object->getFullName());
        EXPECT_EQ(makeScratch(object, FakeParamUndo::kTag, ("interface-base" + suffix).c_str(),
                              {{"param-collector", collectorPath.c_str()}, {"undo-count-max", "32"}}),
                  "");
        inst.undo = dynamic_cast<FakeParamUndo*>(object);
        const std::string undoPath = test::text(object->getFullName());
        // The id is the part before the colon in program names such as "1565:Default". The
        // remapping ties parameters under plugin.modMain to definitions under audio.modMain, which
        // is why the entries built below are saved with "audio." names.
        EXPECT_EQ(makeScratch(object, "audio:param-registry", ("param-registry" + suffix).c_str(),
                              {{"hierarchy", "plugin.modMain"},
                               {"def-name-remap", "plugin=audio"},
                               {"is-master", "true"},
                               {"id", "1565"},
                               {"param-collector", collectorPath.c_str()},
                               {"param-undo", undoPath.c_str()},
                               {"preset-name-param", "plugin.modMain.preset-name"},
                               {"group-names-param", "plugin.modMain.io-params.group-names"},
                               {"preset-naming", "Master preset"},
                               {"file", withFile ? "FactoryROM.cbf" : ""}}),
                  "");
        inst.master = dynamic_cast<CAudioParamRegistry*>(object);
        // Comes last, when the registry and its undo owner exist. The tests find program 0 live
        // right after it, without a call to setCurrentProgram.
        inst.collector->startRegistries();
        return inst;
    }
};

TEST_F(RegistryTest, FactoryProgramsAreLiveAfterStart)
{
    Instance a = makeInstance("");
    ASSERT_TRUE(a.master && a.undo);
    EXPECT_EQ(a.programs(), (std::vector<std::string>{"1565:Default", "1565:Headphone Monitoring",
                                                      "1565:Hilbert Transformer", "0"}));
    EXPECT_EQ(a.master->getProgramCount(), 3);
    EXPECT_EQ(test::text(a.master->factoryBank()->name), "Factory ROM");
    // The parameter shows the program name without its id head: "1565:Default" becomes "Default".
    EXPECT_EQ(a.text("preset-name"), "Default");
    EXPECT_EQ(a.value("modLMN226.sidemix", 0), 0.5);
    // Starting records nothing.
    EXPECT_EQ(a.history(), (std::vector<std::string>{"Undo history start", "0"}));
}

TEST_F(RegistryTest, WithoutAFactoryBankOneDefaultProgram)
{
    Instance a = makeInstance("", false);
    // A registry without a bank file still offers one program of its own making, while the factory
    // bank object exists and is empty.
    EXPECT_EQ(a.programs(), (std::vector<std::string>{"1565:Default", "0"}));
    EXPECT_EQ(a.master->getProgramCount(), 1);
    EXPECT_EQ(a.master->factoryBank()->count(), 0);
}

// Program 0 gets side mix 0.8 and program 2 gets delay 7. Going back and forth must bring back
// each value with its own undo step, so an edit in one program can never be undone from the other.
TEST_F(RegistryTest, ProgramSwitchesKeepEachProgramsValuesAndHistory)
{
    Instance a = makeInstance("");
    FakeRegistryListener listener;
    listener.setNotifier(a.master, 0);
    a.edit("modLMN226.sidemix", 0, 0.8, "Side mix");
    a.master->setCurrentProgram(2, &listener);
    // The switch is told with the caller as source.
    ASSERT_FALSE(listener.sources.empty());
    // The second argument of setCurrentProgram comes back as the source, which lets a caller
    // recognise a notification that it caused itself.
    EXPECT_EQ(listener.sources.back(), &listener);
    EXPECT_EQ(a.value("modLMN226.phase", 0), 90.0);
    EXPECT_EQ(a.value("modLMN226.phase", 1), 90.0);
    EXPECT_EQ(a.text("preset-name"), "Hilbert Transformer");
    // Program 2 starts with an empty history: the step made in program 0 is parked with that
    // program, and the switch itself is not a step.
    EXPECT_EQ(a.history(), (std::vector<std::string>{"Undo history start", "0"}));
    a.edit("modLMN226.delay", 0, 7.0, "Delay");
    a.master->setCurrentProgram(0, nullptr);
    EXPECT_EQ(a.value("modLMN226.sidemix", 0), 0.8);
    EXPECT_EQ(a.value("modLMN226.phase", 0), 0.0);
    EXPECT_EQ(a.text("preset-name"), "Default");
    EXPECT_EQ(a.history(), (std::vector<std::string>{"Undo history start", "Side mix", "1"}));
    a.master->setCurrentProgram(2, nullptr);
    EXPECT_EQ(a.value("modLMN226.delay", 0), 7.0);
    EXPECT_EQ(a.history(), (std::vector<std::string>{"Undo history start", "Delay", "1"}));
    // The current index, a negative one and one past the end change nothing and tell nobody.
    listener.sources.clear();
    // Index 2 is current and three programs make 0 to 2 the valid range, so 3 is the first index
    // past the end.
    for (int32_t index : {2, -1, 3})
        a.master->setCurrentProgram(index, nullptr);
    EXPECT_TRUE(listener.sources.empty());
    EXPECT_EQ(a.master->getCurrentProgram(), 2);
}

// Instance a saves program 1 with an edited delay of 3, and b, still on its first program, loads
// it. The state must therefore carry the live values and not just refer to a factory program.
TEST_F(RegistryTest, HostStateRoundTripIsOneActivationStep)
{
    Instance a = makeInstance("-a");
    Instance b = makeInstance("-b");
    a.master->setCurrentProgram(1, nullptr);
    a.edit("modLMN226.delay", 0, 3.0, "Delay");
    std::vector<uint8_t> state;
    ASSERT_EQ(firstLine(saveHostState(*a.master, state)), "");
    ASSERT_EQ(firstLine(loadHostState(*b.master, state)), "");
    for (const char* name : {"modLMN226.phase", "modLMN226.delay", "modLMN226.sidemix"})
        for (int32_t g : {0, 1})
            EXPECT_EQ(b.value(name, g), a.value(name, g)) << name << " group " << g;
    // A check against a fixed number: -45 differs from b's starting value of 0, so the loop above
    // cannot pass merely because both instances hold defaults.
    EXPECT_EQ(b.value("modLMN226.phase", 1), -45.0);
    EXPECT_EQ(b.text("preset-name"), "Headphone Monitoring");
    // b never switched programs; its current program takes over the name of the loaded preset.
    EXPECT_EQ(b.master->getCurrentProgramName().toNarrow().narrowText(),
              std::string("1565:Headphone Monitoring"));
    // The "Delay" step recorded in a does not travel with the state. b gets one step for the whole
    // load.
    EXPECT_EQ(b.history(), (std::vector<std::string>{"Undo history start", "Master preset activate", "1"}));
    // The step undoes the whole activation.
    b.undo->setHistoryPos(0, true);
    // The preset name goes back together with the values, so it is part of the same step.
    EXPECT_EQ(b.value("modLMN226.phase", 1), 0.0);
    EXPECT_EQ(b.text("preset-name"), "Default");
}

// Raw preset bytes: name, count, then (key, entry) pairs as given (the count may lie).
std::vector<uint8_t> presetBytes(const std::string& name, int32_t count,
                                 const std::vector<std::pair<std::string, CBuffer<uint8_t>*>>& entries)
{
    Bytes b;
    b.text(name).i32(count);
    for (const auto& [key, entry] : entries)
    {
        // The size in bytes goes in front of the entry's data, so a reader can tell where the next
        // key begins.
        b.text(key).i32(entry->capacity());
        b.data.insert(b.data.end(), entry->data(), entry->data() + entry->capacity());
    }
    return b.data;
}

std::vector<uint8_t> wrapState(const std::vector<uint8_t>& raw, uint32_t id)
{
    CBuffer<uint8_t> bytes;
    EXPECT_TRUE(bytes.setCapacity(int32_t(raw.size())));
    std::copy(raw.begin(), raw.end(), bytes.data());
    // The block is written by the same routine family as a real chunk, so its header and check
    // word are valid. A load then gets as far as the preset inside, and the refusal tested is that
    // of the preset's content.
    CWriteSeqBuffer block;
    EXPECT_EQ(firstLine(block.writeCompressedData(bytes, id)), "");
    // copyTo writes getSize() bytes, so the vector needs its full size beforehand.
    std::vector<uint8_t> out(size_t(block.getSize()));
    block.copyTo(out.data());
    return out;
}

CBuffer<uint8_t> realEntry(const char* definition, int32_t elementSize, const std::vector<double>& values)
{
    // One group holds all the values. With element size 2, the values {10, 20} are a single
    // element of two numbers, not two elements.
    CAudioParamStorage s;
    setGroups(s, layoutOf(elementSize, kAudioParamFloat), {values});
    CBuffer<uint8_t> entry;
    EXPECT_EQ(firstLine(CAudioPresetEntry::save(entry, CString(definition), s, -1)), "");
    return entry;
}

// Runs many broken chunks against the same instance b, which is not rebuilt in between, so a
// change that leaks from one case also shows in the cases after it.
TEST_F(RegistryTest, DamagedHostStatesLeaveTheInstanceAsItWas)
{
    Instance a = makeInstance("-a");
    Instance b = makeInstance("-b");
    a.master->setCurrentProgram(1, nullptr);
    std::vector<uint8_t> good;
    ASSERT_EQ(firstLine(saveHostState(*a.master, good)), "");
    // Gives b a value off its default and a step in its history, so that the snapshot would reveal
    // a load that resets either.
    b.edit("modLMN226.sidemix", 0, 0.25, "Side mix");
    const std::vector<std::string> before = b.snapshot();

    CBuffer<uint8_t> delay = realEntry("audio.modMain.modLMN226.delay", 1, {5.0});
    // Phase with element size 2 is the entry that must be refused. It follows the good delay entry
    // in its preset, so a loader that applied entries while reading would already have set the
    // delay to 5 before failing.
    CBuffer<uint8_t> widePhase = realEntry("audio.modMain.modLMN226.phase", 2, {10.0, 20.0});
    struct Case
    {
        std::string what;
        std::vector<uint8_t> state;
        std::string message; // "" for any error
    };
    std::vector<Case> cases;
    // Every proper prefix of a good state, from empty up to one byte short. The full length is
    // left out because that one loads.
    for (size_t n = 0; n < good.size(); ++n)
        cases.push_back(
            {"cut at " + std::to_string(n), std::vector<uint8_t>(good.begin(), good.begin() + n), ""});
    std::vector<uint8_t> bankId = good;
    // The first four bytes are the block's id. The rest stays intact, so the id alone is what
    // makes this state wrong.
    bankId[0] = 'a', bankId[1] = 'b', bankId[2] = 'n', bankId[3] = 'k';
    cases.push_back({"id abnk", bankId, ""});
    std::vector<uint8_t> badCheck = good;
    // XOR with a nonzero constant changes the byte whatever its value, so the case cannot turn
    // into a good state by chance.
    badCheck[8] ^= 0x5A;
    cases.push_back({"check word", badCheck, ""});
    cases.push_back({"count beyond the entries",
                     wrapState(presetBytes("1565:X", 3, {{"modLMN226.delay", &delay}}), kPresetBlockId), ""});
    cases.push_back({"negative count", wrapState(presetBytes("1565:X", -1, {}), kPresetBlockId), ""});
    // The ids "1565a" and "1565" share their first four characters, so a comparison by prefix
    // would let this preset through.
    cases.push_back({"other registry",
                     wrapState(presetBytes("1565a:X", 1, {{"modLMN226.delay", &delay}}), kPresetBlockId),
                     "Incompatible preset."});
    cases.push_back(
        {"second entry of element size 2",
         wrapState(presetBytes("1565:X", 2, {{"modLMN226.delay", &delay}, {"modLMN226.phase", &widePhase}}),
                   kPresetBlockId),
         ""});
    for (const Case& c : cases)
    {
        const std::string message = firstLine(loadHostState(*b.master, c.state));
        EXPECT_NE(message, "") << c.what;
        if (!c.message.empty())
        {
            EXPECT_EQ(message, c.message) << c.what;
        }
        EXPECT_EQ(b.snapshot(), before) << c.what;
    }
    // The same good entry alone loads.
    ASSERT_EQ(
        firstLine(loadHostState(
            *b.master, wrapState(presetBytes("1565:X", 1, {{"modLMN226.delay", &delay}}), kPresetBlockId))),
        "");
    // Shows that the delay entry was sound and that the refusals above came from the damage around
    // it.
    EXPECT_EQ(b.value("modLMN226.delay", 0), 5.0);
    EXPECT_EQ(b.master->getCurrentProgramName().toNarrow().narrowText(), std::string("1565:X"));
}

// A bank of n presets "1565:Pk", each setting the delay to k + 10.
std::vector<uint8_t> bankBytes(int32_t n)
{
    CAudioPresetBank bank;
    bank.name = "Loaded";
    for (int32_t k = 0; k < n; ++k)
    {
        // The pointer refers to the preset inside the bank, so filling it in here changes what
        // save writes below.
        CAudioPreset* preset = bank.addPreset();
        preset->name = CString(CString("1565:P"), CString::fromInt(k));
        *preset->findOrAddEntry("modLMN226.delay") =
            realEntry("audio.modMain.modLMN226.delay", 1, {k + 10.0});
    }
    // With n = 0 this is still a well-formed bank with a name and no presets, which the activation
    // test uses.
    CWriteSeqBuffer out;
    EXPECT_EQ(firstLine(bank.save(out)), "");
    return bytesOf(out);
}

TEST_F(RegistryTest, BankActivationReplacesProgramsInPlace)
{
    struct Case
    {
        int32_t presets;
        int32_t current;
        std::vector<std::string> programs;
        double delay; // live value after the activation
        bool historyCleared;
    };
    // Presets fill the programs from index 0 and the number of programs stays 3. Of five, P3 and
    // P4 are dropped, and the current program 0 takes P0's delay, 0 + 10 = 10, and loses its
    // history. Of two, programs 0 and 1 are replaced while the current program 2 keeps its delay
    // of 4 and its step. An empty bank replaces nothing.
    const std::vector<Case> cases = {
        {5, 0, {"1565:P0", "1565:P1", "1565:P2", "0"}, 10.0, true},
        {2, 2, {"1565:P0", "1565:P1", "1565:Hilbert Transformer", "2"}, 4.0, false},
        {0, 0, {"1565:Default", "1565:Headphone Monitoring", "1565:Hilbert Transformer", "0"}, 4.0, false},
    };
    for (const Case& c : cases)
    {
        Instance a = makeInstance("");
        a.master->setCurrentProgram(c.current, nullptr);
        a.edit("modLMN226.delay", 0, 4.0, "Delay");
        FakeRegistryListener listener;
        listener.setNotifier(a.master, 0);
        const std::vector<uint8_t> bytes = bankBytes(c.presets);
        CMemoryReader in(bytes.data(), int32_t(bytes.size()));
        ASSERT_EQ(firstLine(a.master->activateBank(in, false)), "") << c.presets;
        EXPECT_EQ(a.programs(), c.programs) << c.presets;
        EXPECT_EQ(a.value("modLMN226.delay", 0), c.delay) << c.presets;
        // Size 2 is the start entry and the position; size 3 has the "Delay" step between them.
        EXPECT_EQ(a.history().size(), c.historyCleared ? 2u : 3u) << c.presets;
        // Listeners are told even when the bank was empty and no program changed.
        EXPECT_FALSE(listener.sources.empty()) << c.presets;
        // The listener is detached before clearScratch, which removes the registry that it is
        // attached to.
        listener.setNotifier(nullptr, 0);
        clearScratch();
    }
}

TEST_F(RegistryTest, ABankWithADamagedCurrentPresetChangesNothing)
{
    Instance a = makeInstance("");
    const std::vector<std::string> before = a.snapshot();
    // A single preset lands on program 0, which is current, so its values would have to go live at
    // once. That is where the element size of 2 must stop the activation.
    CAudioPresetBank bank;
    CAudioPreset* preset = bank.addPreset();
    preset->name = "1565:Wide";
    *preset->findOrAddEntry("modLMN226.phase") = realEntry("audio.modMain.modLMN226.phase", 2, {1.0, 2.0});
    CWriteSeqBuffer out;
    ASSERT_EQ(firstLine(bank.save(out)), "");
    const std::vector<uint8_t> bytes = bytesOf(out);
    CMemoryReader in(bytes.data(), int32_t(bytes.size()));
    EXPECT_NE(firstLine(a.master->activateBank(in, false)), "");
    EXPECT_EQ(a.snapshot(), before);
    // Another registry's bank is refused whole.
    preset->name = "1565a:Other";
    // A second buffer, because the first already holds the earlier bank.
    CWriteSeqBuffer other;
    ASSERT_EQ(firstLine(bank.save(other)), "");
    const std::vector<uint8_t> otherBytes = bytesOf(other);
    CMemoryReader otherIn(otherBytes.data(), int32_t(otherBytes.size()));
    // The wide phase entry is still in this bank, so the message also shows that a foreign id is
    // reported ahead of a bad entry.
    EXPECT_EQ(firstLine(a.master->activateBank(otherIn, false)), "Incompatible bank.");
    EXPECT_EQ(a.snapshot(), before);
}

// The parameters the collector holds.
int32_t paramCount(const Instance& inst)
{
    int32_t n = 0;
    inst.collector->forEachParam([&](CAudioParam*) { ++n; });
    return n;
}

// Lines of the captured log that hold the text.
int countLogged(ConsoleCapture& console, const std::string& text)
{
    int n = 0;
    // Counts lines, not occurrences, so a record that held the text twice would still count as
    // one.
    for (const std::string& line : console.lines())
        n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

// The delay set to 6 and the routing pairs to 1 (a name the data set defines that no parameter has yet),
// with `unknown` made-up names beside them, the last ones the delay's definition spelled other ways.
std::vector<uint8_t> presetWithUnknownNames(const std::string& name, int32_t unknown)
{
    // Spellings that resemble the delay's key but must count as unknown. Their entries carry 1 and
    // come after the real delay entry, so one taken for the delay could show up as 1 in place of
    // 6.
    const std::vector<std::string> respelled = {"modLMN226.^modLMN226.delay", "modLMN226.delay#0",
                                                "modLMN226..delay", ".modLMN226.delay"};
    // These buffers are built on the first call and only read afterwards. The entries list keeps
    // pointers to them, and presetBytes copies their bytes into the result.
    static CBuffer<uint8_t> delay = realEntry("audio.modMain.modLMN226.delay", 1, {6.0});
    static CBuffer<uint8_t> pairs = realEntry("audio.modMain.io-params.ms-pairs", 1, {1.0});
    static CBuffer<uint8_t> any = realEntry("audio.modMain.made-up", 1, {1.0});
    std::vector<std::pair<std::string, CBuffer<uint8_t>*>> entries = {{"io-params.ms-pairs", &pairs},
                                                                      {"modLMN226.delay", &delay}};
    // From four unknown names up, the last four are respelled ones. For 50, i = 46 to 49 picks
    // respelled[3] down to respelled[0], and i = 0 to 45 gives made-up.name0 to made-up.name45.
    // Below four, all are made-up names.
    for (int32_t i = 0; i < unknown; ++i)
        entries.push_back({i + 4 >= unknown && unknown >= 4 ? respelled[size_t(unknown - 1 - i)]
                                                            : "made-up.name" + std::to_string(i),
                           &any});
    return presetBytes(name, int32_t(entries.size()), entries);
}

// Names that no parameter of the instance can take cost a lookup each, no parameter: they are skipped, and
// one log record counts them. A name the data set defines still makes its parameter and takes its value.
TEST_F(RegistryTest, NamesNoParameterCanTakeAreSkippedWithOneRecord)
{
    Instance a = makeInstance("");
    const int32_t before = paramCount(a);
    EXPECT_EQ(a.param("io-params.ms-pairs"), nullptr);
    // An ordinary number and the largest that is still accepted; the next test takes one more.
    for (int32_t unknown : {50, CAudioParamRegistry::kMaxUnknownNames})
    {
        SCOPED_TRACE(unknown);
        ConsoleCapture console;
        const std::vector<uint8_t> bytes = presetWithUnknownNames("1565:Odd", unknown);
        CMemoryReader in(bytes.data(), int32_t(bytes.size()));
        ASSERT_EQ(firstLine(a.master->activatePreset(in, false, -1)), "");
        EXPECT_EQ(a.value("modLMN226.delay", 0), 6.0);
        ASSERT_NE(a.param("io-params.ms-pairs"), nullptr);
        EXPECT_EQ(a.value("io-params.ms-pairs", 0), 1.0);
        // The extra parameter is io-params.ms-pairs, made in the first round and found again in
        // the second. The count stays at before + 1 in both, so the unknown names made none.
        EXPECT_EQ(paramCount(a), before + 1);
        EXPECT_EQ(
            countLogged(console, std::to_string(unknown) +
                                     " names of the preset belong to no parameter of this version; they "
                                     "were skipped."),
            1);
        // Puts the delay back to 0, so the 6 expected in the next round has to come from that
        // activation.
        a.edit("modLMN226.delay", 0, 0.0, "Delay");
    }
}

// Past the bound a preset is not from any version of the product: refused whole, through every way in, with
// nothing made or changed.
TEST_F(RegistryTest, PresetsPastTheBoundOfUnknownNamesAreRefusedWhole)
{
    Instance a = makeInstance("");
    const std::vector<std::string> before = a.snapshot();
    const int32_t params = paramCount(a);
    // One past the bound: 4,096 + 1 = 4,097. The message below spells out both numbers, so a
    // change of the constant means changing that text too.
    const int32_t tooMany = CAudioParamRegistry::kMaxUnknownNames + 1;
    const std::vector<uint8_t> preset = presetWithUnknownNames("1565:Odd", tooMany);
    const std::string message = "The preset names 4,097 parameters that this version does not have (at most "
                                "4,096 are skipped); it is not from this product and was not loaded.";
    {
        CMemoryReader in(preset.data(), int32_t(preset.size()));
        EXPECT_EQ(firstLine(a.master->activatePreset(in, false, -1)), message);
    }
    EXPECT_EQ(firstLine(loadHostState(*a.master, wrapState(preset, kPresetBlockId))), message);
    // A bank is refused for a program it takes, current or not.
    const std::vector<uint8_t> good = presetWithUnknownNames("1565:Good", 0);
    for (int32_t at : {0, 1})
    {
        SCOPED_TRACE(at);
        // The bank is written by hand as name, count and presets one after another. Two presets
        // fit into the three programs, so both would be taken and the bad one is tried first as
        // the current program, then as another.
        Bytes bank;
        bank.text("Odd").i32(2);
        for (int32_t i = 0; i < 2; ++i)
        {
            const std::vector<uint8_t>& p = i == at ? preset : good;
            bank.data.insert(bank.data.end(), p.begin(), p.end());
        }
        CMemoryReader in(bank.data.data(), int32_t(bank.data.size()));
        EXPECT_EQ(firstLine(a.master->activateBank(in, false)), message);
    }
    EXPECT_EQ(a.snapshot(), before);
    EXPECT_EQ(paramCount(a), params);
    // Each preset offered above names io-params.ms-pairs, which the data set does define. Its
    // absence shows that a refused load leaves behind no parameter for the names it could have
    // used.
    EXPECT_EQ(a.param("io-params.ms-pairs"), nullptr);
}

TEST_F(RegistryTest, AcquireRenameAndReset)
{
    Instance a = makeInstance("");
    CWriteSeqBuffer out;
    EXPECT_EQ(firstLine(a.master->acquirePreset(true, 7, -1, out)), "Invalid preset index 7 specified.");
    // The new name is given without the id head; the registry puts "1565:" in front of it for the
    // program list.
    a.master->renamePreset(0, "Mine", nullptr);
    EXPECT_EQ(a.text("preset-name"), "Mine");
    EXPECT_EQ(test::text(a.master->getProgramName(0)), "1565:Mine");
    a.master->renamePreset(1, "Other", nullptr);
    EXPECT_EQ(test::text(a.master->getProgramName(1)), "1565:Other");
    // Two renames but one step: renaming the current program changes the preset-name parameter and
    // can be undone, while renaming program 1 leaves the history alone.
    EXPECT_EQ(a.history(), (std::vector<std::string>{"Undo history start", "Program name change", "1"}));
    a.edit("modLMN226.delay", 0, 9.0, "Delay");
    a.master->activateDefaultPreset();
    EXPECT_EQ(a.value("modLMN226.delay", 0), 0.0);
    EXPECT_EQ(a.history().back(), "3");
    // Index 0 is the start entry, so the third step, after the rename and the delay edit, is at
    // index 3.
    EXPECT_EQ(a.history()[3], "Master reset");
}

TEST_F(RegistryTest, ShadowExchangeSwapsStatesWithTheirHistories)
{
    Instance a = makeInstance("");
    a.master->exchangeShadowPreset(); // no earlier shadow: no value changes
    EXPECT_EQ(a.value("modLMN226.sidemix", 0), 0.5);
    // Stores the state with side mix 0.5 as the shadow. After the edit to 0.9 the first exchange
    // makes 0.5 live and keeps 0.9 aside, and the second swaps them back.
    a.master->updateShadowPreset();
    a.edit("modLMN226.sidemix", 0, 0.9, "B");
    a.master->exchangeShadowPreset();
    EXPECT_EQ(a.value("modLMN226.sidemix", 0), 0.5);
    // The step "B" has gone aside with its state, so it cannot be undone while the other state is
    // live.
    EXPECT_EQ(a.history(), (std::vector<std::string>{"Undo history start", "0"}));
    a.master->exchangeShadowPreset();
    EXPECT_EQ(a.value("modLMN226.sidemix", 0), 0.9);
    EXPECT_EQ(a.history(), (std::vector<std::string>{"Undo history start", "B", "1"}));
}

TEST_F(RegistryTest, PresetCompatibilityByIdHead)
{
    Instance a = makeInstance("");
    struct Case
    {
        const char* name;
        bool compatible;
    };
    // The whole text before the colon has to equal the registry's id. A longer id, a shorter one
    // and a name without a colon all fail, while an empty name after the colon is accepted.
    for (const Case& c : std::vector<Case>{
             {"1565:X", true}, {"1565:", true}, {"1565a:X", false}, {"156:X", false}, {"X", false}})
    {
        CAudioPreset preset;
        preset.name = c.name;
        EXPECT_EQ(a.master->isPresetCompatible(preset), c.compatible) << c.name;
    }
}

TEST_F(RegistryTest, OffersAndRemapText)
{
    Instance a = makeInstance("");
    CAudioParam* p = a.param("modLMN226.delay");
    struct Case
    {
        const char* name;
        bool accepted;
    };
    // A name is accepted when it is the hierarchy path, a dot and at least one more character. The
    // last case begins with the same letters but belongs to a different branch, so a plain prefix
    // test would wrongly take it.
    for (const Case& c : std::vector<Case>{{"plugin.modMain.x", true},
                                           {"plugin.modMain.", false},
                                           {"plugin.modMain", false},
                                           {"plugin.modMainx.y", false}})
        EXPECT_EQ(a.master->offerParam(CString(c.name), p), c.accepted) << c.name;
    const std::string collectorPath = test::text(a.collector->getFullName());
    int n = 0;
    // The remapping is a list of pairs separated by spaces. The first pair is valid in each case,
    // so the error must come from the second: no equals sign, nothing after it, or two of them.
    for (const char* bad : {"plugin=audio a", "plugin=audio a=", "plugin=audio a=b=c"})
    {
        CObject* object = nullptr;
        // A number in the name keeps the three objects from sharing one name in the scratch area.
        const std::string name = "bad" + std::to_string(n++);
        EXPECT_EQ(makeScratch(object, "audio:param-registry", name.c_str(),
                              {{"hierarchy", "plugin"},
                               {"def-name-remap", bad},
                               {"param-collector", collectorPath.c_str()}}),
                  "Invalid remapping string '" + std::string(bad) + "' defined.");
    }
}

TEST_F(RegistryTest, EditingThePresetNameRenamesTheCurrentProgram)
{
    Instance a = makeInstance("");
    CAudioParamApplyContext context;
    // The source argument is null, so the registry treats the text as someone else's edit and
    // takes it over as the program's name.
    a.param("preset-name")->setValueString(0, 0, CString("Typed"), nullptr, nullptr, &context);
    EXPECT_EQ(test::text(a.master->getCurrentProgramName()), "1565:Typed");
    // An edit of the parameter reaches the current program and leaves its neighbour's name as it
    // was.
    EXPECT_EQ(test::text(a.master->getProgramName(1)), "1565:Headphone Monitoring");
    // The registry's own writes are not echoed back as renames.
    a.param("preset-name")->setValueString(0, 0, CString("Quiet"), a.master, nullptr, &context);
    EXPECT_EQ(test::text(a.master->getCurrentProgramName()), "1565:Typed");
}

} // namespace
} // namespace zek::test
