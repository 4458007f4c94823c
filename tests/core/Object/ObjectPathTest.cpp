// Object paths, the missing-name rule, descendant tests and the typed lookups with their error texts.
#include "CTemplateRecord.h"
#include "ObjectTestSupport.h"

using namespace zek;
using namespace zek::test;

namespace
{

// Sets up a window with a nested renderer, three knobs and a separate shared tree, then resolves
// textual paths against them. Most tests run tables of paths and compare the full name of what was
// found, or the exact error text. The shared object is set through a static call, so tests that
// take it away put it back before they go on.
class ObjectPath : public ObjectFixture
{
protected:
    void SetUp() override
    {
        ObjectFixture::SetUp();
        ui = add(root, "ui");
        window = add(ui, "main-window");
        renderer = add(window, "window-renderer");
        cursor = add(renderer, "cursor-timer");
        knob0 = add(window, "knob");
        // The second "knob" is stored as "knob#1", and "knob#7" is asked for outright. That leaves
        // a gap from 2 to 6, which the lookup of ".knob#2" relies on to find nothing.
        knob1 = add(window, "knob");
        knob7 = add(window, "knob#7");
        audio = add(shared, "audio");
        gain = add(add(audio, "paramcvt"), "gain");
    }

    // The root and the shared object both have an empty full name, so they get marks of their own;
    // otherwise a wrong hit on one could pass for the other.
    std::string nameOf(CObject* o)
    {
        return o ? (o == root ? "<root>" : o == shared ? "<shared>" : text(o->getFullName())) : "null";
    }

    CObject *ui, *window, *renderer, *cursor, *knob0, *knob1, *knob7, *audio, *gain;
};

} // namespace

