// Every object the product's data names must be made by a creator the module registers: a tag that no table
// knows would silently become a plain object, and the module would miss its converter, module or registry.
#include "CClassInfo.h"
#include "ProductDataSupport.h"

#include <gtest/gtest.h>

#include <set>

namespace zek::test
{
namespace
{

class ProductTagsTest : public ::testing::Test
{
protected:
    static void TearDownTestSuite() { ProductData::unload(); }
    void SetUp() override { ASSERT_EQ(ProductData::load(), ""); }
};

TEST_F(ProductTagsTest, EveryTagHasACreator)
{
    std::vector<std::string> tags;
    for (const datasetc::CDataNode& child : ProductData::source().children)
        collectTags(child, tags);
    ASSERT_FALSE(tags.empty());

    std::set<std::string> unknown;
    for (const std::string& tag : std::set<std::string>(tags.begin(), tags.end()))
    {
        // Structure, not objects: the loader reads templates and text content itself.
        if (tag == "template" || tag == "content")
            continue;
        if (creators::find(CString(tag.c_str())))
            continue;
        unknown.insert(tag);
    }
    EXPECT_TRUE(unknown.empty()) << [&]
    {
        std::string list;
        for (const std::string& t : unknown)
            list += " " + t;
        return "tags without a creator:" + list;
    }();
}

TEST_F(ProductTagsTest, TheEditorsListTagsAreRegistered)
{
    for (const char* tag : {"ui:value-list-manual", "ui:dynlist-value-list", "ui:dynlist-whats-new",
                            "ui:param-group-selector", "ui:min-max"})
        EXPECT_NE(creators::find(CString(tag)), nullptr) << tag;
}

TEST_F(ProductTagsTest, TheResourceObjectsAreRegistered)
{
    // The shared data's fonts and image sets ("shared::font.*", "shared::is.*") load through these two.
    for (const char* tag : {"font", "imageset"})
        EXPECT_NE(creators::find(CString(tag)), nullptr) << tag;
}

} // namespace
} // namespace zek::test
