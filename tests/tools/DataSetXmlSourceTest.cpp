// The XML source conventions, and that a compiled document decodes to the same tree.
#include "DataSetTestSupport.h"

#include "CDataSetWriter.h"
#include "CDataSetXmlSource.h"

#include <gtest/gtest.h>

namespace zek::test
{
using namespace zek::datasetc;
namespace
{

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

    CDataNode text{
        "ui:text",
        "t",
        0,
        {},
        {content(" Mixed "), CDataNode{"b", "bold", 0, {}, {}}, content("text"), content("<raw> & ")}};
    CDataNode templateContent{
        "ui:knob-labels", "", 0, {{"count", "2"}}, {CDataNode{"ui:caption", "label", 0, {}, {content("x")}}}};
    CDataNode knobLabels{"template", "ui:knob-labels", 1, {}, {templateContent}};
    CDataNode ui{"core:object", "ui", 0, {{"title", "A & B <\xc3\xa9>"}}, {text, knobLabels}};
    const CDataNode expected{"", "", 0, {{"scale", "1.5"}}, {ui}};
    EXPECT_EQ(root, expected);
}

TEST(DataSetXmlSource, CompiledDocumentDecodesToTheSameTree)
{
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
    EXPECT_EQ(decode(compileXml(xml)), parsed);
}

TEST(DataSetXmlSource, SourceErrorsNameTheLine)
{
    struct Case
    {
        const char* xml;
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
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        CDataNode root;
        const auto error = CDataSetXmlSource::parse(c.xml, "test.xml", root);
        if (*c.fragment == '\0')
        {
            EXPECT_FALSE(error) << c.xml;
            continue;
        }
        ASSERT_TRUE(error) << c.xml;
        EXPECT_NE(error->message.find(c.fragment), std::string::npos) << c.xml << "\n -> " << error->message;
    }
    CDataNode root;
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
    auto nested = [](int depth)
    {
        std::string xml = "<data>";
        for (int i = 0; i < depth; ++i)
        {
            xml += "<a name=\"n\">";
        }
        for (int i = 0; i < depth; ++i)
        {
            xml += "</a>";
        }
        return xml + "</data>";
    };
    EXPECT_FALSE(decode(compileXml(nested(kMaxNodeDepth))).children.empty());
    CDataNode root;
    const auto error = CDataSetXmlSource::parse(nested(kMaxNodeDepth + 50), "deep.xml", root);
    ASSERT_TRUE(error);
    EXPECT_NE(error->message.find("nested deeper than"), std::string::npos) << error->message;
}

TEST(DataSetXmlSource, MissingFileIsAnError)
{
    CDataNode root;
    const auto error = CDataSetXmlSource::parseFile("/nonexistent/SharedData.xml", root);
    ASSERT_TRUE(error);
    EXPECT_NE(error->message.find("/nonexistent/SharedData.xml: cannot open"), std::string::npos)
        << error->message;
}

} // namespace
} // namespace zek::test
