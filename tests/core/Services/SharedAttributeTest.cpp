// Shared attributes across trees, through the stores and bridged "update" events; the attribute doubler.
#include "CAttrDoubler.h"
#include "CFileWriter.h"
#include "CMainLoopPoster.h"
#include "CSharedAttribute.h"
#include "ServicesTestSupport.h"

#include <cerrno>
#include <sys/stat.h>
#include <utility>

using namespace zek;
using namespace zek::test;

namespace
{

// A bridge owner that delivers through the object model's main-thread bridge (and so through the main-loop
// poster), beside the user-interface bridge of the other tree.
class CPosterBridgeOwner : public CObjectEventBridgeHandler
{
public:
    static CObject* create() noexcept
    {
        auto* owner = new CPosterBridgeOwner();
        owner->bridge = new CMainThreadEventBridge(owner);
        owner->attachEventBridge(owner->bridge, currentThreadId());
        return owner;
    }
    ~CPosterBridgeOwner() override { delete bridge; }
    CMainThreadEventBridge* bridge = nullptr;
};

const CCreatorEntry kSharedTestCreators[] = {
    {"test:poster-bridge-owner", &CPosterBridgeOwner::create, &CObject::initClassInfo},
    {"", nullptr, nullptr},
};

using Attrs = std::vector<std::pair<const char*, const char*>>;

class SharedAttributes : public ServicesFixture
{
protected:
    void SetUp() override
    {
        ServicesFixture::SetUp();
        static std::once_flag once;
        std::call_once(once, [] { freeError(creators::registerTable(kSharedTestCreators)); });
    }
    void TearDown() override
    {
        if (other)
            other->release();
        ServicesFixture::TearDown();
    }

    // Adds a child, stores its attributes, then runs the three phases; the first error's text.
    std::string build(CObject*& out, CObject* parent, const char* name, const char* tag, const Attrs& attrs)
    {
        return buildText(out, parent, tag, name, attrs, {.setNow = true});
    }
    CSharedAttribute* sharedAttr(CObject* parent, const Attrs& attrs, const char* name = "drag-precision")
    {
        CObject* made = nullptr;
        EXPECT_EQ(build(made, parent, name, "core:shared-attribute", attrs), "");
        return static_cast<CSharedAttribute*>(made);
    }
    static std::string attr(CObject* o, const char* name) { return text(o->readAttrString(name)); }
    static CAttrValue::Kind kindOf(CObject* o, const char* name) { return o->findAttrChars(name)->kind(); }

    CObject* other = nullptr;
};

const Attrs kDragPrecision = {
    {"storage-type", "global"}, {"attribute", "drag-precision"}, {"def-value", "0.8"}};

} // namespace

TEST_F(SharedAttributes, OneChangeUpdatesBothTreesThroughTheirBridges)
{
    installMainLoopPoster();
    CObject* uiA = add(root, "ui", "ui:ui-event-bridge");
    other = makeRoot();
    CObject* uiB = add(other, "ui", "test:poster-bridge-owner");
    CSharedAttribute* a = sharedAttr(uiA, kDragPrecision);
    CSharedAttribute* b = sharedAttr(uiB, kDragPrecision);
    EXPECT_EQ(attr(a, "drag-precision"), "0.8");
    EXPECT_EQ(kindOf(a, "drag-precision"), CAttrValue::kString);
    EXPECT_EQ(text(a->itemName()), "drag-precision");

    EXPECT_EQ(a->setValue(CString("40")), nullptr);
    // Stored at once, seen only once each tree's bridge has run "update".
    EXPECT_EQ(readWholeFile(home.config + "/Zekoran/drag-precision").substr(0, 4), "dstr");
    EXPECT_EQ(attr(a, "drag-precision"), "0.8");
    EXPECT_EQ(attr(b, "drag-precision"), "0.8");
    drainPosts();
    EXPECT_EQ(attr(a, "drag-precision"), "40");
    EXPECT_EQ(attr(b, "drag-precision"), "40");
    EXPECT_EQ(kindOf(b, "drag-precision"), CAttrValue::kInt);

    // A follower of the carried attribute receives the change too.
    CRecorder* view = addRecorder(uiB, "view");
    freeError(view->setAttrFromText(CString("width"), CString("{*/ui.drag-precision drag-precision}"), true));
    EXPECT_EQ(view->getAttrInt("width"), 40);
    EXPECT_EQ(b->setValue(CString("12")), nullptr);
    drainPosts();
    EXPECT_EQ(view->getAttrInt("width"), 12);
    EXPECT_EQ(attr(a, "drag-precision"), "12");

    // A new tree reads the stored value at init; a released one is no longer told.
    b->release();
    EXPECT_EQ(a->setValue(CString("7")), nullptr);
    drainPosts();
    EXPECT_EQ(attr(a, "drag-precision"), "7");
    other->release();
    other = nullptr;
    removeMainLoopPoster();
}

