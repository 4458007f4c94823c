// The application object in-process: its start-up registers the creator tables and the embedded resources
// and loads the shared tree, logging every failure and going on; shared and instance roots; the creator
// registration of one table.
#include "Application.h"
#include "CApplication.h"
#include "CEmbeddedResources.h"
#include "CObjectEnv.h"
#include "ObjectTestSupport.h"

#include <algorithm>

// The test's own embedded-resource table (app_test_resources), holding a small shared data set.
extern const zek::CEmbeddedResourceEntry zekEmbeddedResources[];

namespace zek::test
{
namespace
{

class ApplicationTest : public ::testing::Test
{
protected:
    void SetUp() override { CConsole::registerConsole(&console); }
    void TearDown() override
    {
        CConsole::registerConsole(nullptr);
        if (CObject* shared = CObject::sharedObject())
        {
            CObject::setSharedObject(nullptr);
            shared->release();
        }
    }
    std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> guard(console.lock);
        return console.lines;
    }
    bool logged(const std::string& text)
    {
        std::vector<std::string> all = lines();
        return std::any_of(all.begin(), all.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    CCaptureConsole console;
};

TEST_F(ApplicationTest, RootsNeedTheSharedObject)
{
    CObject* sentinel = reinterpret_cast<CObject*>(uintptr_t(0x10));
    CObject* out = sentinel;
    EXPECT_EQ(firstLine(CApplication::initRootObject(out, CString::empty)), "No shared object created.");
    EXPECT_EQ(out, sentinel);
}

// Start-up runs once per process, so one test follows it through: the first init registers and loads; a
// second one finds every tag and the shared object taken, logs each failure and still returns null.
TEST_F(ApplicationTest, InitRegistersLoadsAndLogsFailuresWithoutStopping)
{
    CApplication* app = static_cast<CApplication*>(poolAlloc(sizeof(CApplication)));
    ASSERT_EQ(app->init(zekEmbeddedResources), nullptr);
    std::vector<std::string> first = lines();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0], "Initializing application...");
    EXPECT_TRUE(logged("loadXMLData \"SharedData.xml\" init time: "));
    EXPECT_NE(creators::find("core:object"), nullptr);
    EXPECT_NE(findEmbeddedResource("SharedData.xml"), nullptr);
    CObject* shared = CObject::sharedObject();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->state(), CObject::kStateLoaded);
    EXPECT_EQ(shared->objectId(), -1);
    EXPECT_EQ(text(shared->findObject("project")->readAttrString("app-name")), "Test");

    // Instance roots: new environments, all phases run; a failing load takes its root and environment away.
    CObject* root = nullptr;
    ASSERT_EQ(errText(CApplication::initRootObject(root, CString::empty)), "");
    const uint32_t id = root->getEnvId();
    EXPECT_EQ(root->state(), CObject::kStateChildsInit);
    EXPECT_EQ(root->objectId(), 0);
    EXPECT_EQ(text(root->getFullName()), "");
    CObject* made = nullptr;
    EXPECT_EQ(errText(root->createChild(made, "plugin", "plugin", true, nullptr)), ""); // shared templates
    root->release();
    CObject* failed = nullptr;
    CErrorRecord* err = CApplication::initRootObject(failed, "NoSuchSet.xml");
    EXPECT_NE(err, nullptr);
    EXPECT_NE(errText(err).find("Sources/Core/App/CApplication.cpp( "), std::string::npos) << errText(err);
    freeError(err);
    EXPECT_EQ(failed, nullptr);
    {
        std::lock_guard<std::recursive_mutex> guard(CObjectEnv::mapLock());
        EXPECT_EQ(CObjectEnv::findById(id + 1), nullptr);
    }
    CObject* next = nullptr;
    ASSERT_EQ(errText(CApplication::initRootObject(next, CString::empty)), "");
    EXPECT_EQ(next->getEnvId(), id + 2); // ids are not reused
    next->release();

    console.clear();
    ASSERT_EQ(app->init(zekEmbeddedResources), nullptr);
    EXPECT_TRUE(logged("Creator for 'core:object' has already been registered."));
    EXPECT_TRUE(logged("Shared object already exists."));
    EXPECT_EQ(CObject::sharedObject(), shared);
    EXPECT_EQ(firstLine(CApplication::initSharedObject("SharedData.xml")), "Shared object already exists.");

    console.clear();
    app->finalize();
    EXPECT_EQ(lines(), std::vector<std::string>{"Finalizing application..."});
    freeResourceMapNodes();
}

TEST_F(ApplicationTest, ATableStopsAtItsFirstDuplicateTag)
{
    const CCreatorEntry table[] = {
        {"test-app:one", &CObject::create, &CObject::initClassInfo},
        {"test-app:one", &CObject::create, &CObject::initClassInfo},
        {"test-app:two", &CObject::create, &CObject::initClassInfo},
        {"", nullptr, nullptr},
    };
    CErrorRecord* err = CApplication::registerCreators(table);
    const std::string text = errText(err);
    freeError(err);
    EXPECT_EQ(text.rfind("Creator for 'test-app:one' has already been registered.", 0), 0u) << text;
    EXPECT_NE(text.find("Sources/Core/App/CApplication.cpp( "), std::string::npos) << text;
    EXPECT_NE(creators::find("test-app:one"), nullptr);
    EXPECT_EQ(creators::find("test-app:two"), nullptr);
    EXPECT_EQ(creators::find("TEST-APP:ONE"), nullptr);
}

TEST_F(ApplicationTest, PluginInstanceHooksDoNothing)
{
    EXPECT_EQ(onPluginInstanceCreated(), nullptr);
    onPluginInstanceDestroyed();
}

} // namespace
} // namespace zek::test
