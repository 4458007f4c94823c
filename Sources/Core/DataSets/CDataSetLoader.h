// The loader of compiled data sets: fills an existing object with the objects, attributes and templates of
// a data set (format in CDataSetFormat.h), and the node reader that the loader and the template records
// share.
//
// Every count, index, offset and length is checked against the data before it is used: a damaged set is
// refused with an error record before anything is added to the object, and no read leaves the data. The
// node stream is checked whole first (string indices, lengths, template contents that fill their raw
// length and begin with their template's content tag, no bytes after the root, at most kMaxDepth levels),
// then read a second time to build the tree.
#pragma once

#include "CBuffer.h"
#include "CErrorRecord.h"
#include "CMemPool.h"
#include "CString.h"
#include "CTemplateRecord.h"

#include <cstddef>
#include <cstdint>

namespace zek
{

class CObject;
class CPosInputStream;
class CXMLDataStrings;

// The read position in a node stream and the end of the bytes it may read.
struct CXMLDataCursor
{
    const uint8_t* pos = nullptr;
    const uint8_t* end = nullptr;

    size_t left() const noexcept { return static_cast<size_t>(end - pos); }
};

class CDataSetLoader
{
public:
    // Deepest nesting of nodes accepted (a template's content counts as one level).
    static constexpr int kMaxDepth = 256;

    // Fills target from the data set of that name: the embedded resource, else (where the resource reader
    // allows it) the file. runInit: whether target's own initialisation phases run as part of the load.
    [[nodiscard]] static CErrorRecord* loadXMLData(CObject* target, const CString& name,
                                                   bool runInit) noexcept;
    // The same from an open stream. A stream that offers its bytes in place (an embedded resource) is read
    // without copying, and its bytes must stay valid as long as the tree lives; any other stream is copied.
    // name is only used in the timing line.
    [[nodiscard]] static CErrorRecord* loadXMLStream(CObject* target, CPosInputStream& in,
                                                     const CString& name, bool runInit) noexcept;

    // Reads one node body at the cursor into target and advances the cursor past it. keepRaw: the node
    // stream outlives the tree, so template records may point into it. skipHeader: first step over a u32
    // tag index. The stream must have passed validateStream (or be a validated template's content).
    [[nodiscard]] static CErrorRecord* readXMLNode(CObject* target, CXMLDataCursor& cursor,
                                                   CXMLDataStrings* strings, bool keepRaw, bool runInit,
                                                   bool skipHeader, bool skipAttributes, bool skipChildren,
                                                   int depth = 0) noexcept;

    // Checks a whole node stream (root tag index, then the root's body) against the string table.
    [[nodiscard]] static CErrorRecord* validateStream(const uint8_t* data, size_t size,
                                                      const CXMLDataStrings& strings) noexcept;
};

// The template record of a template object: the template's raw content (in place when the data set stays
// in memory, else a copy), its content tag and a counted reference to the string table its indices use.
class CXMLDataTemplate final : public CTemplateRecord
{
public:
    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }

    // Null when memory runs out. Takes a reference on strings.
    static CXMLDataTemplate* create(CXMLDataStrings* strings, const CString& tag, const uint8_t* raw,
                                    uint32_t length, bool borrowed) noexcept;
    ~CXMLDataTemplate() override;

    const CString& contentTag() const noexcept override { return m_tag; }
    [[nodiscard]] CErrorRecord* applyAttributes(CObject* target) noexcept override;
    [[nodiscard]] CErrorRecord* createChildren(CObject* target) noexcept override;

    bool isBorrowed() const noexcept { return m_borrowed != 0; }
    const uint8_t* raw() const noexcept { return m_raw; }
    uint32_t length() const noexcept { return m_length; }
    CXMLDataStrings* strings() const noexcept { return m_strings; }

private:
    CXMLDataTemplate() noexcept = default;
    CXMLDataCursor content() const noexcept { return CXMLDataCursor{m_raw, m_raw + m_length}; }

    CBuffer<uint8_t> m_copy;
    uint32_t m_length = 0;
    uint8_t m_borrowed = 0;
    const uint8_t* m_raw = nullptr;
    CString m_tag;
    CXMLDataStrings* m_strings = nullptr;
};

} // namespace zek
