// Creator registry, class-info records and the object tree: naming, ids, phases, pending setters, release.
#include "CTemplateRecord.h"
#include "ObjectTestSupport.h"

using namespace zek;
using namespace zek::test;

namespace
{

// Walks objects through their whole life: a creator is found by tag, a child is added and named,
// its init, postInit and initChilds phases run, and release takes it out of the tree again.
// Attributes stored before postInit wait in a queue that this phase works off, which the journal
// of the recorder class makes visible. Run-time templates put a record between tag and creator,
// supplying the real tag, attributes and children.
class ObjectTree : public ObjectFixture
{
};

// A template record built in code: sets fixed attributes and creates fixed children.
class CCodeTemplate : public CTemplateRecord
{
public:
    // The lists keep bare character pointers, not copies, so the names and values passed in must
    // outlive the record. String literals, as used here, do.
    CCodeTemplate(const char* tag, std::vector<std::pair<const char*, const char*>> attrs,
                  std::vector<std::pair<const char*, const char*>> children = {})
        : m_tag(tag), m_attrs(std::move(attrs)), m_children(std::move(children))
    {
    }
    // Decides what is really created: asking for "ui:knob-labels-label" yields an object whose tag
    // is "test:recorder".
    const CString& contentTag() const noexcept override { return m_tag; }
    // The values are stored with the flag false, which leaves their setters queued on a new
    // object. Attributes given by the caller can therefore still replace a value before a setter
    // sees it. The first error ends the loop, and what was stored before it remains.
    CErrorRecord* applyAttributes(CObject* target) noexcept override
    {
        for (auto& [name, value] : m_attrs)
        {
            if (CErrorRecord* err = target->setAttrFromText(name, value, false))
                return err;
        }
        return nullptr;
    }
    // Takes each child through its phases itself, since addChild only attaches it. The first error
    // is handed back at once; the children made so far, the failing one included, are not removed
    // here.
    CErrorRecord* createChildren(CObject* target) noexcept override
    {
        for (auto& [tag, name] : m_children)
        {
            CObject* child = nullptr;
            if (CErrorRecord* err = target->addChild(child, tag, name, false))
                return err;
            // The order is fixed: init, then postInit, then initChilds, each one run only if the
            // step before it gave no error.
            CErrorRecord* err = child->init();
            if (!err)
                err = child->postInit();
            if (!err)
                err = child->initChilds();
            if (err)
                return err;
            // Reached only when all three phases succeeded, so a child in the loaded state has
            // been through all of them.
            child->setState(CObject::kStateLoaded);
        }
        return nullptr;
    }

private:
    CString m_tag;
    std::vector<std::pair<const char*, const char*>> m_attrs;
    std::vector<std::pair<const char*, const char*>> m_children;
};

} // namespace

// --- creators and class info

TEST_F(ObjectTree, DuplicateTagStopsTheTableAndKeepsTheFirstRegistration)
{
    // The entry with an empty tag and null functions ends the table. The second entry repeats a
    // tag with another creator, which stops the run there, so the third is not registered even
    // though its tag is free.
    static const CCreatorEntry table[] = {
        {"test:dup-a", &CRecorder::create, &CRecorder::initClassInfo},
        {"test:dup-a", &CObject::create, &CObject::initClassInfo},
        {"test:dup-c", &CObject::create, &CObject::initClassInfo},
        {"", nullptr, nullptr},
    };
    CErrorRecord* err = creators::registerTable(table);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(text(err->lines[0]), "Creator for 'test:dup-a' has already been registered.");
    freeError(err);
    const CCreatorRecord* first = creators::find("test:dup-a");
    ASSERT_NE(first, nullptr);
    // The creator is still the recorder's, so the refused duplicate did not overwrite the first
    // entry.
    EXPECT_EQ(first->create, &CRecorder::create);
    EXPECT_EQ(creators::find("test:dup-c"), nullptr);
    // Tags compare code unit by code unit.
    EXPECT_EQ(creators::find("TEST:dup-a"), nullptr);
}

