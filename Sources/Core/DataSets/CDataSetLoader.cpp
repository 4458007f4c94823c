/*
 * Turns a compiled data set into an object tree in two passes over the same node bytes. The string
 * table is read first, then a validator walks the whole node stream with bounds, index and depth
 * checks, and only then does readXMLNode build objects from it. Both passes move a cursor through
 * the stream, so they must agree on the size and order of the fields. Template nodes are not
 * expanded while loading: their raw bytes go into a record together with a reference to the string
 * table, and the record later replays them onto other objects through readXMLNode.
 */
#include "CDataSetLoader.h"

#include "CConsole.h"
#include "CDataSetFormat.h"
#include "CModuleClock.h"
#include "CObject.h"
#include "CPosStream.h"
#include "CResourceReader.h"
#include "CXMLDataStrings.h"

#include <cstring>

namespace zek
{

namespace
{

using Format = CDataSetFormat;

// The cast keeps the text right only below 2^63, which offsets and counts within a buffer do not
// reach.
CString decimalText(uint64_t value) noexcept
{
    return CString::fromInt64(static_cast<int64_t>(value));
}

// The name that a location line carries for an object (none without one).
const CString& nameOf(CObject* object) noexcept
{
    return object ? object->getFullName() : CString::empty;
}

// --- bounds-checked reads

bool takeU8(CXMLDataCursor& c, uint8_t& out) noexcept
{
    // The take functions leave the cursor and the output alone when too few bytes are left. The
    // validator relies on this: after a failed read the cursor still marks the field that did not
    // fit.
    if (c.left() < 1)
        return false;
    out = *c.pos++;
    return true;
}

bool takeU16(CXMLDataCursor& c, uint16_t& out) noexcept
{
    if (c.left() < 2)
        return false;
    out = loadLE16(c.pos);
    c.pos += 2;
    return true;
}

bool takeU32(CXMLDataCursor& c, uint32_t& out) noexcept
{
    if (c.left() < 4)
        return false;
    out = loadLE32(c.pos);
    c.pos += 4;
    return true;
}

bool skipBytes(CXMLDataCursor& c, size_t count) noexcept
{
    // Compares before moving, so an oversized count from the data cannot push the pointer past the
    // end of the buffer.
    if (c.left() < count)
        return false;
    c.pos += count;
    return true;
}

// A string of the table by a 16-bit index at the cursor.
const CString* takeString(CXMLDataCursor& c, const CXMLDataStrings& strings) noexcept
{
    // Null stands for both too few bytes and an index outside the table; in the second case the
    // cursor has already moved on by two. The result points into the table and is usable only
    // while the table lives.
    uint16_t index = 0;
    if (!takeU16(c, index) || !strings.isIndex(index))
        return nullptr;
    return &strings.at(index);
}

// --- validation of a whole node stream, before anything is built

class CStreamValidator
{
public:
    // The base serves only to compute offsets for messages. It is the start of the root tag, so
    // reported offsets do not count the header and string block before it. The string table is
    // held by reference and must outlive the validator.
    CStreamValidator(const uint8_t* base, const CXMLDataStrings& strings) noexcept
        : m_base(base), m_strings(strings)
    {
    }

    [[nodiscard]] CErrorRecord* body(CXMLDataCursor& c, int depth) noexcept
    {
        // Bounds the recursion between body, ordinary and templateBody, so that nested data cannot
        // exhaust the stack. The root has depth 0, and a node at exactly kMaxDepth still passes.
        if (depth > CDataSetLoader::kMaxDepth)
            return damaged(__LINE__, c, "nodes nested deeper than 256 levels");
        uint8_t kind = 0;
        if (!takeU8(c, kind))
            return truncated(__LINE__, c, "node kind");
        return kind == Format::kKindNode ? ordinary(c, depth) : templateBody(c, depth);
    }

