/*
 * Keeps a parameter's values as groups of elements, each element a fixed number of doubles, and
 * edits, loads and saves them. Under a layout that holds items the doubles are identifiers into
 * the storage's own item set, so a value from elsewhere has its item copied or moved in first. A
 * layout must be in place before values are: edits then go through applyChangeFrom, which grows
 * groups and fills gaps from the defaults. Streams have two forms, a whole data set (save, load)
 * and a single change (writeChange, readChange). No lock is taken here, so callers must keep
 * concurrent access out.
 */
#include "CAudioParamStorage.h"

#include "AudioParamStreams.h"
#include "CAudioParamConverter.h"
#include "CAudioParamInfo.h"
#include "CInputStream.h"
#include "COutputStream.h"
#include "CWriteSeqBuffer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace zek
{

// loadGroup reads whole runs of doubles straight into a group's block with no byte swapping, so
// the host's byte order has to be that of the stream.
static_assert(std::endian::native == std::endian::little, "the stream forms are read in place");

namespace
{

// Elements read per step while a group is loaded: memory follows the bytes that really arrive.
constexpr int32_t kLoadChunkValues = 1024;

// Takes the caller's line, so that the record points at the step that ran out of memory and not at
// this helper.
[[nodiscard]] CErrorRecord* storageNoMemory(int line) noexcept
{
    return makeError(nullptr, ZEK_FILE, line, CString::empty,
                     "@zekstr_CAudioParamStorage_NoMemory Out of memory for parameter values.");
}

// Only float layouts may have several components per element; the other types have exactly one.
// Special changes and readChange reject a layout that fails this; setLayout itself does not check.
bool validLayout(const CAudioParamLayout& l) noexcept
{
    return l.elementSize >= 1 && l.dataType >= kAudioParamFloat && l.dataType <= kAudioParamRaw &&
           (l.dataType == kAudioParamFloat || l.elementSize == 1);
}

} // namespace

CAudioParamStorage::CAudioParamStorage() noexcept
{
    m_defaults.setCapacity(0);
}

CAudioParamStorage::~CAudioParamStorage()
{
    clear();
}

void CAudioParamStorage::freeGroups() noexcept
{
    for (const CGroup& g : m_groups)
        poolFree(g.values);
    m_groups.clear();
}

// Drops groups, items and defaults together, because under an item layout both the groups and the
// defaults hold identifiers that mean nothing once m_items is empty. The layout and the value
// range stay as they were.
void CAudioParamStorage::clear() noexcept
{
    freeGroups();
    m_items.clear();
    m_defaultCount = 0;
    m_defaults.setCapacity(0);
}

// Old values cannot survive a new layout: the element size decides where each element starts in a
// block, and the type decides whether a double is a number or an item identifier. So everything is
// cleared first, even when the new layout equals the old one.
void CAudioParamStorage::setLayout(const CAudioParamLayout& layout) noexcept
{
    clear();
    m_layout = layout;
    m_hasLayout = true;
}

// The bounds may come in either order: (1, -1) is kept as -1 to 1. The values already stored are
// not touched.
void CAudioParamStorage::setValueRange(double a, double b) noexcept
{
    m_rangeLo = std::min(a, b);
    m_rangeHi = std::max(a, b);
    m_hasRange = true;
}

// Only whole elements are kept: with an element size of 2, n = 7 becomes 6. A null array with n
// above 0, a negative n or an element size below 1 gives an empty default row, which still counts
// as success. Item identifiers are translated by copying each item from source into m_items;
// without a source they become 0.
bool CAudioParamStorage::setDefaultValues(const double* values, int32_t n,
                                          const CAudioParamData* source) noexcept
{
    const int32_t e = m_layout.elementSize;
    if (e < 1 || n < 0 || (n > 0 && !values))
        n = 0;
    else
        n -= n % e;
    if (!m_defaults.setCapacity(n))
        return false;
    for (int32_t i = 0; i < n; ++i)
    {
        if (!m_layout.holdsItems())
            m_defaults[i] = values[i];
        else
            m_defaults[i] = source ? double(m_items.copyItem(itemIdOf(values[i]), *source)) : 0.0;
    }
    m_defaultCount = n;
    return true;
}

bool CAudioParamStorage::setDefaultValuesFromArray(const CArray<double>& values,
                                                   const CAudioParamData* source) noexcept
{
    return setDefaultValues(values.data(), values.count(), source);
}

// Makes group 0's present elements the default row, or leaves no defaults when the group is empty
// or memory is short. Call it once group 0 is complete, since elements added later do not reach
// the defaults.
void CAudioParamStorage::takeDefaultsFromFirstGroup() noexcept
{
    const int32_t n = elementCount(0) * m_layout.elementSize;
    if (n <= 0 || !m_defaults.setCapacity(n))
    {
        m_defaultCount = 0;
        m_defaults.setCapacity(0);
        return;
    }
    std::memcpy(m_defaults.data(), m_groups[0].values, sizeof(double) * size_t(n));
    m_defaultCount = n;
}

// Retires the items that elements from (included) to to (excluded) name. The values themselves
// stay in the block and still carry the old identifiers, so each caller must then overwrite them,
// cut them off by the count or free the block; otherwise the same item would be retired twice.
void CAudioParamStorage::releaseItems(int32_t group, int32_t from, int32_t to,
                                      CAudioParamData* retired) noexcept
{
    if (!m_layout.holdsItems())
        return;
    const int32_t e = m_layout.elementSize;
    const double* values = m_groups[group].values;
    for (int64_t i = int64_t(from) * e; i < int64_t(to) * e; ++i)
        m_items.retireItem(itemIdOf(values[i]), retired);
}

void CAudioParamStorage::releaseAllItems() noexcept
{
    for (int32_t g = 0; g < groupCount(); ++g)
        releaseItems(g, 0, m_groups[g].count, nullptr);
}

// Returns the count that is really in force, so callers compare it with what they asked for: a
// negative n changes nothing, and a growth that finds no memory returns the old count.
int32_t CAudioParamStorage::setGroupCount(int32_t n) noexcept
{
    const int32_t old = groupCount();
    if (n < 0)
        return old;
    if (n > old)
    {
        return m_groups.setCount(n) ? n : old;
    }
    for (int32_t g = old - 1; g >= n; --g)
    {
        // The identifiers are read from the block, so the items have to be released before it is
        // freed.
        releaseItems(g, 0, m_groups[g].count, nullptr);
        poolFree(m_groups[g].values);
    }
    m_groups.setCount(n);
    return n;
}

// Resizes the block only: the count stays, and the caller must fill the new elements before
// raising it. For example, 3 elements of size 2 take 48 bytes. Zero bytes succeeds without
// touching the block; a size above INT32_MAX or a failed allocation returns false and leaves the
// group's pointer as it was.
bool CAudioParamStorage::reallocGroup(int32_t group, int32_t elements) noexcept
{
    const int64_t bytes = int64_t(elements) * m_layout.elementSize * int64_t(sizeof(double));
    if (bytes <= 0 || bytes > INT32_MAX)
        return bytes == 0;
    void* block = poolRealloc(m_groups[group].values, size_t(bytes));
    if (!block)
        return false;
    m_groups[group].values = static_cast<double*>(block);
    return true;
}

void CAudioParamStorage::applyChange(const CAudioParamChange& change) noexcept
{
    applyChangeFrom(change, nullptr, nullptr);
}

// Writes the run change.values at element change.first of one group; invalid changes and memory
// shortage end it without any report. With 3 elements stored, first = 5 and count = 2 give end =
// 7: elements 3 and 4 are filled from the defaults, 5 and 6 are written and the count becomes 7.
// With first = 1, count = 1 and toEnd, elements 1 and 2 are released, 1 is written and the count
// becomes 2. change.values must not point into this storage, whose blocks may be freed or moved
// before the run is copied.
void CAudioParamStorage::applyChangeFrom(const CAudioParamChange& change, CAudioParamData* moveSource,
                                         CAudioParamData* retired) noexcept
{
    if (change.group < 0 || change.first < 0 || change.count < 0 || (change.count > 0 && !change.values))
        return;
    // A group must fit one block whose byte size an i32 holds.
    const int64_t end = int64_t(change.first) + change.count;
    if (change.layout.elementSize < 1 ||
        end * change.layout.elementSize > INT32_MAX / int32_t(sizeof(double)))
        return;
    int32_t group = change.group;
    // A special change replaces everything: the old content goes with the old layout, and its run
    // becomes both the default row and the content of group 0. An ordinary change must have
    // exactly the stored layout, or it is dropped.
    if (change.isSpecial())
    {
        if (!validLayout(change.layout))
            return;
        setLayout(change.layout);
        // The defaults take copies of the items here, while change.data still has them all; the
        // loop at the end may move the same items out of it.
        setDefaultValues(change.values, change.count * change.layout.elementSize, change.data);
        group = 0;
    }
    else if (!m_hasLayout || !(change.layout == m_layout))
    {
        return;
    }
    const int32_t e = m_layout.elementSize;
    if (group >= groupCount() && setGroupCount(group + 1) != group + 1)
        return;

    const int32_t n = m_groups[group].count;
    const int32_t needed = int32_t(end > n ? end : n);
    if (needed > n && !reallocGroup(group, needed))
        return;
    // Fetched only after reallocGroup, which may have moved the block.
    double* values = m_groups[group].values;

    // The gap before the run: default element k, or element 0 when the row is shorter.
    for (int32_t k = n; k < change.first; ++k)
    {
        const double* d = defaultElement(k);
        for (int32_t c = 0; c < e; ++c)
        {
            const double v = d ? d[c] : 0.0;
            values[int64_t(k) * e + c] =
                m_layout.holdsItems() ? double(m_items.copyItem(itemIdOf(v), m_items)) : v;
        }
    }
    const int32_t filled = change.first > n ? change.first : n;
    // The items that the run overwrites, and with toEnd those it cuts.
    if (change.toEnd)
        releaseItems(group, change.first, filled, retired);
    else
        releaseItems(group, change.first, int32_t(end < filled ? end : filled), retired);

    // Without toEnd a group never shrinks: a run inside it leaves needed equal to the old count.
    // With toEnd the run's end is the new count, while the block keeps its size.
    m_groups[group].count = change.toEnd ? int32_t(end) : needed;

    double* to = values + int64_t(change.first) * e;
    const int32_t count = change.count * e;
    if (!m_layout.holdsItems())
    {
        if (count > 0)
            std::memcpy(to, change.values, sizeof(double) * size_t(count));
        return;
    }
    for (int32_t i = 0; i < count; ++i)
    {
        // Identifiers are valid only within their own item set, so the stored value is the one
        // that m_items returns, not the one in the change. Items are moved only when the change
        // reads from the very set the caller gave up as moveSource.
        const uint32_t id = itemIdOf(change.values[i]);
        if (!change.data)
            to[i] = 0.0;
        else if (moveSource == change.data)
            to[i] = double(m_items.moveItem(id, *moveSource));
        else
            to[i] = double(m_items.copyItem(id, *change.data));
    }
}

// Like applyChange, but items are taken out of source instead of being copied, provided that
// change.data is source itself, and the items overwritten or cut are retired into retired. A
// special change clears the old items with the layout instead, so those do not reach retired.
void CAudioParamStorage::applyChangeMovingItems(const CAudioParamChange& change, CAudioParamData& source,
                                                CAudioParamData& retired) noexcept
{
    applyChangeFrom(change, &source, &retired);
}

// Resets one group, or all of the record's groups when group is -1, to the record's defaults. A
// lastElement of 0 or more limits how many are taken: with 4 default elements and lastElement = 1,
// the group ends up with 2, whatever it held before, because toEnd cuts the rest. Groups beyond
// the record's own are left alone unless the layout differs, in which case setLayout has cleared
// everything. The record's items are copied, so the record stays intact.
void CAudioParamStorage::assignDefaults(const CAudioParamInfo& info, int32_t group,
                                        int32_t lastElement) noexcept
{
    const CAudioParamStorage& defs = info.defaults();
    if (!m_hasLayout || !(m_layout == info.layout()))
        setLayout(info.layout());
    setDefaultValues(defs.groupValues(0), defs.elementCount(0) * m_layout.elementSize, &defs.items());
    for (int32_t g = defs.groupCount() - 1; g >= 0; --g)
    {
        if (group != -1 && g != group)
            continue;
        CAudioParamChange change;
        change.group = g;
        change.first = 0;
        change.count = defs.elementCount(g);
        if (lastElement >= 0 && change.count > lastElement + 1)
            change.count = lastElement + 1;
        change.toEnd = 1;
        change.layout = info.layout();
        change.values = defs.groupValues(g);
        change.data = &defs.items();
        applyChange(change);
    }
}

// Works in place, component by component, with the limits of the record and not those of
// setValueRange. Limits may be given in reverse order, and a component that lacks either limit is
// not clamped. NaN is handled first because it compares false with both limits and would otherwise
// pass through unchanged.
void CAudioParamStorage::clampToRange(const CAudioParamInfo& info) noexcept
{
    const int32_t e = m_layout.elementSize;
    for (int32_t g = 0; g < groupCount(); ++g)
    {
        double* values = m_groups[g].values;
        for (int32_t k = 0; k < m_groups[g].count; ++k)
        {
            for (int32_t c = 0; c < e; ++c)
            {
                double& v = values[int64_t(k) * e + c];
                if (std::isnan(v))
                {
                    // Item identifiers of the record's defaults name the record's items, not ours.
                    v = m_layout.holdsItems() ? 0.0 : info.defaults().defaultValue(k, c);
                    continue;
                }
                if (c >= info.minValues.count() || c >= info.maxValues.count())
                    continue;
                const double a = info.minValues[c];
                const double b = info.maxValues[c];
                const double lo = a < b ? a : b;
                const double hi = a < b ? b : a;
                if (v < lo)
                    v = lo;
                else if (v > hi)
                    v = hi;
            }
        }
    }
}

// --- data sets

CErrorRecord* CAudioParamStorage::save(COutputStream& out, int32_t group) const noexcept
{
    // -1 means all groups and is valid even when there are none; the stream then has a group count
    // of 0. A single group is written as a data set of one, so load puts it back as group 0
    // whatever its index was here.
    if (group < -1 || group >= groupCount())
    {
        if (group != -1)
            return makeError(nullptr, ZEK_HERE, CString::empty,
                             "@zekstr_CAudioParamStorage_save_GroupError Invalid group %1 (group count %2).",
                             CString::fromInt(group), CString::fromInt(groupCount()));
    }
    const int32_t from = group < 0 ? 0 : group;
    const int32_t to = group < 0 ? groupCount() : group + 1;
    CErrorRecord* err = audio_streams::writeI32(out, 1);
    if (!err)
        err = audio_streams::writeI32(out, m_layout.elementSize);
    if (!err)
        err = audio_streams::writeI32(out, m_layout.dataType);
    if (!err)
        err = audio_streams::writeI32(out, to - from);
    if (err)
        return wrapError(err, ZEK_HERE);
    const int32_t e = m_layout.elementSize;
    if (!m_layout.holdsItems())
    {
        for (int32_t g = from; g < to; ++g)
        {
            const int32_t n = m_groups[g].count;
            err = audio_streams::writeI32(out, n);
            for (int64_t i = 0; !err && i < int64_t(n) * e; ++i)
                err = audio_streams::writeF64(out, m_groups[g].values[i]);
            if (err)
                return wrapError(err, ZEK_HERE);
        }
        return nullptr;
    }
    // Only the items that the values name, renumbered in value order; the table goes first.
    CAudioParamData fresh;
    // load needs the item table before the groups, but the table is complete only once every value
    // has been copied into fresh. The counts and new identifiers therefore wait in this buffer
    // until the table is written.
    CWriteSeqBuffer ids;
    for (int32_t g = from; g < to; ++g)
    {
        const int32_t n = m_groups[g].count;
        CErrorRecord* idErr = audio_streams::writeI32(ids, n);
        for (int64_t i = 0; !idErr && i < int64_t(n) * e; ++i)
            idErr = audio_streams::writeI32(
                ids, int32_t(fresh.copyItem(itemIdOf(m_groups[g].values[i]), m_items)));
        if (idErr)
            return wrapError(idErr, ZEK_HERE);
    }
    if ((err = fresh.save(out)) != nullptr || (err = ids.writeTo(out)) != nullptr)
        return wrapError(err, ZEK_HERE);
    return nullptr;
}

// Replaces one group with the next one in the stream. streamItems is the table that came with the
// stream, or null when the values are plain doubles. After a failure the group holds the elements
// that arrived in full, and its count never covers unread memory.
CErrorRecord* CAudioParamStorage::loadGroup(CInputStream& in, int32_t group,
                                            const CAudioParamData* streamItems) noexcept
{
    int32_t n = 0;
    if (CErrorRecord* err = audio_streams::readI32(in, n))
        return wrapError(err, ZEK_HERE);
    if (n < 0)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CAudioParamStorage_load_CountError Invalid element count %1.",
                         CString::fromInt(n));
    const int32_t e = m_layout.elementSize;
    const int32_t valueBytes = streamItems ? 4 : 8;
    m_groups[group].count = 0;
    // Elements per step: about kLoadChunkValues values, at least one element.
    const int32_t chunk = kLoadChunkValues / e > 0 ? kLoadChunkValues / e : 1;
    for (int32_t done = 0; done < n;)
    {
        // With an element size of 3 a step is 1024 / 3 = 341 elements, so a count of 1000 is read
        // as 341, 341 and 318. A stream that claims a huge count but ends early fails in its first
        // missing step, before the rest is allocated.
        const int32_t step = n - done < chunk ? n - done : chunk;
        if (!reallocGroup(group, done + step))
            return storageNoMemory(__LINE__);
        double* to = m_groups[group].values + int64_t(done) * e;
        const int32_t count = step * e;
        if (!streamItems)
        {
            if (CErrorRecord* err = in.read(to, count * valueBytes))
                return wrapError(err, ZEK_HERE);
        }
        else
        {
            for (int32_t i = 0; i < count; ++i)
            {
                int32_t id = 0;
                if (CErrorRecord* err = audio_streams::readI32(in, id))
                    return wrapError(err, ZEK_HERE);
                uint32_t mine = 0;
                // Identifier 0 stands for no item and is kept as it is; any other must be found in
                // the stream's table.
                if (id != 0)
                {
                    mine = m_items.copyItem(uint32_t(id), *streamItems);
                    if (!mine)
                        return makeError(
                            nullptr, ZEK_HERE, CString::empty,
                            "@zekstr_CAudioParamStorage_load_ItemError Data item %1 missing from the "
                            "data set.",
                            CString::fromInt(id));
                }
                to[i] = double(mine);
                // Counted one by one, so that a failure leaves every copied item reachable for removal.
                m_groups[group].count = done + (i + 1) / e;
            }
        }
        done += step;
        m_groups[group].count = done;
    }
    return nullptr;
}

