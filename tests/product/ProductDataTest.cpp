// The product's shared data as the module embeds it: it loads with the libraries that read it; the 15
// parameters a host sees stand in host order with their ranges, defaults and texts; the factory programs
// agree with the parameter definitions; the reported latencies are the fixed table.
#include "CAudioParamConverter.h"
#include "CAudioParamDef.h"
#include "CAudioPreset.h"
#include "CAudioPresetBank.h"
#include "CAudioPresetEntry.h"
#include "CLatencyDef.h"
#include "CMemoryReader.h"
#include "ProductDataSupport.h"
#include "RecordText.h"
#include "StreamTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <set>

namespace zek::test
{
namespace
{

using datasetc::CDataNode;

class ProductDataTest : public ::testing::Test
{
protected:
    static void TearDownTestSuite() { ProductData::unload(); }
    void SetUp() override { ASSERT_EQ(ProductData::load(), ""); }
};

// The content of the per-instance template "plugin".
const CDataNode& pluginTemplate()
{
    static const CDataNode empty;
    const CDataNode* t = childNamed(ProductData::source(), "plugin");
    return t && t->tag == "template" && !t->children.empty() ? t->children[0] : empty;
}

// The host text of a stored value, as an exported parameter shows it: the converter's host text.
std::string hostText(const CAudioParamInfo& info, double value)
{
    const CAudioParamConverter* cvt = info.converter(0);
    return cvt ? text(cvt->formatText(info, 0, value, info.items(), CAudioParamConverter::kTextHost)) : "?";
}

// What a host sees for a normalised position: value text and unit.
std::string hostTextAt(const CAudioParamInfo& info, double normalized)
{
    const CAudioParamConverter* cvt = info.converter(0);
    if (!cvt)
        return "?";
    const std::string unit = text(cvt->label());
    const std::string text = hostText(info, cvt->normalizedToValue(info, 0, normalized));
    return unit.empty() ? text : text + " " + unit;
}

double dbToFactor(double db)
{
    return std::pow(10.0, db / 20.0);
}

struct ExportedRow
{
    const char* extName;
    const char* param;
    int group;
    double min; // stored units
    double max;
    double def;
    std::vector<std::pair<double, const char*>> texts; // stored value -> host text (value part)
};

// Host order; ranges in stored units (seconds, fractions, linear factors, degrees).
const std::vector<ExportedRow>& exportedRows()
{
    static const std::vector<ExportedRow> rows = {
        {"Bypass", "plugin.modMain.bypass-enable", 0, 0, 1, 0, {{0, "Off"}, {1, "On"}}},
        {"FMono", "plugin.modMain.modLMN226.forcemono", 0, 0, 1, 0, {{0, "Off"}, {1, "On"}}},
        {"PhEnab", "plugin.modMain.modLMN226.shift-enable", 0, 0, 1, 1, {{1, "On"}}},
        {"DlyEnab", "plugin.modMain.modLMN226.delay-enable", 0, 0, 1, 1, {{1, "On"}}},
        {"MonoMix", "plugin.modMain.modLMN226.monomix", 0, 0, 1, 0, {{1, "On"}}},
        {"LRSwap", "plugin.modMain.modLMN226.lrswap", 0, 0, 1, 0, {{1, "On"}}},
        {"DelayL",
         "plugin.modMain.modLMN226.delay",
         0,
         -0.02,
         0.02,
         0,
         {{-0.00125, "-1.25"}, {0.0, "0.00"}, {0.02, "20.00"}, {-0.0000208, "-0.02"}}},
        {"DelayR", "plugin.modMain.modLMN226.delay", 1, -0.02, 0.02, 0, {{0.0105, "10.50"}}},
        {"PhaseL",
         "plugin.modMain.modLMN226.phase",
         0,
         -90,
         90,
         0,
         {{45, "45.0"}, {-90, "-90.0"}, {0, "0.0"}}},
        {"PhaseR", "plugin.modMain.modLMN226.phase", 1, -90, 90, 0, {{-45, "-45.0"}}},
        {"PhInvL", "plugin.modMain.modLMN226.phaseinv", 0, 0, 1, 0, {{1, "On"}}},
        {"PhInvR", "plugin.modMain.modLMN226.phaseinv", 1, 0, 1, 0, {{0, "Off"}}},
        {"SideMix", "plugin.modMain.modLMN226.sidemix", 0, 0, 1, 0.5, {{0.5, "50.0"}, {0.45, "45.0"}}},
        {"Pan", "plugin.modMain.modLMN226.pan", 0, -1, 1, 0, {{0, "C"}, {-0.3, "-30.0"}, {1, "100.0"}}},
        {"OGain",
         "plugin.modMain.modLMN226.modOutGain.gain",
         0,
         dbToFactor(-12),
         dbToFactor(12),
         1,
         {{1, "0.0"}, {0.5, "-6.0"}, {dbToFactor(12), "12.0"}}},
    };
    return rows;
}

TEST_F(ProductDataTest, TheSourceCompilesAndTheModulesCopyLoadsWithoutError)
{
    // SetUp loaded the embedded compiled set; every definition, converter and generator initialised.
    EXPECT_NE(ProductData::shared()->findObject(CString("audio.modMain.modLMN226")), nullptr);
    EXPECT_NE(ProductData::shared()->findObject(CString("audio.modOutput")), nullptr);
    EXPECT_NE(ProductData::shared()->findObject(CString("project")), nullptr);
}

TEST_F(ProductDataTest, ExportedParametersStandInHostOrderWithTheirRangesDefaultsAndTexts)
{
    const CDataNode* list = childNamed(pluginTemplate(), "ext-param-list");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->children.size(), exportedRows().size());
    for (size_t i = 0; i < exportedRows().size(); ++i)
    {
        const ExportedRow& row = exportedRows()[i];
        const CDataNode& ext = list->children[i];
        SCOPED_TRACE(row.extName);
        EXPECT_EQ(ext.tag, "audio:ext-param");
        EXPECT_EQ(attributeOf(ext, "ext-name"), row.extName);
        EXPECT_EQ(attributeOf(ext, "param-name"), row.param);
        EXPECT_EQ(attributeOf(ext, "group"), std::to_string(row.group));
        EXPECT_EQ(attributeOf(ext, "element-index"), "0");
        // Exported parameters live below the list, one level under the collector's siblings.
        EXPECT_EQ(attributeOf(ext, "param-collector"), "^^param-collector");

        CAudioParamDef* def = ProductData::definitionOf(row.param);
        ASSERT_NE(def, nullptr);
        const CAudioParamInfo& info = def->info();
        ASSERT_NE(info.converter(0), nullptr);
        EXPECT_EQ(info.layout().elementSize, 1);
        EXPECT_NEAR(info.minValue(0), row.min, 1e-12);
        EXPECT_NEAR(info.maxValue(0), row.max, 1e-12);
        EXPECT_NEAR(info.defaults().defaultValue(0, 0), row.def, 1e-12);
        // A program must restore it: the master registry captures storable parameters only.
        EXPECT_TRUE(info.isStorable || info.isPersistent);
        // Per-channel controls hold a group per channel; the others one group.
        const std::string param = row.param;
        const bool perGroup = param == "plugin.modMain.modLMN226.delay" ||
                              param == "plugin.modMain.modLMN226.phase" ||
                              param == "plugin.modMain.modLMN226.phaseinv";
        EXPECT_EQ(info.layout().singleGroup != 0, !perGroup);
        for (const auto& [value, text] : row.texts)
            EXPECT_EQ(hostText(info, value), text) << value;
    }
}

TEST_F(ProductDataTest, HostTextsOfNormalisedPositionsCarryTheirUnits)
{
    struct Case
    {
        const char* param;
        double normalized;
        const char* text;
    };
    const Case cases[] = {
        // Delay: linear over -20..20 ms.
        {"modMain.modLMN226.delay", 0.46875, "-1.25 ms"},
        {"modMain.modLMN226.delay", 0.5, "0.00 ms"},
        {"modMain.modLMN226.delay", 1.0, "20.00 ms"},
        // Phase: linear over -90..90 degrees.
        {"modMain.modLMN226.phase", 0.75, "45.0 Deg"},
        {"modMain.modLMN226.phase", 0.0, "-90.0 Deg"},
        // Pan: centre has its name.
        {"modMain.modLMN226.pan", 0.5, "C %"},
        {"modMain.modLMN226.pan", 0.35, "-30.0 %"},
        {"modMain.modLMN226.sidemix", 0.5, "50.0 %"},
        // Output gain: logarithmic in the factor, so the middle is 0 dB.
        {"modMain.modLMN226.modOutGain.gain", 0.5, "0.0 dB"},
        {"modMain.modLMN226.modOutGain.gain", 0.0, "-12.0 dB"},
        {"modMain.bypass-enable", 1.0, "On"},
        {"modMain.modLMN226.shift-enable", 0.0, "Off"},
    };
    for (const Case& c : cases)
    {
        CAudioParamDef* def = ProductData::definition(c.param);
        ASSERT_NE(def, nullptr) << c.param;
        EXPECT_EQ(hostTextAt(def->info(), c.normalized), c.text) << c.param << " at " << c.normalized;
    }
}

TEST_F(ProductDataTest, HostTextsParseBackToTheirValues)
{
    struct Case
    {
        const char* param;
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"modMain.modLMN226.delay", "-1.25", -0.00125},
        {"modMain.modLMN226.delay", "35", 0.02}, // clamped into the range
        {"modMain.modLMN226.phase", "45.0", 45.0},
        {"modMain.modLMN226.pan", "C", 0.0},
        {"modMain.modLMN226.pan", "-30", -0.3},
        {"modMain.modLMN226.sidemix", "45", 0.45},
        {"modMain.modLMN226.modOutGain.gain", "-6", dbToFactor(-6)},
        {"modMain.bypass-enable", "On", 1.0},
        {"modMain.bypass-enable", "off", 0.0},
    };
    for (const Case& c : cases)
    {
        CAudioParamDef* def = ProductData::definition(c.param);
        ASSERT_NE(def, nullptr) << c.param;
        const CAudioParamInfo& info = def->info();
        bool ok = false;
        EXPECT_NEAR(info.converter(0)->parseText(info, 0, CString(c.text), &ok), c.value, 1e-9) << c.text;
        EXPECT_TRUE(ok) << c.param << " '" << c.text << "'";
    }
}