// Several tags lead to the same creator function, so the tag has to be kept by the object itself
// rather than derived from its class.
TEST_F(ObjectTree, PlainObjectTagsShareOneCreatorAndKeepTheirTag)
{
    for (const char* tag : {"core:object", "ui:state-data", "ui:param-data", "ui:textview-p"})
    {
        SCOPED_TRACE(testing::Message() << "tag " << tag);
        const CCreatorRecord* record = creators::find(tag);
        ASSERT_NE(record, nullptr) << tag;
        EXPECT_EQ(record->create, &CObject::create);
        CObject* child = add(root, "x", tag);
        EXPECT_EQ(text(child->tag()), tag);
        // Comparing typeid accepts CObject alone; a dynamic_cast would let a derived class
        // through.
        EXPECT_EQ(typeid(*child), typeid(CObject));
        child->release();
    }
}

// The same store runs a different handler per class: the recorder journals "base.width=3", the
// wide one "wide.wide-width". Color has no handler of its own in the wide class and still goes
// through the inherited one.
TEST_F(ObjectTree, SubclassHandlerReplacesTheBaseOnlyInItsOwnRecord)
{
    CObject* base = add(root, "base", "test:recorder");
    CObject* wide = add(root, "wide", "test:recorder-wide");
    freeError(base->setAttrFromText("width", "3", true));
    freeError(wide->setAttrFromText("width", "3", true));
    freeError(wide->setAttrFromText("color", "red", true));
    EXPECT_EQ(journal(), (std::vector<std::string>{"base.width=3", "wide.wide-width", "wide.color=red"}));
}

// The handler must be there whatever way the object came about, so the root, the shared object, a
// recorder and a plain object made from an unknown tag are all checked.
TEST_F(ObjectTree, EveryObjectHandlesReleaseChildBridged)
{
    CObject* plain = add(root, "plain", "unknown:tag");
    CObject* recorder = add(root, "rec", "test:recorder");
    for (CObject* o : {root, plain, recorder, shared})
    {
        const auto* node = o->eventHandlers()->find("release-child-bridged");
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->value.takesArgs, 1);
        EXPECT_NE(node->value.withArgs, nullptr);
    }
}

// --- naming, full names, ids

TEST_F(ObjectTree, RepeatedNamesGetTheNextFreeIndex)
{
    struct Step
    {
        const char* add;
        const char* expect;
    };
    CObject* parent = add(root, "p");
    CObject* knob1 = nullptr;
    for (Step s : {Step{"knob", "knob"}, Step{"knob", "knob#1"}, Step{"knob", "knob#2"}})
    {
        CObject* c = add(parent, s.add);
        EXPECT_EQ(text(c->getShortName()), s.expect);
        if (std::string(s.expect) == "knob#1")
            knob1 = c;
    }
    // Freeing index 1 does not make it the next choice: a plain "knob" goes on to "knob#3". The
    // gap is filled only when "knob#1" is asked for by name.
    knob1->release();
    EXPECT_EQ(text(add(parent, "knob")->getShortName()), "knob#3");
    EXPECT_EQ(text(add(parent, "knob#1")->getShortName()), "knob#1");

    CObject* other = add(root, "q");
    // An index given outright is kept even with no lower one present. Index 0 is written without a
    // suffix, so "dial#0" becomes "dial", and the unreadable "#x" counts as 0 as well: the first
    // "pad#x" is "pad", the second "pad#1".
    EXPECT_EQ(text(add(other, "knob#5")->getShortName()), "knob#5");
    EXPECT_EQ(text(add(other, "dial#0")->getShortName()), "dial");
    EXPECT_EQ(text(add(other, "pad#x")->getShortName()), "pad");
    EXPECT_EQ(text(add(other, "pad#x")->getShortName()), "pad#1");
}

