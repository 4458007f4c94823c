// Layout constants of the compiled data set: the binary form of an XML document that the framework
// loads into an object tree. Shared by the build-time compiler (tools/datasetc) and the loader, so
// this header stays header-only and depends on nothing but the byte-order helpers.
//
// Layout, all integers little-endian:
//   u32 string count N, u32 string block size B,
//   string block: N u32 offsets (from the block start), then NUL-terminated UTF-8 strings,
//   u32 string index of the root's tag, then the root's node body.
// Node body: u8 kind.
//   kind 0 (ordinary node): u16 attribute count A, A x (u16 name, u16 value), u16 child count C,
//     C x (u16 tag, u16 name, node body).
//   any other kind (template node): u16 content tag, u32 raw length L, L raw bytes holding
//     u32 content tag then a node body.
#pragma once

#include "CByteOrder.h"

#include <cstddef>
#include <cstdint>

namespace zek
{

struct CDataSetFormat
{
    // Header.
    static constexpr std::size_t kStringCountOffset = 0;
    static constexpr std::size_t kBlockSizeOffset = 4;
    static constexpr std::size_t kBlockOffset = 8;
    static constexpr std::size_t kStringOffsetSize = 4;
    static constexpr std::size_t kRootTagSize = 4;

    // String indices are 16 bits wide everywhere but in the u32 tag fields.
    static constexpr std::uint32_t kMaxStrings = 65536;
    static constexpr std::uint32_t kMaxCount = 0xFFFF;

    // Node kinds. Any non-zero kind reads as a template node; writers use 1.
    static constexpr std::uint8_t kKindNode = 0;
    static constexpr std::uint8_t kKindTemplate = 1;

    // Sizes of the fixed parts of a node body.
    static constexpr std::size_t kKindSize = 1;
    static constexpr std::size_t kCountSize = 2;
    static constexpr std::size_t kIndexSize = 2;
    static constexpr std::size_t kAttributeSize = 2 * kIndexSize;
    static constexpr std::size_t kChildHeaderSize = 2 * kIndexSize;
    static constexpr std::size_t kTemplateLengthSize = 4;
    static constexpr std::size_t kTemplateContentTagSize = 4;
    // A node without attributes and children: kind byte and two zero counts.
    static constexpr std::size_t kEmptyNodeSize = kKindSize + 2 * kCountSize;

    // Reserved tags and names. A "template" child holds a template node; an element's text is a
    // "content" child named "content" with the text in its "value" attribute.
    static constexpr const char* kTemplateTag = "template";
    static constexpr const char* kContentTag = "content";
    static constexpr const char* kContentName = "content";
    static constexpr const char* kContentValue = "value";

    // Attribute values that the loader never stores on an object: the empty text and exactly this.
    static constexpr const char* kFalseText = "false";
};

} // namespace zek