// The layout must be set beforehand and the stream must match it; the stream never changes it. A
// failure does not restore the old values: an item layout is emptied before the first read, while
// plain values stay until their group is reached. The default row is not touched.
CErrorRecord* CAudioParamStorage::load(CInputStream& in) noexcept
{
    if (m_layout.holdsItems())
    {
        releaseAllItems();
        // The counts drop to 0 with the release, so that setGroupCount, when it shrinks the list
        // below, does not retire the same items again.
        for (int32_t g = 0; g < groupCount(); ++g)
            m_groups[g].count = 0;
    }
    int32_t version = 0;
    int32_t esize = 0;
    int32_t dtype = 0;
    int32_t groups = 0;
    if (CErrorRecord* err = audio_streams::readI32(in, version))
        return wrapError(err, ZEK_HERE);
    if (version != 1)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CAudioParamStorage_load_VersionError Unsupported data set version %1.",
                         CString::fromInt(version));
    CErrorRecord* err = audio_streams::readI32(in, esize);
    if (!err)
        err = audio_streams::readI32(in, dtype);
    if (err)
        return wrapError(err, ZEK_HERE);
    if (esize != m_layout.elementSize || dtype != m_layout.dataType)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CAudioParamStorage_load_FormatError Unsupported storage format (esize=%1, "
                         "dtype=%2; should be: esize=%3, dtype=%4).",
                         CString::fromInt(esize), CString::fromInt(dtype),
                         CString::fromInt(m_layout.elementSize), CString::fromInt(m_layout.dataType));
    // Two equal element sizes below 1 would pass the comparison above, and loadGroup divides by
    // the element size.
    if (esize < 1)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CAudioParamStorage_load_NoLayout The storage has no layout.");
    if ((err = audio_streams::readI32(in, groups)) != nullptr)
        return wrapError(err, ZEK_HERE);
    // Checked before setGroupCount, so that a bad number in the stream cannot make the group list
    // grow without limit.
    if (groups < 0 || groups > kMaxStreamGroups)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CAudioParamStorage_load_GroupCountError Invalid group count %1.",
                         CString::fromInt(groups));
    // Lives only for this call: loadGroup copies what the values name into m_items, and items that
    // no value names are dropped with the table.
    CAudioParamData streamItems;
    if (m_layout.holdsItems() && (err = streamItems.load(in)) != nullptr)
        return wrapError(err, ZEK_HERE);
    if (setGroupCount(groups) != groups)
        return storageNoMemory(__LINE__);
    for (int32_t g = 0; g < groups; ++g)
    {
        if ((err = loadGroup(in, g, m_layout.holdsItems() ? &streamItems : nullptr)) != nullptr)
            return wrapError(err, ZEK_HERE);
    }
    return nullptr;
}

