// Damaged and hostile compiled data: the reader reports an error and never reads out of bounds
// (run under AddressSanitizer).
#include "DataSetTestSupport.h"

#include "CDataSetFormat.h"
#include "CDataSetReader.h"
#include "CDataSetSummary.h"

#include <gtest/gtest.h>

#include <functional>

namespace zek::test
{
using namespace zek::datasetc;
namespace
{

// The offsets in fixture() depend on this shape: one attribute on the root, one attribute and one
// child in the first object, and the template last, so that its raw content runs to the end of the
// data. Changing attribute or child counts moves those offsets; changing only the text of a value
// does not.
const char* const kFixture = R"(<data a="1">
  <core:object name="n" v="text"><core:object name="m"/></core:object>
  <template name="t"><core:object b="2"><core:object name="x"/></core:object></template>
</data>)";

// Offsets inside the compiled fixture, found from its layout.
struct Layout
{
    // Damages edit these bytes in place; the offsets below are not recomputed when one resizes
    // them.
    std::vector<std::uint8_t> data;
    std::size_t block = 8;
    std::size_t stream = 0;        // the root tag
    std::size_t firstChildTag = 0; // tag index of the root's first child
    std::size_t templateKind = 0;
    std::size_t templateLength = 0;
    std::size_t templateContent = 0; // the raw content's own tag
};

Layout fixture()
{
    Layout l;
    l.data = compileXml(kFixture);
    // The block size stands at byte 4 of the 8-byte header, and the node stream follows the string
    // block directly.
    l.stream = 8 + u32At(l.data, 4);
    // root tag, kind, A = 1, one attribute pair, C
    l.firstChildTag = l.stream + 4 + 1 + 2 + 4 + 2;
    // the first child: tag, name, kind, A = 1, pair, C = 1, child m (tag, name, empty body)
    const std::size_t secondChild = l.firstChildTag + 4 + 1 + 2 + 4 + 2 + 4 + 5;
    // Counted from the stream, the first child's tag is at 13, the second child at 13 + 22 = 35
    // and the template's kind at 39. After the kind byte and a two-byte content tag the raw length
    // is at 42, and the content starts at 46.
    l.templateKind = secondChild + 4;
    l.templateLength = l.templateKind + 1 + 2;
    l.templateContent = l.templateLength + 4;
    return l;
}

// Returns the reader's message, or an empty string when the data is accepted, so tests compare
// with "" for success.
std::string decodeError(const std::vector<std::uint8_t>& data)
{
    CDataNode root;
    const auto error = CDataSetReader::decode(data.data(), data.size(), root);
    return error ? error->message : std::string();
}

// Guards the offset arithmetic that the damage cases rely on. The raw length must equal the bytes
// left after it, here 22: tag 4, kind 1, counts 2 + 2, one attribute pair 4, and the child x 9.
TEST(DataSetReader, FixtureLayoutIsAsAssumed)
{
    const Layout l = fixture();
    EXPECT_EQ(l.data[l.templateKind], 1);
    EXPECT_EQ(u32At(l.data, l.templateLength), l.data.size() - l.templateContent);
    EXPECT_EQ(decodeError(l.data), "");
}

TEST(DataSetReader, DamagedDataGivesAClearError)
{
    struct Case
    {
        const char* what;
        std::function<void(Layout&)> damage;
        const char* fragment;
    };
    auto put32 = [](Layout& l, std::size_t at, std::uint32_t v) { storeLE32(l.data.data() + at, v); };
    auto put16 = [](Layout& l, std::size_t at, std::uint16_t v) { storeLE16(l.data.data() + at, v); };
    // Each damage must get past the earlier checks to reach the one it names. 60000 strings are
    // within the limit of 65536 but need 240000 bytes of offsets, far more than the block has.
    // Offsets stream + 5 and stream + 11 are the root's attribute and child counts. The block's
    // last two bytes are the pooled string "x" and its terminator, since "x" sorts last.
    const Case cases[] = {
        {"shorter than the header", [](Layout& l) { l.data.resize(7); }, "shorter than its 8-byte header"},
        {"no strings", [&](Layout& l) { put32(l, 0, 0); }, "string count 0 is not within 1 to 65536"},
        {"too many strings", [&](Layout& l) { put32(l, 0, 65537); }, "string count 65537"},
        {"offsets overflow the block", [&](Layout& l) { put32(l, 0, 60000); },
         "cannot hold 60000 string offsets"},
        {"block beyond the data", [&](Layout& l) { put32(l, 4, 0xFFFFFFF0u); }, "do not fit in"},
        {"offset past the block", [&](Layout& l) { put32(l, 8 + 4, u32At(l.data, 4)); },
         "string 1 has offset"},
        {"offset into the offset table", [&](Layout& l) { put32(l, 8 + 4, 0); }, "outside the string pool"},
        {"unterminated last string", [](Layout& l) { l.data[l.stream - 1] = 'x'; },
         "not terminated inside the string block"},
        {"string not UTF-8", [](Layout& l) { l.data[l.stream - 2] = 0xFF; }, "is not valid UTF-8"},
        {"root tag index", [&](Layout& l) { put32(l, l.stream, 1000); }, "root tag has string index 1000"},
        {"child tag index", [&](Layout& l) { put16(l, l.firstChildTag, 0xFFFF); },
         "child tag has string index 65535"},
        {"attribute count", [&](Layout& l) { put16(l, l.stream + 5, 0xFFFF); },
         "truncated data: attribute list"},
        {"child count", [&](Layout& l) { put16(l, l.stream + 11, 0xFFFF); }, "truncated data: child list"},
        {"template length past the end", [&](Layout& l) { put32(l, l.templateLength, 0x7FFFFFFF); },
         "truncated data: template content"},
        {"template length short of its content",
         [&](Layout& l) { put32(l, l.templateLength, u32At(l.data, l.templateLength) - 1); },
         "truncated data"},
        {"template content tag differs", [&](Layout& l) { put32(l, l.templateContent, 0); },
         "but its content begins with tag ''"},
        {"template content is a template", [](Layout& l) { l.data[l.templateContent + 4] = 1; },
         "is not an ordinary node"},
        {"slack inside a template",
         [&](Layout& l)
         {
             l.data.push_back(0);
             // The length must grow with the data: the added byte then belongs to the template (22
             // becomes 23). Without this it would be a byte after the root, which is the next
             // case.
             put32(l, l.templateLength, u32At(l.data, l.templateLength) + 1);
         },
         "1 bytes after its content inside its raw length"},
        {"bytes after the root", [](Layout& l) { l.data.push_back(0); },
         "1 bytes after the end of the root node"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        // A new fixture for each case keeps one damage from hiding the next.
        Layout l = fixture();
        c.damage(l);
        const std::string error = decodeError(l.data);
        EXPECT_NE(error.find(c.fragment), std::string::npos) << c.what << " -> '" << error << "'";
    }
}

TEST(DataSetReader, EveryTruncationFails)
{
    const Layout l = fixture();
    // Stops one short of the full size, which is valid; size 0 passes an empty vector.
    for (std::size_t size = 0; size < l.data.size(); ++size)
    {
        const std::vector<std::uint8_t> cut(l.data.begin(),
                                            l.data.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_NE(decodeError(cut), "") << "size " << size;
    }
}

TEST(DataSetReader, EverySingleByteDamageIsReadSafely)
{
    const Layout l = fixture();
    CDataSetSummary original;
    ASSERT_FALSE(CDataSetSummary::fromData(l.data.data(), l.data.size(), original));
    int refused = 0;
    for (std::size_t at = 0; at < l.data.size(); ++at)
    {
        for (const std::uint8_t value : {0x00, 0x01, 0x7F, 0x80, 0xFF})
        {
            std::vector<std::uint8_t> damaged = l.data;
            damaged[at] = value;
            CDataSetSummary summary;
            // Reading stays inside the data (AddressSanitizer checks); the outcome must make sense too.
            const CDataSetResult result = CDataSetSummary::fromData(damaged.data(), damaged.size(), summary);
            // When the byte already had this value nothing was damaged, so the set must load with
            // the same summary as the original.
            if (damaged == l.data)
            {
                EXPECT_FALSE(result) << "byte " << at << " unchanged";
                EXPECT_EQ(summary.toText(), original.toText()) << "byte " << at << " unchanged";
            }
            else if (result)
            {
                // Five values are tried per byte, and the final check asks for more refusals than
                // the fixture has bytes, so over a fifth of the tries must fail.
                ++refused;
                EXPECT_FALSE(result->message.empty()) << "byte " << at << " = " << int(value);
            }
            else
            {
                // An accepted set never claims more nodes than its bytes can hold.
                const std::uint64_t nodes = summary.ordinaryNodes + summary.templateNodes;
                // A loose bound that holds because every node takes several bytes; the child count
                // is bounded by the nodes because each child is itself counted as one.
                EXPECT_LE(nodes, damaged.size()) << "byte " << at << " = " << int(value);
                EXPECT_LE(summary.largestChildCount, nodes) << "byte " << at << " = " << int(value);
                EXPECT_EQ(summary.templates.size(), summary.templateNodes)
                    << "byte " << at << " = " << int(value);
            }
        }
    }
    // The structure bytes are most of the fixture: most damages are refused.
    EXPECT_GT(refused, int(l.data.size()));
}

TEST(DataSetReader, DeepNestingIsRejected)
{
    // One string, "", then a chain of nodes each holding one child (tag 0, name 0).
    auto chain = [](int depth)
    {
        // Header (one string, block size 5), the offset 4, the empty string's terminator, then the
        // root's four-byte tag; the root's body is still to come.
        std::vector<std::uint8_t> data = bytes({1, 0, 0, 0, 5, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0});
        for (int i = 0; i < depth; ++i)
        {
            // Nine bytes: the current node's kind, no attributes and one child, then that child's
            // tag and name. Its body comes from the next turn or from the leaf, so chain(0) is a
            // root alone and chain(n) has n nodes below it.
            const auto node = bytes({0, 0, 0, 1, 0, 0, 0, 0, 0});
            data.insert(data.end(), node.begin(), node.end());
        }
        const auto leaf = bytes({0, 0, 0, 0, 0});
        data.insert(data.end(), leaf.begin(), leaf.end());
        return data;
    };
    EXPECT_EQ(decodeError(chain(kMaxNodeDepth)), "");
    EXPECT_NE(decodeError(chain(kMaxNodeDepth + 1)).find("nested deeper than 256 levels"), std::string::npos);
    // About 900 KB of nesting, deep enough to exhaust the stack of a recursive reader that did not
    // stop at the limit.
    EXPECT_NE(decodeError(chain(100000)).find("nested deeper"), std::string::npos);
}

TEST(DataSetReader, AnyNonZeroKindIsATemplate)
{
    Layout l = fixture();
    // The compiler writes 1 here; 7 shows that the reader takes the template branch for another
    // non-zero value and keeps the value in the node.
    l.data[l.templateKind] = 7;
    const CDataNode root = decode(l.data);
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[1].kind, 7);
    EXPECT_EQ(root.children[1].children.at(0).tag, "core:object");
}

} // namespace
} // namespace zek::test
