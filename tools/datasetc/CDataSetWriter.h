// Compiles a document tree into the compiled data set form.
//
// Output conventions: string 0 is the empty string and is the root's tag; strings are numbered in
// order of first use as a reader meets them front to back and each is stored once; the pool holds
// them in ascending byte order; a template node has kind 1 and its raw content begins with its
// content tag. Attribute values that the loader never stores on an object (the empty text and
// exactly "false") are left out of the data.
#pragma once

#include "CDataNode.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace zek::datasetc
{

class CDataSetWriter
{
public:
    // Compiles root (its attributes and children; its tag and name are not stored) into out.
    // On error out is left empty.
    static CDataSetResult compile(const CDataNode& root, std::vector<std::uint8_t>& out);

    // Whether the loader stores an attribute with this value.
    static bool isStoredValue(const std::string& value);

private:
    CDataSetResult intern(const std::string& text, const std::string& where, std::uint32_t& index);
    CDataSetResult writeIndex(const std::string& text, const std::string& where);
    CDataSetResult writeCount(std::size_t count, const char* what, const std::string& where);
    CDataSetResult writeBody(const CDataNode& node, const std::string& path, int depth);
    CDataSetResult writeOrdinaryBody(const CDataNode& node, const std::string& path, int depth);
    CDataSetResult writeTemplateBody(const CDataNode& node, const std::string& path, int depth);
    CDataSetResult assemble(std::vector<std::uint8_t>& out) const;

    void putU8(std::uint8_t v) { m_stream.push_back(v); }
    void putU16(std::uint16_t v);
    void putU32(std::uint32_t v);

    std::vector<std::string> m_strings;
    std::unordered_map<std::string, std::uint32_t> m_indices;
    std::vector<std::uint8_t> m_stream;
};

} // namespace zek::datasetc
