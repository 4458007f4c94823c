// The engine's side of the product data: every process, link, bypass state and module tag the graph names is
// registered by the engine library or awaited by name.
#include "AudioEngineCreators.h"
#include "AudioModuleDefs.h"
#include "CDataNode.h"
#include "CDataSetXmlSource.h"
#include "ProductTags.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace zek::test
{
namespace
{

void collect(const datasetc::CDataNode& node, std::set<std::string>& out)
{
    out.insert(node.tag);
    for (const datasetc::CDataNode& c : node.children)
        collect(c, out);
}

std::set<std::string> tagsOf(const CCreatorEntry* table)
{
    std::set<std::string> out;
    for (const CCreatorEntry* row = table; row->create; ++row)
        out.insert(row->tag);
    return out;
}

TEST(ProductEngineTest, EveryGraphTagIsRegisteredByTheEngineOrAwaited)
{
    datasetc::CDataNode root;
    const auto error = datasetc::CDataSetXmlSource::parseFile(ZEK_SHARED_DATA_SOURCE, root);
    ASSERT_FALSE(error) << error->message;
    std::set<std::string> used;
    collect(root, used);

    const std::set<std::string> engine = tagsOf(kAudioEngineCreatorTable);
    const std::set<std::string> modules = tagsOf(kAudioModuleCreatorTable);
    for (const std::string& tag : kProductEngineTags)
        EXPECT_TRUE(engine.count(tag)) << tag;
    for (const std::string& tag : used)
    {
        const bool graph =
            tag.rfind("audio:mod", 0) == 0 || tag.rfind("audio:process", 0) == 0 || tag == "audio:audio-env";
        if (!graph)
            continue;
        EXPECT_TRUE(engine.count(tag) || modules.count(tag) || kProductPendingTags.count(tag)) << tag;
    }
}

} // namespace
} // namespace zek::test
