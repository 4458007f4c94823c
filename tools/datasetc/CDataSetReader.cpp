/*
 * Decodes a data set in three stages: the header is checked, the whole string table is loaded,
 * then the node stream is read recursively from the root. The first two stages use fixed
 * positions; the node stage moves m_pos forward and looks its indices up in m_strings, so the
 * table must be complete before it starts. Each read in the node stage follows a check against an
 * end position, which is the data size or, inside a template, the end of its content. The first
 * error stops the decoding and is passed up unchanged.
 */
#include "CDataSetReader.h"

#include "CDataSetFormat.h"

#include <cstring>

namespace zek::datasetc
{

namespace
{

using Format = zek::CDataSetFormat;

std::string at(std::size_t offset)
{
    return " at offset " + std::to_string(offset);
}

} // namespace

CDataSetResult CDataSetReader::decode(const std::uint8_t* data, std::size_t size, CDataNode& root,
                                      CDataSetHeader* header, std::vector<std::string>* strings)
{
    // Emptied before the first check, so a failed call leaves an empty root; header and strings
    // are written only after everything has passed and otherwise keep their old contents.
    root = CDataNode();
    if (data == nullptr && size != 0)
    {
        return dataSetError("no data");
    }
    CDataSetReader reader(data, size);
    CDataSetHeader fields;
    if (auto error = reader.readHeader(fields))
    {
        return error;
    }
    if (auto error = reader.readStrings(fields))
    {
        return error;
    }
    // The two calls above do not move m_pos, so it is set here to the first byte after the string
    // block; readHeader has checked that this lies within the data.
    reader.m_pos = Format::kBlockOffset + fields.blockSize;
    std::string rootTag;
    if (auto error = reader.readString(size, 32, "root tag", rootTag))
    {
        return error;
    }
    CDataNode decoded;
    if (auto error = reader.readBody(size, decoded, 0))
    {
        return error;
    }
    if (reader.m_pos != size)
    {
        return dataSetError(std::to_string(size - reader.m_pos) + " bytes after the end of the root node" +
                            at(reader.m_pos));
    }
    root = std::move(decoded);
    if (header != nullptr)
    {
        *header = fields;
    }
    if (strings != nullptr)
    {
        *strings = std::move(reader.m_strings);
    }
    return std::nullopt;
}

CDataSetResult CDataSetReader::readHeader(CDataSetHeader& header)
{
    header.dataSize = m_size;
    if (m_size < Format::kBlockOffset)
    {
        return dataSetError("data set of " + std::to_string(m_size) +
                            " bytes is shorter than its 8-byte header");
    }
    header.stringCount = loadLE32(m_data + Format::kStringCountOffset);
    header.blockSize = loadLE32(m_data + Format::kBlockSizeOffset);
    if (header.stringCount == 0 || header.stringCount > Format::kMaxStrings)
    {
        return dataSetError("string count " + std::to_string(header.stringCount) +
                            " is not within 1 to 65536");
    }
    const std::uint64_t tableSize = std::uint64_t(header.stringCount) * Format::kStringOffsetSize;
    if (tableSize > header.blockSize)
    {
        return dataSetError("string block of " + std::to_string(header.blockSize) + " bytes cannot hold " +
                            std::to_string(header.stringCount) + " string offsets");
    }
    // The sum is taken in 64 bits: a block size near 4 GiB would wrap in 32 bits and pass. Passing
    // this test also means that the cursor starts no further than the end of the data, which
    // need() relies on.
    if (std::uint64_t(header.blockSize) + Format::kBlockOffset + Format::kRootTagSize > m_size)
    {
        return dataSetError("string block of " + std::to_string(header.blockSize) +
                            " bytes and the root tag do not fit in " + std::to_string(m_size) +
                            " bytes of data");
    }
    return std::nullopt;
}

CDataSetResult CDataSetReader::readStrings(const CDataSetHeader& header)
{
    const std::uint8_t* block = m_data + Format::kBlockOffset;
    const std::size_t poolStart = std::size_t(header.stringCount) * Format::kStringOffsetSize;
    m_strings.resize(header.stringCount);
    for (std::uint32_t i = 0; i < header.stringCount; ++i)
    {
        const std::uint32_t offset = loadLE32(block + std::size_t(i) * Format::kStringOffsetSize);
        // An offset must point behind the offset table and before the block's end, which leaves
        // memchr at least one byte to search. Order is not checked, and strings may share bytes.
        if (offset < poolStart || offset >= header.blockSize)
        {
            return dataSetError("string " + std::to_string(i) + " has offset " + std::to_string(offset) +
                                ", outside the string pool (" + std::to_string(poolStart) + " to " +
                                std::to_string(header.blockSize) + ")");
        }
        const void* zero = std::memchr(block + offset, 0, header.blockSize - offset);
        if (zero == nullptr)
        {
            return dataSetError("string " + std::to_string(i) + " is not terminated inside the string block");
        }
        const std::size_t length = static_cast<const std::uint8_t*>(zero) - (block + offset);
        m_strings[i].assign(reinterpret_cast<const char*>(block + offset), length);
        if (!isValidUtf8(m_strings[i]))
        {
            return dataSetError("string " + std::to_string(i) + " is not valid UTF-8");
        }
    }
    return std::nullopt;
}

// Checks that this many bytes lie between m_pos and end, without moving the cursor. m_pos must not
// be beyond end, or the unsigned difference wraps. Subtracting, instead of adding to m_pos, keeps
// a huge count from overflowing: with end 100 and m_pos 90, a request for 20 compares 10 with 20
// and fails.
CDataSetResult CDataSetReader::need(std::size_t end, std::size_t bytes, const char* what) const
{
    if (end - m_pos < bytes)
    {
        return dataSetError(std::string("truncated data: ") + what + " needs " + std::to_string(bytes) +
                            " bytes" + at(m_pos) + ", " + std::to_string(end - m_pos) + " left");
    }
    return std::nullopt;
}

CDataSetResult CDataSetReader::readString(std::size_t end, std::uint32_t width, const char* what,
                                          std::string& out)
{
    const std::size_t bytes = width / 8;
    if (auto error = need(end, bytes, what))
    {
        return error;
    }
    const std::size_t offset = m_pos;
    const std::uint32_t index = width == 32 ? takeU32() : takeU16();
    if (index >= m_strings.size())
    {
        return dataSetError(std::string(what) + " has string index " + std::to_string(index) + at(offset) +
                            ", but the data set has " + std::to_string(m_strings.size()) + " strings");
    }
    out = m_strings[index];
    return std::nullopt;
}

// The root comes in at depth 0, so depth 256 is still read and 257 is refused before the recursion
// goes on. The kind byte taken here decides the layout of the rest.
CDataSetResult CDataSetReader::readBody(std::size_t end, CDataNode& node, int depth)
{
    if (depth > kMaxNodeDepth)
    {
        return dataSetError("nodes nested deeper than " + std::to_string(kMaxNodeDepth) + " levels" +
                            at(m_pos));
    }
    if (auto error = need(end, Format::kKindSize, "node kind"))
    {
        return error;
    }
    const std::uint8_t kind = takeU8();
    if (kind == Format::kKindNode)
    {
        return readOrdinaryBody(end, node, depth);
    }
    return readTemplateBody(end, kind, node, depth);
}

CDataSetResult CDataSetReader::readOrdinaryBody(std::size_t end, CDataNode& node, int depth)
{
    node.kind = Format::kKindNode;
    if (auto error = need(end, Format::kCountSize, "attribute count"))
    {
        return error;
    }
    const std::uint16_t attributeCount = takeU16();
    // Checked for the whole list before the resize, so a count larger than the data can hold fails
    // before memory is set aside for it.
    if (auto error = need(end, std::size_t(attributeCount) * Format::kAttributeSize, "attribute list"))
    {
        return error;
    }
    node.attributes.resize(attributeCount);
    for (CDataAttribute& attribute : node.attributes)
    {
        if (auto error = readString(end, 16, "attribute name", attribute.name))
        {
            return error;
        }
        if (auto error = readString(end, 16, "attribute value", attribute.value))
        {
            return error;
        }
    }
    if (auto error = need(end, Format::kCountSize, "child count"))
    {
        return error;
    }
    const std::uint16_t childCount = takeU16();
    // Every child takes at least its tag, its name and an empty body; checking this first keeps a
    // hostile count from reserving memory the data cannot fill.
    if (auto error = need(end, std::size_t(childCount) * (Format::kChildHeaderSize + Format::kEmptyNodeSize),
                          "child list"))
    {
        return error;
    }
    node.children.resize(childCount);
    for (CDataNode& child : node.children)
    {
        if (auto error = readString(end, 16, "child tag", child.tag))
        {
            return error;
        }
        if (auto error = readString(end, 16, "child name", child.name))
        {
            return error;
        }
        if (auto error = readBody(end, child, depth + 1))
        {
            return error;
        }
    }
    return std::nullopt;
}

// Reads what follows the kind byte: a 16-bit tag index, a 32-bit length, then the content, which
// starts with its own 32-bit tag index. The length counts from that second tag, so a content
// without attributes or children has length 4 + 1 + 2 + 2 = 9: tag, kind and two counts.
CDataSetResult CDataSetReader::readTemplateBody(std::size_t end, std::uint8_t kind, CDataNode& node,
                                                int depth)
{
    node.kind = kind;
    const std::size_t start = m_pos - Format::kKindSize;
    CDataNode content;
    if (auto error = readString(end, 16, "template content tag", content.tag))
    {
        return error;
    }
    if (auto error = need(end, Format::kTemplateLengthSize, "template length"))
    {
        return error;
    }
    const std::uint32_t length = takeU32();
    if (auto error = need(end, length, "template content"))
    {
        return error;
    }
    // From here on the content's own end is the limit. It was checked against the outer end, so
    // nested templates can only narrow the range.
    const std::size_t contentEnd = m_pos + length;
    std::string rawTag;
    if (auto error = readString(contentEnd, 32, "template content's own tag", rawTag))
    {
        return error;
    }
    // The texts are compared, not the indices, so two table entries with equal text also match.
    if (rawTag != content.tag)
    {
        return dataSetError("template" + at(start) + " has content tag '" + content.tag +
                            "' but its content begins with tag '" + rawTag + "'");
    }
    if (auto error = need(contentEnd, Format::kKindSize, "template content kind"))
    {
        return error;
    }
    // Only looked at, not taken, because readBody reads the kind byte itself.
    if (m_data[m_pos] != Format::kKindNode)
    {
        return dataSetError("template content" + at(m_pos) + " is not an ordinary node");
    }
    if (auto error = readBody(contentEnd, content, depth + 1))
    {
        return error;
    }
    // The reads inside cannot pass contentEnd, so a difference here means bytes left over.
    if (m_pos != contentEnd)
    {
        return dataSetError("template" + at(start) + " has " + std::to_string(contentEnd - m_pos) +
                            " bytes after its content inside its raw length");
    }
    node.children.clear();
    node.children.push_back(std::move(content));
    return std::nullopt;
}

// The take functions do not check bounds; a call to need() that covers their bytes must come
// first.
std::uint8_t CDataSetReader::takeU8()
{
    return m_data[m_pos++];
}

std::uint16_t CDataSetReader::takeU16()
{
    const std::uint16_t v = loadLE16(m_data + m_pos);
    m_pos += 2;
    return v;
}

std::uint32_t CDataSetReader::takeU32()
{
    const std::uint32_t v = loadLE32(m_data + m_pos);
    m_pos += 4;
    return v;
}

} // namespace zek::datasetc
