// Decodes a compiled data set back into a document tree, checking every count, index, offset and
// length against the data: damaged or hostile input gives an error, never a read out of bounds.
#pragma once

#include "CDataNode.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zek::datasetc
{

// The header of a decoded data set.
struct CDataSetHeader
{
    std::uint64_t dataSize = 0;
    std::uint32_t stringCount = 0;
    std::uint32_t blockSize = 0;
};

class CDataSetReader
{
public:
    // Decodes size bytes at data. On success root holds the root node (tag and name empty), strings
    // the string table and header the header fields. Beyond what a loader needs, it also rejects
    // a root tag index out of range, a template whose content does not fill its raw length exactly
    // or names another tag than its template node, and bytes after the root node.
    static CDataSetResult decode(const std::uint8_t* data, std::size_t size, CDataNode& root,
                                 CDataSetHeader* header = nullptr,
                                 std::vector<std::string>* strings = nullptr);

private:
    CDataSetReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    CDataSetResult readHeader(CDataSetHeader& header);
    CDataSetResult readStrings(const CDataSetHeader& header);
    CDataSetResult readBody(std::size_t end, CDataNode& node, int depth);
    CDataSetResult readOrdinaryBody(std::size_t end, CDataNode& node, int depth);
    CDataSetResult readTemplateBody(std::size_t end, std::uint8_t kind, CDataNode& node, int depth);

    CDataSetResult need(std::size_t end, std::size_t bytes, const char* what) const;
    CDataSetResult readString(std::size_t end, std::uint32_t width, const char* what, std::string& out);
    std::uint8_t takeU8();
    std::uint16_t takeU16();
    std::uint32_t takeU32();

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
    std::vector<std::string> m_strings;
};

} // namespace zek::datasetc