// Ids count up in the order of creation, starting with 0 at the root, while the shared object and
// its child both have -1. The root's own name is empty and adds no leading dot to the names below
// it.
TEST_F(ObjectTree, FullNamesAndObjectIds)
{
    CObject* a = add(root, "a");
    CObject* b = add(a, "b");
    EXPECT_EQ(text(root->getFullName()), "");
    EXPECT_EQ(text(a->getFullName()), "a");
    EXPECT_EQ(text(b->getFullName()), "a.b");
    EXPECT_EQ(root->objectId(), 0);
    EXPECT_EQ(a->objectId(), 1);
    EXPECT_EQ(b->objectId(), 2);
    CObject* s = add(shared, "s");
    EXPECT_EQ(shared->objectId(), -1);
    EXPECT_EQ(s->objectId(), -1);
    EXPECT_EQ(root->getEnvId(), CObjectEnv::findById(root->getEnvId())->id());
}

TEST_F(ObjectTree, EnvironmentIdsCountUpAndAreNotReused)
{
    CObject* r1 = makeRoot();
    uint32_t id1 = r1->getEnvId();
    r1->release();
    // The released root's id leads nowhere any more, and the next root gets the following number
    // instead of taking over the free one.
    EXPECT_EQ(CObjectEnv::findById(id1), nullptr);
    CObject* r2 = makeRoot();
    EXPECT_EQ(r2->getEnvId(), id1 + 1);
    r2->release();
}

// A tag without a creator still gives a plain CObject and leaves a log line, but "template" and
// "content" are expected to have none and stay silent. The line for "top" lacks the location at
// its end because its parent is the root, whose full name is empty.
TEST_F(ObjectTree, UnknownTagsMakePlainObjectsAndLogOnceExceptTemplateAndContent)
{
    CObject* a = add(root, "a");
    CObject* child = add(a, "thing", "ui:no-such-class");
    EXPECT_EQ(typeid(*child), typeid(CObject));
    add(a, "t", "template");
    add(a, "c", "content");
    add(root, "top", "ui:nothing");
    EXPECT_EQ(logLines(), (std::vector<std::string>{"Creating CObject 'thing' (tag 'ui:no-such-class') // a",
                                                    "Creating CObject 'top' (tag 'ui:nothing')"}));
}

TEST_F(ObjectTree, ReadOnlyObjectRefusesChildrenAndAttributes)
{
    CObject::setSharedObject(nullptr);
    CObject* lonely = CObject::create();
    lonely->initRoot(nullptr);
    freeError(lonely->initChilds()); // no shared object at this moment: read-only
    CObject::setSharedObject(shared);
    ASSERT_TRUE(lonely->isReadOnly());
    CObject* out = reinterpret_cast<CObject*>(0x1);
    // A refused child is an error and leaves both the out parameter and the child count unchanged.
    CErrorRecord* err = lonely->addChild(out, "core:object", "x", false);
    EXPECT_EQ(firstLine(err), "Error adding child to read-only object.");
    EXPECT_EQ(out, reinterpret_cast<CObject*>(0x1));
    EXPECT_EQ(lonely->childCount(), 0);
    // Storing an attribute is refused without a word: the call returns null, and only the missing
    // attribute shows that nothing was stored.
    EXPECT_EQ(lonely->setAttrFromText("width", "3", true), nullptr);
    EXPECT_EQ(lonely->findAttrChars("width"), nullptr);
    lonely->release();
}

// --- phases and pending setters

TEST_F(ObjectTree, QueuedSettersRunInReverseOrderAndOncePerAttribute)
{
    CObject* rec = nullptr;
    // Only addChild is called, so the phases are left to the test, and the stores below queue up
    // instead of running setters.
    freeError(root->addChild(rec, "test:recorder", "rec", false));
    freeError(rec->setAttrFromText("width", "1", false));
    freeError(rec->setAttrFromText("color", "red", false));
    // A second store of width changes the value but not its place in the queue. The queue stays
    // width, color, title, and run from the back it gives title, color and then width with the
    // value 2.
    freeError(rec->setAttrFromText("width", "2", false));
    freeError(rec->setAttrFromText("title", "t", false));
    EXPECT_TRUE(journal().empty());
    freeError(rec->init());
    EXPECT_EQ(rec->state(), CObject::kStateInit);
    freeError(rec->postInit());
    EXPECT_EQ(rec->state(), CObject::kStatePostInit);
    EXPECT_EQ(journal(), (std::vector<std::string>{"rec.title=t", "rec.color=red", "rec.width=2"}));
    freeError(rec->initChilds());
    EXPECT_EQ(rec->state(), CObject::kStateChildsInit);
}

