/*
 * Carries a test from XML text through parsing and compiling to bytes and back to a tree, with
 * each fallible step reporting its error through EXPECT, so that the calling test goes on with
 * whatever that step left in its output.
 */
#include "DataSetTestSupport.h"

#include "CDataSetFormat.h"
#include "CDataSetReader.h"
#include "CDataSetWriter.h"
#include "CDataSetXmlSource.h"

#include <gtest/gtest.h>

namespace zek::test
{
using namespace zek::datasetc;

CDataNode parseXml(const std::string& xml)
{
    CDataNode root;
    const auto error = CDataSetXmlSource::parse(xml, "test.xml", root);
    EXPECT_FALSE(error) << error->message;
    return root;
}

std::vector<std::uint8_t> compileXml(const std::string& xml)
{
    std::vector<std::uint8_t> data;
    const auto error = CDataSetWriter::compile(parseXml(xml), data);
    EXPECT_FALSE(error) << error->message;
    return data;
}

CDataNode decode(const std::vector<std::uint8_t>& data, std::vector<std::string>* strings)
{
    CDataNode root;
    const auto error = CDataSetReader::decode(data.data(), data.size(), root, nullptr, strings);
    EXPECT_FALSE(error) << error->message;
    return root;
}

std::vector<std::uint8_t> bytes(std::initializer_list<int> values)
{
    std::vector<std::uint8_t> out;
    for (const int v : values)
    {
        // The cast keeps the low eight bits: 255 and -1 both become 0xFF.
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

std::uint32_t u32At(const std::vector<std::uint8_t>& data, std::size_t offset)
{
    // The caller keeps offset + 4 within data.size(); nothing here checks it.
    return loadLE32(data.data() + offset);
}

std::vector<std::uint8_t> nodeStream(const std::vector<std::uint8_t>& data)
{
    // The size field counts the string block alone, so the block's own offset is added: a block of
    // 10 bytes puts the stream at kBlockOffset + 10.
    const std::size_t start = CDataSetFormat::kBlockOffset + u32At(data, CDataSetFormat::kBlockSizeOffset);
    return std::vector<std::uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(start), data.end());
}

} // namespace zek::test
