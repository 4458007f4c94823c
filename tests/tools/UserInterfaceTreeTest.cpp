// The editor's compiled data set, decoded as the loader reads it, against its recorded transcript: every
// node's tag, name and kind and every attribute in order, template contents included. The source's layout
// (files, source definitions) may change; what the loader makes objects from may not, unless the transcript
// is rewritten on purpose (ZEK_UPDATE_GOLDEN=1) and the difference reviewed.
#include "DataSetTestSupport.h"

#include "CDataSetReader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace zek::test
{
namespace
{

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeNode(const CDataNode& node, int depth, std::ostringstream& out)
{
    const std::string indent(std::size_t(depth) * 2, ' ');
    out << indent << "<" << node.tag << "> " << node.name;
    if (node.isTemplate())
    {
        out << " (template kind " << int(node.kind) << ")";
    }
    out << "\n";
    for (const CDataAttribute& attribute : node.attributes)
    {
        out << indent << "  @" << attribute.name << "=" << attribute.value << "\n";
    }
    for (const CDataNode& child : node.children)
    {
        writeNode(child, depth + 1, out);
    }
}

TEST(UserInterfaceTreeTest, CompiledTreeMatchesTranscript)
{
    const std::string compiled = readText(ZEK_USER_INTERFACE_DATA);
    ASSERT_FALSE(compiled.empty()) << ZEK_USER_INTERFACE_DATA;
    CDataNode root;
    const auto error =
        CDataSetReader::decode(reinterpret_cast<const std::uint8_t*>(compiled.data()), compiled.size(), root);
    ASSERT_FALSE(error) << error->message;
    std::ostringstream transcript;
    writeNode(root, 0, transcript);

    const std::string golden = ZEK_TOOLS_TEST_DATA "/UserInterfaceTree.transcript";
    if (std::getenv("ZEK_UPDATE_GOLDEN"))
    {
        std::ofstream(golden, std::ios::binary) << transcript.str();
    }
    // Line by line, so that a difference names its place instead of printing the whole tree twice.
    std::istringstream expected(readText(golden));
    std::istringstream actual(transcript.str());
    std::string expectedLine;
    std::string actualLine;
    for (int line = 1;; ++line)
    {
        const bool moreExpected = bool(std::getline(expected, expectedLine));
        const bool moreActual = bool(std::getline(actual, actualLine));
        if (!moreExpected && !moreActual)
        {
            break;
        }
        ASSERT_EQ(actualLine, expectedLine) << "transcript line " << line << (moreExpected ? "" : " (extra)")
                                            << (moreActual ? "" : " (missing)");
    }
}

} // namespace
} // namespace zek::test