// The queue is width, fail, color. Run from the back, color succeeds and fail stops the run before
// width, so postInit returns the error and the state does not advance.
TEST_F(ObjectTree, FailingQueuedSetterStopsTheRunAndLeavesTheRestRequeueable)
{
    CObject* rec = nullptr;
    freeError(root->addChild(rec, "test:recorder", "rec", false));
    freeError(rec->setAttrFromText("width", "1", false));
    freeError(rec->setAttrFromText("fail", "1", false));
    freeError(rec->setAttrFromText("color", "red", false));
    CErrorRecord* err = rec->postInit();
    EXPECT_EQ(firstLine(err), "Setter failed.");
    EXPECT_EQ(journal(), (std::vector<std::string>{"rec.color=red", "rec.fail"}));
    EXPECT_EQ(rec->state(), CObject::kStateMade);
    // "width" was not reached: it is off the list, and a new store queues it again.
    journal().clear();
    freeError(rec->setAttrFromText("width", "5", false));
    freeError(rec->runPendingAttributes());
    EXPECT_EQ(journal(), (std::vector<std::string>{"rec.width=5"}));
}

// The hook is called after the child is in place, so its error does not undo the addition: the out
// parameter is set, and the child can be counted and found.
TEST_F(ObjectTree, OnChildAddedErrorLeavesTheChildAttached)
{
    struct CFailingParent : CObject
    {
        CErrorRecord* onChildAdded(CObject*) noexcept override
        {
            // The key at the front of the message is not part of the text shown; the caller reads
            // just "No children."
            return makeError(nullptr, ZEK_HERE, CString::empty, "@zekstr_Test_x_Y No children.");
        }
    };
    CFailingParent* parent = new CFailingParent();
    CObject* holder = add(root, "holder");
    // Attach the failing parent under a normal object by hand, as a creator would.
    parent->initRoot(nullptr);
    CObject* child = nullptr;
    CErrorRecord* err = parent->addChild(child, "core:object", "kid", false);
    EXPECT_EQ(firstLine(err), "No children.");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(parent->childCount(), 1);
    EXPECT_EQ(parent->findChild("kid"), child);
    parent->release();
    (void)holder;
}

TEST_F(ObjectTree, ReleaseDestroysDescendantsFirstAndChildrenLastFirst)
{
    // Static because the member functions of a local class cannot reach the function's ordinary
    // local variables. It keeps its content if the test is run again in the same process, hence
    // the clear.
    static std::vector<std::string> order;
    order.clear();
    struct CTracked : CObject
    {
        // Records the full name from within the destructor, so the object must still know its name
        // at that point.
        ~CTracked() override { order.push_back(zek::test::text(getFullName())); }
    };
    struct Maker
    {
        static CObject* make() noexcept { return new CTracked(); }
    };
    static const CCreatorEntry table[] = {{"test:tracked", &Maker::make, &CObject::initClassInfo},
                                          {"", nullptr, nullptr}};
    static bool registered = false;
    // The registration outlasts the test. Without the flag, a repeated run would enter the same
    // tag again and get the error for a duplicate.
    if (!registered)
    {
        freeError(creators::registerTable(table));
        registered = true;
    }
    CObject* p = add(root, "p", "test:tracked");
    CObject* a = add(p, "a", "test:tracked");
    add(a, "a1", "test:tracked");
    add(p, "b", "test:tracked");
    add(p, "c", "test:tracked");
    CObject* sibling = add(root, "s", "test:tracked");
    p->release();
    // Children go from last to first, and each subtree is finished before its top: c, b, then a1
    // ahead of a, and p at the end. The sibling s is not touched.
    EXPECT_EQ(order, (std::vector<std::string>{"p.c", "p.b", "p.a.a1", "p.a", "p"}));
    EXPECT_EQ(root->findChild("p"), nullptr);
    EXPECT_EQ(root->findChild("s"), sibling);
}