// --- default-value texts

CErrorRecord* CAudioParamStorage::parseDefValues(const CString& text, const CAudioParamInfo& info) noexcept
{
    m_layout = info.layout();
    m_hasLayout = true;
    const int32_t e = m_layout.elementSize;
    int32_t group = 0;
    int32_t element = 0;
    int32_t component = 0;
    int32_t start = 0;
    // Runs one position past the end, where a ';' is assumed, so the last group needs no
    // separator. A text that does end with ';' therefore yields one more token, an empty one, in a
    // further group.
    for (int32_t pos = 0; pos <= text.length(); ++pos)
    {
        const char32 ch = pos < text.length() ? text.charAt(pos) : U';';
        const bool blank = ch == U' ' && e >= 2;
        if (ch != U';' && ch != U',' && !blank)
            continue;
        if (!parseDefValue(text.substr(start, pos - start), group, element, component, info))
            return makeError(nullptr, ZEK_HERE, CString::empty,
                             "@zekstr_CAudioParamStorage_parseDefValues_Error Default values parsing error.");
        start = pos + 1;
        if (blank)
        {
            ++component;
            continue;
        }
        // Catches an element with too few components; one with too many has already failed in
        // parseDefValue, whose component index must stay below the element size.
        if (component != e - 1)
            return makeError(
                nullptr, ZEK_HERE, CString::empty,
                "@zekstr_CAudioParamStorage_parseDefValues_NoElements Not enough default elements at "
                "pos %1.",
                CString::fromInt(pos));
        component = 0;
        if (ch == U',')
        {
            ++element;
        }
        else
        {
            ++group;
            element = 0;
        }
    }
    takeDefaultsFromFirstGroup();
    return nullptr;
}

