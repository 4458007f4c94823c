// The compiled data-set loader: the byte layout it reads, what it stores, templates, the order of the
// initialisation phases, damaged sets (refused whole, nothing added, nothing read past the data) and the
// round trip from an XML source through the compiler to a loaded tree.
#include "CDataSetLoader.h"
#include "CDataSetWriter.h"
#include "CDataSetXmlSource.h"
#include "CMemoryReader.h"
#include "CResourceReader.h"
#include "CXMLDataStrings.h"
#include "DataSetLoaderTestSupport.h"

#include <cstring>
#include <functional>

namespace zek::test
{
namespace
{

using zek::datasetc::CDataNode;

// Feeds byte sets to the loader and checks the resulting tree, attributes, object states, error
// text and log lines. Sets are written by hand through CDataSetBytes or compiled from document
// nodes, and load passes them on either in place or copied. The set from workedExample is also the
// base that the damage and truncation tests patch and cut, so its byte layout is shared between
// them. In the round trips one node tree is both compiled and handed to expectSameTree as the
// expected result. A template loaded in place borrows the buffer, so the bytes have to stay alive
// while objects are made from it.
class DataSetLoaderTest : public ObjectFixture
{
protected:
    // Loads bytes into target as an embedded resource would be read (in place) or as a file (copied).
    static CErrorRecord* load(CObject* target, const Bytes& bytes, bool inPlace, bool runInit = true)
    {
        // The reader type alone decides the mode: the loader call is the same in both branches,
        // and a template record reports isBorrowed only after a load through CMemoryReaderStatic.
        if (inPlace)
        {
            CMemoryReaderStatic reader(bytes.data(), static_cast<int32_t>(bytes.size()));
            return CDataSetLoader::loadXMLStream(target, reader, "test.xml", runInit);
        }
        CMemoryReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
        return CDataSetLoader::loadXMLStream(target, reader, "test.xml", runInit);
    }

    // A missing attribute reads as empty text, so this cannot tell "absent" from "empty"; tests
    // that need the difference ask findAttrChars for null.
    static std::string attr(CObject* object, const char* name) { return text(object->readAttrString(name)); }

    static Bytes compile(const CDataNode& root)
    {
        Bytes out;
        auto error = zek::datasetc::CDataSetWriter::compile(root, out);
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // that returns Bytes. The message is evaluated only on failure, so error is not
        // dereferenced when it is empty.
        EXPECT_FALSE(error) << error->message;
        return out;
    }

    // The worked example's structure: a "whatsnew" entry with a paragraph holding text, and a template.
    static Bytes workedExample()
    {
        // The damage test patches this set at fixed offsets from the root and from the end.
        // Changing the root, the attributes of "whatsnew" or the template content means adjusting
        // those offsets too.
        CDataSetBytes set;
        // Each node is written depth first: its attributes, then a 16-bit child count, then the
        // children themselves. The count of 2 here covers "whatsnew" and "plugin", while "p" and
        // "content" are counted by their own parents.
        set.node({}).u16(2);
        set.child("core:object", "whatsnew").node({{"version", "2.13"}, {"date", "16-aug-2025"}}).u16(1);
        set.child("core:object", "p").node({}).u16(1);
        set.child("content", "content").node({{"value", "A change note."}}).u16(0);
        // The template: kind 1, content tag, raw length, then the raw content (its own tag, a body).
        set.child("template", "plugin").u8(1).str("core:object");
        // The raw content is assembled apart because its byte length is written before it. It
        // comes to 22 bytes: 7 for tag, name, kind and attribute count, 4 for the title pair, 2
        // for the child count and 9 for the node "inner".
        Bytes raw;
        // Writes the low byte first, the byte order of the whole set.
        auto put16 = [&](uint16_t v) { raw.push_back(uint8_t(v)), raw.push_back(uint8_t(v >> 8)); };
        put16(set.index("core:object")), put16(0), raw.push_back(0), put16(1);
        put16(set.index("title")), put16(set.index("made")), put16(1);
        put16(set.index("core:object")), put16(set.index("inner")), raw.push_back(0), put16(0), put16(0);
        // The length has to follow the content tag and precede the bytes; the strings used inside
        // the raw content were entered through index, so they belong to the same string table as
        // the rest.
        set.u32(static_cast<uint32_t>(raw.size()));
        set.nodes.insert(set.nodes.end(), raw.begin(), raw.end());
        return set.finish();
    }

