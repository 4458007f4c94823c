// The readers of event arguments: what each gives for each stored kind, a missing entry and a null map,
// that a number that is not finite never comes through, and that reading leaves the map as it was.
#include "EventArgs.h"
#include "ObjectTestSupport.h"

#include <limits>

using namespace zek;
using namespace zek::test;

namespace
{

struct Entry
{
    const char* name;
    void (*store)(CAttrValue&);
};

// One entry of each stored kind, and numbers that are not finite.
const Entry kEntries[] = {
    {"flag", [](CAttrValue& v) { v.setBool(true); }},
    {"int", [](CAttrValue& v) { v.setInt(-7); }},
    {"text-number", [](CAttrValue& v) { v.setFromText(CString("0.25")); }},
    {"text-true", [](CAttrValue& v) { v.setFromText(CString("true")); }},
    {"word", [](CAttrValue& v) { v.setFromText(CString("left")); }},
    {"empty", [](CAttrValue& v) { v.setFromText(CString("")); }},
    {"nan", [](CAttrValue& v) { v.setDouble(std::numeric_limits<double>::quiet_NaN()); }},
    {"inf", [](CAttrValue& v) { v.setDouble(-std::numeric_limits<double>::infinity()); }},
    {"huge", [](CAttrValue& v) { v.setFromText(CString("1e999")); }},
    {"pointer", [](CAttrValue& v) { v.setPointer(&v); }},
};

void fill(CEventArgs& args)
{
    for (const Entry& e : kEntries)
        e.store(*args.findOrInsertChars(e.name));
}

} // namespace

TEST(EventArgs, EachReaderGivesTheValueOrItsFallback)
{
    struct Case
    {
        const char* name;
        bool flag;
        int32_t integer; // with the fallback 99
        double number;
        const char* text; // null: no text
    };
    const Case cases[] = {
        {"flag", true, 1, 0.0, "true"},           {"int", true, -7, -7.0, "-7"},
        {"text-number", false, 99, 0.25, "0.25"}, {"text-true", true, 1, 0.0, "true"},
        {"word", false, 99, 0.0, "left"},         {"empty", false, 0, 0.0, ""},
        {"pointer", false, 99, 0.0, nullptr},     {"missing", false, 99, 0.0, nullptr},
    };
    CEventArgs args;
    fill(args);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(boolArg(&args, c.name), c.flag);
        EXPECT_EQ(intArg(&args, c.name, 99), c.integer);
        EXPECT_EQ(doubleArg(&args, c.name), c.number);
        const CString* s = stringArg(&args, c.name);
        if (c.text)
        {
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(test::text(*s), c.text);
            EXPECT_EQ(test::text(textArg(&args, c.name)), c.text);
        }
        else
        {
            EXPECT_EQ(s, nullptr);
            EXPECT_EQ(text(textArg(&args, c.name)), "");
        }
    }
    // Without a fallback a missing integer reads 0.
    EXPECT_EQ(intArg(&args, "missing"), 0);
    // A number that is not finite, stored or parsed, reads 0.
    for (const char* name : {"nan", "inf", "huge"})
        EXPECT_EQ(doubleArg(&args, name), 0.0) << name;
}

TEST(EventArgs, ANullMapReadsAsEmptyAndReadingAddsNoEntry)
{
    EXPECT_FALSE(boolArg(nullptr, "flag"));
    EXPECT_EQ(intArg(nullptr, "int", 5), 5);
    EXPECT_EQ(doubleArg(nullptr, "half"), 0.0);
    EXPECT_EQ(stringArg(nullptr, "word"), nullptr);
    EXPECT_EQ(text(textArg(nullptr, "word")), "");

    // A handler that reads an argument the sender did not give must not add it: the same map is often
    // forwarded to the next handler, which would then see an empty "x" where there was none.
    CEventArgs args;
    fill(args);
    const int before = args.count();
    (void)boolArg(&args, "is-shift");
    (void)intArg(&args, "button");
    (void)doubleArg(&args, "x");
    (void)stringArg(&args, "text");
    (void)textArg(&args, "text");
    EXPECT_EQ(args.count(), before);
    EXPECT_EQ(args.findChars("x"), nullptr);
}
