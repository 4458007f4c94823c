// Every object the product's data names must be made by a registered creator: a tag that no table knows
// would silently become a plain object, and the module would miss its converter, module or registry.
#include "ProductTags.h"
#include "CAudioCreatorTable.h"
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

TEST_F(ProductTagsTest, EveryTagHasACreatorOrIsAwaitedByName)
{
    std::vector<std::string> tags;
    for (const datasetc::CDataNode& child : ProductData::source().children)
        collectTags(child, tags);
    ASSERT_FALSE(tags.empty());

    // The DSP subsystem's list of every tag it will answer; the engine registers them as they land.
    std::set<std::string> dspTags;
    for (const CAudioCreatorTag& t : kAudioCreatorTags)
        dspTags.insert(t.tag);

    std::set<std::string> unknown;
    for (const std::string& tag : std::set<std::string>(tags.begin(), tags.end()))
    {
        // Structure, not objects: the loader reads templates and text content itself.
        if (tag == "template" || tag == "content")
            continue;
        if (creators::find(CString(tag.c_str())))
            continue;
        if (kProductEngineTags.count(tag) || kProductPendingTags.count(tag))
            continue;
        if (dspTags.count(tag))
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

} // namespace
} // namespace zek::test