// A leading dot goes down from the start object, a caret goes up, and a plain name starts at the
// root. From ui.main-window, "^^ui" climbs over ui to the root and comes down to ui again, while
// "^^^" climbs past the root and gives null. Doubled and trailing dots are tolerated, but a caret
// after a name is not.
TEST_F(ObjectPath, FindObject)
{
    // For indexed names, "knob#1" needs that exact index, a bare "knob#" gives the highest one
    // present, 7, and "0x7" is read as hexadecimal. An index that is no number finds nothing.
    struct Case
    {
        const char* path;
        const char* expect;
    };
    // From ui.main-window.
    const Case cases[] = {
        {".", "ui.main-window"},
        {"^", "ui"},
        {"", "null"},
        {"/", "<root>"},
        {".window-renderer.cursor-timer", "ui.main-window.window-renderer.cursor-timer"},
        {"^main-window", "ui.main-window"},
        {"^.main-window", "ui.main-window"},
        {"^^ui", "ui"},
        {"^^^", "null"},
        {"ui.main-window.window-renderer", "ui.main-window.window-renderer"},
        {"/ui.main-window", "ui.main-window"},
        {"ui..main-window", "ui.main-window"},
        {"ui.main-window.", "ui.main-window"},
        {"x^ui", "null"},
        {"ui^ui", "null"},
        {"shared::", "<shared>"},
        {"shared::audio", "audio"},
        {"shared::audio.paramcvt.gain", "audio.paramcvt.gain"},
        {".knob", "ui.main-window.knob"},
        {".knob#1", "ui.main-window.knob#1"},
        {".knob#", "ui.main-window.knob#7"},
        {".knob#7", "ui.main-window.knob#7"},
        {".knob#0x7", "ui.main-window.knob#7"},
        {".knob#2", "null"},
        {".knob#x", "null"},
        {"ui.missing.window", "null"},
        {"ui/main-window", "null"},
        {"UI", "null"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nameOf(window->findObject(c.path)), c.expect) << c.path;

    EXPECT_EQ(root->findObject("^"), nullptr);
    EXPECT_EQ(window->findObject("ui.main-window"), window); // a full name is an absolute path
    EXPECT_EQ(window->findChild("knob"), knob0);
    EXPECT_EQ(window->findChild("knob#1"), knob1);
    // findChild compares the whole name, dot included, whereas findObject splits ".a.b" at the dot
    // and looks for a child "a", which does not exist here.
    CObject* dotted = add(window, "a.b");
    EXPECT_EQ(window->findChild("a.b"), dotted);
    EXPECT_EQ(window->findObject(".a.b"), nullptr);
}

// Unlike findObject, resolvePath answers with a name even when the object is missing. It walks as
// far as objects exist and appends the rest unread: from the window,
// ".window-renderer.missing.deeper^x" keeps "missing.deeper^x" as it stands, caret included.
TEST_F(ObjectPath, ResolvePathAndTheMissingNameRule)
{
    CObject* x = add(root, "x");
    add(x, "a");
    struct Case
    {
        CObject* from;
        const char* path;
        const char* expect;
    };
    // An empty text stands for the root, for the shared object and for a climb past the root
    // alike. A slash inside a path starts again at the root, so "x.a/x" ends at "x".
    const Case cases[] = {
        {x, ".a.b", "x.a.b"},
        {x, ".a.b.c", "x.a.b.c"},
        {x, ".a", "x.a"},
        {x, ".", "x"},
        {x, "^", ""},
        {x, "^.", ""},
        {root, "^", ""},
        {root, "", ""},
        {root, "/", ""},
        {x, "/x.a", "x.a"},
        {x, "x.a/x", "x"},
        {window, "^^", ""},
        {window, "^.main-window.knob#1", "ui.main-window.knob#1"},
        {window, ".window-renderer.missing.deeper^x", "ui.main-window.window-renderer.missing.deeper^x"},
        {window, "shared::audio.paramcvt.gain", "audio.paramcvt.gain"},
        {window, "shared::audio.nothing", "audio.nothing"},
        {window, "shared::", ""},
        // A missing name under a root names what an object created there would be called.
        {x, "newcomer", "newcomer"},
        {x, "newcomer.inner", "newcomer.inner"},
        {window, "ui.main-window.", "ui.main-window"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(c.from->resolvePath(c.path)), c.expect) << c.path;

    // Without a shared object, "shared::" paths find null and resolve to an empty text rather than
    // falling back to the root's tree.
    CObject::setSharedObject(nullptr);
    EXPECT_EQ(window->findObject("shared::"), nullptr);
    EXPECT_EQ(window->findObject("shared::audio"), nullptr);
    EXPECT_EQ(text(window->resolvePath("shared::audio")), "");
    CObject::setSharedObject(shared);
}

// The test works on full names but must respect the dots between them: "ui-main" begins with "ui"
// and yet is not below it. An object is not its own descendant, which is what the isSelfOr variant
// adds.
TEST_F(ObjectPath, DescendantTests)
{
    CObject* mainLike = add(root, "ui-main");
    EXPECT_TRUE(window->isDescendantOf("ui"));
    EXPECT_FALSE(ui->isDescendantOf("ui"));
    EXPECT_FALSE(mainLike->isDescendantOf("ui"));
    // The empty path is the root's full name, so ui counts as below it.
    EXPECT_TRUE(ui->isDescendantOf(""));
    EXPECT_TRUE(ui->isSelfOrDescendantOf("ui"));
    EXPECT_TRUE(renderer->isSelfOrDescendantOf("ui.main-window"));
    EXPECT_FALSE(mainLike->isSelfOrDescendantOf("ui"));
    // The same prefix trap one level down: "ui.main-window" begins with "ui.main", the name of a
    // sibling.
    CObject* main = add(ui, "main");
    EXPECT_FALSE(window->isDescendantOf(main->getFullName()));
}

TEST_F(ObjectPath, FindObjectCheckedErrors)
{
    CObject* plugin = add(root, "plugin");
    // The value 0x1 is a marker that is compared but not dereferenced. It shows whether the call
    // wrote to its out parameter or left it alone.
    CObject* found = reinterpret_cast<CObject*>(0x1);
    CErrorRecord* err = plugin->findObjectChecked(found, "shared::audio");
    EXPECT_EQ(err, nullptr);
    EXPECT_EQ(found, audio);

    // With the shared object gone the path resolves to an empty text, which is why the message
    // shows '' after the path.
    CObject::setSharedObject(nullptr);
    found = reinterpret_cast<CObject*>(0x1);
    err = plugin->findObjectChecked(found, "shared::audio");
    CObject::setSharedObject(shared);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(text(err->lines[0]), "Unable to find object 'shared::audio' ('') at plugin.");
    // The location holds a source line number, so only the text before and after it is compared.
    EXPECT_EQ(text(err->lines[1]).rfind("Sources/Core/Object/CObject.h( ", 0), 0u);
    EXPECT_NE(text(err->lines[1]).find(" ) // plugin"), std::string::npos);
    freeError(err);
    EXPECT_EQ(found, reinterpret_cast<CObject*>(0x1)); // untouched on FindError

    // Here the object exists but is no CRecorder. In that case the out parameter is set to null,
    // unlike the missing object above, which left it untouched.
    CRecorder* rec = reinterpret_cast<CRecorder*>(0x1);
    EXPECT_EQ(firstLine(window->findObjectChecked(rec, ".window-renderer")),
              "Incompatible type of object '.window-renderer' ('ui.main-window.window-renderer') at "
              "ui.main-window.");
    EXPECT_EQ(rec, nullptr);
    EXPECT_EQ(firstLine(window->findObjectChecked(rec, ".window-renderer.gone")),
              "Unable to find object '.window-renderer.gone' ('ui.main-window.window-renderer.gone') at "
              "ui.main-window.");

    // Derived classes and interfaces beside CObject pass the type test.
    CRecorder* wide = addRecorder(ui, "r");
    CObject* wideWide = add(ui, "w", "test:recorder-wide");
    CObject* withInterface = add(ui, "i", "test:with-interface");
    EXPECT_EQ(ui->findObjectChecked(rec, ".r"), nullptr);
    EXPECT_EQ(rec, wide);
    EXPECT_EQ(ui->findObjectChecked(rec, ".w"), nullptr);
    EXPECT_EQ(rec, wideWide);
    CTestInterface* iface = nullptr;
    EXPECT_EQ(ui->findObjectChecked(iface, ".i"), nullptr);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->answer(), 42);
    // An interface beside CObject can sit at a different address within the object, so the pointer
    // is cast back before it is compared.
    EXPECT_EQ(dynamic_cast<CObject*>(iface), withInterface);
}

// The attribute's text is used as a path from the object holding it, and each failure has its own
// message and its own effect on the out parameter: an empty attribute or a wrong type sets it to
// null, a path to nothing leaves it as it was.
TEST_F(ObjectPath, FindObjectByAttrErrors)
{
    CRecorder* rec = addRecorder(window, "controller");
    freeError(rec->setAttrFromText("param-bridge", "^window-renderer", true));
    freeError(rec->setAttrFromText("broken", "^nothing.here", true));
    freeError(rec->setAttrFromText("self", ".", true));

    CObject* out = reinterpret_cast<CObject*>(0x1);
    EXPECT_EQ(rec->findObjectByAttr(out, "param-bridge", true), nullptr);
    EXPECT_EQ(out, renderer); // a relative path is read from the object that holds the attribute

    out = reinterpret_cast<CObject*>(0x1);
    // The last argument says whether the attribute is required. With false an absent attribute
    // gives null and no error; with true it gives null together with the error.
    EXPECT_EQ(rec->findObjectByAttr(out, "absent", false), nullptr);
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<CObject*>(0x1);
    EXPECT_EQ(firstLine(rec->findObjectByAttr(out, "absent", true)),
              "Object name attribute 'absent' cannot be empty at ui.main-window.controller.");
    EXPECT_EQ(out, nullptr);

    out = reinterpret_cast<CObject*>(0x1);
    EXPECT_EQ(firstLine(rec->findObjectByAttr(out, "broken", true)),
              "Name attribute 'broken' refers to a non-existent object '^nothing.here' "
              "('ui.main-window.nothing.here') at ui.main-window.controller.");
    EXPECT_EQ(out, reinterpret_cast<CObject*>(0x1));

    CRecorder* typed = nullptr;
    EXPECT_EQ(firstLine(rec->findObjectByAttr(typed, "param-bridge", true)),
              "Name attribute 'param-bridge' refers to object '^window-renderer' "
              "('ui.main-window.window-renderer') "
              "of incompatible type at ui.main-window.controller.");
    EXPECT_EQ(typed, nullptr);
    // The path "." names the holder itself, which is a CRecorder and so passes the type test.
    EXPECT_EQ(rec->findObjectByAttr(typed, "self", true), nullptr);
    EXPECT_EQ(typed, rec);
}

TEST_F(ObjectPath, HasTemplateLooksUpTheAncestorsThenTheSharedObjectOnly)
{
    // The least a template record can be: a content tag, no attributes and no children. That is
    // enough, because this test only looks templates up and creates nothing from them.
    class CEmptyTemplate : public CTemplateRecord
    {
    public:
        const CString& contentTag() const noexcept override { return m_tag; }
        CErrorRecord* applyAttributes(CObject*) noexcept override { return nullptr; }
        CErrorRecord* createChildren(CObject*) noexcept override { return nullptr; }
        CString m_tag{"core:object"};
    };
    // The holder gets the template twice, as a child and through enterTemplate, which puts it in
    // the holder's template map.
    auto makeTemplate = [](CObject* holder, const char* name)
    {
        CObject* t = add(holder, name, "template");
        t->setTemplateRecord(new CEmptyTemplate());
        holder->enterTemplate(t);
    };
    makeTemplate(root, "grand");
    makeTemplate(shared, "from-shared");
    makeTemplate(window, "parent-held");
    makeTemplate(knob0, "sibling-held");
    makeTemplate(audio, "below-shared");
    // The renderer sits below the window, ui and the root, so it sees the templates of the window
    // and the root. The search only goes up: ui does not see the window's template, nor does the
    // renderer see its sibling's, while knob0 finds the one it holds itself.
    EXPECT_TRUE(renderer->hasTemplate("grand"));
    EXPECT_TRUE(renderer->hasTemplate("from-shared"));
    EXPECT_TRUE(renderer->hasTemplate("parent-held"));
    EXPECT_FALSE(ui->hasTemplate("parent-held"));
    EXPECT_FALSE(renderer->hasTemplate("sibling-held"));
    EXPECT_TRUE(knob0->hasTemplate("sibling-held"));
    EXPECT_FALSE(renderer->hasTemplate("below-shared"));
}

// The tree's generation moves with every change that can make a path find something else: a child entered,
// one removed, a subtree released; lookups alone leave it where it was.
TEST_F(ObjectPath, TreeGenerationMovesWhenNamesChange)
{
    uint64_t g = CObject::treeGeneration();
    // Compares with the last generation seen and then takes over the new one, so each call reports
    // only on the steps since the call before it.
    const auto moved = [&]
    {
        const uint64_t now = CObject::treeGeneration();
        const bool changed = now != g;
        g = now;
        return changed;
    };
    EXPECT_NE(window->findObject(CString(".knob#7")), nullptr);
    // A lookup that fails must leave the generation alone too, just like the successful one before
    // it.
    EXPECT_EQ(window->findObject(CString(".knob#9")), nullptr);
    EXPECT_FALSE(moved());
    CObject* extra = add(window, "knob#9");
    EXPECT_TRUE(moved());
    extra->release();
    EXPECT_TRUE(moved());
    EXPECT_EQ(window->findObject(CString(".knob#9")), nullptr);
    renderer->release();
    EXPECT_TRUE(moved());
    EXPECT_EQ(window->findObject(CString(".window-renderer")), nullptr);
    EXPECT_FALSE(moved());
}
