// The engine's side of the product data: every process, link, bypass state and module tag the graph names is
// registered by the engine library or awaited by name.
#include "AudioEngineCreators.h"
#include "AudioModuleDefs.h"
#include "CAudioProcessDef.h"
#include "CClassInfo.h"
#include "CDataNode.h"
#include "CDataSetLoader.h"
#include "CDataSetXmlSource.h"
#include "CResourceReader.h"
#include "FilterCreators.h"
#include "ProductTags.h"
#include "StreamTestSupport.h"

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

// The engine reads every definition of the graph: process options, links, bypass states. The parameter
// definitions stay plain objects here: the engine still builds on the parameters' stand-ins.
TEST(ProductEngineTest, TheEngineLoadsTheGraphDefinitions)
{
    creators::initDefaultClassInfo();
    for (const CCreatorEntry* table : {creators::kObjectCreatorTable, kAudioEngineCreatorTable,
                                       kAudioModuleCreatorTable, creators::kFilterCreatorTable})
        ASSERT_EQ(firstLine(creators::registerTable(table)), "");
    CResourceReader::setFileFallback(true);
    CObject* shared = CObject::create();
    CObject::setSharedObject(shared);
    shared->initRoot(nullptr);
    EXPECT_EQ(firstLine(CDataSetLoader::loadXMLData(shared, CString(ZEK_SHARED_DATA_SET), true)), "");

    auto* main = dynamic_cast<CAudioProcessDef*>(shared->findObject(CString("audio.modMain")));
    auto* product = dynamic_cast<CAudioProcessDef*>(shared->findObject(CString("audio.modMain.modLMN226")));
    auto* grouping =
        dynamic_cast<CAudioProcessDef*>(shared->findObject(CString("audio.modMain.modLMN226.modGrouping")));
    ASSERT_NE(main, nullptr);
    ASSERT_NE(product, nullptr);
    ASSERT_NE(grouping, nullptr);
    EXPECT_TRUE(grouping->isStacked());
    // Every definition carries its bypass state explicitly: an absent one reads 0. The mid/side matrix always
    // runs (its cross-fade smooths moves away from its identity); the mono sum runs with its switch.
    auto* midSide = dynamic_cast<CAudioProcessDefBase*>(
        shared->findObject(CString("audio.modMain.modLMN226.modMidSide")));
    auto* mono =
        dynamic_cast<CAudioProcessDefBase*>(shared->findObject(CString("audio.modMain.modLMN226.modMono")));
    auto* gain = dynamic_cast<CAudioProcessDefBase*>(
        shared->findObject(CString("audio.modMain.modLMN226.modOutGain")));
    ASSERT_NE(midSide, nullptr);
    ASSERT_NE(gain, nullptr);
    ASSERT_NE(mono, nullptr);
    EXPECT_EQ(midSide->bypassStateId(), -1);
    EXPECT_TRUE(midSide->isSmoothUpdate());
    EXPECT_EQ(mono->bypassStateId(), 2);
    EXPECT_EQ(gain->bypassStateId(), -1);
    EXPECT_TRUE(gain->isSmoothUpdate());

    CObject::setSharedObject(nullptr);
    shared->release();
    creators::freeAll();
}

} // namespace
} // namespace zek::test
