// The byte layout the compiler writes: header, string numbering and pool order, node and template
// encoding, values the loader would not store, and how the loader names repeated siblings.
#include "DataSetTestSupport.h"

#include "CDataSetFormat.h"
#include "CDataSetSummary.h"
#include "CDataSetWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace zek::test
{
using namespace zek::datasetc;
namespace
{

// Shaped like the beginning of the product's shared data: a change note with two paragraphs, then
// a template.
const char* const kNotesAndTemplate = R"(<data>
  <core:object name="whatsnew" version="2.13" date="16-aug-2025">
    <core:object name="p">First note.</core:object>
    <core:object name="p">Second note.</core:object>
  </core:object>
  <template name="plugin">
    <core:object a="1" b="2"><core:object name="x"/></core:object>
  </template>
</data>)";

TEST(DataSetEncoding, HeaderStringsAndNodeStreamOfNotesAndTemplate)
{
    const std::vector<std::uint8_t> data = compileXml(kNotesAndTemplate);
    const std::vector<std::string> expectedStrings = {
        "",      "core:object", "whatsnew",     "version",  "2.13",   "date", "16-aug-2025", "p", "content",
        "value", "First note.", "Second note.", "template", "plugin", "a",    "1",           "b", "2",
        "x"};
    std::vector<std::string> strings;
    decode(data, &strings);
    EXPECT_EQ(strings, expectedStrings) << "strings are numbered in order of first use";

    const std::uint32_t count = u32At(data, 0);
    ASSERT_EQ(count, expectedStrings.size());
    std::size_t poolBytes = 0;
    for (const std::string& s : expectedStrings)
    {
        poolBytes += s.size() + 1;
    }
    EXPECT_EQ(u32At(data, 4), 4 * count + poolBytes) << "each string stored once, nothing left over";
    EXPECT_EQ(u32At(data, 8), 4 * count) << "string 0, the empty string, opens the pool";

    const std::vector<std::uint8_t> expected = bytes({
        0, 0, 0, 0,     // root tag: string 0
        0, 0, 0, 2,  0, // root: kind 0, no attributes, two children
        1, 0, 2, 0,     // "core:object" "whatsnew"
        0, 2, 0, 3,  0, 4,  0, 5,  0, 6,  0, 2, 0, 1,  0, 7,  0,
        0, 0, 0, 1,  0,                                          // "p": no attributes, one child
        8, 0, 8, 0,  0, 1,  0, 9,  0, 10, 0, 0, 0,               // "content" "content", "value" = the text
        1, 0, 7, 0,  0, 0,  0, 1,  0,                            // the second "p"
        8, 0, 8, 0,  0, 1,  0, 9,  0, 11, 0, 0, 0, 12, 0, 13, 0, // "template" "plugin"
        1, 1, 0, 26, 0, 0,  0, // kind 1, content tag "core:object", 26 raw bytes
        1, 0, 0, 0,            // the raw content begins with its tag again
        0, 2, 0, 14, 0, 15, 0, 16, 0, 17, 0, 1, 0, 1,  0, 18, 0,
        0, 0, 0, 0,  0, // "x": four zero bytes after its kind
    });
    EXPECT_EQ(nodeStream(data), expected);
}

TEST(DataSetEncoding, EmptyDocumentIsTheSmallestSet)
{
    EXPECT_EQ(compileXml("<data/>"), bytes({1, 0, 0, 0, 5, 0, 0, 0, 4, 0, 0, 0, 0, // one string: ""
                                            0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(DataSetEncoding, PoolIsSortedByBytesWhileIndicesFollowFirstUse)
{
    const std::vector<std::uint8_t> data =
        compileXml(R"(<data zeta="é" Zeta="Ä" alpha="a"><core:object name="alpha"/></data>)");
    std::vector<std::string> strings;
    decode(data, &strings);
    ASSERT_EQ(strings, (std::vector<std::string>{"", "zeta", "é", "Zeta", "Ä", "alpha", "a", "core:object"}));

    // Walk the strings in offset order: they must follow ascending byte order, packed end to end.
    const std::uint32_t count = u32At(data, 0);
    std::map<std::uint32_t, std::string> byOffset;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        byOffset[u32At(data, 8 + 4 * i)] = strings[i];
    }
    std::uint32_t next = 4 * count;
    const std::string* previous = nullptr;
    for (const auto& [offset, text] : byOffset)
    {
        EXPECT_EQ(offset, next) << text;
        if (previous != nullptr)
        {
            EXPECT_LT(*previous, text) << "unsigned byte order puts 'Z' before 'a' and ASCII before UTF-8";
        }
        next = offset + static_cast<std::uint32_t>(text.size()) + 1;
        previous = &text;
    }
    EXPECT_EQ(next, u32At(data, 4));
}

TEST(DataSetEncoding, EmptyAndFalseValuesAreNotStored)
{
    const std::vector<std::uint8_t> data = compileXml(
        R"(<data a="" b="false" c="False" d="false " e="0" f="FALSE" g="no"><core:object name="n" x="false"/></data>)");
    std::vector<std::string> strings;
    const CDataNode root = decode(data, &strings);
    const std::vector<CDataAttribute> expected = {
        {"c", "False"}, {"d", "false "}, {"e", "0"}, {"f", "FALSE"}, {"g", "no"}};
    EXPECT_EQ(root.attributes, expected);
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_TRUE(root.children[0].attributes.empty());
    for (const char* absent : {"a", "b", "x", "false"})
    {
        SCOPED_TRACE(testing::Message() << "absent " << absent);
        EXPECT_EQ(std::count(strings.begin(), strings.end(), absent), 0) << absent;
    }
    // The child "n" lost its only attribute: kind byte and two zero counts.
    const std::vector<std::uint8_t> stream = nodeStream(data);
    EXPECT_EQ(std::vector<std::uint8_t>(stream.end() - 9, stream.end()),
              bytes({11, 0, 12, 0, 0, 0, 0, 0, 0})); // "core:object" "n", kind 0, two zero counts
}

TEST(DataSetEncoding, RepeatedTemplateNamesAreStoredAsWrittenAndLoadedWithIndices)
{
    const std::vector<std::uint8_t> data = compileXml(R"(<data>
      <template name="plugin"><core:object/></template>
      <template name="plugin"><core:object kind="second"/></template>
      <core:object name="ui">
        <template name="t"><ui:caption/></template>
        <template name="t"><ui:caption/></template>
      </core:object>
    </data>)");
    std::vector<std::string> strings;
    decode(data, &strings);
    EXPECT_EQ(std::count(strings.begin(), strings.end(), "plugin#1"), 0) << "names are stored as written";

    CDataSetSummary summary;
    ASSERT_FALSE(CDataSetSummary::fromData(data.data(), data.size(), summary));
    std::vector<std::string> paths;
    for (const CDataSetTemplateInfo& info : summary.templates)
    {
        paths.push_back(info.path);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"plugin", "plugin#1", "ui.t", "ui.t#1"}));
    EXPECT_EQ(summary.templates[2].contentTag, "ui:caption");
}

TEST(DataSetEncoding, LoadedNamesOfRepeatedSiblings)
{
    struct Case
    {
        std::vector<std::string> names;
        std::vector<std::string> loaded;
    };
    const std::vector<Case> cases = {
        {{"a", "a", "a"}, {"a", "a#1", "a#2"}}, {{"a#1", "a"}, {"a#1", "a"}},
        {{"a#1", "a#1"}, {"a#1", "a#2"}},       {{"a#3", "a", "a"}, {"a#3", "a", "a#4"}},
        {{"a#x", "a"}, {"a", "a#1"}},           // an index that is no number asks for 0
        {{"k#0x10", "k##f"}, {"k#16", "k#15"}}, // hexadecimal forms of the integer syntax
        {{"b", "c", "b"}, {"b", "c", "b#1"}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(loadedChildNames(c.names), c.loaded) << c.names.front();
    }
    const std::vector<std::string> notes = loadedChildNames(std::vector<std::string>(15, "whatsnew"));
    EXPECT_EQ(notes.back(), "whatsnew#14");
}

TEST(DataSetEncoding, SummaryFigures)
{
    const std::vector<std::uint8_t> data = compileXml(kNotesAndTemplate);
    CDataSetSummary summary;
    ASSERT_FALSE(CDataSetSummary::fromData(data.data(), data.size(), summary));
    EXPECT_EQ(summary.header.dataSize, data.size());
    EXPECT_EQ(summary.header.stringCount, 19u);
    EXPECT_EQ(summary.header.blockSize, u32At(data, 4));
    // root, whatsnew, 2 x p, 2 x content, the template's content and its child x
    EXPECT_EQ(summary.ordinaryNodes, 8u);
    EXPECT_EQ(summary.templateNodes, 1u);
    EXPECT_EQ(summary.largestAttributeCount, 2u);
    EXPECT_EQ(summary.largestChildCount, 2u);
    const std::string text = summary.toText();
    EXPECT_NE(text.find("strings: 19\n"), std::string::npos) << text;
    EXPECT_NE(text.find("template: plugin (content tag core:object)\n"), std::string::npos) << text;
}

TEST(DataSetEncoding, WriterLimits)
{
    std::vector<std::uint8_t> data;

    CDataNode manyAttributes;
    manyAttributes.attributes.assign(65536, CDataAttribute{"k", "v"});
    auto error = CDataSetWriter::compile(manyAttributes, data);
    ASSERT_TRUE(error);
    EXPECT_NE(error->message.find("65536 attributes"), std::string::npos) << error->message;
    EXPECT_TRUE(data.empty());

    // "" + 65534 attribute strings + "t" fill all 65536 indices; one more string does not fit.
    CDataNode full;
    for (int i = 0; i < 32767; ++i)
    {
        // Appending, not "n" + to_string(i): GCC 12 warns falsely (-Wrestrict) on the latter.
        std::string name = "n";
        std::string value = "v";
        name += std::to_string(i);
        value += std::to_string(i);
        full.attributes.push_back({name, value});
    }
    full.children.push_back(CDataNode{"t", "t", 0, {}, {}});
    ASSERT_FALSE(CDataSetWriter::compile(full, data));
    EXPECT_EQ(u32At(data, 0), 65536u);
    EXPECT_EQ(decode(data), full);

    full.children.push_back(CDataNode{"t", "u", 0, {}, {}});
    error = CDataSetWriter::compile(full, data);
    ASSERT_TRUE(error);
    EXPECT_NE(error->message.find("more than 65536 distinct strings"), std::string::npos) << error->message;
}

TEST(DataSetEncoding, WriterRejectsTextItCannotStore)
{
    struct Case
    {
        std::string value;
        const char* fragment;
    };
    for (const Case& c : {Case{std::string("a\0b", 3), "zero byte"}, Case{"\xff", "UTF-8"},
                          Case{"\xc3", "UTF-8"}, Case{"\xed\xa0\x80", "UTF-8"}, Case{"\xc0\xaf", "UTF-8"}})
    {
        CDataNode root;
        root.children.push_back(CDataNode{"core:object", "obj", 0, {{"text", c.value}}, {}});
        std::vector<std::uint8_t> data;
        const auto error = CDataSetWriter::compile(root, data);
        ASSERT_TRUE(error) << c.fragment;
        EXPECT_NE(error->message.find(c.fragment), std::string::npos) << error->message;
        EXPECT_NE(error->message.find("object 'obj', attribute 'text'"), std::string::npos) << error->message;
    }
}

} // namespace
} // namespace zek::test