    [[nodiscard]] CErrorRecord* rootTag(CXMLDataCursor& c, uint32_t& index) noexcept
    {
        if (!takeU32(c, index))
            return truncated(__LINE__, c, "root tag");
        if (!m_strings.isIndex(index))
            return badIndex(__LINE__, c, 4, index);
        return nullptr;
    }

    [[nodiscard]] CErrorRecord* trailing(const CXMLDataCursor& c) noexcept
    {
        if (c.left() == 0)
            return nullptr;
        return makeError(
            nullptr, ZEK_HERE, CString::empty,
            "@zekstr_CObject_readXMLNode_Trailing Damaged data set: %1 bytes after the end of the "
            "root node at offset %2.",
            decimalText(c.left()), offset(c));
    }

private:
    [[nodiscard]] CErrorRecord* ordinary(CXMLDataCursor& c, int depth) noexcept
    {
        uint16_t attributes = 0;
        if (!takeU16(c, attributes))
            return truncated(__LINE__, c, "attribute count");
        // Checks the whole list at once: 3 attributes need 12 bytes, which the loop then reads as
        // six indices, a name and a value for each.
        if (c.left() < size_t(attributes) * Format::kAttributeSize)
            return truncated(__LINE__, c, "attribute list");
        for (uint32_t i = 0; i < 2u * attributes; ++i)
            if (CErrorRecord* err = index16(c))
                return err;
        uint16_t children = 0;
        if (!takeU16(c, children))
            return truncated(__LINE__, c, "child count");
        // A child takes at least 9 bytes: 4 for its tag and name and 5 for an empty node. A count
        // of 1000 with fewer than 9000 bytes left is thus rejected before the loop. This is only a
        // lower bound, so the reads of each child are still checked.
        if (c.left() < size_t(children) * (Format::kChildHeaderSize + Format::kEmptyNodeSize))
            return truncated(__LINE__, c, "child list");
        for (uint32_t i = 0; i < children; ++i)
        {
            if (CErrorRecord* err = index16(c))
                return err;
            if (CErrorRecord* err = index16(c))
                return err;
            if (CErrorRecord* err = body(c, depth + 1))
                return err;
        }
        return nullptr;
    }

    [[nodiscard]] CErrorRecord* templateBody(CXMLDataCursor& c, int depth) noexcept
    {
        // Steps back over the kind byte that body has already consumed, so messages give the
        // offset where the template node begins.
        const uint8_t* start = c.pos - Format::kKindSize;
        uint16_t tag = 0;
        if (!takeU16(c, tag))
            return truncated(__LINE__, c, "template content tag");
        if (!m_strings.isIndex(tag))
            return badIndex(__LINE__, c, 2, tag);
        uint32_t length = 0;
        if (!takeU32(c, length))
            return truncated(__LINE__, c, "template length");
        if (c.left() < length)
            return truncated(__LINE__, c, "template content");
        // A cursor of its own ends at the template's raw length, so content that is too long fails
        // here instead of reading on into the next sibling.
        CXMLDataCursor content{c.pos, c.pos + length};
        uint32_t ownTag = 0;
        if (!takeU32(content, ownTag))
            return truncated(__LINE__, content, "template content's tag");
        if (!m_strings.isIndex(ownTag))
            return badIndex(__LINE__, content, 4, ownTag);
        // Compares the strings and not the indices, so two indices that lead to equal text are
        // accepted.
        if (m_strings.at(ownTag) != m_strings.at(tag))
            return makeError(
                nullptr, ZEK_HERE, CString::empty,
                "@zekstr_CObject_readXMLNode_TemplateTag Damaged data set: the template at offset "
                "%1 has content tag '%2' but its content begins with tag '%3'.",
                offsetOf(start), m_strings.at(tag), m_strings.at(ownTag));
        // The content is later replayed onto an object by readXMLNode. Another kind would take the
        // template branch there and give that object a template record instead of attributes and
        // children. The byte is only peeked at, since body reads it again.
        if (content.left() < 1 || *content.pos != Format::kKindNode)
            return makeError(nullptr, ZEK_HERE, CString::empty,
                             "@zekstr_CObject_readXMLNode_TemplateKind Damaged data set: the content of the "
                             "template at offset %1 is not an ordinary node.",
                             offsetOf(start));
        if (CErrorRecord* err = body(content, depth + 1))
            return err;
        // The content must fill the raw length exactly. With a length of 20 and content that ends
        // after 18 bytes, the 2 left over are an error.
        if (content.left() != 0)
            return makeError(nullptr, ZEK_HERE, CString::empty,
                             "@zekstr_CObject_readXMLNode_TemplateLength Damaged data set: the template at "
                             "offset %1 has %2 bytes after its content inside its raw length.",
                             offsetOf(start), decimalText(content.left()));
        // The outer cursor has not moved during the content check, so it is set past the raw bytes
        // to where the next sibling starts.
        c.pos = content.end;
        return nullptr;
    }

