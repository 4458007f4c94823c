// Attribute links ({*path attr}) and schemes, their removal, and the bound on loops.
#include "ObjectTestSupport.h"

using namespace zek;
using namespace zek::test;

namespace
{

// Builds the same small tree before each test: a panel under the root with width 120, and below it
// a recorder that journals its setter calls. The tests store a reference or a scheme on one
// object, change the source object, then read back the copied value, the journal or the log. In a
// reference the slash introduces a path, so "/^" means the parent of the object holding the
// attribute and "/panel" a child of the root; without the slash the name is searched for upwards.
class ObjectLinks : public ObjectFixture
{
protected:
    void SetUp() override
    {
        ObjectFixture::SetUp();
        panel = add(root, "panel");
        freeError(panel->setAttrFromText("width", "120", true));
        follower = addRecorder(panel, "bar");
        // Emptied last, so that the journal a test compares holds only the setter calls the test
        // itself causes.
        journal().clear();
    }
    CObject* panel = nullptr;
    CRecorder* follower = nullptr;
};

} // namespace

// The journal proves more than the values do: making the link runs the follower's setter once with
// 120, and each later store on the panel runs it again.
TEST_F(ObjectLinks, LinkedAttributeFollowsItsSourceAndRunsTheSetterEachTime)
{
    freeError(follower->setAttrFromText("width", "{*/^ width}", true));
    EXPECT_EQ(follower->getAttrInt("width"), 120);
    freeError(panel->setAttrInt("width", 90, true));
    EXPECT_EQ(follower->getAttrInt("width"), 90);
    // Even with the flag false on the source's store, the follower's setter runs at once, as the
    // third journal entry "bar.width=75" shows.
    freeError(panel->setAttrFromText("width", "75", false));
    EXPECT_EQ(follower->getAttrInt("width"), 75);
    EXPECT_EQ(journal(), (std::vector<std::string>{"bar.width=120", "bar.width=90", "bar.width=75"}));
}

// The starred cases lack a path or attribute name, find no object, point into the shared tree,
// name the holder itself or ask for "scheme"; each yields an empty text instead of an error. The
// last case has no star, so it copies "2.13" once and does not follow its source.
TEST_F(ObjectLinks, ReferencesThatMakeNoLink)
{
    CObject* project = add(shared, "project");
    freeError(project->setAttrFromText("app-version", "2.13", true));
    struct Case
    {
        const char* text;
        const char* expect;
    };
    const Case cases[] = {
        {"{*/^}", ""},
        {"{*   }", ""},
        {"{*}", ""},
        {"{*/nowhere width}", ""},
        {"{*/shared::project app-version}", ""},
        {"{*/. width}", ""},
        {"{*/^ scheme}", ""},
        {"{/shared::project app-version}", "2.13"},
    };
    freeError(panel->setAttrFromText("scheme", "x", true));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        // The cases all overwrite the same attribute, so the order matters: the unstarred one must
        // come last for its "2.13" to be there when the source changes to "3.0".
        freeError(follower->setAttrFromText("title", c.text, true));
        EXPECT_EQ(test::text(follower->attrText("title")), c.expect) << c.text;
    }
    // Only the "scheme" link stands (made, its text not read); nothing reaches the shared tree.
    freeError(project->setAttrFromText("app-version", "3.0", true));
    EXPECT_EQ(test::text(follower->attrText("title")), "2.13");
}

// A link may name an attribute that the source does not have yet. It reads as empty, but the link
// stands, and the first store of "panel-color" reaches the follower.
TEST_F(ObjectLinks, LinkToAnAttributeTheSourceGetsLater)
{
    freeError(follower->setAttrFromText("color", "{*/^ panel-color}", true));
    EXPECT_EQ(text(follower->attrText("color")), "");
    freeError(panel->setAttrFromText("panel-color", "#102030", true));
    EXPECT_EQ(text(follower->attrText("color")), "#102030");
}

// One follower keeps a single link per source attribute. Linking title to the panel's width takes
// the place of the earlier link from width, so 33 reaches title while width stays at the 120 it
// copied when it was linked.
TEST_F(ObjectLinks, TwoAttributesOnTheSameSourceAttributeOnlyTheLastFollows)
{
    freeError(follower->setAttrFromText("width", "{*/^ width}", true));
    freeError(follower->setAttrFromText("title", "{*/^ width}", true));
    freeError(panel->setAttrInt("width", 33, true));
    EXPECT_EQ(follower->getAttrInt("title"), 33);
    EXPECT_EQ(follower->getAttrInt("width"), 120);
}

// "style" is not below the follower or the panel. It is found as a child of the root, and the link
// then follows it like one made with a path.
TEST_F(ObjectLinks, ChildNameReferenceSearchesUpwards)
{
    CObject* style = add(root, "style");
    freeError(style->setAttrFromText("hover", "0.5", true));
    freeError(follower->setAttrFromText("title", "{*style hover}", true));
    EXPECT_EQ(text(follower->attrText("title")), "0.5");
    freeError(style->setAttrFromText("hover", "0.7", true));
    EXPECT_EQ(text(follower->attrText("title")), "0.7");
}

