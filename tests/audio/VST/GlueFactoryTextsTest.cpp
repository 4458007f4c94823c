// The factory's records cut texts longer than their fields and leave a missing e-mail empty. A program of its
// own: the records are built once per process, from the first project the factory reads.
#include "AudioVST3Factory.h"
#include "Base/CPluginFactory.h"
#include "CDataSetLoader.h"
#include "CObject.h"
#include "CResourceReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace zek::test
{
namespace
{

using namespace Steinberg;

TEST(GlueFactoryTexts, LongTextsAreCutToTheFieldsAndAMissingEmailIsEmpty)
{
    creators::initDefaultClassInfo();
    freeError(creators::registerTable(creators::kObjectCreatorTable));
    CResourceReader::setFileFallback(true);
    CObject* shared = CObject::create();
    shared->initRoot(nullptr);
    CObject::setSharedObject(shared);
    CErrorRecord* err = CDataSetLoader::loadXMLData(shared, CString(ZEK_GLUE_LONG_TEXTS), false);
    ASSERT_EQ(err, nullptr);

    IPluginFactory* factory = audioVST3PluginFactory();
    ASSERT_NE(factory, nullptr);
    PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_EQ(std::string(info.vendor), std::string(63, 'V'));
    EXPECT_EQ(std::string(info.url), "https://" + std::string(247, 'u'));
    EXPECT_EQ(std::string(info.email), "");
    EXPECT_EQ(info.flags, 16);
    PClassInfo2 cls{};
    IPtr<IPluginFactory2> factory2 = FUnknownPtr<IPluginFactory2>(factory);
    ASSERT_TRUE(factory2);
    ASSERT_EQ(factory2->getClassInfo2(0, &cls), kResultOk);
    EXPECT_EQ(std::string(cls.name), std::string(63, 'N'));
    EXPECT_EQ(std::string(cls.version), std::string(63, '9'));
    EXPECT_EQ(std::string(cls.subCategories), std::string(127, 'C'));
    factory2 = nullptr;
    EXPECT_EQ(factory->release(), 0u);

    CObject::setSharedObject(nullptr);
    shared->release();
}

} // namespace
} // namespace zek::test
