// The product's editor (the harness on the product's data set) over damaged settings items: the colour
// scheme's items ("uicolor-palette", "ui-palette-cache", "uicolor-name") damaged in pairs and all three
// together still give the built-in scheme's picture, and the palette's next save replaces
// the damaged cache; numbers of the global settings that are no numbers or outside their range stand back
// for their defaults, so every window's render timer keeps the default rate and the window repaints.
#include "CAppData.h"
#include "CGlobalSettings.h"
#include "CUpdateTimer.h"
#include "CWindowRenderer.h"
#include "EditorHarness.h"
#include "EventWait.h"
#include "RecordText.h"
#include "TestXTools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zek::test
{
namespace
{

namespace fs = std::filesystem;

struct Item
{
    const char* name;
    uint32_t tag;
};

const Item kPalette{"uicolor-palette", kAppDataTagData};
const Item kCache{"ui-palette-cache", kAppDataTagData};
const Item kSchemeName{"uicolor-name", kAppDataTagString};

enum class Damage
{
    Empty,
    Random,
    Cut,
    WrongTag,
    Folder,
};

const char* nameOf(Damage d)
{
    static const char* const names[] = {"empty", "random", "cut", "wrong tag", "folder"};
    return names[int(d)];
}

std::vector<uint8_t> readItem(const Item& item)
{
    CBuffer<uint8_t> bytes;
    appDataLocal()->readData(CString(item.name), bytes, item.tag, false);
    return std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.capacity());
}

CBuffer<uint8_t> bufferOf(const std::vector<uint8_t>& bytes)
{
    CBuffer<uint8_t> out;
    out.setCapacity(int32_t(bytes.size()));
    if (!bytes.empty())
        std::copy(bytes.begin(), bytes.end(), out.data());
    return out;
}

fs::path fileOf(const Item& item)
{
    const CString folder = appDataLocal()->mainFolder().toNarrow();
    return fs::path(std::string(folder.narrowText(), size_t(folder.length()))) / item.name;
}

// Puts the damage in the store: what the editor's next instance reads of the item.
void damage(const Item& item, Damage kind, const std::vector<uint8_t>& good)
{
    std::vector<uint8_t> bytes;
    uint32_t tag = item.tag;
    switch (kind)
    {
        case Damage::Empty:
            break;
        case Damage::Random:
        {
            uint32_t x = 12345;
            for (int i = 0; i < 3000; ++i)
            {
                x = x * 1664525u + 1013904223u;
                bytes.push_back(uint8_t(x >> 24));
            }
            break;
        }
        case Damage::Cut:
            bytes.assign(good.begin(), good.begin() + long(good.size() / 2));
            break;
        case Damage::WrongTag:
            bytes = good;
            tag = item.tag == kAppDataTagData ? kAppDataTagString : kAppDataTagData;
            break;
        case Damage::Folder:
        {
            // A folder where the file belongs: the write is refused, so the store reads the disk again.
            std::error_code ignored;
            fs::remove(fileOf(item), ignored);
            fs::create_directories(fileOf(item) / "x");
            EXPECT_FALSE(appDataLocal()->writeData(CString(item.name), bufferOf(good), nullptr, item.tag));
            return;
        }
    }
    ASSERT_TRUE(appDataLocal()->writeData(CString(item.name), bufferOf(bytes), nullptr, tag));
}

void restore(const Item& item, const std::vector<uint8_t>& good)
{
    std::error_code ignored;
    if (fs::is_directory(fileOf(item)))
        fs::remove_all(fileOf(item), ignored);
    ASSERT_TRUE(appDataLocal()->writeData(CString(item.name), bufferOf(good), nullptr, item.tag));
}

// A text item ("dstr") holding bytes as they are: a stream string's length and the bytes, UTF-8 or not.
void setRawText(CAppData* store, const char* name, const std::string& bytes)
{
    std::vector<uint8_t> item(4 + bytes.size());
    const uint32_t length = uint32_t(bytes.size());
    for (int i = 0; i < 4; ++i)
        item[size_t(i)] = uint8_t(length >> (8 * i));
    std::copy(bytes.begin(), bytes.end(), item.begin() + 4);
    ASSERT_TRUE(store->writeData(CString(name), bufferOf(item), nullptr, kAppDataTagString));
}

// The update timers named name below from.
void timersNamed(CObject* from, const char* name, std::vector<CUpdateTimer*>& out)
{
    for (int i = 0; i < from->childCount(); ++i)
    {
        CObject* c = from->childAt(i);
        if (auto* t = dynamic_cast<CUpdateTimer*>(c); t && t->getShortName() == CString(name))
            out.push_back(t);
        timersNamed(c, name, out);
    }
}

class DamagedSettingsTest : public EditorHarness
{
};

// Every damaged form of each pair of the scheme's items, and of all three: the main window shows the
// built-in scheme (the default golden), and closing the editor (the palette's save) leaves a cache that is
// whole again.
TEST_F(DamagedSettingsTest, DamagedSchemeItemsDrawTheBuiltInScheme)
{
    {
        // The items as a first start leaves them.
        HarnessEditor* e = open();
        ASSERT_TRUE(e->isOpen());
        editors.clear();
    }
    const std::vector<uint8_t> goodPalette = readItem(kPalette);
    const std::vector<uint8_t> goodCache = readItem(kCache);
    const std::vector<uint8_t> goodName = readItem(kSchemeName);
    ASSERT_FALSE(goodPalette.empty());
    ASSERT_FALSE(goodCache.empty());
    ASSERT_FALSE(goodName.empty());
    const std::vector<uint8_t>* good[] = {&goodPalette, &goodCache, &goodName};
    const Item* items[] = {&kPalette, &kCache, &kSchemeName};

    const std::vector<std::vector<int>> sets = {{0, 1}, {0, 2}, {1, 2}, {0, 1, 2}};
    for (const auto& set : sets)
        for (Damage form : {Damage::Empty, Damage::Random, Damage::Cut, Damage::WrongTag, Damage::Folder})
        {
            std::string trace = nameOf(form);
            for (int i : set)
                trace += std::string(" ") + items[i]->name;
            SCOPED_TRACE(trace);
            for (int i : set)
                damage(*items[i], form, *good[i]);
            HarnessEditor* e = open();
            ASSERT_TRUE(e->isOpen()) << e->failure;
            EXPECT_TRUE(showsGolden(
                e->renderer(), [&] { return capture(*e); }, ZEK_EDITOR_GOLDENS, "main-100"));
            editors.clear();
            if (set[1] == 1 && form != Damage::Folder)
            {
                // The close saved the palette's cache over the damaged item (read again from the disk).
                CBuffer<uint8_t> onDisk;
                appDataLocal()->readData(CString(kCache.name), onDisk, kCache.tag, true);
                EXPECT_GT(onDisk.capacity(), 8);
            }
            for (int i : set)
                restore(*items[i], *good[i]);
        }
}

// Each number of the settings the editor reads, stored as no number or outside its range: the editor reads
// the default (40 frames per second, the precisions 0.8, 0.5 and 0.5, the scale 1), its render timers tick
// at 25 ms and it repaints when the host moves a parameter.
TEST_F(DamagedSettingsTest, NumbersOutsideTheirRangeReadAsTheirDefaults)
{
    struct Case
    {
        const char* item;
        bool global;
        std::vector<std::string> values;
    };
    const std::vector<std::string> notNumbers = {"nan", "-nan", "inf",      "1e309", "-1e309",
                                                 "abc", "0x10", "\xff\xfe", "12 34", "{1}"};
    const Case cases[] = {
        {"frames-per-second", true, {"0", "-5", "-0", "1e-300", "0.5", "1.5", "1001", "2147483648"}},
        {"drag-precision", true, {"-1", "0.39", "2", "1e300"}},
        {"mouse-wheel-precision", true, {"-0.01", "1.01", "-1e300"}},
        {"shift-key-precision", true, {"-1", "2"}},
        {"ui-scale", false, {"0", "-1", "0.09", "10.5"}},
    };
    const CGlobalSettingsValues& defaults = CGlobalSettings::dataDefaults();
    for (const Case& c : cases)
    {
        std::vector<std::string> values = c.values;
        values.insert(values.end(), notNumbers.begin(), notNumbers.end());
        for (const std::string& value : values)
        {
            SCOPED_TRACE(std::string(c.item) + " = " + value);
            setRawText(c.global ? appDataGlobal() : appDataLocal(), c.item, value);
            HarnessEditor* e = open();
            ASSERT_TRUE(e->isOpen()) << e->failure;
            Steinberg::ViewRect rect;
            ASSERT_EQ(e->view()->getSize(&rect), Steinberg::kResultOk);
            EXPECT_EQ(rect.getWidth(), 558);
            EXPECT_EQ(rect.getHeight(), 214);
            auto* settings =
                dynamic_cast<CGlobalSettings*>(e->uiRoot()->findObject(CString("ui.global-settings")));
            ASSERT_NE(settings, nullptr);
            EXPECT_EQ(settings->values().framesPerSecond, 40);
            EXPECT_DOUBLE_EQ(settings->values().dragFactor, defaults.dragFactor);
            EXPECT_DOUBLE_EQ(settings->values().mouseWheelFactor, defaults.mouseWheelFactor);
            EXPECT_DOUBLE_EQ(settings->values().shiftKeyFactor, defaults.shiftKeyFactor);
            std::vector<CUpdateTimer*> timers;
            timersNamed(e->uiRoot(), "render-timer", timers);
            ASSERT_FALSE(timers.empty());
            for (CUpdateTimer* t : timers)
                EXPECT_EQ(t->intervalMs(), 25) << text(t->getFullName());
            // A value the host sets shows: the window paints again.
            const uint32_t painted = e->renderer()->paintCount();
            Steinberg::Vst::ParameterInfo info{};
            ASSERT_EQ(e->controller()->getParameterInfo(1, info), Steinberg::kResultOk);
            const double was = e->controller()->getParamNormalized(info.id);
            e->controller()->setParamNormalized(info.id, was > 0.5 ? 0.1 : 0.9);
            EXPECT_TRUE(runUntil([&] { return e->renderer()->paintCount() > painted; }, kEventWaitMs));
            editors.clear();
        }
        setRawText(c.global ? appDataGlobal() : appDataLocal(), c.item, "");
    }
}

} // namespace
} // namespace zek::test
