// The product's user-interface data set: its palette holds every colour name the editor's rooms ask for,
// the scheme "Gray" keeps text legible on its panels, the settings and the style follow the shared
// settings. A swatch sheet of the scheme is written for review (ui-styles-gray.png in the working folder).
#include "CAudioPresetBank.h"
#include "CMemoryReader.h"
#include "CUIParamUpdateHandler.h"
#include "StylesFixture.h"

#include <zlib.h>

#include <cmath>
#include <fstream>
#include <mutex>

namespace zek::test
{

namespace
{

// The colour names the editor's rooms ask the palette for (views, text, controls, meters, panels).
const char* const kUsedNames[] = {"Panel",
                                  "Panel_Hover",
                                  "PanelText",
                                  "PanelGradient",
                                  "RealisticPanel",
                                  "RealisticPanelGradient",
                                  "Text",
                                  "Text_Hover",
                                  "PanelText_Hover",
                                  "Selection",
                                  "Selection_Hover",
                                  "SelectionText",
                                  "HoveredParagraph",
                                  "Hover",
                                  "Action",
                                  "Action_Hover",
                                  "ActionText",
                                  "Disabled",
                                  "DisabledText",
                                  "ButtonAB",
                                  "ButtonAB_Hover",
                                  "ScrollerBar",
                                  "ScrollerBar_Hover",
                                  "ScrollerBarEdge",
                                  "ScrollerBarEdge_Hover",
                                  "ScrollerBar_Hilite",
                                  "ScrollerBarEdge_Hilite",
                                  "CSSliderBar",
                                  "CSSliderBar_Hover",
                                  "CSSliderBarPit",
                                  "Shadow",
                                  "RulerLabel",
                                  "RulerLabelText",
                                  "GraphLines",
                                  "KnobHoverGlow",
                                  "Knob",
                                  "KnobIndicator",
                                  "Knob_Hover",
                                  "Indicator",
                                  "ListItemMarker",
                                  "LevelMeter",
                                  "Meter",
                                  "MeterBorder",
                                  "PeakRed",
                                  "SimpleFrame",
                                  "PanelBorder",
                                  "PanelBorderBrightness",
                                  "FlatPanels",
                                  "LargerPanelBorder",
                                  "MeterInnerBorder"};

double luminance(const CColor* c)
{
    double l = 0.0;
    const double weights[3] = {0.2126, 0.7152, 0.0722};
    for (int i = 0; i < 3; ++i)
    {
        const double v = c->entry(255)[i] / 255.0;
        l += weights[i] * (v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
    }
    return l;
}
double contrast(const CColor* a, const CColor* b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A minimal PNG (8-bit RGB, one IDAT) for the review sheet.
void writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb)
{
    auto chunk = [](std::string& out, const char* type, const std::string& data)
    {
        const uint32_t n = uint32_t(data.size());
        const char len[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
        out.append(len, 4);
        std::string body = std::string(type, 4) + data;
        out += body;
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
        const char c[4] = {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
        out.append(c, 4);
    };
    std::string raw;
    for (int y = 0; y < height; ++y)
    {
        raw += '\0';
        raw.append(reinterpret_cast<const char*>(rgb.data()) + size_t(y) * width * 3, size_t(width) * 3);
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::string packed(packedSize, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
             uLong(raw.size()));
    packed.resize(packedSize);
    std::string header(13, '\0');
    const uint32_t w = uint32_t(width), h = uint32_t(height);
    for (int i = 0; i < 4; ++i)
    {
        header[i] = char(w >> (24 - 8 * i));
        header[4 + i] = char(h >> (24 - 8 * i));
    }
    header[8] = 8;
    header[9] = 2;
    std::string png = "\x89PNG\r\n\x1a\n";
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", "");
    std::ofstream(path, std::ios::binary).write(png.data(), std::streamsize(png.size()));
}

} // namespace

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
std::string builtFile(const std::string& name)
{
    return std::string(ZEK_PALETTE_DIR) + "/" + name;
}

// The controls that own ui-params (buttons, knobs) come with rooms this program does not register: plain
// holders take their ui-params instead.
class CParamHolder : public CObject, public CUIParamUpdateHandler
{
public:
    static CObject* create() noexcept { return static_cast<CObject*>(new CParamHolder()); }
};

const CCreatorEntry kParamHolders[] = {
    {"ui:button-ab", &CParamHolder::create, &CObject::initClassInfo},
    {"ui:button-base", &CParamHolder::create, &CObject::initClassInfo},
    {"ui:knob", &CParamHolder::create, &CObject::initClassInfo},
    {nullptr, nullptr, nullptr},
};

class UserInterfaceDataTest : public StylesFixture
{
protected:
    void SetUp() override
    {
        StylesFixture::SetUp();
        static std::once_flag once;
        std::call_once(once, [] { freeError(creators::registerTable(kParamHolders)); });
        // Stored value without records: every colour takes the data's values, the scheme "Gray".
        seedValue(paletteValue(1, {}));
        loadData();
    }
    void loadData()
    {
        ConsoleCapture console;
        CErrorRecord* loaded = CDataSetLoader::loadXMLData(ui, CString(ZEK_USER_INTERFACE_DATA), true);
        ASSERT_EQ(errText(loaded), "");
        freeError(loaded);
        deliver();
        // The window's shared data comes with the windows room: until then the style logs its absence. The
        // data's link to the audio side, its windows and their views are of rooms this program does not
        // register (the fixture's client stands in): their objects are made plain and logged.
        for (const std::string& line : console.lines())
            if (line.find("init time") == std::string::npos && line.rfind("Creating CObject '", 0) != 0 &&
                line != "Target object not found: ui.window-shared-data (attr: )" &&
                line != "Owner: ui.style")
                loadLines.push_back(line);
    }
    void unloadData()
    {
        while (ui->childCount() > 0 && ui->childAt(ui->childCount() - 1)->getShortName() != CString("conn") &&
               ui->childAt(ui->childCount() - 1)->getShortName() != CString("interface-client"))
            ui->childAt(ui->childCount() - 1)->release();
    }
    void TearDown() override
    {
        unloadData();
        StylesFixture::TearDown();
    }
    CColor* find(const char* name) { return pal()->findColor(CString(name), 1.0); }
    std::vector<std::string> loadLines;
};

TEST_F(UserInterfaceDataTest, EveryColourTheRoomsUseIsThereAndReady)
{
    EXPECT_TRUE(loadLines.empty()) << loadLines.front();
    ConsoleCapture console;
    for (const char* name : kUsedNames)
        find(name);
    for (const char* swatch : {".color-swatch", ".color-swatch-spectrum"})
        for (const auto& node : at<CColorSwatch>(swatch)->colors())
            pal()->findColor(node.value, 0.0);
    EXPECT_EQ(at<CColorSwatch>(".color-swatch")->colors().first()->value, CString("Custom1"));
    EXPECT_TRUE(console.lines().empty()) << console.lines().front();
    for (const auto& node : pal()->colorsByName())
        EXPECT_TRUE(node.value->isReady()) << text(node.key);
}

TEST_F(UserInterfaceDataTest, GrayKeepsTextLegibleOnItsPanels)
{
    const struct
    {
        const char* text;
        const char* panel;
        double least;
    } pairs[] = {{"PanelText", "Panel", 4.5},          {"Text", "Panel", 4.5},
                 {"PanelText", "RealisticPanel", 4.5}, {"SelectionText", "Selection", 4.5},
                 {"ActionText", "Action", 4.5},        {"DisabledText", "Panel", 2.0},
                 {"DisabledText", "Disabled", 2.0}};
    for (const auto& p : pairs)
        EXPECT_GE(contrast(find(p.text), find(p.panel)), p.least) << p.text << " on " << p.panel;
    // Disabled text must look disabled: well below the enabled text.
    EXPECT_LT(contrast(find("DisabledText"), find("Panel")), 4.5);
}

TEST_F(UserInterfaceDataTest, SettingsAndStyleFollowTheSharedSettings)
{
    const CGlobalSettingsValues& v = at<CGlobalSettings>(".global-settings")->values();
    EXPECT_NEAR(v.dragFactor, 0.002187, 5e-7);
    EXPECT_NEAR(v.mouseWheelFactor, 0.0316, 5e-5);
    EXPECT_NEAR(v.shiftKeyFactor, 0.258, 5e-4);
    EXPECT_EQ(v.framesPerSecond, 40);
    EXPECT_FALSE(v.radialKnobMode);
    EXPECT_TRUE(v.showKnobLabels);
    EXPECT_FALSE(v.tabletMode);
    CStyle* style = at<CStyle>(".style");
    // Flat panels on, textures on.
    EXPECT_EQ(test::text(style->readAttrString("panel-color")), "Panel");
    EXPECT_DOUBLE_EQ(style->readAttrDouble("overlay-gradient-opacity"), 0.0);
    EXPECT_DOUBLE_EQ(style->readAttrDouble("overlay-texture-opacity"), 0.75);
    EXPECT_EQ(style->readAttrInt("is-shadow-hidden"), 0);
}

TEST_F(UserInterfaceDataTest, WritesTheSwatchSheetOfGray)
{
    // One row per editable colour: a block of its colour (entry 255) on its left, its ramp across the rest;
    // the level meter's gradient entries as the last row.
    std::vector<CColor*> rows;
    for (const auto& node : pal()->colorsByName())
        if (node.value->name() == node.key)
            rows.push_back(pal()->findColor(node.key, 1.0));
    const int cell = 12;
    const int width = 64 + 256;
    const int height = int(rows.size() + 1) * cell;
    CColor* panel = find("Panel");
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
    {
        const int row = y / cell;
        for (int x = 0; x < width; ++x)
        {
            const uint8_t* px = panel->entry(255);
            const bool edge = y % cell == 0;
            if (!edge && row < int(rows.size()))
                px = x < 60 ? rows[size_t(row)]->entry(255) : x >= 64 ? rows[size_t(row)]->entry(x - 64) : px;
            else if (!edge)
                px = pal()->findColor(CString("LevelMeter"), double(x) / (width - 1))->entry(255);
            std::memcpy(&rgb[(size_t(y) * width + x) * 3], px, 3);
        }
    }
    writePng("ui-styles-gray.png", width, height, rgb);
    EXPECT_TRUE(std::ifstream("ui-styles-gray.png").good());
}

TEST_F(UserInterfaceDataTest, TheBuiltDefaultsStartWithoutComputingAndStoreGrayExactly)
{
    // Storing Gray gives the built value byte for byte.
    CBuffer<uint8_t> gray;
    ASSERT_EQ(errText(pal()->writeValue(gray)), "");
    EXPECT_EQ(vectorOf(gray), readFile(builtFile("uicolor-palette-0.bin")));

    // A start from the built cache computes no ramp.
    const std::vector<uint8_t> item = readFile(builtFile("AppDataLocal_ui-palette-cache"));
    CBuffer<uint8_t> cacheBytes;
    ASSERT_EQ(errText(CAppData::decodeItem(item.data(), int32_t(item.size()), cacheBytes, kAppDataTagData)),
              "");
    unloadData();
    setCache(vectorOf(cacheBytes));
    const uint64_t ramps = CDynamicColorData::rampCount();
    seedValue(vectorOf(gray));
    loadData();
    EXPECT_EQ(CDynamicColorData::rampCount(), ramps);
    EXPECT_FALSE(pal()->isCacheDirty());
}

TEST_F(UserInterfaceDataTest, EverySchemeLoadsWithEveryColourReadyAndLegible)
{
    std::ifstream list(builtFile("uicolor-schemes.txt"));
    std::string line;
    int schemes = 0;
    while (std::getline(list, line))
    {
        const std::string number = line.substr(0, line.find(' '));
        seedValue(readFile(builtFile("uicolor-palette-" + number + ".bin")));
        for (const auto& node : pal()->colorsByName())
            EXPECT_TRUE(node.value->isReady()) << line << " " << text(node.key);
        EXPECT_GE(contrast(find("PanelText"), find("Panel")), 4.5) << line;
        EXPECT_GE(contrast(find("DisabledText"), find("Panel")), 2.0) << line;
        ++schemes;
    }
    EXPECT_EQ(schemes, 15);
}

// A switch under the pointer takes the hover variants of its colours: off Panel_Hover, on ButtonAB_Hover. In
// every scheme both are lighter than their colour (the hover cue), the hovered faces lie as far apart as on
// and off do away from the pointer, and the hovered on face stays nearer the on face than the hovered off
// face.
TEST_F(UserInterfaceDataTest, InEverySchemeAHoveredSwitchKeepsItsState)
{
    // The largest difference of one channel.
    const auto distance = [](const CColor* a, const CColor* b)
    {
        int d = 0;
        for (int i = 0; i < 3; ++i)
            d = std::max(d, std::abs(int(a->entry(255)[i]) - int(b->entry(255)[i])));
        return d;
    };
    std::ifstream list(builtFile("uicolor-schemes.txt"));
    std::string line;
    while (std::getline(list, line))
    {
        seedValue(readFile(builtFile("uicolor-palette-" + line.substr(0, line.find(' ')) + ".bin")));
        const CColor* on = find("ButtonAB");
        const CColor* onHovered = find("ButtonAB_Hover");
        const CColor* offHovered = find("Panel_Hover");
        EXPECT_GT(luminance(onHovered), luminance(on)) << line;
        EXPECT_GT(luminance(offHovered), luminance(find("Panel"))) << line;
        const int apart = distance(onHovered, offHovered);
        EXPECT_GE(apart, distance(on, find("Panel")) - 8) << line;
        EXPECT_LE(distance(onHovered, on) * 2, apart) << line;
    }
}

TEST_F(UserInterfaceDataTest, TheSchemesAreThePresetsOfTheColourRegistry)
{
    auto decode = [](const std::string& path, uint32_t tag)
    {
        const std::vector<uint8_t> file = readFile(path);
        CBuffer<uint8_t> out;
        EXPECT_EQ(errText(CAppData::decodeItem(file.data(), int32_t(file.size()), out, tag)), "") << path;
        return out;
    };
    const CBuffer<uint8_t> list = decode(ZEK_UICOLOR_PRESETS, kAppDataTagList);
    CMemoryReader in(list.data(), list.capacity());
    CAudioPresetBank bank;
    ASSERT_EQ(errText(CAudioPresetBank::loadListFirst(in, bank)), "");
    ASSERT_EQ(bank.count(), 15);
    EXPECT_EQ(text(bank.at(0)->name), "1565c:Gray");
    EXPECT_EQ(text(bank.at(14)->name), "1565c:Femme Pink");
    for (int32_t i = 0; i < bank.count(); ++i)
    {
        EXPECT_NE(bank.at(i)->findEntry(CString("palette")), nullptr) << i;
        EXPECT_NE(bank.at(i)->findEntry(CString("mode-name")), nullptr) << i;
    }
    EXPECT_EQ(vectorOf(decode(ZEK_UICOLOR_PALETTE, kAppDataTagData)),
              readFile(builtFile("uicolor-palette-0.bin")));
    const CBuffer<uint8_t> name = decode(ZEK_UICOLOR_NAME, kAppDataTagString);
    CMemoryReader nameIn(name.data(), name.capacity());
    CString text;
    ASSERT_EQ(errText(nameIn.readString(text)), "");
    EXPECT_EQ(test::text(text), "Gray");
}

} // namespace zek::test
