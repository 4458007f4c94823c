// The module creator table as a product registers it: every module and routing tag of the DSP's tag list is
// exactly one row, no row names a tag outside the list, and each row's definition builds a process of its
// own.
#include "AudioModuleDefs.h"
#include "CAudioCreatorTable.h"
#include "CAudioProcessBase.h"
#include "CObject.h"
#include "RecordText.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace zek
{
namespace
{

// Tag -> how many rows of the table name it.
std::map<std::string, int> rowsByTag()
{
    std::map<std::string, int> rows;
    for (const CCreatorEntry* row = kAudioModuleCreatorTable; row->create; ++row)
        ++rows[row->tag];
    return rows;
}

// The row of a tag, or null.
const CCreatorEntry* rowOf(const std::string& tag)
{
    for (const CCreatorEntry* row = kAudioModuleCreatorTable; row->create; ++row)
        if (tag == row->tag)
            return row;
    return nullptr;
}

TEST(ModuleCreatorTables, AnswerEveryModuleTagOnce)
{
    const std::map<std::string, int> rows = rowsByTag();
    int moduleTags = 0;
    for (const CAudioCreatorTag& t : kAudioCreatorTags)
    {
        const std::string tag = t.tag;
        if (tag.rfind("audio:mod", 0) != 0)
            continue;
        ++moduleTags;
        const auto found = rows.find(tag);
        EXPECT_TRUE(found != rows.end() && found->second == 1) << tag;
    }
    // No row outside the list: every row was counted above.
    EXPECT_EQ(int(rows.size()), moduleTags);
}

TEST(ModuleCreatorTables, EveryDefinitionBuildsItsProcess)
{
    for (const CCreatorEntry* row = kAudioModuleCreatorTable; row->create; ++row)
    {
        CObject* object = row->create();
        auto* def = dynamic_cast<CAudioProcessDefBase*>(object);
        ASSERT_NE(def, nullptr) << row->tag;
        CAudioProcessBase* process = def->createProcess();
        EXPECT_NE(process, nullptr) << row->tag;
        delete process;
        object->release();
    }
    // The FIR row builds the FIR terminal, the uniformer's definition carries the latency table.
    const CCreatorEntry* firRow = rowOf("audio:modFilterFIR");
    ASSERT_NE(firRow, nullptr);
    CObject* fir = firRow->create();
    CAudioProcessBase* process = dynamic_cast<CAudioProcessDefBase*>(fir)->createProcess();
    EXPECT_NE(dynamic_cast<CModFilterFIR*>(process), nullptr);
    delete process;
    fir->release();
    CObject* uniformer = CModLatencyUniformerDef::create();
    EXPECT_NE(dynamic_cast<CLatencyDef*>(uniformer), nullptr);
    uniformer->release();
}

// The uniformer's definition passes a failing base init on under its fixed location (and its name, empty
// here).
TEST(ModuleTables, TheUniformerDefinitionWrapsItsBaseInit)
{
    CObject* uniformer = CModLatencyUniformerDef::create();
    ASSERT_NE(uniformer, nullptr);
    ASSERT_EQ(test::takeErrText(uniformer->setAttrFromText("stack-index-shift", "-1", true)), "");
    const std::vector<std::string> lines = test::takeLines(uniformer->init());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "Invalid stack index shift value '-1' specified.");
    EXPECT_EQ(lines.back().rfind("Sources/Audio/Processes/CModLatencyUniformer( 107 )", 0), 0u)
        << lines.back();
    uniformer->release();
}

} // namespace
} // namespace zek