    [[nodiscard]] CErrorRecord* index16(CXMLDataCursor& c) noexcept
    {
        uint16_t index = 0;
        if (!takeU16(c, index))
            return truncated(__LINE__, c, "string index");
        return m_strings.isIndex(index) ? nullptr : badIndex(__LINE__, c, 2, index);
    }

    CString offset(const CXMLDataCursor& c) const noexcept { return offsetOf(c.pos); }
    CString offsetOf(const uint8_t* p) const noexcept
    {
        return decimalText(static_cast<uint64_t>(p - m_base));
    }

    [[nodiscard]] CErrorRecord* truncated(int line, const CXMLDataCursor& c, const char* what) noexcept
    {
        // Gives the cursor's own position, which is where the unreadable field starts. The line
        // comes from the caller, so the record names the check that failed and not this helper.
        return makeError(
            nullptr, ZEK_FILE, line, CString::empty,
            "@zekstr_CObject_readXMLNode_Truncated Damaged data set: the %1 at offset %2 runs past "
            "the end of the data.",
            what, offset(c));
    }

    [[nodiscard]] CErrorRecord* badIndex(int line, const CXMLDataCursor& c, size_t width,
                                         uint32_t index) noexcept
    {
        // The index has already been read, so the cursor is past it. Going back by its width, 2 or
        // 4 bytes, gives the offset of the index itself.
        return makeError(
            nullptr, ZEK_FILE, line, CString::empty,
            "@zekstr_CObject_readXMLNode_BadIndex Damaged data set: string index %1 at offset %2 "
            "is not below the string count %3.",
            decimalText(index), offsetOf(c.pos - width), decimalText(m_strings.count()));
    }

    [[nodiscard]] CErrorRecord* damaged(int line, const CXMLDataCursor& c, const char* what) noexcept
    {
        return makeError(nullptr, ZEK_FILE, line, CString::empty,
                         "@zekstr_CObject_readXMLNode_Damaged Damaged data set: %1 at offset %2.", what,
                         offset(c));
    }

