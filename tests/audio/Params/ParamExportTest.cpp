// Exported parameters, the MIDI controller table and parameters shared through a settings item.
#include "CAppData.h"
#include "CAudioCCTable.h"
#include "CSystem.h"
#include "FakeProcess.h"
#include "LiveHarness.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace zek::test
{
namespace
{

class CountingListener : public CUpdateListener
{
public:
    void onUpdate(CUpdateData* data) noexcept override
    {
        ++calls;
        last = *static_cast<CAudioParamUpdateData*>(data)->change;
    }
    int calls = 0;
    CAudioParamChange last;
};

using ExportedParam = LiveHarness;

TEST_F(ExportedParam, NamesOfOneToSevenCharacters)
{
    param("pan");
    const std::string collectorPath = text(collector->getFullName());
    const struct
    {
        const char* name;
        const char* error;
    } cases[] = {
        {"Bypass7", ""},
        {"Bypass78", "Externalized parameter name 'Bypass78' is too long"},
        {"", "Externalized parameter name '' is too long"},
    };
    for (const auto& c : cases)
    {
        CObject* object = nullptr;
        const std::string message = makeScratch(
            object, "audio:ext-param", "x",
            {{"param-collector", collectorPath.c_str()}, {"ext-name", c.name}, {"param-name", "proc.pan"}});
        EXPECT_NE(message.find(c.error), std::string::npos) << c.name << ": " << message;
        EXPECT_EQ(message.empty(), *c.error == 0) << c.name;
    }
}

TEST_F(ExportedParam, HostValuesAreClampedAndNaNChangesNothing)
{
    CAudioParam* pan = param("pan"); // -1 .. 1
    CAudioExtParam* ext = exportParam("Pan", "pan", 0, 0);
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        double in;
        double cached;
        double value;
    } cases[] = {{1.7, 1.0, 1.0}, {0.25, 0.25, -0.5}, {-inf, 0.0, -1.0}, {inf, 1.0, 1.0}};
    for (const auto& c : cases)
    {
        ext->setNormalizedValue(c.in);
        EXPECT_EQ(ext->getNormalizedValue(), c.cached) << c.in;
        EXPECT_DOUBLE_EQ(pan->values.getValue(0, 0, 0), c.value) << c.in;
    }
    ext->setNormalizedValue(std::nan(""));
    EXPECT_EQ(ext->getNormalizedValue(), 1.0);
    EXPECT_EQ(pan->values.getValue(0, 0, 0), 1.0);
    EXPECT_TRUE(host.calls().empty());
}

TEST_F(ExportedParam, HostPointFromTheAudioThreadTakesTheAudioWayOnly)
{
    CAudioParam* pan = param("pan"); // -1 .. 1
    CAudioExtParam* ext = exportParam("Pan", "pan", 0, 0);
    chunk(); // the audio copy has its layout
    const double before = pan->values.getValue(0, 0, 0);
    CountingListener listener;
    listener.setNotifier(collector, int64_t(reinterpret_cast<intptr_t>(pan)));
    FakeProcess process;
    process.bind(pan);
    process.clearChanges();
    // Called from this thread it still takes the audio thread's way: the cached value and the audio copy at
    // once (the bound process is told), nothing queued, no listener, no guard, no host call; NaN changes
    // nothing.
    ext->setNormalizedValueFromAudio(0.75);
    ext->setNormalizedValueFromAudio(std::nan(""));
    EXPECT_EQ(ext->getNormalizedValue(), 0.75);
    EXPECT_DOUBLE_EQ(pan->audioValues.getValue(0, 0, 0), 0.5);
    EXPECT_EQ(process.updateFlag, 1);
    EXPECT_EQ(process.groupMask, 1u);
    EXPECT_EQ(listener.calls, 0);
    EXPECT_EQ(pan->values.getValue(0, 0, 0), before);
    EXPECT_EQ(collector->queuedCount(), 0);
    process.unbind();
    // The main side follows at the replay, without an echo to the host and without coming back to the
    // audio copy.
    collector->replayAudioChanges();
    listener.setNotifier(nullptr, 0);
    EXPECT_EQ(listener.calls, 1);
    EXPECT_DOUBLE_EQ(pan->values.getValue(0, 0, 0), 0.5);
    EXPECT_EQ(collector->queuedCount(), 0);
    EXPECT_TRUE(host.calls().empty());
}

// Hosts repeat each automated value at every block's start: a point that changes nothing writes nothing
// (a write makes the bound processes take a change, and cross-fade, for nothing). A point that differs from
// the audio copy is written at once, however often the host goes back and forth.
TEST_F(ExportedParam, HostPointsThatChangeNothingWriteNothing)
{
    CAudioParam* pan = param("pan"); // -1 .. 1: normalised 0.25 is -0.5, 0.75 is 0.5
    CAudioExtParam* ext = exportParam("Pan", "pan", 0, 0);
    ext->setNormalizedValue(0.25);
    chunk();
    FakeProcess process;
    process.bind(pan);
    process.clearChanges();
    const auto point = [&](double value, bool told, double audio)
    {
        ext->setNormalizedValueFromAudio(value);
        EXPECT_EQ(process.updateFlag, told ? 1 : 0) << value;
        EXPECT_DOUBLE_EQ(pan->audioValues.getValue(0, 0, 0), audio) << value;
        process.clearChanges();
    };
    point(0.25, false, -0.5); // what the audio copy holds already, before any point of the host's
    point(0.75, true, 0.5);
    point(0.75, false, 0.5);
    // A change and its return within one chunk: each is written, the return is what stays.
    point(0.25, true, -0.5);
    point(0.75, true, 0.5);
    chunk();
    point(0.75, false, 0.5);
    // An edit on the main side changed the audio copy: the host's same value again is a change now.
    ext->setNormalizedValue(0.25);
    chunk();
    EXPECT_DOUBLE_EQ(pan->audioValues.getValue(0, 0, 0), -0.5);
    process.clearChanges();
    point(0.75, true, 0.5);
    point(0.75, false, 0.5);
    EXPECT_EQ(collector->queuedCount(), 0);
    process.unbind();
}

// The test a host's repeated point takes before it becomes an event: true only while the cached value and the
// audio copy still hold what the parameter wrote, whoever else wrote the audio copy in between (another host
// point of the same element, a main-side edit applied at a chunk start), and however often it was asked.
TEST_F(ExportedParam, RepeatedPointTestFollowsEveryWriteOfTheAudioCopy)
{
    CAudioParam* pan = param("pan"); // -1 .. 1: normalised 0.25 is -0.5, 0.75 is 0.5
    CAudioExtParam* ext = exportParam("Pan", "pan", 0, 0);
    CAudioExtParam* other = exportParam("PanB", "pan", 0, 0);
    chunk();
    const auto written = [&](double value)
    {
        ext->setNormalizedValueFromAudio(value);
        ASSERT_TRUE(ext->repeatsAudioPoint(value));
        ASSERT_TRUE(ext->repeatsAudioPoint(value)); // asked again with nothing written in between
        EXPECT_FALSE(ext->repeatsAudioPoint(value == 0.75 ? 0.25 : 0.75));
    };
    written(0.75);
    // Another writer of the same element on the audio thread: the cached value stays, the audio copy moved.
    other->setNormalizedValueFromAudio(0.25);
    ASSERT_EQ(ext->getNormalizedValue(), 0.75);
    EXPECT_DOUBLE_EQ(pan->audioValues.getValue(0, 0, 0), -0.5);
    EXPECT_FALSE(ext->repeatsAudioPoint(0.75));
    // Written back to what the parameter wrote: a repeat again.
    other->setNormalizedValueFromAudio(0.75);
    EXPECT_TRUE(ext->repeatsAudioPoint(0.75));
    written(0.25);
    // A main-side edit applied to the audio copy at the next chunk start: one from another source (the
    // cached value follows it), and one made in the exported parameter's name (the cached value stays).
    pan->setValue(0, nullptr, nullptr, 0.5);
    chunk();
    EXPECT_DOUBLE_EQ(pan->audioValues.getValue(0, 0, 0), 0.5);
    EXPECT_FALSE(ext->repeatsAudioPoint(0.25));
    written(0.25);
    pan->setValue(0, ext, nullptr, 0.0);
    chunk();
    ASSERT_EQ(ext->getNormalizedValue(), 0.25);
    EXPECT_DOUBLE_EQ(pan->audioValues.getValue(0, 0, 0), 0.0);
    EXPECT_FALSE(ext->repeatsAudioPoint(0.25));
    written(0.75);
}

// A host point and main-side edits of the same parameter that wait for the next chunk start take effect in
// the order they were made: edits queued before the point stay under it, edits queued after it cover it
// until the replay hands the point to both sides. Either way both copies end with the point.
TEST_F(ExportedParam, HostPointsKeepTheirPlaceAmongWaitingMainEdits)
{
    CAudioParam* pan = param("pan"); // -1 .. 1: normalised 0.75 is 0.5
    CAudioParam* gain = param("gain");
    CAudioExtParam* ext = exportParam("Pan", "pan", 0, 0);
    chunk();
    setAudioEnvProcessing(*env, true); // each edit is its own record, as while the host processes
    const struct
    {
        const char* name;
        std::vector<double> before; // main-side edits of pan queued before the point
        std::vector<double> after;  // ... and after it
        double audioAtChunk;        // what the chunk start leaves in the audio copy
        bool requeued;              // the replay hands the point to the audio copy again
    } cases[] = {
        {"edit before", {-0.8}, {}, 0.5, false},
        {"edits before", {-0.8, 0.25}, {}, 0.5, false},
        {"edit after", {}, {-0.8}, -0.8, true},
        {"before and after", {0.25}, {-0.8}, -0.8, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ext->setNormalizedValue(0.5);
        chunk();
        collector->replayAudioChanges();
        ASSERT_EQ(pan->audioValues.getValue(0, 0, 0), 0.0);
        gain->setValue(0, nullptr, nullptr, 1.0); // another parameter's record around the point
        for (double v : c.before)
            pan->setValue(0, nullptr, nullptr, v);
        ext->setNormalizedValueFromAudio(0.75);
        EXPECT_DOUBLE_EQ(pan->audioValues.getValue(0, 0, 0), 0.5); // at once
        for (double v : c.after)
            pan->setValue(0, nullptr, nullptr, v);
        gain->setValue(0, nullptr, nullptr, 2.0);
        chunk();
        EXPECT_DOUBLE_EQ(pan->audioValues.getValue(0, 0, 0), c.audioAtChunk);
        EXPECT_EQ(gain->audioValues.getValue(0, 0, 0), gain->values.getValue(0, 0, 0));
        collector->replayAudioChanges();
        EXPECT_DOUBLE_EQ(pan->values.getValue(0, 0, 0), 0.5);
        EXPECT_EQ(collector->queuedCount(), c.requeued ? 1 : 0);
        chunk();
        EXPECT_DOUBLE_EQ(pan->audioValues.getValue(0, 0, 0), 0.5);
    }
}

TEST_F(ExportedParam, ElementBeyondTheGroupIsFilledInOneChange)
{
    CAudioParam* pan = param("pan");
    setGroup(pan, 0, {0.2});
    CAudioExtParam* ext = exportParam("Pan3", "pan", 0, 3);
    CountingListener listener;
    listener.setNotifier(collector, int64_t(reinterpret_cast<intptr_t>(pan)));
    ext->setNormalizedValue(0.75);
    listener.setNotifier(nullptr, 0);
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(valuesOf(pan->values, 0), (std::vector<double>{0.2, 0, 0, 0.5}));
}

TEST_F(ExportedParam, OnlyChangesOfItsElementReachTheHost)
{
    CAudioParam* pan = param("pan");
    exportParam("Pan2", "pan", 0, 2);
    setGroup(pan, 0, {0.1, 0.2}); // elements 0..1
    EXPECT_TRUE(host.calls().empty());
    setGroup(pan, 0, {0.5}, nullptr, 2, false); // starts at element 2
    ASSERT_EQ(host.calls().size(), 1u);
    EXPECT_DOUBLE_EQ(host.calls()[0].value, 0.75);
    setGroup(pan, 1, {0.1, 0.2, 0.3}); // another group
    EXPECT_EQ(host.calls().size(), 1u);
    // A change to the group's end that stops before the element (a group emptied or shortened, as a
    // restored state or preset holds it) takes the element back to its default: that reaches the host too.
    setGroup(pan, 0, {});
    ASSERT_EQ(host.calls().size(), 2u);
    EXPECT_DOUBLE_EQ(host.calls()[1].value, 0.5);
}

TEST_F(ExportedParam, TextsAndDefaults)
{
    param("pan");
    CAudioExtParam* ext = exportParam("Pan", "pan", 0, 0);
    EXPECT_DOUBLE_EQ(ext->getDefaultNormalizedValue(), 0.5);
    EXPECT_EQ(text(ext->getUnitLabel()), "%");
    EXPECT_DOUBLE_EQ(ext->textToValue(CString("50")), 0.75);
    EXPECT_DOUBLE_EQ(ext->textToValue(CString("abc")), 0.5); // the default, not the current value
    ext->setNormalizedValue(1.0);
    EXPECT_DOUBLE_EQ(ext->textToValue(CString("abc")), 0.5);
    EXPECT_EQ(text(ext->valueToText(2.0)), text(ext->valueToText(1.0)));
    // Without a definition: the middle, empty texts.
    CAudioExtParam* bare = exportParam("Bare", "nothing", 0, 0);
    EXPECT_EQ(bare->getDefaultNormalizedValue(), 0.5);
    EXPECT_EQ(text(bare->valueToText(0.3)), "");
    EXPECT_EQ(bare->textToValue(CString("1")), 0.5);
}

TEST_F(ExportedParam, ListKeepsItsExportedChildrenInOrder)
{
    CObject* object = nullptr;
    ASSERT_EQ(makeScratch(object, "audio:ext-param-list", "ext-list", {}), "");
    auto* list = dynamic_cast<CAudioExtParamList*>(object);
    ASSERT_NE(list, nullptr);
    param("pan");
    const std::string collectorPath = text(collector->getFullName());
    for (const char* name : {"A", "B"})
    {
        CObject* child = nullptr;
        ASSERT_EQ(firstLine(list->addChild(child, CString("audio:ext-param"), CString(name), false)), "");
        freeError(child->setAttrFromText(CString("param-collector"), CString(collectorPath.c_str()), false));
        freeError(child->setAttrFromText(CString("ext-name"), CString(name), false));
        freeError(child->setAttrFromText(CString("param-name"), CString("proc.pan"), false));
        ASSERT_EQ(firstLine(child->init()), "");
    }
    CObject* other = nullptr;
    ASSERT_EQ(firstLine(list->addChild(other, CString("core:object"), CString("C"), false)), "");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(text(list->at(1)->extName()), "B");
    list->at(0)->release();
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(text(list->at(0)->extName()), "B");
}

// --- settings-backed parts

class StoreFixture : public LiveParamsFixture
{
protected:
    void SetUp() override
    {
        LiveParamsFixture::SetUp();
        std::string folder = ::testing::TempDir() + "zek-params-store-XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        configHome = folder;
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        savedModuleFolder = CSystem::moduleFolder;
        CSystem::moduleFolder = CString();
        store = new CAppDataLocal(CString("Zekoran"), CString("Audio Plug-Ins"), CString("LMN-226"));
    }
    void TearDown() override
    {
        LiveParamsFixture::TearDown();
        delete store;
        CSystem::moduleFolder = savedModuleFolder;
        std::system(("rm -rf '" + configHome + "'").c_str());
    }
    void writeItem(const char* name, const Bytes& bytes)
    {
        CBuffer<uint8_t> block;
        block.setCapacity(int(bytes.data.size()));
        std::memcpy(block.data(), bytes.data.data(), bytes.data.size());
        ASSERT_TRUE(store->writeData(CString(name), block, nullptr, kAppDataTagData));
    }
    CAudioCCTable* table()
    {
        CObject* object = nullptr;
        EXPECT_EQ(makeScratch(object, "audio:cctable", "cctable", {}), "");
        auto* t = dynamic_cast<CAudioCCTable*>(object);
        t->setSources(store, collector);
        return t;
    }

    std::string configHome;
    CString savedModuleFolder;
    CAppData* store = nullptr;
};

using CCTable = StoreFixture;

TEST_F(CCTable, NoItemLeavesEveryEntryEmpty)
{
    param("pan");
    CAudioCCTable* t = table();
    EXPECT_EQ(firstLine(t->load()), "");
    for (int c = 0; c < CAudioCCTable::kControllers; ++c)
        ASSERT_EQ(t->entry(c), nullptr);
}

TEST_F(CCTable, EntriesOutsideTheTableAndUnknownPathsAreIgnored)
{
    CAudioParam* pan = param("pan");
    CAudioParam* gain = param("gain");
    writeItem("ccmap", Bytes()
                           .i32(5)
                           .i32(5)
                           .text("proc.pan")
                           .i32(200)
                           .text("proc.gain")
                           .i32(-1)
                           .text("proc.gain")
                           .i32(7)
                           .text("proc.missing")
                           .i32(127)
                           .text("proc.gain"));
    CAudioCCTable* t = table();
    EXPECT_EQ(firstLine(t->load()), "");
    EXPECT_EQ(t->entry(5), pan);
    EXPECT_EQ(t->entry(7), nullptr);
    EXPECT_EQ(t->entry(127), gain);
    EXPECT_EQ(t->entry(200), nullptr);
    EXPECT_EQ(t->entry(-1), nullptr);
}

TEST_F(CCTable, LyingCountKeepsWhatWasReadAndFails)
{
    CAudioParam* pan = param("pan");
    writeItem("ccmap", Bytes().i32(3).i32(9).text("proc.pan"));
    CAudioCCTable* t = table();
    EXPECT_NE(firstLine(t->load()), "");
    EXPECT_EQ(t->entry(9), pan);
}

// Two instances whose "proc.pan" share the store item "shared-pan".
class SharedParam : public StoreFixture
{
protected:
    void shareTwoPans()
    {
        collector2 = makeCollector("param-collector2", makeEnv("env2"));
        pan1 = param("pan");
        pan2 = param("pan", nullptr, collector2);
        EXPECT_EQ(firstLine(collector->addSharedParam(CString("proc.pan"), store, CString("shared-pan"))),
                  "");
        EXPECT_EQ(firstLine(collector2->addSharedParam(CString("proc.pan"), store, CString("shared-pan"))),
                  "");
    }
    CAudioParamCollector* collector2 = nullptr;
    CAudioParam* pan1 = nullptr;
    CAudioParam* pan2 = nullptr;
};

TEST_F(SharedParam, TwoCollectorsShareARealValueAndTheWriterIsNotSetAgain)
{
    shareTwoPans();
    CountingListener writer;
    writer.setNotifier(collector, int64_t(reinterpret_cast<intptr_t>(pan1)));
    setGroup(pan1, 0, {0.5});
    writer.setNotifier(nullptr, 0);
    EXPECT_EQ(writer.calls, 1);
    EXPECT_DOUBLE_EQ(pan2->values.getValue(0, 0, 0), 0.5);
    chunk(collector2);
    EXPECT_DOUBLE_EQ(pan2->audioValues.getValue(0, 0, 0), 0.5);
    // A third instance made later starts from the stored item.
    CAudioEnv* env3 = makeEnv("env3");
    CAudioParamCollector* collector3 = makeCollector("param-collector3", env3);
    CAudioParam* pan3 = param("pan", nullptr, collector3);
    ASSERT_EQ(firstLine(collector3->addSharedParam(CString("proc.pan"), store, CString("shared-pan"))), "");
    EXPECT_DOUBLE_EQ(pan3->values.getValue(0, 0, 0), 0.5);
}

// Hears the other instance's parameter and looks, from another thread, whether the writer's parameter is
// free at that moment (a recursive mutex is always free to its own holder).
class WriterFreeListener : public CUpdateListener
{
public:
    void onUpdate(CUpdateData*) noexcept override
    {
        ++calls;
        writerFreeEveryCall = writerFreeEveryCall && guardFreeToAnotherThread(writer);
    }
    CAudioParam* writer = nullptr;
    int calls = 0;
    bool writerFreeEveryCall = true;
};

// The other instance takes its own parameter's guard to load the value; the write that tells it waits for
// the end of the writer's batch, so that guard is never taken under the writer's guard and notifier mutex.
TEST_F(SharedParam, OtherInstanceLoadsWhenTheWritersBatchEnds)
{
    shareTwoPans();
    WriterFreeListener other;
    other.writer = pan1;
    other.setNotifier(collector2, int64_t(reinterpret_cast<intptr_t>(pan2)));
    setGroup(pan1, 0, {0.5});
    EXPECT_EQ(other.calls, 1);
    EXPECT_DOUBLE_EQ(pan2->values.getValue(0, 0, 0), 0.5);
    {
        CAudioParamLock outer(pan1, nullptr);
        setGroup(pan1, 0, {0.25});
        setGroup(pan1, 0, {-0.5});
        EXPECT_EQ(other.calls, 1); // the writer's batch is still open
        EXPECT_DOUBLE_EQ(pan2->values.getValue(0, 0, 0), 0.5);
    }
    EXPECT_EQ(other.calls, 2); // one write, of the value the batch left
    EXPECT_DOUBLE_EQ(pan2->values.getValue(0, 0, 0), -0.5);
    EXPECT_TRUE(other.writerFreeEveryCall);
    other.setNotifier(nullptr, 0);
    // And the other way round, which with the write made inside the change would take the two parameters'
    // guards and notifier mutexes in the reverse order of the writes above.
    setGroup(pan2, 0, {0.25});
    EXPECT_DOUBLE_EQ(pan1->values.getValue(0, 0, 0), 0.25);
}

} // namespace
} // namespace zek::test

namespace zek::test
{
namespace
{

TEST_F(ExportedParam, OutlivingTheCollectorIsSafe)
{
    // An exported parameter placed before its collector in the tree is destroyed after it.
    CObject* first = nullptr;
    ASSERT_EQ(makeScratch(first, "core:object", "early", {}), "");
    CAudioEnv* env2 = makeEnv("env-late");
    CAudioParamCollector* late = makeCollector("collector-late", env2);
    param("pan", nullptr, late);
    CObject* ext = nullptr;
    const std::string path = text(late->getFullName());
    ASSERT_EQ(firstLine(first->addChild(ext, CString("audio:ext-param"), CString("x"), false)), "");
    freeError(ext->setAttrFromText(CString("param-collector"), CString(path.c_str()), false));
    freeError(ext->setAttrFromText(CString("ext-name"), CString("X"), false));
    freeError(ext->setAttrFromText(CString("param-name"), CString("proc.pan"), false));
    ASSERT_EQ(firstLine(ext->init()), "");
    late->release();
    first->release(); // the exported parameter goes after its collector: no use of the dead collector
}

} // namespace
} // namespace zek::test