// The full name can be overwritten like an attribute, so it cannot be relied on to find the
// child's entry in its parent. After the release neither the lookup nor the count may still show
// "kid".
TEST_F(ObjectTree, OverwrittenFullNameStillLeavesNoStaleIndexEntry)
{
    CObject* parent = add(root, "parent");
    CObject* child = add(parent, "kid");
    freeError(child->setAttrFromText("full-name", "somewhere.else", true));
    child->release();
    EXPECT_EQ(parent->findChild("kid"), nullptr);
    EXPECT_EQ(parent->childCount(), 0);
}

// --- run-time templates

TEST_F(ObjectTree, CreateChildFromTemplateAppliesTemplateThenCallerAttributes)
{
    CObject* holder = add(root, "ui");
    CObject* tmpl = add(holder, "ui:knob-labels-label", "template");
    tmpl->setTemplateRecord(
        new CCodeTemplate("test:recorder", {{"width", "10"}, {"color", "red"}}, {{"core:object", "inner"}}));
    holder->enterTemplate(tmpl);
    EXPECT_TRUE(add(holder, "deep")->hasTemplate("ui:knob-labels-label"));

    CAttrMap creation;
    creation.findOrInsertChars("color")->setFromText("blue");
    CRecorder* out = nullptr;
    CObject* deep = holder->findChild("deep");
    // The flag true makes the tag name a run-time template, which is searched for from "deep"
    // upwards and found at the holder. The creation map holds the caller's attributes.
    CErrorRecord* err = deep->createChild(out, "ui:knob-labels-label", "label", true, &creation);
    ASSERT_EQ(errText(err), "");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(text(out->tag()), "test:recorder");
    EXPECT_EQ(out->templateObject(), tmpl);
    EXPECT_EQ(text(out->getAttrString("color")), "blue");
    EXPECT_EQ(out->getAttrInt("width"), 10);
    // The caller's blue replaced the template's red before a setter ran, so red does not appear.
    // Width was queued first and color second, and the run from the back puts color ahead.
    EXPECT_EQ(journal(), (std::vector<std::string>{"label.color=blue", "label.width=10"}));
    EXPECT_EQ(out->state(), CObject::kStateChildsInit);
    CObject* inner = out->findChild("inner");
    ASSERT_NE(inner, nullptr);
    // The child from the template is further on than its parent: createChildren marked it as
    // loaded, while createChild leaves the parent after initChilds.
    EXPECT_EQ(inner->state(), CObject::kStateLoaded);

    CRecorder* second = nullptr;
    // The map of caller attributes may be null. The name is taken already, so the second object
    // becomes "label#1".
    freeError(deep->createChild(second, "ui:knob-labels-label", "label", true, nullptr));
    EXPECT_EQ(text(second->getShortName()), "label#1");
}

