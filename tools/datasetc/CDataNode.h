// The document tree that the data-set compiler works on: what the XML source says, and what a
// compiled data set decodes back to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zek::datasetc
{

// A failure of the compiler or the reader. Functions return std::optional<CDataSetError>:
// nullopt means success.
struct CDataSetError
{
    std::string message;
};

using CDataSetResult = std::optional<CDataSetError>;

inline CDataSetResult dataSetError(std::string message)
{
    return CDataSetError{std::move(message)};
}

struct CDataAttribute
{
    std::string name;
    std::string value;

    bool operator==(const CDataAttribute&) const = default;
};

// One node of the stream. An ordinary node (kind 0) has attributes and children. A template node
// (any other kind) has no attributes and exactly one child: its content, whose tag is the template's
// content tag and whose name is unused. The root's tag and name are not stored.
struct CDataNode
{
    std::string tag;
    std::string name;
    std::uint8_t kind = 0;
    std::vector<CDataAttribute> attributes;
    std::vector<CDataNode> children;

    bool isTemplate() const { return kind != 0; }
    bool operator==(const CDataNode&) const = default;
};

} // namespace zek::datasetc

namespace zek::datasetc
{

// Deepest nesting of nodes the compiler writes and the reader accepts (template contents count as
// one level). Far above any real document; it keeps hostile input from exhausting the stack.
inline constexpr int kMaxNodeDepth = 256;

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points above
// U+10FFFF).
bool isValidUtf8(const std::string& text);

// The names that the loader gives to siblings added in this order: a name "base#n" asks for index n
// (0 when n is not a number), a name without '#' for index 0; an index already taken becomes the
// largest index of that base name plus one; index 0 is written as the plain base name.
std::vector<std::string> loadedChildNames(const std::vector<std::string>& names);

} // namespace zek::datasetc