    const uint8_t* m_base;
    const CXMLDataStrings& m_strings;
};

// Reached only when a stream changed after it was validated, or a caller skipped validation.
[[nodiscard]] CErrorRecord* unreadable(int line, CObject* target) noexcept
{
    return makeError(nullptr, ZEK_FILE, line, target ? target->getFullName() : CString::empty,
                     "@zekstr_CObject_readXMLNode_Unreadable Damaged data set: a node cannot be read.");
}

bool isStoredValue(const CString& value) noexcept
{
    // An attribute with such a value is skipped while loading, so the object keeps whatever it had
    // for that name before.
    return !value.isEmpty() && !value.equalsChars(Format::kFalseText);
}

void logLoadTime(const CString& name, uint64_t start, CObject* target) noexcept
{
    const double seconds = static_cast<double>(monotonicRawNanos() - start) * 1e-9;
    // The narrow copy needs a variable because the text pointer taken from it must stay valid
    // until the line is printed.
    CString narrow = name.toNarrow();
    const CString& full = target->getFullName();
    if (full.isEmpty())
        CConsole::printLine("loadXMLData \"%s\" init time: %.4f s @ %.4f s", narrow.narrowText(), seconds,
                            secondsSinceModuleStart());
    else
        CConsole::printLine("loadXMLData \"%s\" init time: %.4f s @ %.4f s // %s", narrow.narrowText(),
                            seconds, secondsSinceModuleStart(), full.toNarrow().narrowText());
}

} // namespace

// --- loading

CErrorRecord* CDataSetLoader::loadXMLData(CObject* target, const CString& name, bool runInit) noexcept
{
    CResourceReader reader;
    if (CErrorRecord* err = reader.open(name))
        return wrapError(err, ZEK_HERE, nameOf(target));
    return loadXMLStream(target, reader, name, runInit);
}

CErrorRecord* CDataSetLoader::loadXMLStream(CObject* target, CPosInputStream& in, const CString& name,
                                            bool runInit) noexcept
{
    // Taken before the string table is read, so the logged time covers table, validation and
    // building. From create on, the paths run down to the single release at the end, which is why
    // errors are collected in err instead of returned at once.
    const uint64_t start = monotonicRawNanos();
    CXMLDataStrings* strings = CXMLDataStrings::create();
    if (!strings)
        return makeError(nullptr, ZEK_HERE, target->getFullName(),
                         "@zekstr_CObject_loadXMLData_NoMemory Out of memory loading '%1'.", name);

    // Declared outside the branch because the node pointer may refer to it until the tree is
    // built.
    CBuffer<uint8_t> copy;
    const uint8_t* nodes = nullptr;
    size_t nodeBytes = 0;
    bool keepRaw = false;
    CErrorRecord* err = nullptr;
    if (const uint8_t* data = in.getDataPointer())
    {
        // In place: the bytes from the current position to the end of the stream.
        int64_t position = 0;
        int64_t size = 0;
        err = in.getPosition(position);
        if (!err)
            err = in.getSize(size);
        if (!err)
        {
            // A position at or past the end gives 0 bytes; without the test the difference would
            // be negative and turn into a huge size.
            const size_t available = size > position ? static_cast<size_t>(size - position) : 0;
            err = strings->useInPlace(data, available);
            if (!err)
            {
                // The node stream follows the 8 header bytes and the string block. With a block of
                // 100 bytes it starts at offset 108 from the current position.
                const size_t skipped = Format::kBlockOffset + strings->blockSize();
                nodes = data + skipped;
                nodeBytes = available - skipped;
                // Template records may then point straight into the stream's memory, which must
                // stay valid for as long as those records are used.
                keepRaw = true;
            }
        }
    }
    else
    {
        int32_t position = 0;
        int32_t size = 0;
        // Must come before the position is asked for: the table is consumed from the stream first,
        // and what remains after it is the node stream.
        err = strings->read(in);
        if (!err)
            err = in.getPositionInt(position);
        if (!err)
            err = in.getSizeInt(size);
        if (!err)
            err = in.readSized(copy, size > position ? size - position : 0);
        if (!err)
        {
            nodes = copy.data();
            nodeBytes = static_cast<size_t>(copy.capacity());
        }
    }
    // Runs before the target is touched, so a stream that fails here leaves the object as it was.
    if (!err)
        err = validateStream(nodes, nodeBytes, *strings);
    if (!err)
    {
        // Validation used a cursor of its own, so building starts again at the root tag, which the
        // skipHeader argument steps over.
        CXMLDataCursor cursor{nodes, nodes + nodeBytes};
        err = readXMLNode(target, cursor, strings, keepRaw, runInit, true, false, false);
    }
    if (!err)
        logLoadTime(name, start, target);
    // Gives up only this function's reference. Template records made during the load hold their
    // own, so the table lives on while one of them needs it.
    CXMLDataStrings::release(strings);
    return err ? wrapError(err, ZEK_HERE, nameOf(target)) : nullptr;
}

CErrorRecord* CDataSetLoader::validateStream(const uint8_t* data, size_t size,
                                             const CXMLDataStrings& strings) noexcept
{
    CStreamValidator validator(data, strings);
    // Null data becomes an empty range, which then fails as a truncated root tag.
    CXMLDataCursor cursor{data, data + (data ? size : 0)};
    uint32_t rootTag = 0;
    if (CErrorRecord* err = validator.rootTag(cursor, rootTag))
        return err;
    if (CErrorRecord* err = validator.body(cursor, 0))
        return err;
    return validator.trailing(cursor);
}

// --- the node reader

CErrorRecord* CDataSetLoader::readXMLNode(CObject* target, CXMLDataCursor& cursor, CXMLDataStrings* strings,
                                          bool keepRaw, bool runInit, bool skipHeader, bool skipAttributes,
                                          bool skipChildren, int depth) noexcept
{
    // Reads one node at the cursor into an existing object. Skipped attributes are stepped over,
    // because the child count comes after them. Skipped children are not: the function then
    // returns with the cursor before the child count, so a caller that skips children cannot read
    // on from there.
    uint8_t kind = 0;
    // The order matters: the optional root tag lies before the kind byte, and the depth is tested
    // before either moves the cursor.
    if (depth > kMaxDepth || (skipHeader && !skipBytes(cursor, Format::kRootTagSize)) ||
        !takeU8(cursor, kind))
        return unreadable(__LINE__, target);

    if (kind != Format::kKindNode)
    {
        const CString* tag = takeString(cursor, *strings);
        uint32_t length = 0;
        if (!tag || !takeU32(cursor, length) || cursor.left() < length)
            return unreadable(__LINE__, target);
        // Stores the content unparsed, still starting with its 4-byte tag; that is why the
        // record's replays ask for the header to be skipped.
        CXMLDataTemplate* record = CXMLDataTemplate::create(strings, *tag, cursor.pos, length, keepRaw);
        if (!record)
            return makeError(nullptr, ZEK_HERE, target->getFullName(),
                             "@zekstr_CObject_readXMLNode_NoMemory Out of memory reading a template.");
        // The target gets the record before the steps that can fail, and this function does not
        // delete it afterwards.
        target->setTemplateRecord(record);
        cursor.pos += length;
        // A template object runs no init of its own: its content is applied to the objects made from it.
        CErrorRecord* err = target->postInit();
        if (!err)
            err = target->initChilds();
        if (err)
            return wrapError(err, ZEK_HERE, nameOf(target));
        target->setState(CObject::kStateLoaded);
        return nullptr;
    }

    uint16_t attributes = 0;
    if (!takeU16(cursor, attributes))
        return unreadable(__LINE__, target);
    if (skipAttributes)
    {
        if (!skipBytes(cursor, size_t(attributes) * Format::kAttributeSize))
            return unreadable(__LINE__, target);
    }
    else
    {
        for (uint32_t i = 0; i < attributes; ++i)
        {
            // Two separate statements keep the order of the reads fixed, since each one moves the
            // cursor.
            const CString* name = takeString(cursor, *strings);
            const CString* value = takeString(cursor, *strings);
            if (!name || !value)
                return unreadable(__LINE__, target);
            if (!isStoredValue(*value))
                continue;
            // Attributes are set before init runs, so init can already use them.
            if (CErrorRecord* err = target->setAttrFromText(*name, *value, false))
                return wrapError(err, ZEK_HERE, nameOf(target));
        }
    }
    if (runInit)
    {
        // At this point the object has its attributes but none of the children from this node.
        // Work that needs those belongs in initChilds, which runs after the child loop.
        CErrorRecord* err = target->init();
        if (!err)
            err = target->postInit();
        if (err)
            return wrapError(err, ZEK_HERE, nameOf(target));
    }
    if (!skipChildren)
    {
        uint16_t children = 0;
        if (!takeU16(cursor, children))
            return unreadable(__LINE__, target);
        for (uint32_t i = 0; i < children; ++i)
        {
            const CString* tag = takeString(cursor, *strings);
            const CString* name = takeString(cursor, *strings);
            if (!tag || !name)
                return unreadable(__LINE__, target);
            CObject* child = nullptr;
            if (CErrorRecord* err = target->addChild(child, *tag, *name, false))
                return wrapError(err, ZEK_HERE, nameOf(target));
            // Children are read with runInit on, whatever the parent was given, so those made from
            // a template are fully initialised although the template's target is not.
            if (CErrorRecord* err =
                    readXMLNode(child, cursor, strings, keepRaw, true, false, false, false, depth + 1))
            {
                // Only the failed child is released here; siblings read before it stay with the
                // target.
                child->release();
                return wrapError(err, ZEK_HERE, nameOf(target));
            }
            // Can only be asked after the child's node has been read, because reading is what
            // attaches the record.
            if (child->templateRecord())
                target->enterTemplate(child);
        }
    }
    if (runInit)
    {
        // Without runInit neither the init steps nor the loaded state are touched, so a caller
        // that passes false has to see to them.
        if (CErrorRecord* err = target->initChilds())
            return wrapError(err, ZEK_HERE, nameOf(target));
        target->setState(CObject::kStateLoaded);
    }
    return nullptr;
}

// --- template records

CXMLDataTemplate* CXMLDataTemplate::create(CXMLDataStrings* strings, const CString& tag, const uint8_t* raw,
                                           uint32_t length, bool borrowed) noexcept
{
    CXMLDataTemplate* record = new CXMLDataTemplate();
    if (!record)
        return nullptr;
    record->m_tag.assign(tag);
    record->m_length = length;
    record->m_borrowed = borrowed ? 1 : 0;
    // A borrowed record shares the caller's bytes and does not check them. Otherwise the length is
    // first held to INT32_MAX, because the buffer's capacity is an int and a larger value would
    // turn negative in the cast.
    if (borrowed)
        record->m_raw = raw;
    else
    {
        // The loader frees its copy of the stream when it is done; the record keeps its own.
        if (length > uint32_t(INT32_MAX) || !record->m_copy.setCapacity(static_cast<int>(length)))
        {
            delete record;
            return nullptr;
        }
        // The buffer of an empty copy may have no memory, and memcpy must not be given a null
        // pointer even for zero bytes.
        if (length)
            std::memcpy(record->m_copy.data(), raw, length);
        record->m_raw = record->m_copy.data();
    }
    // Taken after the last failure exit and given back in the destructor. The raw bytes hold only
    // string indices, so they are meaningless without this table.
    strings->addRef();
    record->m_strings = strings;
    return record;
}

CXMLDataTemplate::~CXMLDataTemplate()
{
    CXMLDataStrings::release(m_strings);
}

CErrorRecord* CXMLDataTemplate::applyAttributes(CObject* target) noexcept
{
    // Starts from the beginning of the content and stops before the children. Since createChildren
    // is a separate call with its own cursor, a caller can run the target's init between the two.
    CXMLDataCursor cursor = content();
    return CDataSetLoader::readXMLNode(target, cursor, m_strings, isBorrowed(), false, true, false, true);
}

CErrorRecord* CXMLDataTemplate::createChildren(CObject* target) noexcept
{
    CXMLDataCursor cursor = content();
    // Passing isBorrowed on lets templates nested in the content share bytes only if this record
    // does too; otherwise each makes its own copy and does not depend on this record's buffer.
    return CDataSetLoader::readXMLNode(target, cursor, m_strings, isBorrowed(), false, true, true, false);
}

} // namespace zek