// Stores one token as one component. A text token becomes a string item and a raw one an empty
// item, whatever the token says; a number needs the record's converter for that component.
bool CAudioParamStorage::parseDefValue(const CString& token, int32_t group, int32_t element,
                                       int32_t component, const CAudioParamInfo& info) noexcept
{
    const int32_t e = m_layout.elementSize;
    if (component < 0 || component >= e || group < 0 || element < 0)
        return false;
    double value = 0.0;
    if (m_layout.dataType == kAudioParamText)
    {
        value = double(m_items.addString(token));
    }
    else if (m_layout.dataType == kAudioParamRaw)
    {
        value = double(m_items.addEmptyRaw());
    }
    else
    {
        const CAudioParamConverter* cvt = info.converter(component);
        bool ok = false;
        if (!cvt)
            return false;
        value = cvt->parseText(info, component, token, &ok);
        if (!ok)
            return false;
    }
    // Groups and elements can only be appended at the next index, so the table never has a gap.
    // The caller's left-to-right order ensures this.
    if (group > groupCount() || (group == groupCount() && setGroupCount(group + 1) != group + 1))
        return false;
    const int32_t n = m_groups[group].count;
    if (element > n)
        return false;
    if (element == n)
    {
        if (!reallocGroup(group, n + 1))
            return false;
        // The components of an element arrive in separate calls, so the later ones are zeroed
        // until their tokens come.
        for (int32_t c = 0; c < e; ++c)
            m_groups[group].values[int64_t(n) * e + c] = 0.0;
        m_groups[group].count = n + 1;
    }
    m_groups[group].values[int64_t(element) * e + component] = value;
    return true;
}

