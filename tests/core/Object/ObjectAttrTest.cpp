// Attribute values: kind detection, conversions and caches, typed reads; setting with brace references.
#include "ObjectTestSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace zek;
using namespace zek::test;

namespace
{

// Checks attribute values on two levels: a CAttrValue alone, and values stored on objects of a
// small tree. Text set on an object has its brace references expanded first, then the result gets
// a kind, and the typed reads convert from that kind. The tree tests build objects under root or
// shared, set attributes on them, and read the result back as text, kind or number. Setters hand
// back an error record, null on success, that the caller has to free, so stores are wrapped in
// freeError.
class ObjectAttr : public ObjectFixture
{
};

// What the four typed reads give for one stored value ("-" when the read fails and gives the default).
struct Reads
{
    // Kept as text so that a failed read, "-", stays distinct from a real false or 0.
    std::string asBool, asInt, asDouble, asString;
};

// Takes the value by copy, so caches filled by the reads do not touch the caller's table row. All
// four reads run on that one copy, so a later read also meets whatever an earlier one cached.
Reads readAll(CAttrValue v)
{
    Reads r;
    bool b = false;
    int32_t i = 0;
    double d = 0;
    r.asBool = v.readBool(b) ? (b ? "true" : "false") : "-";
    r.asInt = v.readInt(i) ? std::to_string(i) : "-";
    if (v.readDouble(d))
    {
        char buf[64];
        // Six significant digits are just enough for the table: 2.00004 prints in full and 0.1
        // prints without its binary rounding error.
        snprintf(buf, sizeof buf, "%g", d);
        r.asDouble = buf;
    }
    else
        r.asDouble = "-";
    const CString* s = v.readString();
    r.asString = s ? text(*s) : "-";
    return r;
}

} // namespace

TEST(AttrValue, SetFromTextDetectsTheKind)
{
    struct Case
    {
        const char* text;
        CAttrValue::Kind kind;
    };
    // Only text that an integer would print back exactly becomes an int, so "007", "-0" and "+5"
    // stay strings and keep their spelling. Booleans must be lower case, and decimals such as
    // "0.5" stay text until a read converts them.
    const Case cases[] = {
        {"42", CAttrValue::kInt},      {"-7", CAttrValue::kInt},     {"0", CAttrValue::kInt},
        {"007", CAttrValue::kString},  {"-0", CAttrValue::kString},  {"+5", CAttrValue::kString},
        {"0x10", CAttrValue::kString}, {" 5", CAttrValue::kString},  {"", CAttrValue::kNone},
        {"true", CAttrValue::kBool},   {"false", CAttrValue::kBool}, {"True", CAttrValue::kString},
        {"0.5", CAttrValue::kString},  {"1.0", CAttrValue::kString}, {"red", CAttrValue::kString},
    };
    for (const Case& c : cases)
    {
        // The pointer difference is the row index, counted from 0. It works only because c is a
        // reference into the array; a copy would have an unrelated address.
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        CAttrValue v;
        v.setFromText(c.text);
        EXPECT_EQ(v.kind(), c.kind) << c.text;
    }
}

