#include "CAudioPreset.h"

#include "AudioParamStreams.h"
#include "CAudioParamStorage.h"
#include "CAudioPresetEntry.h"
#include "CInputStream.h"
#include "CMemoryReader.h"
#include "COutputStream.h"
#include "CResourceReader.h"
#include "CRounding.h"
#include "CWriteSeqBuffer.h"
#include "PresetBlocks.h"
#include "StreamStrings.h"

#include <new>

namespace zek
{

namespace
{

// Whether group 0 of a routing entry holds an element that rounds to other than its neutral value (0, or the
// element's own index for a channel map). A value that does not round (NaN) counts as neutral.
bool usesRouting(const CAudioPreset& preset, const char* key, bool identityMap) noexcept
{
    const CBuffer<uint8_t>* entry = preset.findEntry(CString(key));
    if (!entry)
        return false;
    CAudioParamStorage storage;
    CAudioParamLayout layout;
    layout.elementSize = 1;
    layout.dataType = kAudioParamFloat;
    storage.setLayout(layout);
    CMemoryReader in(entry->data(), entry->capacity());
    if (CErrorRecord* err = CAudioPresetEntry::read(in, storage))
    {
        freeError(err);
        return false;
    }
    const double* values = storage.groupValues(0);
    for (int32_t i = 0; i < storage.elementCount(0); ++i)
    {
        const int32_t neutral = identityMap ? i : 0;
        if (roundToI32(values[i], neutral) != neutral)
            return true;
    }
    return false;
}

// A preset of count entries under the entry ceilings, the reader's and the writers' check: a preset's own,
// then what the bank's entries leave (budget, from which count is then taken; bankEntries, the bank's
// ceiling, for the reason).
[[nodiscard]] CErrorRecord* takeEntries(int32_t count, int32_t& budget, int32_t bankEntries) noexcept
{
    if (count > kMaxPresetEntries)
        return CAudioPreset::entriesError(count, ZEK_HERE);
    if (count > budget)
        return CAudioPreset::bankEntriesError(int64_t(bankEntries) - budget + count,
                                              bankEntries > 0 ? bankEntries : budget, ZEK_HERE);
    budget -= count;
    return nullptr;
}

} // namespace

// --- entries

bool CAudioPresetEntries::cloneFrom(const CAudioPresetEntries& other) noexcept
{
    if (this == &other)
        return true;
    clear();
    if (!other.m_root)
        return true;
    bool complete = true;
    m_root = cloneNodes(other.root(), nullptr, complete);
    if (!complete)
    {
        clear();
        return false;
    }
    m_count = other.m_count;
    return true;
}

// Each copy is linked as soon as it exists, so that a copy cut short by lack of memory is still a subtree
// that clear() releases whole.
CAudioPresetEntries::Node* CAudioPresetEntries::cloneNodes(const Node* node, Node* parent,
                                                           bool& complete) noexcept
{
    void* block = poolAlloc(sizeof(Node));
    if (!block)
    {
        complete = false;
        return nullptr;
    }
    Node* copy = new (block) Node(node->key);
    copy->colour = node->colour;
    copy->parent = parent;
    if (!copy->value.assign(node->value))
        complete = false;
    if (node->left && complete)
        copy->left = cloneNodes(asNode(node->left), copy, complete);
    if (node->right && complete)
        copy->right = cloneNodes(asNode(node->right), copy, complete);
    return copy;
}

CAudioPresetEntries::Node* CAudioPresetEntries::appendAfter(Node* last, const CString& key) noexcept
{
    void* block = poolAlloc(sizeof(Node));
    if (!block)
        return nullptr;
    Node* created = new (block) Node(key);
    created->value.setCapacity(0); // inline, cannot fail
    linkAndRebalance(created, last, false);
    return created;
}

// --- preset

bool CAudioPreset::assign(const CAudioPreset& other) noexcept
{
    if (this == &other)
        return true;
    name = other.name;
    return entries.cloneFrom(other.entries);
}

CBuffer<uint8_t>* CAudioPreset::findOrAddEntry(const CString& key) noexcept
{
    bool inserted = false;
    CAudioPresetEntries::Node* node = entries.findOrInsert(key, &inserted);
    if (!node)
        return nullptr;
    if (inserted)
        node->value.setCapacity(0); // inline, cannot fail
    return &node->value;
}

CErrorRecord* CAudioPreset::save(COutputStream& out) const noexcept
{
    CErrorRecord* err = out.writeString(name);
    if (!err)
        err = audio_streams::writeI32(out, entries.count());
    for (auto it = entries.begin(); !err && it != entries.end(); ++it)
    {
        err = out.writeString(it->key);
        if (!err)
            err = out.writeBlock(it->value);
    }
    return err ? wrapError(err, ZEK_HERE) : nullptr;
}

CErrorRecord* CAudioPreset::entriesError(int32_t count, const CString& path, int line) noexcept
{
    return makeError(nullptr, path, line, CString::empty,
                     "@zekstr_CAudioPreset_load_TooManyEntries A preset holds at most %1 entries; this one "
                     "holds %2.",
                     ceilingText(kMaxPresetEntries), ceilingText(count));
}

CErrorRecord* CAudioPreset::bankEntriesError(int64_t total, int32_t bankEntries, const CString& path,
                                             int line) noexcept
{
    return makeError(
        nullptr, path, line, CString::empty,
        "@zekstr_CAudioPreset_load_TooManyBankEntries A bank holds at most %1 entries in all its "
        "presets; this one holds at least %2.",
        ceilingText(bankEntries), ceilingText(total));
}

// An entry's data is a sized block of the stream form: the raw ceilings keep it below the block's own
// ceiling, so a writer that holds them holds that one too.
static_assert(kMaxBankBytes <= kMaxStreamBlockBytes && kMaxBankListBytes <= kMaxStreamBlockBytes,
              "the raw ceilings hold a sized block's");

// The reader's checks, in its order (load), on what save would write.
CErrorRecord* CAudioPreset::checkCeilings(int32_t& budget, int32_t bankEntries) const noexcept
{
    if (CErrorRecord* err = checkStreamString(name, ZEK_HERE))
        return err;
    if (CErrorRecord* err = takeEntries(entries.count(), budget, bankEntries))
        return err;
    for (auto it = entries.begin(); it != entries.end(); ++it)
        if (CErrorRecord* err = checkStreamString(it->key, ZEK_HERE))
            return err;
    return nullptr;
}

CErrorRecord* CAudioPreset::load(CInputStream& in, int32_t& budget, int32_t bankEntries) noexcept
{
    clear();
    if (CErrorRecord* err = in.readString(name))
        return wrapError(err, ZEK_HERE);
    // A name from a file is shown in one row, as a host's text is.
    name = cleanedLine(name);
    int32_t count = 0;
    if (CErrorRecord* err = audio_streams::readI32(in, count))
        return wrapError(err, ZEK_HERE);
    if (count < 0)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CAudioPreset_load_CountError Invalid preset entry count %1.",
                         CString::fromInt(count));
    if (CErrorRecord* err = takeEntries(count, budget, bankEntries))
        return err;
    // Every writer puts the keys in ascending order: a key after the greatest so far is linked there with one
    // comparison, so that a preset reads in time linear in its entries; any other key is searched for.
    CAudioPresetEntries::Node* last = nullptr;
    for (int32_t i = 0; i < count; ++i)
    {
        CString key;
        if (CErrorRecord* err = in.readString(key))
            return wrapError(err, ZEK_HERE);
        // Read beside the tree first, so that a failed read leaves a repeated key's earlier data intact.
        CBuffer<uint8_t> data;
        if (CErrorRecord* err = in.readBlock(data))
            return wrapError(err, ZEK_HERE);
        CBuffer<uint8_t>* entry = nullptr;
        if (!last || key.compare(last->key) > 0)
        {
            if ((last = entries.appendAfter(last, key)) != nullptr)
                entry = &last->value;
        }
        else
            entry = findOrAddEntry(key);
        if (!entry)
            return makeError(nullptr, ZEK_HERE, CString::empty,
                             "@zekstr_CAudioPreset_load_NoMemory Not enough memory for preset entry '%1'.",
                             key);
        *entry = static_cast<CBuffer<uint8_t>&&>(data);
    }
    return nullptr;
}

bool CAudioPreset::fitsRouting(bool allowMidSide, bool allowSidechain) const noexcept
{
    const bool usesMidSide = usesRouting(*this, "ms-pairs", false);
    const bool usesSidechain =
        usesRouting(*this, "sidechain", true) || usesRouting(*this, "sidechain-mute", false);
    return (!usesMidSide || allowMidSide) && (!usesSidechain || allowSidechain);
}

CErrorRecord* CAudioPreset::saveCompressed(COutputStream& out) const noexcept
{
    CErrorRecord* err = saveCompressedBlock(*this, out, kPresetBlockId, kMaxPresetBytes, "preset");
    return err ? wrapError(err, ZEK_HERE) : nullptr;
}

CErrorRecord* CAudioPreset::loadCompressed(CInputStream& in) noexcept
{
    CErrorRecord* err = loadCompressedBlock(*this, in, kPresetBlockId, kMaxPresetBytes, "preset");
    return err ? wrapError(err, ZEK_HERE) : nullptr;
}

CErrorRecord* CAudioPreset::loadFromResource(const CString& resourceName) noexcept
{
    CErrorRecord* err = loadCompressedResource(*this, resourceName);
    return err ? wrapError(err, ZEK_HERE) : nullptr;
}

} // namespace zek