// The factory bank's key set against the definitions: the master registry captures exactly the storable
// and persistent parameters below "plugin.modMain", apart from the enumerated scale registry's own.
void collectStoredDefinitions(CObject* object, const std::string& prefix, std::set<std::string>& out)
{
    for (int i = 0; i < object->childCount(); ++i)
    {
        CObject* child = object->childAt(i);
        const std::string name = prefix + text(child->getShortName());
        if (name == "modLMN226.corrscale-params")
            continue;
        if (auto* def = dynamic_cast<CAudioParamDef*>(child))
        {
            if (def->info().isStorable || def->info().isPersistent)
                out.insert(name);
            continue;
        }
        collectStoredDefinitions(child, name + ".", out);
    }
}

TEST_F(ProductDataTest, FactoryProgramsMatchTheDefinitionsAndShowTheirNames)
{
    CAudioPresetBank bank;
    ASSERT_EQ(firstLine(bank.loadFromResource(CString("FactoryROM.cbf"))), "");
    ASSERT_EQ(bank.count(), 3);
    const char* const shown[] = {"Default", "Headphone Monitoring", "Hilbert Transformer"};

    CObject* main = ProductData::shared()->findObject(CString("audio.modMain"));
    ASSERT_NE(main, nullptr);
    std::set<std::string> stored;
    collectStoredDefinitions(main, "", stored);

    for (int32_t p = 0; p < bank.count(); ++p)
    {
        const CAudioPreset& preset = *bank.at(p);
        SCOPED_TRACE(text(preset.name));
        EXPECT_EQ(text(preset.name), std::string("1565:") + shown[p]);
        std::set<std::string> keys;
        for (const auto& node : preset.entries)
        {
            const std::string key = text(node.key);
            keys.insert(key);
            CAudioParamDef* def = ProductData::definition("modMain." + key);
            ASSERT_NE(def, nullptr) << key;
            const CAudioParamInfo& info = def->info();
            CAudioParamStorage values;
            values.setLayout(info.layout());
            CMemoryReader in(node.value.data(), node.value.capacity());
            ASSERT_EQ(firstLine(CAudioPresetEntry::read(in, values)), "") << key;
            if (key == "preset-name")
            {
                // The host's program list shows the program's own name parameter.
                ASSERT_GE(values.elementCount(0), 1);
                EXPECT_EQ(text(values.items().findString(itemIdOf(values.getValue(0, 0, 0)))), shown[p]);
                continue;
            }
            if (info.layout().holdsItems())
                continue;
            const double lo = std::min(info.minValue(0), info.maxValue(0));
            const double hi = std::max(info.minValue(0), info.maxValue(0));
            for (int32_t g = 0; g < values.groupCount(); ++g)
                for (int32_t e = 0; e < values.elementCount(g); ++e)
                {
                    const double v = values.getValue(g, e, 0);
                    EXPECT_TRUE(v >= lo - 1e-12 && v <= hi + 1e-12) << key << " group " << g << ": " << v;
                }
        }
        EXPECT_EQ(keys, stored);
    }
}

