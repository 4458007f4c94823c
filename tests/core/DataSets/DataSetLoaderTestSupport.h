// Builds compiled data sets byte by byte for the loader tests, and compares a loaded tree with the
// document tree it was compiled from.
#pragma once

#include "CDataNode.h"
#include "CDataSetFormat.h"
#include "CObject.h"
#include "ObjectTestSupport.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zek::test
{

using Bytes = std::vector<uint8_t>;

// A data set written field by field: strings are interned in order of first use, the node stream is
// appended to by hand, and finish() puts the header and string block in front.
class CDataSetBytes
{
public:
    CDataSetBytes() { index(""); }

    uint16_t index(const std::string& s)
    {
        auto it = m_index.find(s);
        if (it != m_index.end())
            return it->second;
        m_strings.push_back(s);
        return m_index[s] = static_cast<uint16_t>(m_strings.size() - 1);
    }
    CDataSetBytes& u8(uint8_t v)
    {
        nodes.push_back(v);
        return *this;
    }
    CDataSetBytes& u16(uint16_t v)
    {
        nodes.push_back(uint8_t(v));
        nodes.push_back(uint8_t(v >> 8));
        return *this;
    }
    CDataSetBytes& u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            nodes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    CDataSetBytes& str(const std::string& s) { return u16(index(s)); }
    // An ordinary node's start: kind 0 and its attributes (name, value pairs).
    CDataSetBytes& node(const std::vector<std::pair<std::string, std::string>>& attributes)
    {
        u8(0).u16(static_cast<uint16_t>(attributes.size()));
        for (const auto& [name, value] : attributes)
            str(name).str(value);
        return *this;
    }
    CDataSetBytes& child(const std::string& tag, const std::string& name) { return str(tag).str(name); }

    Bytes finish(uint32_t rootTag = 0) const
    {
        Bytes block(m_strings.size() * 4);
        for (size_t i = 0; i < m_strings.size(); ++i)
        {
            zek::storeLE32(&block[i * 4], static_cast<uint32_t>(block.size()));
            block.insert(block.end(), m_strings[i].begin(), m_strings[i].end());
            block.push_back(0);
        }
        // Sized once and filled in place (growing inserts trip a false GCC 12 bounds warning).
        Bytes out(8 + block.size() + 4 + nodes.size());
        zek::storeLE32(&out[0], static_cast<uint32_t>(m_strings.size()));
        zek::storeLE32(&out[4], static_cast<uint32_t>(block.size()));
        std::copy(block.begin(), block.end(), out.begin() + 8);
        zek::storeLE32(&out[8 + block.size()], rootTag);
        std::copy(nodes.begin(), nodes.end(), out.begin() + static_cast<long>(12 + block.size()));
        return out;
    }

    Bytes nodes;

private:
    std::vector<std::string> m_strings;
    std::map<std::string, uint16_t> m_index;
};

// The attributes an object holds from data (the object's own "full-name" left out), in name order.
inline std::map<std::string, std::string> dataAttributes(zek::CObject* object)
{
    std::map<std::string, std::string> out;
    const zek::CAttrMap& map = object->attributes();
    for (auto* node = map.first(); node; node = map.next(node))
    {
        std::string name = utf8(node->key);
        if (name == "full-name")
            continue;
        const zek::CString* text = const_cast<zek::CAttrValue&>(node->value).readString();
        out[name] = text ? utf8(*text) : std::string("?");
    }
    return out;
}

// What the loader stores of a node's attributes: the empty text and exactly "false" are not stored.
inline std::map<std::string, std::string> storedAttributes(const zek::datasetc::CDataNode& node)
{
    std::map<std::string, std::string> out;
    for (const auto& a : node.attributes)
        if (!a.value.empty() && a.value != "false")
            out[a.name] = a.value;
    return out;
}

} // namespace zek::test