// Links are recorded at both ends, so releasing either end must clear the other one's record. The
// first half releases a follower and then stores on its source; the second releases a source and
// then its follower.
TEST_F(ObjectLinks, ReleaseRemovesLinksInBothDirections)
{
    freeError(follower->setAttrFromText("width", "{*/^ width}", true));
    CObject* other = add(root, "other");
    freeError(other->setAttrFromText("w", "{*/panel width}", true));
    other->release();
    freeError(panel->setAttrInt("width", 10, true)); // would touch the released follower
    EXPECT_EQ(follower->getAttrInt("width"), 10);

    CObject* source = add(root, "source");
    freeError(source->setAttrFromText("v", "1", true));
    freeError(follower->setAttrFromText("title", "{*/source v}", true));
    source->release();
    // The value copied earlier outlives its source; only the link goes away.
    EXPECT_EQ(text(follower->attrText("title")), "1");
    follower->release(); // its source list no longer names the released object
}

// The 5 crosses two links in one store: panel.width to middle.w, then middle.w to the follower's
// width.
TEST_F(ObjectLinks, ChainedLinksPassChangesOn)
{
    CObject* middle = add(root, "middle");
    freeError(middle->setAttrFromText("w", "{*/panel width}", true));
    freeError(follower->setAttrFromText("width", "{*/middle w}", true));
    freeError(panel->setAttrInt("width", 5, true));
    EXPECT_EQ(follower->getAttrInt("width"), 5);
}

TEST_F(ObjectLinks, LinkLoopIsBoundedWithALogLine)
{
    CObject* a = add(root, "a");
    CObject* b = add(root, "b");
    freeError(a->setAttrFromText("v", "{*/b v}", true));
    freeError(b->setAttrFromText("v", "{*/a v}", true));
    // Hitting the bound is not an error for the caller: the store returns null, both objects hold
    // the new value, and only the log tells of the loop.
    EXPECT_EQ(a->setAttrInt("v", 1, true), nullptr);
    EXPECT_EQ(a->getAttrInt("v"), 1);
    EXPECT_EQ(b->getAttrInt("v"), 1);
    // One line per store that ran round the loop: when b's link closed it, and the store above.
    auto lines = logLines();
    ASSERT_EQ(lines.size(), 2u);
    // Searching with rfind from position 0 matches only at the very start, so the location after
    // the slashes is left unchecked.
    for (const std::string& line : lines)
        EXPECT_EQ(line.rfind("Attribute link loop: 'v' not passed on after 32 links // ", 0), 0u) << line;
}

TEST_F(ObjectLinks, SchemeWithOnePieceCopiesAndFollowsEverything)
{
    CObject* scheme = add(root, "dark");
    freeError(scheme->setAttrFromText("color", "black", true));
    freeError(scheme->setAttrFromText("title", "Dark", true));
    EXPECT_EQ(follower->processSchemeAttribute("dark", true), nullptr);
    EXPECT_EQ(text(follower->attrText("color")), "black");
    EXPECT_EQ(text(follower->attrText("title")), "Dark");
    EXPECT_EQ(text(follower->getFullName()), "panel.bar"); // the identity is not copied
    freeError(scheme->setAttrFromText("color", "grey", true));
    EXPECT_EQ(text(follower->attrText("color")), "grey");
}

// "bg=color" stores the source's bg as the follower's color. The blanks around the second equals
// sign split that piece, so fg keeps its own name, and "scheme" is passed over although the source
// has one.
TEST_F(ObjectLinks, SchemeWithNamesMapsAndSkipsScheme)
{
    CObject* scheme = add(root, "dark");
    freeError(scheme->setAttrFromText("bg", "black", true));
    freeError(scheme->setAttrFromText("fg", "white", true));
    freeError(scheme->setAttrFromText("scheme", "other", true));
    EXPECT_EQ(follower->processSchemeAttribute("/dark bg=color fg = scheme", true), nullptr);
    EXPECT_EQ(text(follower->attrText("color")), "black");
    EXPECT_EQ(text(follower->attrText("fg")), "white");
    EXPECT_EQ(follower->findAttrChars("scheme"), nullptr);
    freeError(scheme->setAttrFromText("bg", "navy", true));
    EXPECT_EQ(text(follower->attrText("color")), "navy");
    // A blank text and an unknown scheme name both return null, so neither counts as an error.
    EXPECT_EQ(follower->processSchemeAttribute("   ", true), nullptr);
    EXPECT_EQ(follower->processSchemeAttribute("missing", true), nullptr);
}

// From the follower, "bar" resolves to the follower itself, which is refused as circular. A scheme
// in the shared tree is refused as well, before its color is copied.
TEST_F(ObjectLinks, SchemeErrors)
{
    EXPECT_EQ(firstLine(follower->processSchemeAttribute("bar", true)), "Circular scheme 'bar' reference.");
    CObject* sharedScheme = add(shared, "look");
    freeError(sharedScheme->setAttrFromText("color", "red", true));
    EXPECT_EQ(firstLine(follower->processSchemeAttribute("/shared::look", true)),
              "Attaching to read-only scheme '/shared::look' is an error.");
    EXPECT_EQ(follower->findAttrChars("color"), nullptr);
}

// Each object is the other's scheme, so a store on one comes back to it. The store must still end
// without an error and leave the 2 in both.
TEST_F(ObjectLinks, SchemeLoopOverTwoObjectsIsBounded)
{
    CObject* a = add(root, "a");
    CObject* b = add(root, "b");
    freeError(a->setAttrFromText("v", "1", true));
    EXPECT_EQ(a->processSchemeAttribute("/b", true), nullptr);
    EXPECT_EQ(b->processSchemeAttribute("/a", true), nullptr);
    EXPECT_EQ(a->setAttrInt("v", 2, true), nullptr);
    EXPECT_EQ(b->getAttrInt("v"), 2);
}