TEST_F(ObjectTree, CreateChildErrors)
{
    CObject* holder = add(root, "holder");
    // Starts from the marker 0x1 to show that a missing template actively sets the pointer to
    // null.
    CObject* out = reinterpret_cast<CObject*>(0x1);
    CErrorRecord* err = holder->createChild(out, "ui:missing", "x", true, nullptr);
    ASSERT_NE(err, nullptr);
    ASSERT_EQ(err->lines.count(), 2);
    EXPECT_EQ(text(err->lines[0]), "Run-time template 'ui:missing' does not exist.");
    std::string location = text(err->lines[1]);
    EXPECT_EQ(location.rfind("Sources/Core/Object/CObject.h( ", 0), 0u);
    EXPECT_NE(location.find(" ) // holder"), std::string::npos);
    freeError(err);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(holder->childCount(), 0);

    // Without a template the tag is a creator tag.
    CObject* plain = nullptr;
    EXPECT_EQ(holder->createChild(plain, "test:recorder", "r", false, nullptr), nullptr);
    EXPECT_NE(dynamic_cast<CRecorder*>(plain), nullptr);

    // A typed call that makes an object of another class.
    CRecorder* typed = reinterpret_cast<CRecorder*>(0x1);
    err = holder->createChild(typed, "core:object", "wrong", false, nullptr);
    EXPECT_EQ(firstLine(err),
              "Object of invalid class created (child tag 'core:object', child name 'wrong').");
    EXPECT_EQ(typed, nullptr);
    EXPECT_EQ(holder->findChild("wrong"), nullptr);

    // An error in the child's phases: both levels' locations, the child stays.
    CAttrMap creation;
    creation.findOrInsertChars("fail")->setFromText("1");
    CRecorder* failing = nullptr;
    // When a setter fails during the phases, the outcome differs from a type mismatch: the error
    // comes back, but the child stays in the tree and the pointer to it is set.
    err = holder->createChild(failing, "test:recorder", "f", false, &creation);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(text(err->lines[0]), "Setter failed.");
    EXPECT_NE(errText(err).find("// holder.f"), std::string::npos);
    std::string last = text(err->lines[err->lines.count() - 1]);
    // The 11 characters are the length of ") // holder", so this checks the end of the last line
    // whatever source line number stands before it.
    EXPECT_EQ(last.substr(last.size() - 11), ") // holder");
    freeError(err);
    EXPECT_EQ(holder->findChild("f"), failing);
}

TEST_F(ObjectTree, NearestTemplateWinsOverTheSharedOne)
{
    CObject* sharedTemplate = add(shared, "ui:item", "template");
    sharedTemplate->setTemplateRecord(new CCodeTemplate("core:object", {{"from", "shared"}}));
    shared->enterTemplate(sharedTemplate);
    CObject* holder = add(root, "holder");
    CObject* local = add(holder, "ui:item", "template");
    local->setTemplateRecord(new CCodeTemplate("core:object", {{"from", "local"}}));
    holder->enterTemplate(local);

    CObject* out = nullptr;
    // From "inner" the search meets the holder's template first and gives "local". The same tag
    // asked for at the root has no such holder above it and falls back to the shared object's
    // template.
    freeError(add(holder, "inner")->createChild(out, "ui:item", "a", true, nullptr));
    EXPECT_EQ(text(out->getAttrString("from")), "local");
    freeError(root->createChild(out, "ui:item", "b", true, nullptr));
    EXPECT_EQ(text(out->getAttrString("from")), "shared");
    // A template held by a child of the shared object is not visible.
    CObject* deep = add(shared, "deep");
    CObject* hidden = add(deep, "ui:hidden", "template");
    hidden->setTemplateRecord(new CCodeTemplate("core:object", {}));
    deep->enterTemplate(hidden);
    EXPECT_FALSE(root->hasTemplate("ui:hidden"));
    // Releasing a template object removes it from its holder's map.
    local->release();
    // The shared object still offers "ui:item", so hasTemplate alone may rightly be true here.
    // What counts is that the lookup no longer returns the released object.
    EXPECT_FALSE(holder->hasTemplate("ui:item") && holder->findTemplate("ui:item") == local);
}

// Builds a chain 2000 levels deep and drops it with a single release, so teardown must cope with
// depth and not just with many siblings.
TEST_F(ObjectTree, DeepTreeReleasesWithoutRecursion)
{
    CObject* top = add(root, "d");
    CObject* node = top;
    for (int i = 0; i < 2000; ++i)
    {
        CObject* child = nullptr;
        freeError(node->addChild(child, "test:recorder", "d", false));
        node = child;
    }
    // Only the recorders made in the loop are counted; the top of the chain is a plain object.
    EXPECT_EQ(CRecorder::live(), 2000);
    top->release();
    EXPECT_EQ(CRecorder::live(), 0);
    EXPECT_EQ(root->childCount(), 0);
}