    // Compares a loaded object with the document node it was compiled from; templates are instantiated
    // under their parent and compared with their content.
    void expectSameTree(CObject* object, const CDataNode& node, const std::string& path)
    {
        // Both sides leave out empty and "false" values, as the loader does not store them.
        EXPECT_EQ(dataAttributes(object), storedAttributes(node)) << path;
        // The count must match before the loop below indexes childAt. A failed ASSERT leaves only
        // this call, so an outer level of the recursion still goes on with its other children.
        ASSERT_EQ(object->childCount(), static_cast<int>(node.children.size())) << path;
        std::vector<std::string> names;
        for (const CDataNode& child : node.children)
            names.push_back(child.name);
        // Names are resolved over the whole sibling list, since a repeated name gets an index: two
        // siblings "panel" load as "panel" and "panel#1".
        names = zek::datasetc::loadedChildNames(names);
        std::vector<std::pair<std::string, const CDataNode*>> templates;
        for (size_t i = 0; i < node.children.size(); ++i)
        {
            const CDataNode& childNode = node.children[i];
            CObject* child = object->childAt(static_cast<int>(i));
            const std::string childPath = path + "/" + names[i];
            EXPECT_EQ(utf8(child->tag()), childNode.tag) << childPath;
            EXPECT_EQ(utf8(child->getShortName()), names[i]) << childPath;
            if (childNode.isTemplate())
            {
                // A template node holds its content as its single document child, but the loaded
                // object keeps it in a record. Its tag is therefore compared here and the rest
                // only once an object has been made from it.
                ASSERT_NE(child->templateRecord(), nullptr) << childPath;
                EXPECT_EQ(utf8(child->templateRecord()->contentTag()), childNode.children[0].tag)
                    << childPath;
                EXPECT_EQ(child->state(), CObject::kStateLoaded) << childPath;
                EXPECT_EQ(object->findTemplate(CString(names[i].c_str())), child) << childPath;
                templates.emplace_back(names[i], &childNode.children[0]);
            }
            else
                expectSameTree(child, childNode, childPath);
        }
        // Instantiating adds a child to object, so it waits until the child count and the
        // positions have been checked.
        for (const auto& [name, content] : templates)
        {
            CObject* made = nullptr;
            CErrorRecord* err = object->createChild(made, CString(name.c_str()), "made", true, nullptr);
            // Stops here on failure, because made is dereferenced next.
            ASSERT_EQ(errText(err), "") << path << " template " << name;
            EXPECT_EQ(utf8(made->tag()), content->tag);
            // NOLINTNEXTLINE(performance-inefficient-string-concatenation)
            expectSameTree(made, *content, path + "/" + name + "(made)");
            // Takes the made object out of the tree again, so the next template starts from the
            // tree as it was loaded.
            made->release();
        }
    }
};

TEST_F(DataSetLoaderTest, ReadsTheLayoutOfTheWorkedExample)
{
    Bytes bytes = workedExample();
    ASSERT_EQ(errText(load(root, bytes, true)), "");
    EXPECT_EQ(root->state(), CObject::kStateLoaded);
    ASSERT_EQ(root->childCount(), 2);
    CObject* whatsnew = root->childAt(0);
    EXPECT_EQ(text(whatsnew->tag()), "core:object");
    EXPECT_EQ(attr(whatsnew, "version"), "2.13");
    EXPECT_EQ(attr(whatsnew, "date"), "16-aug-2025");
    EXPECT_EQ(whatsnew->state(), CObject::kStateLoaded);
    // This local hides the helper function text, which is why the calls after it are written
    // test::text. The path is made of child names joined by dots, starting below the root.
    CObject* text = root->findObject("whatsnew.p.content");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(test::text(text->tag()), "content");
    EXPECT_EQ(attr(text, "value"), "A change note.");

    CObject* plugin = root->childAt(1);
    EXPECT_EQ(test::text(plugin->tag()), "template");
    ASSERT_NE(plugin->templateRecord(), nullptr);
    EXPECT_EQ(test::text(plugin->templateRecord()->contentTag()), "core:object");
    EXPECT_EQ(plugin->state(), CObject::kStateLoaded);
    // The content "inner" is not built at load time; it exists only as raw bytes in the record
    // until createChild reads them.
    EXPECT_EQ(plugin->childCount(), 0);
    EXPECT_EQ(root->findTemplate("plugin"), plugin);

    CObject* made = nullptr;
    ASSERT_EQ(errText(root->createChild(made, "plugin", "instance", true, nullptr)), "");
    EXPECT_EQ(test::text(made->tag()), "core:object");
    EXPECT_EQ(attr(made, "title"), "made");
    ASSERT_EQ(made->childCount(), 1);
    // The root adds nothing to a full name, so the path begins with the name given to the new
    // instance.
    EXPECT_EQ(test::text(made->childAt(0)->getFullName()), "instance.inner");
}

TEST_F(DataSetLoaderTest, EmbeddedAndCopiedLoadsGiveTheSameTreeWithOwnStringTables)
{
    // Stays in scope for the whole test, since the in-place template refers to it.
    Bytes bytes = workedExample();
    CObject* other = makeRoot();
    ASSERT_EQ(errText(load(root, bytes, true)), "");
    {
        Bytes copy = bytes;
        ASSERT_EQ(errText(load(other, copy, false)), "");
        std::fill(copy.begin(), copy.end(), 0xEE); // the copied load keeps nothing of the caller's bytes
    }
    auto* inPlace = static_cast<CXMLDataTemplate*>(root->childAt(1)->templateRecord());
    auto* copied = static_cast<CXMLDataTemplate*>(other->childAt(1)->templateRecord());
    EXPECT_TRUE(inPlace->isBorrowed());
    EXPECT_FALSE(copied->isBorrowed());
    // Each load makes a string table of its own, even though both sets hold the same bytes.
    EXPECT_NE(inPlace->strings(), copied->strings());
    // The one reference left is the template record's.
    EXPECT_EQ(inPlace->strings()->refCount(), 1u); // the loader dropped its reference
    EXPECT_EQ(dataAttributes(other->childAt(0)), dataAttributes(root->childAt(0)));

    // By now the copied load's source has been overwritten and destroyed, so this succeeds only if
    // the record owns its raw bytes and strings.
    CObject* made = nullptr;
    ASSERT_EQ(errText(other->createChild(made, "plugin", "instance", true, nullptr)), "");
    EXPECT_EQ(attr(made, "title"), "made");
    ASSERT_EQ(made->childCount(), 1);
    EXPECT_EQ(text(made->childAt(0)->getShortName()), "inner");
    other->release();
}

TEST_F(DataSetLoaderTest, EmptyAndFalseValuesAreNotStored)
{
    // Only the empty string and the exact text "false" are dropped. A different case, a trailing
    // space, "0" or a longer word starting with "false" is stored.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", false}, {"false", false}, {"False", true}, {"false ", true}, {"0", true}, {"falsehood", true}};
    CDataSetBytes set;
    std::vector<std::pair<std::string, std::string>> attributes;
    for (size_t i = 0; i < cases.size(); ++i)
        attributes.emplace_back("a" + std::to_string(i), cases[i].first);
    set.node(attributes).u16(0);
    ASSERT_EQ(errText(load(root, set.finish(), true)), "");
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const std::string name = "a" + std::to_string(i);
        // Attribute names follow the case index, a0 to a5, so a null result is expected for a0 and
        // a1 only.
        EXPECT_EQ(root->findAttrChars(name.c_str()) != nullptr, cases[i].second)
            << "'" << cases[i].first << "'";
    }
    // Reading an absent attribute gives false or empty text, the same answers the dropped values
    // would have given.
    EXPECT_FALSE(root->readAttrBool("a1"));
    EXPECT_EQ(attr(root, "a0"), "");
}

TEST_F(DataSetLoaderTest, DuplicateTemplateNamesGetAnIndexAndBothAreEntered)
{
    CDataNode source;
    for (const char* title : {"first", "second"})
    {
        CDataNode t;
        t.tag = "template";
        t.name = "panel";
        // Marks the node as a template, the same kind value that workedExample writes as a byte.
        t.kind = 1;
        CDataNode content;
        content.tag = "core:object";
        content.attributes.push_back({"title", title});
        t.children.push_back(content);
        source.children.push_back(t);
    }
    const Bytes bytes = compile(source); // read in place: the bytes outlive the tree
    ASSERT_EQ(errText(load(root, bytes, true)), "");
    CObject* first = root->findTemplate("panel");
    CObject* second = root->findTemplate("panel#1");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(text(second->getShortName()), "panel#1");
    CObject* made = nullptr;
    ASSERT_EQ(errText(root->createChild(made, "panel#1", "x", true, nullptr)), "");
    // The title tells the two contents apart: "second" shows that the indexed name leads to the
    // second record and not to the first one of that base name.
    EXPECT_EQ(attr(made, "title"), "second");
}

TEST_F(DataSetLoaderTest, AttributeHandlersRunBeforeChildrenAndPhasesRunOnceWithoutRunInit)
{
    CDataSetBytes set;
    set.node({}).u16(1);
    // The child "b" sits inside "a", so the journal order shows whether the attributes of "a" are
    // handled before its children are built.
    set.child("test:recorder", "a").node({{"width", "1"}}).u16(1);
    set.child("test:recorder", "b").node({{"title", "x"}}).u16(0);
    Bytes bytes = set.finish();

    // The root's phases already ran (as the editor's root has): loading without runInit leaves them.
    freeError(root->init());
    freeError(root->postInit());
    freeError(root->initChilds());
    ASSERT_EQ(errText(load(root, bytes, true, false)), "");
    // With runInit false the root keeps the state it had before the load, while the new objects
    // below it still reach kStateLoaded.
    EXPECT_EQ(root->state(), CObject::kStateChildsInit);
    EXPECT_EQ(journal(), (std::vector<std::string>{"a.width=1", "b.title=x"}));
    EXPECT_EQ(root->findObject("a.b")->state(), CObject::kStateLoaded);
}

TEST_F(DataSetLoaderTest, AFailingHandlerStopsTheLoadAndKeepsWhatWasBuiltBefore)
{
    CDataSetBytes set;
    set.node({}).u16(3);
    set.child("test:recorder", "a").node({{"width", "1"}}).u16(0);
    set.child("test:recorder", "b").node({{"fail", "1"}}).u16(0);
    set.child("test:recorder", "c").node({{"width", "2"}}).u16(0);
    const std::string text = errText(load(root, set.finish(), true));
    // A match at position 0 means the text starts with the handler's own message; the loader's
    // source location comes after it.
    EXPECT_EQ(text.rfind("Setter failed.", 0), 0u) << text;
    EXPECT_NE(text.find("Sources/Core/DataSets/CDataSetLoader.cpp( "), std::string::npos) << text;
    ASSERT_EQ(root->childCount(), 1); // the failing child was released, the next one never made
    EXPECT_EQ(test::text(root->childAt(0)->getShortName()), "a");
    EXPECT_EQ(journal(), (std::vector<std::string>{"a.width=1", "b.fail"}));
    // The root had passed postInit when its children were being built, and the failure keeps it
    // from going any further.
    EXPECT_EQ(root->state(), CObject::kStatePostInit);
    // The time line belongs to successful loads only.
    for (const std::string& line : logLines())
        EXPECT_EQ(line.find("loadXMLData"), std::string::npos) << line;
}

TEST_F(DataSetLoaderTest, WritesTheLoadTimeLine)
{
    const Bytes bytes = workedExample();
    ASSERT_EQ(errText(load(root, bytes, true)), "");
    // The second load goes into a named child, because the line ends with the target's full name
    // and the root's is empty.
    CObject* inner = add(root, "inner");
    ASSERT_EQ(errText(load(inner, workedExample(), false)), "");
    std::vector<std::string> lines = logLines();
    ASSERT_GE(lines.size(), 2u);
    // Counted from the end, as other lines may come before: the last but one is the root's load
    // and the last is the load into "inner".
    EXPECT_EQ(lines[lines.size() - 2].rfind("loadXMLData \"test.xml\" init time: ", 0), 0u);
    EXPECT_NE(lines[lines.size() - 2].find(" s @ "), std::string::npos);
    // The suffix " // inner" is 9 characters long.
    EXPECT_EQ(lines.back().substr(lines.back().size() - 9), " // inner");
}

// --- damaged sets

struct Damage
{
    // Names the case in failure output.
    const char* what;
    // Edits a fresh copy of the good set in place; it may also change its size.
    std::function<void(Bytes&)> apply;
    // A part of the expected error text, searched for anywhere in it.
    const char* message;
    // A copied load reads the string block from the stream, which reports a short block itself.
    bool streamSaysItself = false;
};

TEST_F(DataSetLoaderTest, DamagedSetsAreRefusedWholeWithAClearError)
{
    const Bytes good = workedExample();
    const uint32_t count = zek::loadLE32(&good[0]);
    // The block size covers the offset table, at 4 bytes per string, and the string pool behind
    // it. Offsets count from the start of the block, so 0 points into the table and the block size
    // itself is one past the end.
    const uint32_t block = zek::loadLE32(&good[4]);
    const size_t nodes = 8 + block; // the root's tag index
    auto setU32 = [](Bytes& b, size_t at, uint32_t v) { zek::storeLE32(&b[at], v); };
    auto setU16 = [](Bytes& b, size_t at, uint16_t v) { zek::storeLE16(&b[at], v); };
    // Offset of the template's raw length: the last node of the root is the template, whose raw content
    // follows its length; the content of the worked example is 22 bytes.
    const size_t rawLength = good.size() - 22 - 4;
    // Offsets follow from the 7-byte node head of tag, name, kind and attribute count. The root
    // has no attributes, so its child count is at nodes + 7 and "whatsnew" starts at nodes + 9,
    // with its attribute count at nodes + 14 and its first attribute name at nodes + 16. In the
    // template, rawLength + 4 is the content's tag and rawLength + 8 its kind. Limits are hit by
    // one where possible: 65537 strings, index count, length 23 for 22 bytes.
    const std::vector<Damage> damages = {
        {"no strings", [&](Bytes& b) { setU32(b, 0, 0); }, "string count 0 is not within 1 to 65536"},
        {"too many strings", [&](Bytes& b) { setU32(b, 0, 65537); }, "string count 65537"},
        {"block too small for its offsets", [&](Bytes& b) { setU32(b, 4, count * 4 - 1); }, "cannot hold"},
        {"block past the end", [&](Bytes& b) { setU32(b, 4, 0x7FFF0000); }, "does not fit in", true},
        {"offset inside the offset table", [&](Bytes& b) { setU32(b, 8 + 4, 0); }, "outside the string pool"},
        {"offset past the block", [&](Bytes& b) { setU32(b, 8 + 4, block); }, "outside the string pool"},
        {"unterminated last string", [&](Bytes& b) { b[8 + block - 1] = 'x'; }, "is not terminated"},
        {"root tag out of range", [&](Bytes& b) { setU32(b, nodes, count); }, "string index"},
        {"attribute name out of range", [&](Bytes& b) { setU16(b, nodes + 4 + 5 + 4 + 3, 0xFFFF); },
         "is not below the string count"},
        {"child count past the data", [&](Bytes& b) { setU16(b, nodes + 4 + 3, 0x7FFF); }, "child list"},
        {"attribute count past the data", [&](Bytes& b) { setU16(b, nodes + 4 + 5 + 4 + 1, 0xFFFF); },
         "attribute list"},
        {"template length past the data", [&](Bytes& b) { setU32(b, rawLength, 23); }, "template content"},
        {"template content shorter than its length",
         [&](Bytes& b)
         {
             // The extra byte makes the length of 23 fit the data, so the check for bytes left
             // over inside the template is reached instead of the one for a length past the end.
             setU32(b, rawLength, 23);
             b.push_back(0);
         },
         "bytes after its content inside its raw length"},
        {"template content of another tag", [&](Bytes& b) { setU32(b, rawLength + 4, 0); },
         "has content tag 'core:object' but its content begins with tag ''"},
        {"template content not an ordinary node", [&](Bytes& b) { b[rawLength + 8] = 1; },
         "is not an ordinary node"},
        {"bytes after the root", [&](Bytes& b) { b.push_back(0); }, "1 bytes after the end of the root node"},
    };
    for (bool inPlace : {true, false})
    {
        SCOPED_TRACE(testing::Message() << "inPlace " << inPlace);
        for (const Damage& damage : damages)
        {
            Bytes bytes = good;
            damage.apply(bytes);
            // All cases load into the same root, so each refusal must leave it empty for the next
            // one; the checks below confirm this after every case.
            CErrorRecord* err = load(root, bytes, inPlace);
            const std::string text = errText(err);
            freeError(err);
            if (inPlace || !damage.streamSaysItself)
            {
                EXPECT_NE(text.find(damage.message), std::string::npos) << damage.what << ": " << text;
            }
            // Holds for both modes: even when the stream words the error itself, the loader adds
            // its own location.
            EXPECT_NE(text.find("Sources/Core/DataSets/CDataSetLoader.cpp( "), std::string::npos)
                << damage.what << ": " << text;
            EXPECT_EQ(root->childCount(), 0) << damage.what;
            EXPECT_EQ(dataAttributes(root).size(), 0u) << damage.what;
        }
    }
}

TEST_F(DataSetLoaderTest, EveryTruncationIsRefused)
{
    const Bytes good = workedExample();
    // Runs from no bytes at all up to one byte short of the full set.
    for (size_t size = 0; size < good.size(); ++size)
    {
        // A buffer of exactly the cut size, so that any read past it is caught by the sanitizer.
        Bytes cut(good.begin(), good.begin() + static_cast<long>(size));
        for (bool inPlace : {true, false})
        {
            CErrorRecord* err = load(root, cut, inPlace);
            EXPECT_NE(err, nullptr) << size;
            freeError(err);
            EXPECT_EQ(root->childCount(), 0) << size;
        }
    }
}

TEST_F(DataSetLoaderTest, NestingIsCappedAt256Levels)
{
    auto nested = [](int levels)
    {
        CDataSetBytes set;
        set.node({}).u16(1);
        // As children follow their parent's count directly, each node written here becomes the
        // only child of the one before. With the leaf after the loop, nested(256) has 256 objects
        // below the root, so the root is not counted in the limit.
        for (int i = 1; i < levels; ++i)
            set.child("core:object", "n").node({}).u16(1);
        set.child("core:object", "n").node({}).u16(0);
        return set.finish();
    };
    ASSERT_EQ(errText(load(root, nested(256), true)), "");
    // Empties the root again, so that the child count at the end speaks for the refused load
    // alone.
    root->childAt(0)->release();
    const std::string text = errText(load(root, nested(257), true));
    EXPECT_NE(text.find("nested deeper than 256 levels"), std::string::npos) << text;
    EXPECT_EQ(root->childCount(), 0);
}

TEST_F(DataSetLoaderTest, MissingResourceAddsNothing)
{
    CErrorRecord* err = CDataSetLoader::loadXMLData(root, "NoSuchSet.xml", true);
    EXPECT_NE(err, nullptr);
    freeError(err);
    EXPECT_EQ(root->childCount(), 0);
    // Still in its first state: no phase was started, although runInit was true.
    EXPECT_EQ(root->state(), CObject::kStateMade);
}

// --- round trip: source, compiled, loaded

TEST_F(DataSetLoaderTest, CompiledSourceLoadsIntoTheSameObjectsAndAttributes)
{
    // Covers values that are dropped (off, blank, hidden, x), non-ASCII text, repeated names for
    // objects and templates, a name that already carries an index, loose text after child
    // elements, and template content without a name but with nested children.
    const char* xml = R"(<root top="1" off="false" blank="">
  <core:object name="a" width="3" label="Grüße ✓">
    <core:object name="b"/>
    <core:object name="b"/>
    <core:object name="c#4" note="kept"/>
    Some text
  </core:object>
  <template name="t">
    <core:object flag="true" hidden="false">
      <core:object name="part" size="2"><core:object name="deep"/></core:object>
    </core:object>
  </template>
  <template name="t"><core:object which="second"/></template>
  <ui:state-data name="s" x=""/>
</root>)";
    CDataNode source;
    auto error = zek::datasetc::CDataSetXmlSource::parse(xml, "test.xml", source);
    ASSERT_FALSE(error) << error->message;
    // Declared outside the loop so that it outlives the in-place tree, which is released within
    // its pass.
    Bytes bytes = compile(source);
    for (bool inPlace : {true, false})
    {
        SCOPED_TRACE(testing::Message() << "inPlace " << inPlace);
        CObject* target = makeRoot();
        ASSERT_EQ(errText(load(target, bytes, inPlace)), "");
        expectSameTree(target, source, inPlace ? "(in place)" : "(copied)");
        target->release();
    }
}

TEST_F(DataSetLoaderTest, SharedDataFileLoadsLikeItsSource)
{
    CDataNode source;
    auto error = zek::datasetc::CDataSetXmlSource::parseFile(ZEK_SHARED_DATA_SOURCE, source);
    ASSERT_FALSE(error) << error->message;
    // The switch is static and outlives this test. It is turned off before the result is asserted,
    // because a failing ASSERT returns at once and would leave it on for later tests.
    CResourceReader::setFileFallback(true);
    CErrorRecord* err = CDataSetLoader::loadXMLData(root, ZEK_SHARED_DATA_FILE, true);
    CResourceReader::setFileFallback(false);
    ASSERT_EQ(errText(err), "");
    // The expected tree is parsed from the source at run time, so changes to the shared data need
    // no change here.
    expectSameTree(root, source, "SharedData.xml");
}

} // namespace
} // namespace zek::test
