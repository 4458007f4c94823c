// The XML source conventions, and that a compiled document decodes to the same tree.
#include "DataSetTestSupport.h"

#include "CDataSetWriter.h"
#include "CDataSetXmlSource.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace zek::test
{
using namespace zek::datasetc;
namespace
{

// Text has no node type of its own: the parser turns each run into a node whose tag and name are
// both "content", with the characters in "value". This builds the same node for the expected
// trees.
CDataNode content(const std::string& text)
{
    return CDataNode{"content", "content", 0, {{"value", text}}, {}};
}

TEST(DataSetXmlSource, ElementsAttributesTextAndTemplates)
{
    const CDataNode root = parseXml(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE data>
<!-- a comment -->
<data scale="1.5">
  <core:object name="ui" title="A &amp; B &lt;&#233;&gt;">
    <!-- comments are dropped -->
    <ui:text name="t"> Mixed <b name="bold"/>text<![CDATA[<raw> & ]]></ui:text>
    <template name="ui:knob-labels">
      <ui:knob-labels count="2"><ui:caption name="label">x</ui:caption></ui:knob-labels>
    </template>
  </core:object>
</data>)");

    // Whitespace between elements leaves no node, while " Mixed " keeps its outer spaces. The
    // CDATA section follows "text" directly and still gives a content node of its own, its markup
    // characters taken literally.
    CDataNode text{
        "ui:text",
        "t",
        0,
        {},
        {content(" Mixed "), CDataNode{"b", "bold", 0, {}, {}}, content("text"), content("<raw> & ")}};
    // The content element of a template has an empty name; "ui:knob-labels" in the next node's
    // name comes from the template element.
    CDataNode templateContent{
        "ui:knob-labels", "", 0, {{"count", "2"}}, {CDataNode{"ui:caption", "label", 0, {}, {content("x")}}}};
    // Kind 1 marks the template, where the plain elements here have kind 0.
    CDataNode knobLabels{"template", "ui:knob-labels", 1, {}, {templateContent}};
    // The "name" attribute moves into the node's name and is not repeated among the attributes.
    // Character references are resolved to UTF-8: &#233; becomes the two bytes C3 A9.
    CDataNode ui{"core:object", "ui", 0, {{"title", "A & B <\xc3\xa9>"}}, {text, knobLabels}};
    // The document element becomes the root with an empty tag and name; of <data> itself only the
    // attributes remain.
    const CDataNode expected{"", "", 0, {{"scale", "1.5"}}, {ui}};
    EXPECT_EQ(root, expected);
}

TEST(DataSetXmlSource, CompiledDocumentDecodesToTheSameTree)
{
    // Covers what a round trip could lose: characters of two, three and four UTF-8 bytes (Ü, ✓,
    // 𝄞), a template inside another template's content, and siblings that share the name "p" and
    // must stay two nodes in order.
    const std::string xml = R"(<data version="2.13">
  <core:object name="whatsnew" version="2.13"><core:object name="p">Ünïcode ✓ 𝄞</core:object></core:object>
  <core:object name="audio" plugin-tag="plugin">
    <core:object name="paramcvt"><audio:cvt-gain name="gain" min="-inf"/></core:object>
  </core:object>
  <template name="plugin">
    <core:object>
      <audio:audio-env name="audio-env"/>
      <core:object name="nested"><template name="inner"><core:timer fps="30"/></template></core:object>
    </core:object>
  </template>
  <core:object name="p"/><core:object name="p"/>
</data>)";
    const CDataNode parsed = parseXml(xml);
    // compileXml parses the text again, so the decoded tree is compared with a separate parse and
    // not with the object that was compiled.
    EXPECT_EQ(decode(compileXml(xml)), parsed);
}

TEST(DataSetXmlSource, SourceErrorsNameTheLine)
{
    struct Case
    {
        const char* xml;
        // Part of the expected message; an empty fragment means that the parse must succeed.
        const char* fragment;
    };
    const Case cases[] = {
        {"<data>\n<core:object/>\n</data>", "test.xml:2: <core:object>: the \"name\" attribute is missing"},
        {"<data>\n<core:object name=\"\"/>\n</data>",
         "test.xml:2: <core:object>: the \"name\" attribute is missing"},
        {"<data>\n\n<core:object name=\"a\" x=\"1\" x=\"2\"/>\n</data>",
         "test.xml:3: <core:object>: attribute 'x' appears twice"},
        {"<data name=\"root\"/>", "test.xml:1: <data>: this element takes no \"name\""},
        {"<data>\n<template name=\"t\"><a/><b/></template>\n</data>",
         "test.xml:2: <template>: a template holds exactly one element"},
        {"<data>\n<template name=\"t\">text<a/></template>\n</data>",
         "test.xml:2: <template>: a template holds exactly one element"},
        {"<data>\n<template name=\"t\"/>\n</data>",
         "test.xml:2: <template>: a template holds exactly one element"},
        {"<data>\n<template name=\"t\" x=\"1\"><a/></template>\n</data>",
         "a template takes only a \"name\", not 'x'"},
        {"<data>\n<template><a/></template>\n</data>",
         "test.xml:2: <template>: the \"name\" attribute is missing"},
        {"<data>\n<template name=\"t\">\n<a name=\"n\"/></template>\n</data>",
         "test.xml:3: <a>: this element takes no \"name\""},
        {"<data>\n<template name=\"t\"><template name=\"u\"><a/></template></template>\n</data>",
         "a template's content cannot be a template"},
        {"<data>\n<a name=\"x\">\n</data>", "test.xml:3: "},
        {"<data/><other/>", "test.xml:1: <other>: a second document element"},
        {"", "test.xml:1: No document element"},
        {"<!-- nothing -->", "No document element"},
        {"<data><a name=\"x\" v=\"\xff\"/></data>", ""}, // parses; the compiler rejects the byte
    };
    for (const Case& c : cases)
    {
        // c refers to the array element itself, so the pointer difference is the index of the
        // case.
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        CDataNode root;
        const auto error = CDataSetXmlSource::parse(c.xml, "test.xml", root);
        if (*c.fragment == '\0')
        {
            EXPECT_FALSE(error) << c.xml;
            continue;
        }
        // Has to be an ASSERT, because the next check reads the message of the error. It leaves
        // the whole test, so the cases after a failing one are not run.
        ASSERT_TRUE(error) << c.xml;
        EXPECT_NE(error->message.find(c.fragment), std::string::npos) << c.xml << "\n -> " << error->message;
    }
    CDataNode root;
    // The last case again, taken one step further: the byte FF, which cannot occur in UTF-8,
    // passes the parser and is refused by the writer. That message names the object and attribute,
    // since the check runs on the tree.
    ASSERT_FALSE(CDataSetXmlSource::parse("<data><a name=\"x\" v=\"\xff\"/></data>", "test.xml", root));
    std::vector<std::uint8_t> data;
    const auto error = CDataSetWriter::compile(root, data);
    ASSERT_TRUE(error);
    EXPECT_NE(error->message.find("object 'x', attribute 'v': the text is not valid UTF-8"),
              std::string::npos)
        << error->message;
}

TEST(DataSetXmlSource, NestingBeyondTheLimitIsAnError)
{
    // Builds depth nested elements under <data>, so a depth of 2 gives <data><a name="n"><a
    // name="n"></a></a></data>.
    auto nested = [](int depth)
    {
        std::string xml = "<data>";
        for (int i = 0; i < depth; ++i)
        {
            // Each level needs its name; without one the parser would report the missing attribute
            // and the limit would not be tested.
            xml += "<a name=\"n\">";
        }
        for (int i = 0; i < depth; ++i)
        {
            xml += "</a>";
        }
        return xml + "</data>";
    };
    // kMaxNodeDepth levels below <data> must pass the parser, the writer and the reader alike. The
    // failing source goes 50 levels further, so the test does not pin the exact depth at which the
    // error starts.
    EXPECT_FALSE(decode(compileXml(nested(kMaxNodeDepth))).children.empty());
    CDataNode root;
    const auto error = CDataSetXmlSource::parse(nested(kMaxNodeDepth + 50), "deep.xml", root);
    ASSERT_TRUE(error);
    EXPECT_NE(error->message.find("nested deeper than"), std::string::npos) << error->message;
}

// Writes the files of one source under a fresh folder and parses its first file.
class SourceFolder
{
public:
    // The list must not be empty, and its first entry is the one parsed. A file may lie in the
    // folder itself or in "parts", the only subfolder created.
    explicit SourceFolder(const std::vector<std::pair<std::string, std::string>>& files)
    {
        // The process id keeps test processes running at the same time apart, the counter the
        // folders within one process.
        m_folder = std::filesystem::temp_directory_path() /
                   ("zek-datasetc-" + std::to_string(::getpid()) + "-" + std::to_string(++s_count));
        std::filesystem::create_directories(m_folder / "parts");
        for (const auto& [name, text] : files)
        {
            // The temporary stream is closed at the end of the statement, so the text is on disk
            // before parse() reads it. Binary mode keeps the line ends as written.
            std::ofstream(m_folder / name, std::ios::binary) << text;
        }
        m_first = (m_folder / files.front().first).string();
    }
    // The files exist only as long as this object, so it has to outlive the parse calls.
    ~SourceFolder() { std::filesystem::remove_all(m_folder); }

    CDataSetResult parse(CDataNode& root, std::vector<CSourcePosition>* positions = nullptr) const
    {
        return CDataSetXmlSource::parseFile(m_first, root, positions);
    }
    // Gives the spelling expected in reported positions, which are compared as strings:
    // "parts/./buttons.xml" and "parts/buttons.xml" would name one file but not match.
    std::string path(const std::string& name) const { return (m_folder / name).lexically_normal().string(); }

private:
    static inline int s_count = 0;
    std::filesystem::path m_folder;
    std::string m_first;
};

// Includes and definitions leave the same tree as the source written out in full, and the positions name
// the file and line each node's element stands on (a used one's place of use as well).
TEST(DataSetXmlSource, IncludesAndDefinitionsGiveTheWrittenOutTree)
{
    // "states" is defined in main.xml and used from the included file, inside the definition
    // "button". Arguments pass through both levels: id="ok" fills n="${id}", and n then turns
    // "hover-${n}" into "hover-ok". The lone "$" given as a title is plain text, so that title
    // becomes "x: $".
    const SourceFolder folder({
        {"main.xml", "<ui a=\"1\">\n"
                     "  <define name=\"states\">\n"
                     "    <ui:view-state name=\"hover-${n}\" color=\"${c}\"/>\n"
                     "    <ui:view-state name=\"pushed\" range=\"Pushed\"/>\n"
                     "  </define>\n"
                     "  <include file=\"parts/buttons.xml\"/>\n"
                     "  <core:object name=\"last\"/>\n"
                     "</ui>\n"},
        {"parts/buttons.xml",
         "<part>\n"
         "  <define name=\"button\">\n"
         "    <ui:button name=\"${id}\" title=\"${id}: ${title}\">\n"
         "      <use define=\"states\" n=\"${id}\" c=\"Hover\"/>\n"
         "    </ui:button>\n"
         "  </define>\n"
         "  <use define=\"button\" id=\"ok\" title=\"OK\"/>\n"
         "  <template name=\"ui:box\"><ui:view><use define=\"button\" id=\"x\" title=\"$\"/>"
         "</ui:view></template>\n"
         "</part>\n"},
    });
    // Neither the <part> element nor the define, use and include elements leave a node; their
    // contents stand where the include or the use stood.
    const CDataNode written = parseXml(R"(<ui a="1">
  <ui:button name="ok" title="ok: OK">
    <ui:view-state name="hover-ok" color="Hover"/><ui:view-state name="pushed" range="Pushed"/>
  </ui:button>
  <template name="ui:box"><ui:view><ui:button name="x" title="x: $">
    <ui:view-state name="hover-x" color="Hover"/><ui:view-state name="pushed" range="Pushed"/>
  </ui:button></ui:view></template>
  <core:object name="last"/>
</ui>)");
    CDataNode root;
    std::vector<CSourcePosition> positions;
    const auto error = folder.parse(root, &positions);
    ASSERT_FALSE(error) << error->message;
    EXPECT_EQ(root, written);

    const std::string main = folder.path("main.xml");
    const std::string part = folder.path("parts/buttons.xml");
    const std::vector<std::string> expected = {
        main + ":1",
        part + ":3 (used at " + part + ":7)", // ok
        main + ":3 (used at " + part + ":7)", // hover-ok
        main + ":4 (used at " + part + ":7)",
        part + ":8", // the template
        part + ":8", // its content
        part + ":3 (used at " + part + ":8)",
        main + ":3 (used at " + part + ":8)",
        main + ":4 (used at " + part + ":8)",
        main + ":7",
    };
    std::vector<std::string> actual;
    for (const CSourcePosition& p : positions)
    {
        // Flattened to text so that a mismatch prints readable places; usedAt is empty for a node
        // that comes from no use.
        actual.push_back(p.file + ":" + std::to_string(p.line) +
                         (p.usedAt.empty() ? "" : " (used at " + p.usedAt + ")"));
    }
    EXPECT_EQ(actual, expected);
}

TEST(DataSetXmlSource, IncludeAndDefinitionErrorsNameTheirPlace)
{
    struct Case
    {
        const char* main;
        // part is written for every case, even where main does not include it; "<p/>" is then only
        // a filler.
        const char* part;
        const char* fragment;
    };
    // A second include of a file is an error both side by side and in a circle, where part.xml
    // includes main.xml again. A definition must come before its use, may not reach itself, and
    // takes exactly the parameters it reads: a missing 'n' and a surplus 'm' both fail.
    const Case cases[] = {
        {"<ui>\n<include file=\"missing.xml\"/>\n</ui>", "<p/>", "main.xml:2: <include>: "},
        {"<ui>\n<include file=\"part.xml\"/>\n<include file=\"part.xml\"/>\n</ui>", "<p/>",
         "main.xml:3: <include>: "},
        {"<ui><include file=\"part.xml\"/></ui>", "<p>\n<include file=\"main.xml\"/></p>",
         "included a second time"},
        {"<ui><include file=\"part.xml\" x=\"1\"/></ui>", "<p/>", "an include takes only a \"file\""},
        {"<ui><include file=\"part.xml\"/></ui>", "<p a=\"1\"/>",
         "part.xml:1: <p>: an included file's document"},
        {"<ui><include file=\"part.xml\"/></ui>", "<p>\n<a/></p>",
         "part.xml:2: <a>: the \"name\" attribute is missing"},
        {"<ui>\n<use define=\"d\"/></ui>", "<p/>", "main.xml:2: <use>: no definition 'd' before this use"},
        {"<ui><define name=\"d\"><a name=\"x\"/></define><define name=\"d\"><b name=\"y\"/></define></ui>",
         "<p/>", "'d' is defined a second time"},
        {"<ui><define name=\"d\"/></ui>", "<p/>", "a define holds at least one element"},
        {"<ui><define name=\"d\">text<a name=\"x\"/></define></ui>", "<p/>", "a define holds elements only"},
        {"<ui><define name=\"d\"><a name=\"${n}\"/></define>\n<use define=\"d\"/></ui>", "<p/>", "(used at "},
        {"<ui><define name=\"d\"><a name=\"${n}\"/></define><use define=\"d\" n=\"1\" m=\"2\"/></ui>", "<p/>",
         "'d' reads no 'm'"},
        {"<ui><define name=\"d\"><a name=\"x\" v=\"${n\"/></define><use define=\"d\" n=\"1\"/></ui>", "<p/>",
         "without its closing"},
        {"<ui><a name=\"${n}\"/></ui>", "<p/>", "parameter 'n' outside a definition"},
        {"<ui><define name=\"d\"><use define=\"d\"/></define><use define=\"d\"/></ui>", "<p/>",
         "'d' uses itself"},
        {"<ui><define name=\"d\"><a name=\"x\"/></define><use define=\"d\"><b name=\"y\"/></use></ui>",
         "<p/>", "a use holds nothing"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        // A new folder for each case, removed at the end of the pass, so no file of an earlier
        // case can satisfy an include such as "missing.xml".
        const SourceFolder folder({{"main.xml", c.main}, {"part.xml", c.part}});
        CDataNode root;
        const auto error = folder.parse(root);
        ASSERT_TRUE(error) << c.main;
        EXPECT_NE(error->message.find(c.fragment), std::string::npos) << c.main << "\n -> " << error->message;
    }
}

TEST(DataSetXmlSource, MissingFileIsAnError)
{
    CDataNode root;
    // The folder does not exist either, so the open must fail. The message carries the path
    // without a line number, as no line was read.
    const auto error = CDataSetXmlSource::parseFile("/nonexistent/SharedData.xml", root);
    ASSERT_TRUE(error);
    EXPECT_NE(error->message.find("/nonexistent/SharedData.xml: cannot open"), std::string::npos)
        << error->message;
}

} // namespace
} // namespace zek::test