// --- value sets

CErrorRecord* CAudioParamStorage::writeChange(const CAudioParamChange& c, COutputStream& out) noexcept
{
    const int32_t count = c.count > 0 ? c.count : 0;
    const int32_t fields[8] = {c.group,
                               c.first,
                               count,
                               c.toEnd ? 1 : 0,
                               c.layout.elementSize,
                               c.layout.dataType,
                               c.layout.singleGroup ? 1 : 0,
                               c.layout.singleElement ? 1 : 0};
    for (int32_t f : fields)
    {
        if (CErrorRecord* err = audio_streams::writeI32(out, f))
            return wrapError(err, ZEK_HERE);
    }
    const int64_t n = c.values ? int64_t(count) * (c.layout.elementSize > 0 ? c.layout.elementSize : 0) : 0;
    if (!c.layout.holdsItems())
    {
        for (int64_t i = 0; i < n; ++i)
        {
            if (CErrorRecord* err = audio_streams::writeF64(out, c.values[i]))
                return wrapError(err, ZEK_HERE);
        }
        return nullptr;
    }
    CAudioParamData fresh;
    for (int64_t i = 0; i < n; ++i)
    {
        const uint32_t id = c.data ? fresh.copyItem(itemIdOf(c.values[i]), *c.data) : 0;
        if (CErrorRecord* err = audio_streams::writeI32(out, int32_t(id)))
            return wrapError(err, ZEK_HERE);
    }
    if (CErrorRecord* err = fresh.save(out))
        return wrapError(err, ZEK_HERE);
    return nullptr;
}

