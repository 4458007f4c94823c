// The engine's side of the product data: the engine's and the modules' tables alone read the graph's
// definitions (process options, links, bypass states).
#include "AudioEngineCreators.h"
#include "AudioModuleDefs.h"
#include "CAudioProcessDef.h"
#include "CClassInfo.h"
#include "CDataSetLoader.h"
#include "CResourceReader.h"
#include "FilterCreators.h"
#include "StreamTestSupport.h"

#include <gtest/gtest.h>

namespace zek::test
{
namespace
{

// The engine reads every definition of the graph: process options, links, bypass states. The parameter
// definitions stay plain objects here (their creators are not registered): only the graph's shape is read.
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
