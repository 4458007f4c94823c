// Value lists: the empty value, manual items as leading texts or built values, the capacity of the built
// values, cutting at the last separator, change detection, and the paragraph collection.
#include "ListsFixture.h"

namespace zek::test
{

class ValueListTest : public ListsFixture
{
};

TEST_F(ValueListTest, TheEmptyValueLeadsAndTheCapacityCountsOnlyBuiltValues)
{
    auto* emptyOnly = at<CValueList>(".empty-only");
    EXPECT_EQ(textsOf(emptyOnly->values()), (std::vector<std::string>{"---"}));
    EXPECT_EQ(emptyOnly->leadingCount(), 1);
    // Built first, ready after.
    EXPECT_EQ(probe("probe-empty-only"), (std::vector<std::string>{"values-changed", "value-list-ready"}));

    auto* capped = at<CValueList>(".capped");
    EXPECT_EQ(textsOf(capped->values()), (std::vector<std::string>{"---", "one", "two"}));
    EXPECT_EQ(capped->leadingCount(), 1);

    // Manual items as leading texts are not limited.
    auto* leading = at<CValueList>(".leading");
    EXPECT_EQ(textsOf(leading->values()), (std::vector<std::string>{"---", "one", "two"}));
    EXPECT_EQ(leading->leadingCount(), 3);

    EXPECT_TRUE(at<CValueList>(".nothing")->values().isEmpty());

    // A new capacity rebuilds at once; one that is no integer means no limit; the same one does nothing.
    EXPECT_EQ(errText(capped->setAttrInt(CString("max-capacity"), 4, true)), "");
    EXPECT_EQ(textsOf(capped->values()), (std::vector<std::string>{"---", "one", "two", "three", "four"}));
    EXPECT_EQ(errText(capped->setAttrFromText(CString("max-capacity"), CString("many"), true)), "");
    EXPECT_EQ(capped->maxCapacity(), 0);
    EXPECT_EQ(capped->values().count(), 6);
}

TEST_F(ValueListTest, TextsAreCutBeforeTheLastWholeSeparator)
{
    auto* scales = at<CValueList>(".scales");
    EXPECT_EQ(textsOf(scales->values()), (std::vector<std::string>{"80%", "a;b", "whole"}));
    EXPECT_EQ(textsOf(scales->fullValues()), (std::vector<std::string>{"80%;0.8", "a;b;c", "whole"}));

    auto* sep3 = at<CValueList>(".sep3");
    EXPECT_EQ(text(sep3->separator()), "-:-");
    EXPECT_EQ(textsOf(sep3->values()), (std::vector<std::string>{"x", "y-:", "a-:-b"}));
}

TEST_F(ValueListTest, OnlyARebuildThatChangesTextsAnnouncesItButSetValuesAlwaysDoes)
{
    auto* scales = at<CValueList>(".scales");
    probe("probe-scales");
    EXPECT_EQ(errText(scales->runEventNoArgs(CString("update-values"))), "");
    EXPECT_TRUE(probe("probe-scales").empty());

    CStringList same;
    for (const char* t : {"80%", "a;b", "whole"})
        same.addChars(t);
    EXPECT_EQ(errText(scales->setValues(same)), "");
    EXPECT_EQ(probe("probe-scales"), (std::vector<std::string>{"values-changed"}));
    // Set texts are neither cut nor counted as leading; their full values are the same texts.
    EXPECT_EQ(textsOf(scales->fullValues()), (std::vector<std::string>{"80%", "a;b", "whole"}));

    // The next rebuild differs in the full values only, and announces it.
    EXPECT_EQ(errText(scales->runEventNoArgs(CString("update-values"))), "");
    EXPECT_EQ(probe("probe-scales"), (std::vector<std::string>{"values-changed"}));
    EXPECT_EQ(textsOf(scales->fullValues()), (std::vector<std::string>{"80%;0.8", "a;b;c", "whole"}));

    // Texts of the same characters in 32 bits are no change to a rebuild.
    auto* whole = at<CValueList>(".ids-whole");
    CStringList wide;
    wide.add(CString(U"A;1"));
    wide.add(CString(U"B"));
    ASSERT_TRUE(wide[0].isWide());
    EXPECT_EQ(errText(whole->setValues(wide)), "");
    EXPECT_EQ(probe("probe-ids-whole"),
              (std::vector<std::string>{"values-changed", "value-list-ready", "values-changed"}));
    EXPECT_EQ(errText(whole->runEventNoArgs(CString("update-values"))), "");
    EXPECT_TRUE(probe("probe-ids-whole").empty());
    EXPECT_TRUE(whole->values()[0].isWide());
}

TEST_F(ValueListTest, ParagraphsEndAtEachParagraphAndOtherChildrenAddNothing)
{
    auto* paragraphs = at<CValueList>(".paragraphs");
    EXPECT_EQ(textsOf(paragraphs->values()), (std::vector<std::string>{"A", "B[BR]"}));

    // Collected from any object: a run and a break before a paragraph end there with its content.
    CStringList out;
    CValueList::collectTextParagraphs(at(".paragraphs.p"), out);
    EXPECT_EQ(textsOf(out), (std::vector<std::string>{"B[BR]"}));
    out.clear();
    CValueList::collectTextParagraphs(at(".paragraphs.view"), out);
    EXPECT_EQ(textsOf(out), (std::vector<std::string>{"Y"}));
}

} // namespace zek::test