// Text converts by its own rules: "0x1A" reads as the int 26 but not as a double, "1,5" accepts a
// comma as decimal point, and "0.5" is true yet has no int. An empty value reads successfully as
// false, 0 and "", while a pointer fails every read.
TEST(AttrValue, ConversionTable)
{
    auto fromText = [](const char* t)
    {
        CAttrValue v;
        v.setFromText(t);
        return v;
    };
    auto fromDouble = [](double d)
    {
        CAttrValue v;
        v.setDouble(d);
        return v;
    };
    auto fromInt = [](int32_t i)
    {
        CAttrValue v;
        v.setInt(i);
        return v;
    };
    int dummy = 0;
    CAttrValue pointer;
    pointer.setPointer(&dummy);

    struct Case
    {
        const char* what;
        CAttrValue value;
        Reads expect;
    };
    // Doubles round to the nearest int with halves away from zero, so 2.5 gives 3 and -2.5 gives
    // -3. The bool agrees with that rounded int, which makes 0.1 false although it is not zero.
    // NaN counts as 0. As text a double has four decimals, and 1e300 saturates both ways: at
    // 2147483647 as int, and at the largest 64-bit integer divided by 10000 as text.
    const Case cases[] = {
        {"0.5", fromText("0.5"), {"true", "-", "0.5", "0.5"}},
        {"0x1A", fromText("0x1A"), {"-", "26", "-", "0x1A"}},
        {"int 7", fromInt(7), {"true", "7", "7", "7"}},
        {"int 0", fromInt(0), {"false", "0", "0", "0"}},
        {"double 0.1", fromDouble(0.1), {"false", "0", "0.1", "0.1000"}},
        {"double 2.5", fromDouble(2.5), {"true", "3", "2.5", "2.5000"}},
        {"double -2.5", fromDouble(-2.5), {"true", "-3", "-2.5", "-2.5000"}},
        {"double -0.25", fromDouble(-0.25), {"false", "0", "-0.25", "-0.2500"}},
        {"double 2.00004", fromDouble(2.00004), {"true", "2", "2.00004", "2.0000"}},
        {"double NaN", fromDouble(std::nan("")), {"false", "0", "nan", "0.0000"}},
        {"double 1e300", fromDouble(1e300), {"true", "2147483647", "1e+300", "922337203685477.5807"}},
        {"true", fromText("true"), {"true", "1", "-", "true"}},
        {"false", fromText("false"), {"false", "0", "-", "false"}},
        {"empty", fromText(""), {"false", "0", "0", ""}},
        {"pointer", pointer, {"-", "-", "-", "-"}},
        {"1,5", fromText("1,5"), {"true", "-", "1.5", "1,5"}},
        {"yes", fromText("yes"), {"-", "-", "-", "yes"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        Reads r = readAll(c.value);
        EXPECT_EQ(r.asBool, c.expect.asBool) << c.what;
        EXPECT_EQ(r.asInt, c.expect.asInt) << c.what;
        EXPECT_EQ(r.asDouble, c.expect.asDouble) << c.what;
        EXPECT_EQ(r.asString, c.expect.asString) << c.what;
    }
}

TEST(AttrValue, FailedConversionIsNotCachedAndStoresKeepTheQueueFlags)
{
    CAttrValue v;
    v.setFromText("0.5");
    int32_t i = 1;
    EXPECT_FALSE(v.readInt(i));
    // A failed read must leave no valid flag, or the next read would take the failure for a cached
    // number.
    EXPECT_FALSE(v.hasFlag(CAttrValue::kIntValid));
    double d = 0;
    EXPECT_TRUE(v.readDouble(d));
    EXPECT_TRUE(v.hasFlag(CAttrValue::kDoubleValid));

    v.setQueued(true);
    // Storing a null handler still sets kHandlerResolved, so "looked up, none found" is remembered
    // too.
    v.setHandler(nullptr);
    v.setInt(3);
    // Comparing the whole flag word also proves that the cached double of the old value is gone,
    // while the queue and handler flags outlive the store.
    EXPECT_EQ(v.flags(), CAttrValue::kIntValid | CAttrValue::kQueued | CAttrValue::kHandlerResolved);
}

TEST_F(ObjectAttr, TypedReadsUseTheCacheAndInsertNothing)
{
    CObject* o = add(root, "o");
    freeError(o->setAttrFromText("ratio", "0.5", true));
    EXPECT_DOUBLE_EQ(o->getAttrDouble("ratio"), 0.5);
    EXPECT_TRUE(o->getAttrBool("ratio"));
    EXPECT_EQ(o->getAttrInt("ratio"), 0);

    freeError(o->setAttrInt("count", 7, true));
    // The reference points at the text cached with the attribute. Later reads reuse the same
    // CString, so its content changes under the holder: after the next store and read it says
    // "12345".
    const CString& first = o->getAttrString("count");
    EXPECT_EQ(text(first), "7");
    EXPECT_EQ(&o->getAttrString("count"), &first);
    freeError(o->setAttrInt("count", 12345, true));
    EXPECT_EQ(&o->getAttrString("count"), &first);
    EXPECT_EQ(text(first), "12345");

    int before = o->attributes().count();
    EXPECT_EQ(o->getAttrInt("missing"), 0);
    EXPECT_FALSE(o->getAttrBool("missing"));
    // A missing attribute yields the shared empty string itself, compared by address, so no entry
    // has to be created for it.
    EXPECT_EQ(&o->getAttrString("missing"), &CString::empty);
    EXPECT_EQ(o->attributes().count(), before);
    EXPECT_EQ(text(add(o, "child")->getShortName()), "child");
}

TEST_F(ObjectAttr, SetAttrKeepsAStringKindWhileSetFromTextDetectsIt)
{
    CObject* o = add(root, "o");
    // Hides the text() helper for the rest of the test.
    CAttrValue text;
    text.setString("42");
    freeError(o->setAttr("a", text, true));
    freeError(o->setAttrFromText("b", "42", true));
    EXPECT_EQ(o->findAttrChars("a")->kind(), CAttrValue::kString);
    EXPECT_EQ(o->findAttrChars("b")->kind(), CAttrValue::kInt);
    // A string holding a reference is expanded and detected anew.
    freeError(o->setAttrFromText("size", "12", true));
    text.setString("{size}");
    freeError(o->setAttr("c", text, true));
    EXPECT_EQ(o->findAttrChars("c")->kind(), CAttrValue::kInt);
}

TEST_F(ObjectAttr, BraceReferenceForms)
{
    // The tree is root, ui, panel, o. A plain reference looks on its start object and then up
    // through the parents, so o finds knob-area-width on ui. An "@" restricts the lookup to the
    // start object.
    CObject* ui = add(root, "ui");
    freeError(ui->setAttrFromText("title", "Main", true));
    freeError(ui->setAttrFromText("knob-area-width", "80", true));
    CObject* panel = add(ui, "panel");
    CObject* o = add(panel, "o");
    freeError(o->setAttrFromText("own", "mine", true));
    freeError(o->setAttrFromText("flag", "true", true));
    CObject* project = add(shared, "project");
    freeError(project->setAttrFromText("app-version", "2.13", true));
    freeError(panel->setAttrFromText("window-full-name", "ui", true));
    freeError(ui->setAttrFromText("owner-label", "Owner", true));
    int dummy = 0;
    freeError(o->setAttrPointer("ptr", &dummy, true));

    struct Case
    {
        const char* attr;
        const char* text;
        const char* expect;
    };
    // From o, "{/^ title}" starts at panel and climbs to ui, while "{@/^ title?local}" sees only
    // panel and takes the default; "{@/^^ title}" names ui itself. Without a name the attribute
    // being set is meant, so "{?false}" keeps an existing flag. Inner braces go first:
    // "{/{window-full-name} owner-label}" becomes "{/ui owner-label}". One unclosed brace leaves
    // the whole text as it was, including its complete references.
    const Case cases[] = {
        {"x", "{full-name}.cmods", "ui.panel.o.cmods"},
        {"x", "{nobody-has-this}.x", ".x"},
        {"x", "{/^ title?Untitled}", "Main"},
        {"x", "{/^ nothing?Untitled}", "Untitled"},
        {"x", "{/no.such.path title?Untitled}", "Untitled"},
        {"x", "{knob-area-width?74}", "80"},
        {"x", "{other-width?74}", "74"},
        {"flag", "{?false}", "true"},
        {"fresh", "{?false}", "false"},
        {"x", "{/shared::project app-version}", "2.13"},
        {"owner-label", "{/^?Panel}", "Owner"},
        {"label", "{/^?Panel}", "Panel"},
        {"x", "{@title}", ""},
        {"x", "{@title?none}", "none"},
        {"x", "{@own}", "mine"},
        {"x", "{@/^^ title}", "Main"},
        {"x", "{@/^ title?local}", "local"},
        {"x", "{/^^^^ owner-window}", ""},
        {"x", "{/{window-full-name} owner-label}", "Owner"},
        {"x", "{ptr}", ""},
        {"x", "a{b", "a{b"},
        {"x", "{own} ends in {", "{own} ends in {"},
        {"x", "{own}{", "{own}{"},
        {"x", "pre-{own}-post", "pre-mine-post"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        // Rows share o and overwrite x, which is harmless because no row's reference reads x.
        freeError(o->setAttrFromText(c.attr, c.text, true));
        EXPECT_EQ(text(o->attrText(c.attr)), c.expect) << c.text;
    }
    freeError(o->setAttrFromText("fresh", "{?false}", true));
    EXPECT_EQ(o->findAttrChars("fresh")->kind(), CAttrValue::kBool);
    freeError(o->setAttrFromText("num", "{knob-area-width}", true));
    EXPECT_EQ(o->findAttrChars("num")->kind(), CAttrValue::kInt);
}

TEST_F(ObjectAttr, SelfReproducingReferenceChainEndsAsEmptyTextWithALogLine)
{
    CObject* o = add(root, "o");
    freeError(o->setAttrFromText("loop", "x", true));
    // The stored text is read back unexpanded from a typed store, so the chain is built by hand.
    CAttrValue raw;
    raw.setString("{loop}{loop}");
    o->findAttrChars("loop")->copyValueFrom(raw);
    // Each replacement removes one "{loop}" and brings in two, so the references never run out and
    // only the limit of 64 ends it.
    freeError(o->setAttrFromText("result", "{loop}", true));
    EXPECT_EQ(text(o->attrText("result")), "");
    EXPECT_EQ(o->findAttrChars("result")->kind(), CAttrValue::kNone);
    auto lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("stopped after 64 replacements"), std::string::npos);
}

TEST_F(ObjectAttr, SelfReferenceThatDoublesOnEveryStoreStopsAtTheLengthCap)
{
    CObject* o = add(root, "o");
    freeError(o->setAttrFromText("x", "a", true));
    int longest = 0;
    // The length is 2 to the power of the rounds done: round 20 reaches 1048576, exactly the cap
    // and still allowed, and round 21 would need 2097152. The maximum is tracked because the
    // refused store may leave a shorter text.
    for (int round = 0; round < 22; ++round)
    {
        freeError(o->setAttrFromText("x", "{x}{x}", true));
        longest = std::max(longest, o->attrText("x").length());
    }
    EXPECT_EQ(longest, CObject::kMaxExpandedLength);
    auto lines = logLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("stopped at more than 1048576 characters"), std::string::npos) << lines[0];
}

TEST_F(ObjectAttr, SetterErrorKeepsTheValueAndSkipsFollowers)
{
    CRecorder* o = addRecorder(root, "o");
    CObject* f = add(root, "f");
    // The "*" makes mirror follow the attribute on o, so a successful store there would be passed
    // on to f.
    freeError(f->setAttrFromText("mirror", "{*/o fail}", true));
    CErrorRecord* err = o->setAttrFromText("fail", "7", true);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(text(err->lines[0]), "Setter failed.");
    // The last line must begin with the source position, hence position 0 and not just a match.
    EXPECT_EQ(text(err->lines[err->lines.count() - 1]).find("Sources/Core/Object/CObjectAttributes.cpp( "),
              0u);
    freeError(err);
    // The new value stays stored although its setter failed; only the passing on to followers is
    // skipped.
    EXPECT_EQ(o->getAttrInt("fail"), 7);
    EXPECT_EQ(f->getAttrInt("mirror"), 0);
}

TEST_F(ObjectAttr, EmptyNameStoresNothing)
{
    CRecorder* o = addRecorder(root, "o");
    int before = o->attributes().count();
    // An empty name counts as success, not as an error, for text and typed stores alike.
    EXPECT_EQ(o->setAttrFromText("", "1", true), nullptr);
    EXPECT_EQ(o->setAttrInt("", 1, true), nullptr);
    EXPECT_EQ(o->attributes().count(), before);
}

TEST_F(ObjectAttr, HostileTextsAndPathsNeverCrashOrRunAway)
{
    // Random texts over the characters that mean something to references and paths, set as attributes and
    // used as paths on a small tree that links and schemes point into.
    CObject* a = add(root, "a");
    CObject* b = add(a, "b");
    CObject* c = add(b, "c#2");
    freeError(a->setAttrFromText("x", "{x}{x}", true));
    freeError(b->setAttrFromText("y", "{/^ x}", true));
    const char alphabet[] = "{}?@*/^.# abcxy:0123456789shared";
    // A fixed seed lets a failing round be repeated.
    uint32_t seed = 12345;
    auto next = [&seed]
    {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after a short period, which would spoil the "%
        // 2" and "% 4" draws, so higher bits are used.
        return (seed >> 16) & 0x7FFF;
    };
    CObject* objects[] = {root, a, b, c};
    for (int round = 0; round < 3000; ++round)
    {
        std::string text;
        int length = static_cast<int>(next() % 24);
        // The terminating zero is left out of the choice, since it would cut the text short in
        // c_str().
        for (int i = 0; i < length; ++i)
            text += alphabet[next() % (sizeof(alphabet) - 1)];
        CObject* o = objects[next() % 4];
        const char* names[] = {"x", "y", "z", "scheme"};
        freeError(o->setAttrFromText(names[next() % 4], text.c_str(), next() % 2 == 0));
        CObject* found = o->findObject(text.c_str());
        (void)found;
        (void)o->resolvePath(text.c_str());
        freeError(o->processSchemeAttribute(text.c_str(), true));
        freeError(o->runPendingAttributes());
    }
    // The tree is intact, every text stays within the cap, and only the limits ever spoke.
    EXPECT_EQ(root->findObject("a.b"), b);
    EXPECT_EQ(b->findChild("c#2"), c);
    for (CObject* o : objects)
    {
        for (const char* name : {"x", "y", "z", "scheme"})
            EXPECT_LE(o->attrText(name).length(), CObject::kMaxExpandedLength);
    }
    for (const std::string& line : logLines())
    {
        // Errors returned by the calls above are expected and freed; log lines may come only from
        // the three limits on replacements, length and links.
        const bool limit = line.find("stopped after 64 replacements") != std::string::npos ||
                           line.find("stopped at more than") != std::string::npos ||
                           line.find("not passed on after 32 links") != std::string::npos;
        EXPECT_TRUE(limit) << line;
    }
}

TEST_F(ObjectAttr, WideNamesAndPaths)
{
    // The second special character lies above 255, so the name cannot be held with one byte per
    // character.
    CString wideName(U"kn\u00f6b\u20ac");
    CObject* knob = nullptr;
    freeError(root->addChild(knob, "core:object", wideName, false));
    CObject* inner = add(knob, "inner");
    CString path(U"kn\u00f6b\u20ac.inner");
    EXPECT_EQ(root->findObject(path), inner);
    EXPECT_EQ(text(inner->getFullName()), text(path));
    // Narrow and wide spellings of the same name must find the same child, whichever form the tree
    // stores.
    CString narrowPath("inner");
    EXPECT_EQ(knob->findChild(narrowPath), inner);
    CString wideInner(U"inner");
    EXPECT_EQ(knob->findChild(wideInner), inner);
    EXPECT_TRUE(inner->isDescendantOf(wideName));
}