// Rebuilds a change whose values and data point into holder, so holder must outlive the change and
// stay unmodified while it is used. A failure after the eight fields are read leaves a count of 0,
// so the change carries no values.
CErrorRecord* CAudioParamStorage::readChange(CAudioParamValueHolder& holder, CInputStream& in,
                                             CAudioParamChange& change, void* source) noexcept
{
    int32_t f[8] = {};
    for (int32_t& field : f)
    {
        if (CErrorRecord* err = audio_streams::readI32(in, field))
            return wrapError(err, ZEK_HERE);
    }
    change = CAudioParamChange();
    change.group = f[0];
    change.first = f[1];
    change.count = f[2];
    change.toEnd = f[3] != 0;
    change.layout.elementSize = f[4];
    change.layout.dataType = f[5];
    change.layout.singleGroup = f[6] != 0;
    change.layout.singleElement = f[7] != 0;
    change.source = source;
    const bool groupOk = change.group == CAudioParamChange::kSpecialGroup ||
                         (change.group >= 0 && change.group < kMaxStreamGroups);
    if (!groupOk || change.first < 0 || change.count < 0 || !validLayout(change.layout))
    {
        change.count = 0;
        return makeError(
            nullptr, ZEK_HERE, CString::empty,
            "@zekstr_CAudioParamStorage_readChange_Invalid Invalid value set (group %1, first %2, count "
            "%3, esize %4, dtype %5).",
            CString::fromInt(f[0]), CString::fromInt(f[1]), CString::fromInt(f[2]), CString::fromInt(f[4]),
            CString::fromInt(f[5]));
    }
    holder.values.clear();
    holder.data.clear();
    const int64_t total = int64_t(change.count) * change.layout.elementSize;
    // The same limit as in applyChangeFrom: at most 268435455 doubles, so that the byte size fits
    // an i32.
    if (total > INT32_MAX / int64_t(sizeof(double)))
    {
        change.count = 0;
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CAudioParamStorage_readChange_TooLarge Value set too large (%1 elements).",
                         CString::fromInt(f[2]));
    }
    // The values grow with the bytes that arrive, never ahead of them.
    for (int64_t i = 0; i < total; ++i)
    {
        double v = 0.0;
        CErrorRecord* err = nullptr;
        if (change.layout.holdsItems())
        {
            int32_t id = 0;
            err = audio_streams::readI32(in, id);
            // The stream has identifiers as signed i32. Going through uint32_t keeps those above
            // INT32_MAX positive: -1 becomes 4294967295, which a double holds exactly.
            v = double(uint32_t(id));
        }
        else
        {
            err = audio_streams::readF64(in, v);
        }
        if (!err && !holder.values.add(v))
            err = storageNoMemory(__LINE__);
        if (err)
        {
            change.count = 0;
            return wrapError(err, ZEK_HERE);
        }
    }
    if (change.layout.holdsItems())
    {
        if (CErrorRecord* err = holder.data.load(in))
        {
            change.count = 0;
            return wrapError(err, ZEK_HERE);
        }
    }
    // Taken only after the last add, since growing the array can move its block.
    change.values = total > 0 ? holder.values.data() : nullptr;
    change.data = &holder.data;
    return nullptr;
}

// --- the modules' reads

const CAudioParamStorage* CAudioParamStorage::empty() noexcept
{
    static const CAudioParamStorage storage;
    return &storage;
}

// Gives a view into the group's block, not a copy, so it is good only until the next edit or load.
// Under a single-group layout every index reads group 0, for example 5 as well as 0. Without a
// layout the row is returned as constructed; for a group with no values only its element size is
// set.
CAudioParamRow CAudioParamStorage::groupRow(int32_t group) const noexcept
{
    CAudioParamRow row;
    if (!m_hasLayout)
        return row;
    row.elementSize = m_layout.elementSize;
    const int32_t g = m_layout.singleGroup ? 0 : group;
    if (const double* values = groupValues(g))
    {
        row.values = values;
        row.elementCount = elementCount(g);
    }
    return row;
}

} // namespace zek