TEST_F(SharedAttributes, InitErrorsAndItemNames)
{
    CObject* ui = add(root, "ui", "ui:ui-event-bridge");
    struct Case
    {
        Attrs attrs;
        const char* message;
    };
    const Case cases[] = {
        {{{"storage-type", "Global"}, {"attribute", "x"}}, "Invalid storage type \"Global\" specified."},
        {{{"attribute", "x"}}, "Invalid storage type \"\" specified."},
        {{{"storage-type", "local"}}, "No attached attribute name specified."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        CObject* made = nullptr;
        std::string text = build(made, ui, "bad", "core:shared-attribute", c.attrs);
        EXPECT_EQ(text.substr(0, text.find('|')), c.message);
        EXPECT_NE(text.find("Sources/Core/Services/CSharedAttribute.cpp( "), std::string::npos) << text;
        made->release();
    }
    // "data-name" names the item; the group and local stores work alike.
    ASSERT_TRUE(CAppData::setString(appDataGroup(), CString("ui-scale"), CString("1.5"), nullptr));
    CSharedAttribute* scale =
        sharedAttr(ui, {{"storage-type", "group"}, {"attribute", "scale"}, {"data-name", "ui-scale"}}, "s");
    EXPECT_EQ(attr(scale, "scale"), "1.5");
    CSharedAttribute* local =
        sharedAttr(ui, {{"storage-type", "local"}, {"attribute", "v"}, {"def-value", "d"}}, "l");
    EXPECT_EQ(attr(local, "v"), "d");
    EXPECT_EQ(local->store(), appDataLocal());
    // An item stored empty reads as the default, as a missing one does.
    ASSERT_TRUE(CAppData::setString(appDataLocal(), CString("ui-scale"), CString(""), nullptr));
    CSharedAttribute* empty = sharedAttr(
        ui,
        {{"storage-type", "local"}, {"attribute", "scale"}, {"data-name", "ui-scale"}, {"def-value", "1.0"}},
        "e");
    EXPECT_EQ(attr(empty, "scale"), "1.0");
}

TEST_F(SharedAttributes, StoredTextIsDataAndNeverExpandedAsReferences)
{
    CObject* ui = add(root, "ui", "ui:ui-event-bridge");
    freeError(ui->setAttrFromText(CString("best"), CString("EXPANDED"), true));
    std::string braces;
    for (int i = 0; i < 64; ++i)
        braces += "{}";
    const std::string texts[] = {"My {best} preset", braces, "{x}{x}", "{*/ui best}"};
    for (const std::string& text : texts)
    {
        ASSERT_TRUE(CAppData::setString(appDataGroup(), CString("name"), CString(text.c_str()), nullptr));
        CSharedAttribute* shared =
            sharedAttr(ui, {{"storage-type", "group"}, {"attribute", "label"}, {"data-name", "name"}}, "n");
        EXPECT_EQ(attr(shared, "label"), text);
        // Reloading keeps it as it is, however often.
        for (int reload = 0; reload < 4; ++reload)
            EXPECT_EQ(shared->onUpdate(), nullptr);
        EXPECT_EQ(attr(shared, "label"), text);
        shared->release();
    }
    EXPECT_EQ(logLines().size(), 0u);
}

// A number with a range: a stored text that is no decimal number, not finite, outside the ends or not
// whole reads as the default, logged once until a good text is read; the ends themselves are taken.
TEST_F(SharedAttributes, ANumberOutsideItsRangeReadsAsTheDefault)
{
    CObject* ui = add(root, "ui", "ui:ui-event-bridge");
    const Attrs fps = {{"storage-type", "global"}, {"attribute", "fps"}, {"data-name", "frames-per-second"},
                       {"def-value", "40"},        {"min-value", "1"},   {"max-value", "1000"},
                       {"whole-number", "true"}};
    CSharedAttribute* shared = sharedAttr(ui, fps, "frames-per-second");
    const struct
    {
        const char* stored;
        const char* read;
    } cases[] = {
        {"0", "40"},      {"-5", "40"},       {"-0", "40"},   {"1e-300", "40"}, {"0x10", "40"},
        {"abc", "40"},    {"nan", "40"},      {"inf", "40"},  {"1e309", "40"},  {"1.5", "40"},
        {"1001", "40"},   {"\xff\xfe", "40"}, {" 30", "40"},  {"30 fps", "40"}, {"1", "1"},
        {"1000", "1000"}, {"72", "72"},       {"6e1", "6e1"},
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE(
            CAppData::setString(appDataGlobal(), CString("frames-per-second"), CString(c.stored), nullptr));
        EXPECT_EQ(shared->onUpdate(), nullptr);
        EXPECT_EQ(attr(shared, "fps"), c.read) << c.stored;
    }
    // Logged once for the whole run of bad texts.
    size_t logged = 0;
    for (const std::string& line : logLines())
        logged +=
            line.find("Settings item 'frames-per-second' is no number in its range") != std::string::npos;
    EXPECT_EQ(logged, 1u);
    shared->release();
    // A range of precisions: both ends taken, the extrapolation beyond refused.
    CSharedAttribute* drag = sharedAttr(ui, {{"storage-type", "global"},
                                             {"attribute", "drag"},
                                             {"def-value", "0.8"},
                                             {"min-value", "0.4"},
                                             {"max-value", "1"}});
    for (const auto& [stored, read] : std::vector<std::pair<const char*, const char*>>{
             {"0.4", "0.4"}, {"1", "1"}, {"0.39", "0.8"}, {"2", "0.8"}, {"-1e300", "0.8"}})
    {
        ASSERT_TRUE(
            CAppData::setString(appDataGlobal(), CString("drag-precision"), CString(stored), nullptr));
        EXPECT_EQ(drag->onUpdate(), nullptr);
        EXPECT_EQ(attr(drag, "drag"), read) << stored;
    }
    drag->release();
}

TEST_F(SharedAttributes, DoublerCopiesToItsTargetsAndFollowsALink)
{
    CObject* grand = add(root, "grand");
    CObject* parent = add(grand, "parent");
    CRecorder* second = addRecorder(root, "second");
    freeError(parent->setAttrFromText(CString("width"), CString("120"), true));
    CObject* d = nullptr;
    ASSERT_EQ(build(d, parent, "doubler", "core:attr-doubler",
                    {{"target", "  ^^   /second "}, {"attr", "scroller-width"}}),
              "");
    auto* doubler = static_cast<CAttrDoubler*>(d);
    EXPECT_EQ(doubler->targetCount(), 2);
    freeError(d->setAttrFromText(CString("value"), CString("{*/^ width}"), true));
    EXPECT_EQ(grand->readAttrInt("scroller-width"), 120);
    EXPECT_EQ(second->readAttrInt("scroller-width"), 120);
    freeError(parent->setAttrInt(CString("width"), 90, true));
    EXPECT_EQ(grand->readAttrInt("scroller-width"), 90);
    EXPECT_EQ(second->readAttrInt("scroller-width"), 90);

    // A target released before the doubler receives nothing more (and is never touched); a new object of
    // the same name is not the target either.
    second->release();
    CRecorder* again = addRecorder(root, "second");
    freeError(parent->setAttrInt(CString("width"), 70, true));
    EXPECT_EQ(grand->readAttrInt("scroller-width"), 70);
    EXPECT_EQ(again->findAttrChars("scroller-width"), nullptr);
    EXPECT_EQ(doubler->liveTarget(1), nullptr);
}

TEST_F(SharedAttributes, DoublerInitErrors)
{
    CObject* grand = add(root, "grand");
    CObject* parent = add(grand, "parent");
    CObject* d = nullptr;
    std::string text = build(d, parent, "d1", "core:attr-doubler", {{"target", "^^ nowhere"}, {"attr", "a"}});
    EXPECT_EQ(text.substr(0, text.find('|')), "Target object 'nowhere' not found.");
    EXPECT_EQ(static_cast<CAttrDoubler*>(d)->targetCount(), 1);
    EXPECT_EQ(static_cast<CAttrDoubler*>(d)->liveTarget(0), grand);
    text = build(d, parent, "d2", "core:attr-doubler", {{"target", "   "}, {"attr", "a"}});
    EXPECT_EQ(text.substr(0, text.find('|')), "No target objects specified.");
}

TEST_F(SharedAttributes, DoublerStopsAtAFailingTargetAndAtLoops)
{
    addRecorder(root, "failing");
    CRecorder* after = addRecorder(root, "after");
    CObject* d = nullptr;
    ASSERT_EQ(build(d, root, "d", "core:attr-doubler", {{"target", "/failing /after"}, {"attr", "fail"}}),
              "");
    CErrorRecord* err = d->setAttrFromText(CString("value"), CString("1"), true);
    std::string text = errText(err);
    freeError(err);
    EXPECT_EQ(text.substr(0, text.find('|')), "Setter failed.");
    EXPECT_NE(text.find("Sources/Core/Services/CAttrDoubler.cpp( "), std::string::npos) << text;
    EXPECT_EQ(journal(), (std::vector<std::string>{"failing.fail"}));

    // Doublers that copy into each other's "value", and one that copies into itself, end after one round.
    CObject* a = nullptr;
    CObject* b = nullptr;
    CObject* self = nullptr;
    freeError(root->addChild(a, CString("core:attr-doubler"), CString("a"), false));
    freeError(root->addChild(b, CString("core:attr-doubler"), CString("b"), false));
    for (auto [doubler, targets] : {std::pair{a, "/b /after"}, std::pair{b, "/a"}})
    {
        freeError(doubler->setAttrFromText(CString("target"), CString(targets), true));
        freeError(doubler->setAttrFromText(CString("attr"), CString("value"), true));
        ASSERT_EQ(errText(doubler->init()), "");
    }
    ASSERT_EQ(build(self, root, "self", "core:attr-doubler", {{"target", "."}, {"attr", "value"}}), "");
    EXPECT_EQ(a->setAttrFromText(CString("value"), CString("5"), true), nullptr);
    EXPECT_EQ(b->readAttrInt("value"), 5);
    EXPECT_EQ(after->readAttrInt("value"), 5);
    EXPECT_EQ(self->setAttrFromText(CString("value"), CString("6"), true), nullptr);
    EXPECT_EQ(self->readAttrInt("value"), 6);
}

// A setting whose save fails (a full disk, a read-only item): the failure comes back with its reason for the
// editor to show, and the attribute shows the refused value, which holds for the session; the file stays.
TEST_F(SharedAttributes, ASaveThatFailsIsReturnedAndHoldsForTheSession)
{
    installMainLoopPoster();
    CObject* ui = add(root, "ui", "ui:ui-event-bridge");
    const Attrs fps = {{"storage-type", "global"},
                       {"attribute", "frames-per-second"},
                       {"def-value", "30"},
                       {"data-name", "frames-per-second"}};
    CSharedAttribute* a = sharedAttr(ui, fps, "frames-per-second");
    EXPECT_EQ(a->setValue(CString("20")), nullptr);
    drainPosts();
    EXPECT_EQ(attr(a, "frames-per-second"), "20");
    const std::string file = home.config + "/Zekoran/frames-per-second";
    const std::string saved = readWholeFile(file);
    struct Full : CFileWriterFaults
    {
        int fault(Step step) noexcept override { return step == Step::kWrite ? ENOSPC : 0; }
    } full;
    CFileWriter::setFaults(&full);
    CString text;
    EXPECT_TRUE(CErrorRecord::takeText(a->setValue(CString("60")), text, true));
    CFileWriter::setFaults(nullptr);
    EXPECT_NE(test::text(text).find("The setting could not be saved; it holds for this session only."),
              std::string::npos)
        << test::text(text);
    EXPECT_NE(test::text(text).find("Unable to write to file"), std::string::npos) << test::text(text);
    drainPosts();
    // The value holds for the session; the file keeps the value saved.
    EXPECT_EQ(attr(a, "frames-per-second"), "60");
    EXPECT_EQ(readWholeFile(file), saved);
    // A read-only item is the user's no: never written, the session's value shown.
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    EXPECT_TRUE(CErrorRecord::takeText(a->setValue(CString("50")), text, true));
    EXPECT_NE(test::text(text).find("is read-only"), std::string::npos) << test::text(text);
    drainPosts();
    EXPECT_EQ(attr(a, "frames-per-second"), "50");
    CString stored;
    CAppData::getString(stored, appDataGlobal(), CString("frames-per-second"), CString("?"));
    EXPECT_EQ(test::text(stored), "50");
    EXPECT_EQ(readWholeFile(file), saved);
    removeMainLoopPoster();
}
