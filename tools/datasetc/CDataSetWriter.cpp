/*
 * Compiles a tree into the bytes of a data set in two steps. The node stream is written first,
 * recursively, and each string it uses is interned and referred to by an index given in order of
 * first use. Only then is the string table complete, so assemble() lays out the header and string
 * block and appends the finished stream behind them. m_strings, m_indices and m_stream are shared
 * by the methods of one writer, which serves a single compile() call. The first error ends the
 * work.
 */
#include "CDataSetWriter.h"

#include "CDataSetFormat.h"

#include <algorithm>
#include <numeric>

namespace zek::datasetc
{

namespace
{

using Format = zek::CDataSetFormat;

std::string childPath(const std::string& parent, const std::string& name)
{
    return parent.empty() ? name : parent + "." + name;
}

std::string describe(const std::string& path)
{
    return path.empty() ? std::string("the root") : "object '" + path + "'";
}

} // namespace

// Attributes whose value fails this test are dropped, so decoding the result does not bring them
// back.
bool CDataSetWriter::isStoredValue(const std::string& value)
{
    return !value.empty() && value != Format::kFalseText;
}

// out is cleared first and filled only by the last step, so it stays empty on an error.
CDataSetResult CDataSetWriter::compile(const CDataNode& root, std::vector<std::uint8_t>& out)
{
    out.clear();
    if (root.isTemplate())
    {
        return dataSetError("the root cannot be a template");
    }
    CDataSetWriter writer;
    // The root's tag is not read by the loader; it is always the empty string, index 0.
    std::uint32_t rootTag = 0;
    // Being interned first is what gives it index 0; it also means the table has at least one
    // string, as the reader requires.
    if (auto error = writer.intern(std::string(), std::string(), rootTag))
    {
        return error;
    }
    writer.putU32(rootTag);
    if (auto error = writer.writeBody(root, std::string(), 0))
    {
        return error;
    }
    return writer.assemble(out);
}

CDataSetResult CDataSetWriter::intern(const std::string& text, const std::string& where, std::uint32_t& index)
{
    const auto found = m_indices.find(text);
    if (found != m_indices.end())
    {
        index = found->second;
        return std::nullopt;
    }
    // A zero byte would end the string early when it is read back, since the pool marks ends that
    // way. Texts already in the table passed these checks before.
    if (text.find('\0') != std::string::npos)
    {
        return dataSetError(where + ": the text holds a zero byte, which a data set cannot store");
    }
    if (!isValidUtf8(text))
    {
        return dataSetError(where + ": the text is not valid UTF-8");
    }
    // Keeps each index within 0 to 65535, so the 16-bit cast in writeIndex loses nothing.
    if (m_strings.size() >= Format::kMaxStrings)
    {
        return dataSetError(where + ": more than 65536 distinct strings");
    }
    index = static_cast<std::uint32_t>(m_strings.size());
    m_strings.push_back(text);
    m_indices.emplace(text, index);
    return std::nullopt;
}

CDataSetResult CDataSetWriter::writeIndex(const std::string& text, const std::string& where)
{
    std::uint32_t index = 0;
    if (auto error = intern(text, where, index))
    {
        return error;
    }
    putU16(static_cast<std::uint16_t>(index));
    return std::nullopt;
}

CDataSetResult CDataSetWriter::writeCount(std::size_t count, const char* what, const std::string& where)
{
    if (count > Format::kMaxCount)
    {
        return dataSetError(where + ": " + std::to_string(count) + " " + what + " (at most 65535)");
    }
    putU16(static_cast<std::uint16_t>(count));
    return std::nullopt;
}

CDataSetResult CDataSetWriter::writeBody(const CDataNode& node, const std::string& path, int depth)
{
    if (depth > kMaxNodeDepth)
    {
        return dataSetError(describe(path) + ": nested deeper than " + std::to_string(kMaxNodeDepth) +
                            " levels");
    }
    return node.isTemplate() ? writeTemplateBody(node, path, depth) : writeOrdinaryBody(node, path, depth);
}

CDataSetResult CDataSetWriter::writeOrdinaryBody(const CDataNode& node, const std::string& path, int depth)
{
    const std::string where = describe(path);
    putU8(Format::kKindNode);
    // The count precedes the list in the stream, so it is taken in a pass of its own. Both passes
    // must use the same test: with five attributes, two of them empty and no other value dropped,
    // the count is 3 and three pairs must follow.
    const auto stored = std::count_if(node.attributes.begin(), node.attributes.end(),
                                      [](const CDataAttribute& a) { return isStoredValue(a.value); });
    if (auto error = writeCount(static_cast<std::size_t>(stored), "attributes", where))
    {
        return error;
    }
    for (const CDataAttribute& attribute : node.attributes)
    {
        if (!isStoredValue(attribute.value))
        {
            continue;
        }
        const std::string attributeWhere = where + ", attribute '" + attribute.name + "'";
        if (auto error = writeIndex(attribute.name, attributeWhere))
        {
            return error;
        }
        if (auto error = writeIndex(attribute.value, attributeWhere))
        {
            return error;
        }
    }
    if (auto error = writeCount(node.children.size(), "children", where))
    {
        return error;
    }
    for (const CDataNode& child : node.children)
    {
        const std::string path2 = childPath(path, child.name);
        if (auto error = writeIndex(child.tag, describe(path2) + ", tag"))
        {
            return error;
        }
        if (auto error = writeIndex(child.name, describe(path2) + ", name"))
        {
            return error;
        }
        if (auto error = writeBody(child, path2, depth + 1))
        {
            return error;
        }
    }
    return std::nullopt;
}

CDataSetResult CDataSetWriter::writeTemplateBody(const CDataNode& node, const std::string& path, int depth)
{
    const std::string where = describe(path);
    if (node.children.size() != 1 || !node.attributes.empty())
    {
        return dataSetError(where + ": a template holds exactly one content element and no attributes");
    }
    const CDataNode& content = node.children.front();
    if (content.isTemplate())
    {
        return dataSetError(where + ": a template's content cannot itself be a template node");
    }
    putU8(node.kind);
    if (auto error = writeIndex(content.tag, where + ", content tag"))
    {
        return error;
    }
    // The length is known only after the content is written, so zero holds its place. The position
    // is kept as an index, not a pointer, because m_stream may reallocate as it grows.
    const std::size_t lengthAt = m_stream.size();
    putU32(0);
    const std::size_t contentAt = m_stream.size();
    std::uint32_t contentTag = 0;
    // writeIndex has just stored this tag, so the same index comes back; it is written again in 32
    // bits, and the reader insists that the two tags agree.
    if (auto error = intern(content.tag, where + ", content tag", contentTag))
    {
        return error;
    }
    putU32(contentTag);
    if (auto error = writeBody(content, path, depth + 1))
    {
        return error;
    }
    const std::size_t length = m_stream.size() - contentAt;
    if (length > UINT32_MAX)
    {
        return dataSetError(where + ": template content larger than 4 GiB");
    }
    storeLE32(m_stream.data() + lengthAt, static_cast<std::uint32_t>(length));
    return std::nullopt;
}

// The pool is sorted by text, but the offset table stays in index order, so the indices already in
// the stream remain valid. For "", "b", "a" with the pool at P, the bytes are laid out as "", "a",
// "b" and the offsets are P, P+3 and P+1.
CDataSetResult CDataSetWriter::assemble(std::vector<std::uint8_t>& out) const
{
    const std::size_t count = m_strings.size();
    std::vector<std::uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    // std::string compares through char_traits<char>, which orders bytes as unsigned values.
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return m_strings[a] < m_strings[b]; });

    std::uint64_t blockSize = count * Format::kStringOffsetSize;
    for (const std::string& text : m_strings)
    {
        blockSize += text.size() + 1;
    }
    // Checked before the casts to 32 bits below; each pool offset is smaller than the block size
    // and so fits too.
    if (blockSize > UINT32_MAX)
    {
        return dataSetError("the string block is larger than 4 GiB");
    }

    // Zero filling provides the terminators and sizes the vector before block points into it; the
    // insert at the end may move the data, so block must not be used after it.
    out.assign(Format::kBlockOffset + blockSize, 0);
    storeLE32(out.data() + Format::kStringCountOffset, static_cast<std::uint32_t>(count));
    storeLE32(out.data() + Format::kBlockSizeOffset, static_cast<std::uint32_t>(blockSize));
    std::uint8_t* block = out.data() + Format::kBlockOffset;
    std::size_t poolAt = count * Format::kStringOffsetSize;
    for (const std::uint32_t index : order)
    {
        const std::string& text = m_strings[index];
        storeLE32(block + index * Format::kStringOffsetSize, static_cast<std::uint32_t>(poolAt));
        std::copy(text.begin(), text.end(), block + poolAt);
        poolAt += text.size() + 1; // the zero byte is already there
    }
    out.insert(out.end(), m_stream.begin(), m_stream.end());
    return std::nullopt;
}

void CDataSetWriter::putU16(std::uint16_t v)
{
    std::uint8_t bytes[2];
    storeLE16(bytes, v);
    m_stream.insert(m_stream.end(), bytes, bytes + 2);
}

void CDataSetWriter::putU32(std::uint32_t v)
{
    std::uint8_t bytes[4];
    storeLE32(bytes, v);
    m_stream.insert(m_stream.end(), bytes, bytes + 4);
}

} // namespace zek::datasetc
