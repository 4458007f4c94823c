// The product's shared data source compiles, and carries the identity the factory and wrapper read.
#include "DataSetTestSupport.h"

#include "CDataSetSummary.h"
#include "CDataSetWriter.h"
#include "CDataSetXmlSource.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>

namespace zek::test
{
using namespace zek::datasetc;
namespace
{

// Looks at direct children only and returns the first match, or null. The pointer leads into
// parent, so it holds only while that tree lives unchanged.
const CDataNode* child(const CDataNode& parent, const std::string& name)
{
    for (const CDataNode& c : parent.children)
    {
        if (c.name == name)
        {
            return &c;
        }
    }
    return nullptr;
}

// Drops the order of the attributes; if a name came twice, the later value would win.
std::map<std::string, std::string> attributes(const CDataNode& node)
{
    std::map<std::string, std::string> out;
    for (const CDataAttribute& a : node.attributes)
    {
        out[a.name] = a.value;
    }
    return out;
}

class SharedData : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CDataNode source;
        const auto error = CDataSetXmlSource::parseFile(ZEK_SHARED_DATA_SOURCE, source);
        // A fatal failure in SetUp keeps the test body from running on an empty tree.
        ASSERT_FALSE(error) << error->message;
        ASSERT_FALSE(CDataSetWriter::compile(source, m_data));
        // The tests read the tree decoded from the compiled bytes, not source, so a value lost in
        // compiling shows up here.
        m_root = decode(m_data);
    }

    std::vector<std::uint8_t> m_data;
    CDataNode m_root;
};

TEST_F(SharedData, ProjectIdentity)
{
    const CDataNode* project = child(m_root, "project");
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(project->tag, "core:object");
    // A non-const copy, because operator[] inserts an empty string for a missing name; an absent
    // attribute then fails its comparison.
    auto a = attributes(*project);
    EXPECT_EQ(a["app-name"], "LMN-226");
    EXPECT_EQ(a["app-vendor"], "Zekoran");
    EXPECT_EQ(a["app-version"], "2.13");
    EXPECT_EQ(a["plugin-category-vst3"], "Fx|Tools");
    EXPECT_EQ(a["plugin-intchannel-count"], "2");
    EXPECT_EQ(a["plugin-group-count"], "8");
    EXPECT_FALSE(a["app-vendor-url"].empty());
    EXPECT_NE(a["app-vendor-email"].find('@'), std::string::npos);

    // The factory parses the class id from a 36-character dashed UUID.
    const std::string uuid = a["plugin-uuid"];
    // Stops here on a wrong length, before the fixed positions below are judged.
    ASSERT_EQ(uuid.size(), 36u);
    for (std::size_t i = 0; i < uuid.size(); ++i)
    {
        // Groups of 8, 4, 4, 4 and 12 digits put the dashes at 8, 13, 18 and 23.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // The cast is needed because isxdigit is undefined for negative char values.
        EXPECT_TRUE(dash ? uuid[i] == '-' : std::isxdigit(static_cast<unsigned char>(uuid[i])) != 0) << uuid;
    }
    // The wrapper packs the plug-in code from exactly four characters.
    EXPECT_EQ(a["plugin-code"].size(), 4u);
}

TEST_F(SharedData, InstanceTemplateIsReachableFromTheRoot)
{
    const CDataNode* audio = child(m_root, "audio");
    ASSERT_NE(audio, nullptr);
    // The data names its own template: this value must match the name of a direct child of the
    // root, looked up below.
    const std::string templateName = attributes(*audio)["plugin-tag"];
    EXPECT_EQ(templateName, "plugin");
    // Instance roots find run-time templates in the shared root's template map.
    const CDataNode* plugin = child(m_root, templateName);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->tag, "template");
    EXPECT_TRUE(plugin->isTemplate());
    // at() throws when the template is empty, which fails the test instead of reading past the
    // end.
    EXPECT_EQ(plugin->children.at(0).tag, "core:object");

    CDataSetSummary summary;
    ASSERT_FALSE(CDataSetSummary::fromData(m_data.data(), m_data.size(), summary));
    // Expects a single template in the whole set, so adding another means changing this number.
    EXPECT_EQ(summary.templateNodes, 1u);
}

} // namespace
} // namespace zek::test