// --- the graph's parameter names, resolved as the processes resolve them

// A parameter path relative to a process: "/x" absolute, each leading '^' one level up, else appended.
std::string resolvePath(const std::string& path, const std::string& base)
{
    if (!path.empty() && path[0] == '/')
        return path.substr(1);
    std::string result = base;
    size_t i = 0;
    for (; i < path.size() && path[i] == '^'; ++i)
    {
        const size_t dot = result.rfind('.');
        result = dot == std::string::npos ? std::string() : result.substr(0, dot);
    }
    if (i == path.size())
        return result;
    return result + (path[i] == '.' ? "" : ".") + path.substr(i);
}

std::string trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t\r\n");
    const size_t b = s.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::vector<std::string> splitAt(const std::string& s, char separator)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= s.size())
    {
        const size_t end = s.find(separator, start);
        const std::string piece =
            trim(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (!piece.empty())
            out.push_back(piece);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}

bool isProcessDefinition(const CDataNode& node)
{
    return node.tag == "audio:process-def" || node.tag.rfind("audio:mod", 0) == 0;
}

// Every name the graph hands to the parameter side, with the process path it is relative to.
struct GraphNames
{
    std::map<std::string, std::string> remaps;                   // absolute from -> absolute to
    std::vector<std::pair<std::string, std::string>> references; // (what, absolute name)
    std::vector<std::string> allocations;                        // module parameters, absolute
    std::vector<std::string> badLinks;
};

void collectGraph(const CDataNode& node, const std::string& path, GraphNames& g)
{
    std::set<std::string> children;
    for (const CDataNode& c : node.children)
        children.insert(c.name);
    for (const CDataNode& c : node.children)
    {
        const std::string at = path + "." + c.name;
        if (c.tag == "audio:param-remap")
        {
            std::string text;
            for (const CDataNode& t : c.children)
                if (t.tag == "content")
                    text += attributeOf(t, "value");
            for (const std::string& pair : splitAt(text, ';'))
            {
                const std::vector<std::string> sides = splitAt(pair, '=');
                ASSERT_EQ(sides.size(), 2u) << pair;
                g.remaps[path + "." + sides[0]] = resolvePath(sides[1], path);
            }
        }
        else if (c.tag == "audio:param-alloc")
            g.allocations.push_back(path + "." + attributeOf(c, "param-name"));
        else if (c.tag == "audio:process-bypass-state")
        {
            g.references.emplace_back(c.name, resolvePath(attributeOf(c, "param"), path));
            if (!attributeOf(c, "and-param").empty())
                g.references.emplace_back(c.name, resolvePath(attributeOf(c, "and-param"), path));
        }
        else if (c.tag.rfind("audio:param-filter", 0) == 0)
        {
            for (const char* side : {"src", "dst"})
                for (const std::string& name : splitAt(attributeOf(c, side), ','))
                    g.references.emplace_back(c.name, resolvePath(name, path));
        }
        else if (c.tag == "audio:process-link")
        {
            for (const char* side : {"src", "dst"})
            {
                const std::string end = attributeOf(c, side).substr(0, attributeOf(c, side).find('/'));
                if (end != "*" && !children.count(end))
                    g.badLinks.push_back(path + ": " + c.name + " " + side);
            }
        }
        else if (isProcessDefinition(c))
        {
            for (const char* attr : {"multiband-freq-param", "multiband-count-param"})
                if (!attributeOf(c, attr).empty())
                    g.references.emplace_back(c.name, resolvePath(attributeOf(c, attr), at));
            collectGraph(c, at, g);
        }
    }
}

// Follows the remappings from a name to the parameter that answers it.
std::string followRemaps(const GraphNames& g, std::string name)
{
    for (int steps = 0; steps < 16; ++steps)
    {
        auto it = g.remaps.find(name);
        if (it == g.remaps.end())
            return name;
        name = it->second;
    }
    return "(remapping cycle at " + name + ")";
}

TEST_F(ProductDataTest, EveryParameterNameOfTheGraphReachesADefinition)
{
    const CDataNode* audio = childNamed(ProductData::source(), "audio");
    ASSERT_NE(audio, nullptr);
    const CDataNode* main = childNamed(*audio, "modMain");
    ASSERT_NE(main, nullptr);
    GraphNames g;
    collectGraph(*main, "modMain", g);
    ASSERT_FALSE(g.remaps.empty());
    EXPECT_TRUE(g.badLinks.empty()) << g.badLinks.front();

    // Remap targets, bypass states, band and filter parameters: each ends at a definition of the data set.
    for (const auto& [from, to] : g.remaps)
        EXPECT_NE(ProductData::definition(followRemaps(g, to)), nullptr) << from << " -> " << to;
    for (const auto& [what, name] : g.references)
        EXPECT_NE(ProductData::definition(followRemaps(g, name)), nullptr) << what << ": " << name;

    // A module's own parameter is either remapped to a control or has its definition beside the module (its
    // default then drives the module). The FIR module's count and index have neither: they read 0, which
    // selects the single Hilbert generator.
    const std::set<std::string> withoutDefinition = {"modMain.modLMN226.modGrouping.modHilb.count",
                                                     "modMain.modLMN226.modGrouping.modHilb.index"};
    for (const std::string& name : g.allocations)
    {
        if (g.remaps.count(name) || withoutDefinition.count(name))
            continue;
        EXPECT_NE(ProductData::definition(name), nullptr) << name;
    }
}

// A FIR stage's design is made off the audio thread, by a set-up: no parameter may reach its inputs, which
// are its definition's defaults (no remap names them and none is global, so the collector binds none) and
// the rate. A parameter that did would leave a block running the filter before it until the next set-up.
TEST_F(ProductDataTest, NoParameterReachesAFIRStagesDesign)
{
    const CDataNode* main = childNamed(*childNamed(ProductData::source(), "audio"), "modMain");
    ASSERT_NE(main, nullptr);
    GraphNames g;
    collectGraph(*main, "modMain", g);
    std::vector<std::string> firAllocations;
    std::function<void(const CDataNode&, const std::string&)> walk =
        [&](const CDataNode& node, const std::string& path)
    {
        for (const CDataNode& c : node.children)
        {
            const std::string at = path + "." + c.name;
            for (const CDataNode& a : c.children)
                if (c.tag == "audio:modFilterFIR" && a.tag == "audio:param-alloc")
                    firAllocations.push_back(at + "." + attributeOf(a, "param-name"));
            if (isProcessDefinition(c))
                walk(c, at);
        }
    };
    walk(*main, "modMain");
    ASSERT_EQ(firAllocations.size(), 5u); // modHilb: count, index, latency, fixsr, length
    for (const std::string& name : firAllocations)
    {
        EXPECT_EQ(g.remaps.count(name), 0u) << name;
        const CAudioParamDef* def = ProductData::definition(name);
        EXPECT_TRUE(!def || !def->info().isGlobal) << name;
    }
}

TEST_F(ProductDataTest, UniformLatenciesGiveTheFixedLatencyPerSampleRate)
{
    const std::string table = attributeOf(pluginTemplate(), "uniform-latencies");
    // The uniformer pads to the same table that the instance reports.
    const CDataNode* audio = childNamed(ProductData::source(), "audio");
    ASSERT_NE(audio, nullptr);
    const CDataNode* main = childNamed(*audio, "modMain");
    ASSERT_NE(main, nullptr);
    const CDataNode* uniformer = childNamed(*main, "modLatencyUniformer");
    ASSERT_NE(uniformer, nullptr);
    EXPECT_EQ(attributeOf(*uniformer, "latencies"), table);

    CLatencyDef def;
    ASSERT_TRUE(def.parseLatencies(CString(table.c_str())));
    EXPECT_EQ(def.pairCount(), 8);
    const std::pair<int32_t, int32_t> expected[] = {{44100, 2114}, {48000, 2289}, {96000, 4450}};
    for (const auto& [rate, latency] : expected)
    {
        const CLatencyPair* row = def.findRow(rate);
        ASSERT_NE(row, nullptr) << rate;
        EXPECT_EQ(row->rate, rate);
        EXPECT_EQ(row->latency, latency) << rate;
    }
    // Every rate a host may run between 22.05 and 384 kHz finds a row.
    EXPECT_NE(def.findRow(22050), nullptr);
    EXPECT_NE(def.findRow(384000), nullptr);
}

} // namespace
} // namespace zek::test
