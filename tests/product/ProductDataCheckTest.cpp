// The data check over the product's data sets (the shared data and the editor's, with its parts): no
// attribute that nothing reads, no reference that resolves nowhere. A misspelling planted in a copy of the
// editor's data shows that the check sees it and names the file, the line and the nearest known name.
#include "CClassInfo.h"
#include "DataCheck.h"
#include "ObjectServices.h"
#include "ProductDataSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace zek::test
{
namespace
{

const std::set<std::string>* settersOf(const std::string& tag)
{
    static std::map<std::string, std::set<std::string>> cache;
    if (auto found = cache.find(tag); found != cache.end())
        return &found->second;
    const CCreatorRecord* record = creators::find(CString(tag.c_str()));
    if (!record || !record->info)
        return nullptr;
    std::set<std::string>& names = cache[tag];
    for (const auto& entry : record->info->attrHandlers)
        names.insert(std::string(entry.key.toNarrow().narrowText()));
    return &names;
}

DataCheckContext productContext(const std::string& editorSource)
{
    DataCheckContext context;
    context.codeReads = readNameList(ZEK_ATTRIBUTE_READS);
    context.setters = settersOf;
    context.sources = {ZEK_SHARED_DATA_SOURCE, editorSource};
    context.sharedSource = 0;
    context.editorSource = 1;
    return context;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

class ProductDataCheckTest : public ::testing::Test
{
protected:
    static void TearDownTestSuite() { ProductData::unload(); }
    void SetUp() override
    {
        ASSERT_EQ(ProductData::load(), "");
        // The module's start-up registers the object services ("core:timer", ...) beside the product's
        // tables.
        if (!creators::find(CString("core:timer")))
        {
            ASSERT_EQ(registerObjectServiceCreators(), nullptr);
        }
    }
};

// Attributes the product's data keeps although no class of the product reads them, each with its reason. The
// check passes over these (by tag and name) and fails on an entry that no longer matches anything.
struct KeptAttribute
{
    const char* tag;
    const char* name;
    const char* reason;
};
const KeptAttribute kKeptAttributes[] = {
    {"core:object", "uniform-latencies",
     "the instance's latency per rate as the template documents it; the data test holds it to the "
     "uniformer's"},
    {"ui:style", "button-image-set",
     "the style's button images as the data gives them; each button names its own"},
    {"ui:dynamic-palette", "palette-path",
     "the palette's own path, written as given; the palette knows itself"},
    {"ui:dynamic-palette", "cmods-path",
     "the modifiers' path, written as given; the palette finds \"cmods\" itself"},
    {"core:object", "custom-color-active-brightness", "a colour modifier no control of this product uses"},
    {"core:object", "panel-border-brightness", "a colour modifier no control of this product uses"},
    {"core:object", "underlay-slider-opacity", "a colour modifier no control of this product uses"},
    {"core:object", "cs-readout-descr-text-opacity", "a colour modifier no control of this product uses"},
    {"ui:history", "history-full-name",
     "the history's name as the given data writes it; its popup names the list"},
    {"ui:button-base", "dropdown-text-source",
     "the scale's list as the given data writes it; \"item-list\" is read"},
};

bool isKept(const std::string& finding, std::vector<bool>& used)
{
    for (std::size_t i = 0; i < std::size(kKeptAttributes); ++i)
    {
        const KeptAttribute& kept = kKeptAttributes[i];
        if (finding.find("<" + std::string(kept.tag) + "> ") != std::string::npos &&
            finding.find("attribute '" + std::string(kept.name) + "' is read by nothing") !=
                std::string::npos)
        {
            used[i] = true;
            return true;
        }
    }
    return false;
}

// The findings over the product's data sets with the editor's sources at editorSource, less the kept ones.
std::vector<std::string> productFindings(const std::string& editorSource, std::vector<bool>& used)
{
    const DataCheckContext context = productContext(editorSource);
    EXPECT_GT(context.codeReads.size(), 100u) << ZEK_ATTRIBUTE_READS;
    used.assign(std::size(kKeptAttributes), false);
    std::vector<std::string> findings;
    for (const std::string& finding : checkDataSets(context))
        if (!isKept(finding, used))
            findings.push_back(finding);
    return findings;
}

TEST_F(ProductDataCheckTest, TheProductsDataSetsPass)
{
    std::vector<bool> used;
    const std::vector<std::string> findings = productFindings(ZEK_USER_INTERFACE_SOURCE, used);
    EXPECT_TRUE(findings.empty()) << joined(findings);
    for (std::size_t i = 0; i < used.size(); ++i)
        EXPECT_TRUE(used[i]) << "kept attribute " << kKeptAttributes[i].tag << " " << kKeptAttributes[i].name
                             << " is read now or gone: take it off the list";
}

// A copy of the editor's sources with one text replaced in one part; the file's line of the replacement.
class PlantedCopy
{
public:
    PlantedCopy(const std::string& part, const std::string& from, const std::string& to)
    {
        const std::filesystem::path source = std::filesystem::path(ZEK_USER_INTERFACE_SOURCE).parent_path();
        m_folder = std::filesystem::temp_directory_path() / ("zek-data-check-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        std::filesystem::copy_file(source / "UserInterface.xml", m_folder / "UserInterface.xml");
        std::filesystem::copy(source / "UserInterface", m_folder / "UserInterface");
        m_part = (m_folder / "UserInterface" / part).string();
        std::ifstream in(m_part);
        std::stringstream text;
        text << in.rdbuf();
        std::string content = text.str();
        const std::size_t at = content.find(from);
        if (at == std::string::npos)
            return;
        m_line = 1 + int(std::count(content.begin(), content.begin() + std::ptrdiff_t(at), '\n'));
        content.replace(at, from.size(), to);
        std::ofstream(m_part, std::ios::trunc) << content;
    }
    ~PlantedCopy() { std::filesystem::remove_all(m_folder); }

    std::string root() const { return (m_folder / "UserInterface.xml").string(); }
    std::string place() const { return m_part + ":" + std::to_string(m_line) + ": "; }
    bool planted() const { return m_line > 0; }

private:
    std::filesystem::path m_folder;
    std::string m_part;
    int m_line = 0;
};

TEST_F(ProductDataCheckTest, APlantedMisspellingIsFoundWithItsPlaceAndNearestName)
{
    struct Case
    {
        const char* part;
        const char* from;
        const char* to;
        const char* message;
        std::size_t count = 1; // a definition's element: once per use
    };
    const Case cases[] = {
        // An attribute of a class's setters, of the code's reads, of a definition's element (its place of
        // use).
        {"Main.xml", " hint=\"Open the settings.\"", " hnit=\"Open the settings.\"",
         "<ui:button-base> 'button-settings': attribute 'hnit' is read by nothing for this node (nearest "
         "known "
         "name: 'hint')"},
        {"Settings.xml", "is-window-draggable=", "is-window-dragable=",
         "attribute 'is-window-dragable' is read by nothing for this node (nearest known name: "
         "'is-window-draggable')"},
        {"Main.xml", "color-index=\"${color-index}\"", "colour-index=\"${color-index}\"",
         "attribute 'colour-index' is read by nothing for this node (nearest known name: 'color-index')", 4},
        // References: a template, an object of the editor's root, a shared resource.
        {"Main.xml", "label-tag=\"ui:knob-label\"", "label-tag=\"ui:knob-lable\"",
         "attribute 'label-tag' names 'ui:knob-lable', which is neither a template nor a creator (nearest "
         "known "
         "name: 'ui:knob-label')"},
        {"Meter.xml", "interface-client=\"ui.interface-client\"", "interface-client=\"ui.interface-clinet\"",
         "where 'interface-clinet' resolves to nothing (nearest known name: 'interface-client')"},
        {"Popups.xml", "fps=\"{*/ui.global-data.frames-per-second frames-per-second}\"",
         "fps=\"{*/ui.global-data.frame-per-second frames-per-second}\"",
         "where 'frame-per-second' resolves to nothing (nearest known name: 'frames-per-second')"},
        {"Dialogs.xml", "\"shared::font.base\"", "\"shared::font.bass\"",
         "names 'shared::font.bass', where 'bass' resolves to nothing (nearest known name: 'base')"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.to);
        const PlantedCopy copy(c.part, c.from, c.to);
        ASSERT_TRUE(copy.planted()) << c.from << " is not in " << c.part;
        std::vector<bool> used;
        const std::vector<std::string> findings = productFindings(copy.root(), used);
        ASSERT_EQ(findings.size(), c.count) << joined(findings);
        for (const std::string& finding : findings)
        {
            EXPECT_NE(finding.find(c.message), std::string::npos) << finding;
            EXPECT_EQ(finding.rfind(copy.place(), 0), 0u) << finding << "\n expected at " << copy.place();
        }
        if (c.count > 1)
        {
            EXPECT_NE(findings[0].find(copy.place() + "(used at "), std::string::npos) << findings[0];
        }
    }
}

} // namespace
} // namespace zek::test
