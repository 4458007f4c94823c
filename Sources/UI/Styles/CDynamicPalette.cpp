/*
 * Answers colour requests by name and keeps the colours, their computed records, a binary cache
 * and a stored value in step. At start loadCache fills m_colorData before the child colours are
 * initialised, so that getColorData can hand them cached records; applyRecords then pushes stored
 * values or defaults into the colours and updates them. A later change arrives through
 * onColorChanged, which marks the cache and writes the value to the parameter, unless
 * m_loadingFromParam shows that values are just being applied. The palette owns the records, while
 * the two name maps hold borrowed colour pointers, which must leave the maps before a colour is
 * destroyed.
 */
#include "CDynamicPalette.h"

#include "CAppData.h"
#include "CConsole.h"
#include "CDynamicColor.h"
#include "CDynamicColorData.h"
#include "CEmbeddedResources.h"
#include "CMemoryReader.h"
#include "CModuleClock.h"
#include "CNotAvailablePrefix.h"
#include "CStringList.h"
#include "CUIParam.h"
#include "CValueList.h"
#include "CWriteSeqBuffer.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace zek
{

namespace
{

const CString kCacheItem("ui-palette-cache");
const CString kCacheDefault("AppDataLocal_ui-palette-cache");
// Smallest cache record: an empty name, the fixed part and the hover flag.
constexpr int64_t kMinCacheRecordBytes = 4 + CDynamicColorData::kHeaderBytes + 1;
// One record of the stored value, without its name.
constexpr int32_t kValueRecordBytes = 3 * 8 + 3 * 4;

// The console line of the palette, with " // " and its full name when it has one.
void logLine(CObject* palette, const char* text)
{
    // Text and name go in as %s arguments, so a percent sign in either is printed and not taken as
    // a format. The narrow copy is a temporary that lives until the end of the call, which is as
    // long as its pointer is needed.
    const CString& name = palette->getFullName();
    if (name.isEmpty())
        CConsole::printLine("%s", text);
    else
        CConsole::printLine("%s // %s", text, name.toNarrow().narrowText());
}

void logTime(CObject* palette, const char* step, uint64_t started)
{
    char text[128];
    // The difference is in nanoseconds: 2500000 of them times 1e-9 print as 0.0025 s.
    std::snprintf(text, sizeof text, "Dynamic palette init time %s: %.4f s @ %.4f s", step,
                  double(monotonicRawNanos() - started) * 1e-9, secondsSinceModuleStart());
    logLine(palette, text);
}

// Copies raw bytes, so T must be a plain number type and the host little-endian for the stream
// form to hold. The same goes for writeRaw.
template<typename T>
[[nodiscard]] CErrorRecord* readValue(CInputStream& in, T& out)
{
    return in.read(&out, int32_t(sizeof out));
}
template<typename T>
[[nodiscard]] CErrorRecord* writeRaw(COutputStream& out, const T& value)
{
    return out.write(&value, int32_t(sizeof value));
}

int64_t bytesLeft(CMemoryReader& in, int32_t size)
{
    int64_t at = 0;
    freeError(in.getPosition(at));
    return int64_t(size) - at;
}

// The caller must have checked that four bytes are there. The copy works whatever the alignment of
// the buffer.
int32_t cacheVersionOf(const CBuffer<uint8_t>& bytes)
{
    int32_t version = 0;
    std::memcpy(&version, bytes.data(), sizeof version);
    return version;
}

// The error carries the location of this helper, so callers pass it through fail, which adds the
// line where the damage was met.
[[nodiscard]] CErrorRecord* damaged(const char* what, const CString& detail)
{
    return makeError(nullptr, ZEK_HERE, CString::empty, what, detail);
}

} // namespace

// One colour's entry of the stored value. applyValue collects the entries aside, owns them and
// frees them; applyRecords only borrows them.
struct CDynamicPalette::ValueRecord
{
    CString name;
    double brightness = 0.0;
    double contrast = 0.0;
    double opacity = 0.0;
    int32_t tone = -1;
    int32_t tone2 = -1;
    int32_t tone3 = -1;
};

void CDynamicPalette::initClassInfo(CClassInfo* info) noexcept
{
    CObject::initClassInfo(info);
}

CDynamicPalette::CDynamicPalette() noexcept
{
    // The handler part only counts registrations: nothing here is a view to disable.
    disableWhenAbsent = false;
    disableWhenInactive = false;
    allowAbsent = true;
}

CDynamicPalette::~CDynamicPalette()
{
    freeRecords();
}

// The map holds bare pointers, so the records are deleted before clear drops the nodes. A null
// value left by a failed getColorData does no harm here.
void CDynamicPalette::freeRecords() noexcept
{
    for (auto& node : m_colorData)
        delete node.value;
    m_colorData.clear();
}

// The line is handed in from the caller's __LINE__, because the macro used in here would give the
// same place for every error.
CErrorRecord* CDynamicPalette::fail(CErrorRecord* err, int line) noexcept
{
    return wrapError(err, ZEK_FILE, line, getFullName());
}

CErrorRecord* CDynamicPalette::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return fail(err, __LINE__);
    const uint64_t started = monotonicRawNanos();
    // The flags are reset ahead of loadCache, which sets m_cacheDirty and may set
    // m_computeDefaults. m_store also has to be set by then, as loadCache reads the item through
    // it.
    m_cacheDirty = false;
    m_loadingFromParam = false;
    m_valueApplied = false;
    m_computeDefaults = false;
    m_store = appDataLocal();
    loadCache();
    m_paramId = registerUIParam(CString(".ui-param-palette"), true);
    logTime(this, "1", started);
    if (!m_defaultColor.setTone(69, 69, 69, 0.5, 1.0, 0.0))
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CDynamicPalette_init_NoMemory Not enough memory.");
    return nullptr;
}

CErrorRecord* CDynamicPalette::initChilds() noexcept
{
    const uint64_t started = monotonicRawNanos();
    if (CErrorRecord* err = CObject::initChilds())
        return fail(err, __LINE__);
    // The children are initialised by now, so the colours have registered their names. Applied
    // earlier, the stored records would find no colour in m_colorsByName and be skipped.
    if (CErrorRecord* err = loadFromParam())
        return fail(err, __LINE__);
    if (m_computeDefaults && !m_valueApplied)
    {
        // Neither cache held records: the colours' own defaults are computed now (a value that arrives
        // later applies over them), so that nothing is drawn from an uncomputed, flat grey table.
        if (CErrorRecord* err = applyRecords(nullptr, 0))
            return fail(err, __LINE__);
    }
    if (CErrorRecord* err = fillColorList())
        return fail(err, __LINE__);
    logTime(this, "2", started);
    return nullptr;
}

void CDynamicPalette::detachFromParent() noexcept
{
    saveCache();
    // Colours that went before have left the maps: every colour still entered is alive.
    for (auto& node : m_colorsByName)
        node.value->forgetPalette();
    // A colour registered with a hover name stands in both maps and is told twice, so
    // forgetPalette has to bear a second call.
    for (auto& node : m_colorsByHoverName)
        node.value->forgetPalette();
    m_colorsByName.clear();
    m_colorsByHoverName.clear();
    CObject::detachFromParent();
}

void CDynamicPalette::forgetColor(CDynamicColor* colour) noexcept
{
    // One colour may stand under several names. They are gathered first and erased afterwards, so
    // that no node leaves the map while the loop is walking over it.
    for (CTreeMap<CString, CDynamicColor*>* map : {&m_colorsByName, &m_colorsByHoverName})
    {
        CStringList names;
        for (auto& node : *map)
            if (node.value == colour)
                names.add(node.key);
        for (int i = 0; i < names.count(); ++i)
            map->erase(names[i]);
    }
}

// --- the cache

void CDynamicPalette::loadCache() noexcept
{
    CBuffer<uint8_t> bytes;
    if (m_store)
        m_store->readData(kCacheItem, bytes, kAppDataTagData, false);
    // The store answers a damaged item as empty; the cache of another version holds nothing either. Both
    // start from the embedded default, and the palette's cache replaces the item at the next save.
    const CResourceBlob* blob = findEmbeddedResource(kCacheDefault);
    // The length test comes first because cacheVersionOf reads four bytes. An item of one to three
    // bytes does not count as empty: it goes to readCache, fails there on the version and is
    // reported as damaged.
    const bool otherVersion = bytes.capacity() >= 4 && cacheVersionOf(bytes) != kCacheVersion;
    const bool empty = bytes.capacity() == 0 || otherVersion;
    CErrorRecord* err = empty ? nullptr : readCache(bytes);
    // Without an embedded default an empty item is only a first start.
    if (!err && (!empty || !blob))
    {
        m_cacheDirty = false;
        return;
    }
    // The store has logged an item it found damaged (and answered it as empty).
    if (err)
        logLine(this, "Palette cache damaged: item discarded, the default cache is read");
    else if (otherVersion)
        logLine(this, "Palette cache of another version: the default cache is read");
    // The error is null here when the item was merely empty or of another version, so this call
    // relies on null being accepted.
    logAndFreeError(err);
    err = nullptr;
    CBuffer<uint8_t> fallback;
    // A missing or oversized resource leaves fallback empty. readCache returns no error for that,
    // so it is the capacity test below that turns it into computed defaults.
    if (blob && blob->size <= uint32_t(kMaxAppDataFileBytes))
        err = CAppData::decodeItem(blob->data, int32_t(blob->size), fallback, kAppDataTagData);
    if (!err)
        err = readCache(fallback);
    if (err || fallback.capacity() == 0)
    {
        logLine(this, "Palette default cache damaged: colours are computed");
        logAndFreeError(err);
        m_computeDefaults = true;
    }
    // Whatever was read, the user's item is not what the palette holds: the next save replaces it.
    m_cacheDirty = true;
}

// Works in two stages: a local map owns the records while they are read, then the merge hands them
// over. Names absent from the cache keep their present record. A record already held under a
// cached name is deleted, so a pointer got for it from getColorData is dead afterwards.
CErrorRecord* CDynamicPalette::readCache(const CBuffer<uint8_t>& bytes) noexcept
{
    const int32_t size = bytes.capacity();
    if (size == 0)
        return nullptr;
    CMemoryReader in(bytes.data(), size);
    int32_t version = 0;
    if (CErrorRecord* err = readValue(in, version))
        return fail(err, __LINE__);
    if (version != kCacheVersion)
        return nullptr;
    int32_t count = 0;
    if (CErrorRecord* err = readValue(in, count))
        return fail(err, __LINE__);
    // Bounds the count before any record is allocated. A record takes at least 4 + 48 + 1 = 53
    // bytes, so with 100 bytes left a count of 1 passes (53) and a count of 2 fails (106). The
    // product is taken in 64 bits, where no int32_t count can overflow it.
    if (count < 0 || int64_t(count) * kMinCacheRecordBytes > bytesLeft(in, size))
        return fail(damaged("@zekstr_CDynamicPalette_loadCache_BadCount Invalid record count %1.",
                            CString::fromInt(count)),
                    __LINE__);
    CTreeMap<CString, CDynamicColorData*> read;
    auto discard = [&read]()
    {
        for (auto& node : read)
            delete node.value;
        read.clear();
    };
    for (int32_t i = 0; i < count; ++i)
    {
        CString name;
        CErrorRecord* err = in.readString(name);
        // The shape given here is a placeholder, as read takes the entry count and the hover
        // colour from the stream. The class has a noexcept operator new, so a failed allocation
        // yields null instead of throwing and must be tested.
        CDynamicColorData* record = err ? nullptr : new CDynamicColorData(1, false);
        if (!err && !record)
            err = damaged("@zekstr_CDynamicPalette_loadCache_NoMemory Not enough memory.", CString::empty);
        if (!err)
            err = record->read(in);
        auto* node = err ? nullptr : read.findOrInsert(name);
        if (!err && !node)
            err = damaged("@zekstr_CDynamicPalette_loadCache_NoMemory Not enough memory.", CString::empty);
        // Until it is entered in the map the record belongs to this pass of the loop, so it is
        // deleted separately from what discard frees.
        if (err)
        {
            delete record;
            discard();
            return fail(err, __LINE__);
        }
        // When a name comes twice in the cache the later record wins, and the earlier one is freed
        // here.
        delete node->value;
        node->value = record;
    }
    // Ownership passes over one record at a time. A record that gets no node is dropped without an
    // error, since getColorData makes a new one on demand. The local map is then cleared without
    // deletes, because its pointers belong to m_colorData now.
    for (auto& node : read)
    {
        auto* target = m_colorData.findOrInsert(node.key);
        if (!target)
        {
            delete node.value;
            continue;
        }
        delete target->value;
        target->value = node.value;
    }
    read.clear();
    return nullptr;
}

bool CDynamicPalette::writeCache(CBuffer<uint8_t>& out) noexcept
{
    CWriteSeqBuffer buffer;
    int32_t count = 0;
    // The count stands ahead of the records in the stream, so it is taken in a pass of its own. It
    // must agree with the loop below, which skips the same null values; such a node remains when
    // getColorData had no memory for a first record.
    for (auto& node : m_colorData)
        count += node.value ? 1 : 0;
    CErrorRecord* err = writeRaw(buffer, kCacheVersion);
    if (!err)
        err = writeRaw(buffer, count);
    for (auto it = m_colorData.begin(); !err && it != m_colorData.end(); ++it)
    {
        if (!it->value)
            continue;
        err = buffer.writeString(it->key);
        if (!err)
            err = it->value->write(buffer);
    }
    if (!err)
        err = buffer.detachData(out);
    if (err)
    {
        logLine(this, "Palette cache not saved");
        logAndFreeError(fail(err, __LINE__));
        return false;
    }
    return true;
}

void CDynamicPalette::saveCache() noexcept
{
    if (!m_cacheDirty)
        return;
    // The mark goes down before the write and is not raised again on failure, so after a failed
    // save the next attempt follows the next change to a record.
    m_cacheDirty = false;
    CBuffer<uint8_t> bytes;
    // A cache that cannot be written whole is not stored: the item keeps its last good state.
    if (writeCache(bytes) && m_store)
        m_store->writeData(kCacheItem, bytes, this, kAppDataTagData);
}

// --- records and look-ups

CDynamicColorData* CDynamicPalette::getColorData(const CString& name, int32_t gradientSize,
                                                 bool hoverable) noexcept
{
    auto* node = m_colorData.findOrInsert(name);
    if (!node)
        return nullptr;
    CDynamicColorData* record = node->value;
    // A cached record is reused, tables included, only in the shape asked for now. One with 16
    // entries does not serve a request for 32 and is replaced by an uncomputed one.
    if (record && record->entryCount() == gradientSize && (record->hover() != nullptr) == hoverable &&
        record->isComplete())
        return record;
    // The new record must be complete before the old one is deleted. Short memory therefore leaves
    // the old one in the map although the caller gets null. After a replacement, pointers to the
    // old record are invalid.
    auto* fresh = new CDynamicColorData(gradientSize, hoverable);
    if (!fresh || !fresh->isComplete())
    {
        delete fresh;
        return nullptr;
    }
    delete record;
    node->value = fresh;
    return fresh;
}

void CDynamicPalette::registerColor(CDynamicColor* owner, const CString& name,
                                    const CString& hoverName) noexcept
{
    // If no node can be had, the name stays unregistered without an error, and findColor treats it
    // like an unknown one.
    if (auto* node = m_colorsByName.findOrInsert(name))
        node->value = owner;
    if (!hoverName.isEmpty())
        if (auto* node = m_colorsByHoverName.findOrInsert(hoverName))
            node->value = owner;
}

CDynamicColor* CDynamicPalette::hoverStateOwner(const CString& name) noexcept
{
    static const CString kSuffix("_hover");
    // For "text_hover" n is 10 - 6 = 4: the tail from 4 is the suffix, and "text" is looked up.
    // The bare suffix gives n = 0 and is turned down, as no name would be left.
    const int n = name.length() - kSuffix.length();
    if (n <= 0 || !(name.substr(n) == kSuffix))
        return nullptr;
    CDynamicColor** owner = m_colorsByName.findValue(name.substr(0, n));
    return owner ? *owner : nullptr;
}

CColor* CDynamicPalette::findColor(const CString& name, double position) noexcept
{
    CColor* colour = nullptr;
    // The order decides between clashing names: a colour registered as "text_hover" itself wins
    // over the hover colour of "text", and the suffix rule is tried last.
    if (CDynamicColor** found = m_colorsByName.findValue(name))
        colour = (*found)->getColor(position);
    else if (CDynamicColor** hover = m_colorsByHoverName.findValue(name))
        colour = (*hover)->getHoverColor(position);
    else if (CDynamicColor* base = hoverStateOwner(name))
        colour = base->getHoverColor(position);
    else
    {
        const CString line(CString("Color not found: '", name), "'");
        logLine(this, line.toNarrow().narrowText());
        return &m_defaultColor;
    }
    if (!colour)
        return &m_defaultColor;
    if (!colour->table())
    {
        // Not computed yet: a flat grey table, opacity and counter as they are.
        const double opacity = colour->opacity();
        // The colour is filled through its own stream reader. Its present opacity goes into the
        // first eight bytes, so that reading puts the same value back, and the bytes after it are
        // all 64.
        uint8_t planes[CColor::kStreamBytes];
        std::memcpy(planes, &opacity, 8);
        std::memset(planes + 8, 64, sizeof planes - 8);
        CMemoryReader flat(planes, int32_t(sizeof planes));
        freeError(colour->read(flat));
    }
    return colour;
}

CUIParam* CDynamicPalette::paletteParam() noexcept
{
    if (m_paramId < 0)
        return nullptr;
    // Looked up anew at each call, since the parameter may be unbound or inactive at the moment.
    // Callers take null as nothing to load or store, not as an error.
    const CUIParamRegistration* reg = registrations().findValue(m_paramId);
    if (!reg || !reg->param)
        return nullptr;
    return reg->param->checkActive() ? reg->param : nullptr;
}

// Each channel is padded to two digits, so 255 gives "0000ff" and not "ff". Zero is a real tone
// and gives "000000"; just -1 stands for no tone.
CString CDynamicPalette::toneToText(int32_t tone) noexcept
{
    if (tone == -1)
        return CString();
    char text[16];
    std::snprintf(text, sizeof text, "%02x%02x%02x", (tone >> 16) & 255, (tone >> 8) & 255, tone & 255);
    return CString(text);
}

// --- the stored value

CErrorRecord* CDynamicPalette::applyDefaults(CDynamicColor* colour) noexcept
{
    // Only attributes the colour's features allow are set. With a known copyDefaultFrom colour the
    // values are that colour's current attributes, not its defaults; an empty or unregistered name
    // falls back to this colour's own defaults.
    const CEditableFeatures& f = colour->features();
    CDynamicColor* source = nullptr;
    if (!colour->copyDefaultFrom().isEmpty())
        if (CDynamicColor** found = m_colorsByName.findValue(colour->copyDefaultFrom()))
            source = *found;
    CErrorRecord* err = nullptr;
    if (f.b)
        err = colour->setAttrDouble(
            "brightness", source ? source->getAttrDouble("brightness") : colour->defaultBrightness(), true);
    if (!err && f.c)
        err = colour->setAttrDouble(
            "contrast", source ? source->getAttrDouble("contrast") : colour->defaultContrast(), true);
    if (!err && f.o)
        err = colour->setAttrDouble(
            "opacity", source ? source->getAttrDouble("opacity") : colour->defaultOpacity(), true);
    if (!err && f.t)
    {
        CAttrValue tone;
        // The source's text is parsed and formatted again, so the attribute gets the six-digit
        // form, or the empty text when parsing gives -1.
        tone.setString(source ? toneToText(CDynamicColor::parseTone(source->getAttrString("tone")))
                              : toneToText(colour->defaultTone()));
        err = colour->setAttr("tone", tone, true);
    }
    return err;
}

CErrorRecord* CDynamicPalette::loadFromParam() noexcept
{
    CUIParam* param = paletteParam();
    if (!param)
        return nullptr;
    const CBuffer<uint8_t>* data = param->getDataItem(0, 0);
    if (!data)
        return nullptr;
    return applyValue(data->data(), data->capacity());
}

CErrorRecord* CDynamicPalette::applyValue(const uint8_t* bytes, int32_t size) noexcept
{
    if (!bytes || size <= 0)
        return nullptr;
    // The whole value is read first: a damaged one changes nothing.
    CMemoryReader in(bytes, size);
    int32_t version = 0;
    CErrorRecord* err = readValue(in, version);
    CArray<ValueRecord*, 8> records;
    auto freeRead = [&records]()
    {
        for (ValueRecord* r : records)
            delete r;
        records.clear();
    };
    // Only an empty name ends the list properly; bytes that stop without one make readString fail,
    // and the whole value counts as damaged. A value of another version skips the loop and so goes
    // on with no records, which gives the editable colours their defaults.
    while (!err && version == kValueVersion)
    {
        CString name;
        err = in.readString(name);
        if (err || name.isEmpty())
            break;
        // The fixed part is 3 * 8 + 3 * 4 = 36 bytes. Checking it at once allows an error that
        // names the colour, and no entry is allocated for a cut record.
        if (bytesLeft(in, size) < kValueRecordBytes)
        {
            err = damaged("@zekstr_CDynamicPalette_loadFromParam_Truncated Palette value ends inside '%1'.",
                          name);
            break;
        }
        auto* r = new (std::nothrow) ValueRecord();
        // An entry that could not be added is not in the list, so freeRead would miss it and it is
        // deleted here.
        if (!r || !records.add(r))
        {
            delete r;
            err =
                damaged("@zekstr_CDynamicPalette_loadFromParam_NoMemory Not enough memory.", CString::empty);
            break;
        }
        // The list owns the entry from here on. A failing read below needs no clean-up of its own:
        // the loop ends on the error and freeRead frees the half-filled entry.
        r->name = name;
        err = readValue(in, r->brightness);
        if (!err)
            err = readValue(in, r->contrast);
        if (!err)
            err = readValue(in, r->opacity);
        if (!err)
            err = readValue(in, r->tone);
        if (!err)
            err = readValue(in, r->tone2);
        if (!err)
            err = readValue(in, r->tone3);
    }
    if (err)
    {
        freeRead();
        // Colours that already show a value keep it; a palette that holds none yet takes the defaults.
        logLine(this, m_valueApplied ? "Palette value damaged: colours unchanged"
                                     : "Palette value damaged: default colours");
        logAndFreeError(fail(err, __LINE__));
        if (m_valueApplied)
            return nullptr;
        err = nullptr;
    }

    err = applyRecords(records.data(), records.count());
    freeRead();
    return err;
}

CErrorRecord* CDynamicPalette::applyRecords(ValueRecord* const* records, int count) noexcept
{
    CErrorRecord* err = nullptr;
    m_loadingFromParam = true;
    // Every colour is marked not ready before the first attribute is set and ready again just
    // before its update, so that update sees the full set of values. The loaded mark is cleared
    // too, as the second pass uses it to find colours without a record.
    for (auto& node : m_colorsByName)
    {
        node.value->setReady(false);
        node.value->setLoadedFromParam(false);
    }
    for (int i = 0; i < count; ++i)
    {
        ValueRecord* r = records[i];
        // A record for a name that is not registered is passed over, so a value holding colours
        // this palette lacks still loads.
        CDynamicColor** found = m_colorsByName.findValue(r->name);
        if (!found)
            continue;
        CDynamicColor* colour = *found;
        colour->setLoadedFromParam(true);
        const CEditableFeatures& f = colour->features();
        if (f.b)
            err = colour->setAttrDouble("brightness", r->brightness, true);
        if (!err && f.c)
            err = colour->setAttrDouble("contrast", r->contrast, true);
        if (!err && f.o)
            err = colour->setAttrDouble("opacity", r->opacity, true);
        if (!err && f.t)
        {
            CAttrValue tone;
            tone.setString(toneToText(r->tone));
            err = colour->setAttr("tone", tone, true);
        }
        if (err)
            break;
    }
    // Runs after all records are set, because applyDefaults may copy from another colour: one with
    // a stored record already shows its stored values by then.
    for (auto it = m_colorsByName.begin(); !err && it != m_colorsByName.end(); ++it)
    {
        CDynamicColor* colour = it->value;
        if (!colour->isLoadedFromParam() && colour->features().isEditable())
            err = applyDefaults(colour);
        if (!err)
        {
            colour->setReady(true);
            err = colour->update();
        }
    }
    // Lowered before the error is looked at, since a flag left up would keep onColorChanged from
    // storing any later edit. It is also down by the time the event's listeners run.
    m_loadingFromParam = false;
    if (err)
        return fail(err, __LINE__);
    m_valueApplied = true;
    if (CErrorRecord* fired = fireEventNoArgs("dynamic-palette-updated"))
        return fail(fired, __LINE__);
    return nullptr;
}

CErrorRecord* CDynamicPalette::writeValue(CBuffer<uint8_t>& out) noexcept
{
    CWriteSeqBuffer buffer;
    CErrorRecord* err = writeRaw(buffer, kValueVersion);
    for (auto it = m_colorsByName.begin(); !err && it != m_colorsByName.end(); ++it)
    {
        CDynamicColor* colour = it->value;
        if (!colour->features().isEditable())
            continue;
        err = buffer.writeString(it->key);
        // All six values are written even where the features do not allow an edit, so each record
        // has the same 36 bytes after its name, as applyValue expects.
        const double doubles[3] = {colour->getAttrDouble("brightness"), colour->getAttrDouble("contrast"),
                                   colour->getAttrDouble("opacity")};
        const int32_t tones[3] = {CDynamicColor::parseTone(colour->getAttrString("tone")),
                                  CDynamicColor::parseTone(colour->getAttrString("tone2")),
                                  CDynamicColor::parseTone(colour->getAttrString("tone3"))};
        if (!err)
            err = buffer.write(doubles, int32_t(sizeof doubles));
        if (!err)
            err = buffer.write(tones, int32_t(sizeof tones));
    }
    // The end mark that applyValue stops at. It is written even when no colour is editable.
    if (!err)
        err = buffer.writeString(CString());
    if (!err)
        err = buffer.detachData(out);
    return err ? fail(err, __LINE__) : nullptr;
}

CErrorRecord* CDynamicPalette::storeToParam() noexcept
{
    CUIParam* param = paletteParam();
    if (!param)
        return nullptr;
    CBuffer<uint8_t> bytes;
    // The bytes are made before beginChange, so a failing writeValue returns with the parameter
    // untouched and no change left open.
    if (CErrorRecord* err = writeValue(bytes))
        return fail(err, __LINE__);
    const bool running = isRunning();
    if (running)
        param->beginChange(1, -1, nullptr, false);
    param->setValueIndexed(0, 0, bytes);
    if (running)
        param->endChange(false);
    return nullptr;
}

CErrorRecord* CDynamicPalette::onColorChanged() noexcept
{
    // The cache is marked even while values are being applied, because the records change then
    // too; only the store and the event are held back.
    m_cacheDirty = true;
    if (m_loadingFromParam || !isRunning())
        return nullptr;
    if (CErrorRecord* err = storeToParam())
        return fail(err, __LINE__);
    if (CErrorRecord* err = fireEventNoArgs("dynamic-palette-updated"))
        return fail(err, __LINE__);
    return nullptr;
}

CErrorRecord* CDynamicPalette::onRegisteredUIParamUpdate(const CUIParamUpdate& update) noexcept
{
    if (!isRunning())
        return nullptr;
    // When the parameter gives a value, applyRecords has already fired "dynamic-palette-updated"
    // before the event below goes out.
    if (update.registrationId == m_paramId)
        if (CErrorRecord* err = loadFromParam())
            return fail(err, __LINE__);
    if (CErrorRecord* err = fireEventNoArgs("palette-updated-from-param"))
        return fail(err, __LINE__);
    return nullptr;
}

// --- the colour editor's list

CErrorRecord* CDynamicPalette::fillColorList() noexcept
{
    CValueList* list = nullptr;
    if (CErrorRecord* err = findObjectByAttr(list, "color-list", true))
        return fail(err, __LINE__);
    CStringList entries;
    // Follows the order of the children, not the name order of the maps, so that a group title
    // stands above the colours that come after it. A colour "text" with the title "Text" becomes
    // "[IMG=is.button#Color:text] Text;text", with the name after the semicolon.
    for (int i = 0; i < childCount(); ++i)
    {
        CObject* child = childAt(i);
        if (auto* colour = dynamic_cast<CDynamicColor*>(child))
        {
            if (!colour->features().isEditable())
                continue;
            const CString& name = colour->name();
            CString entry("[IMG=is.button#Color:", name);
            entry.append("] ");
            entry.append(colour->getAttrString("title"));
            entry.append(";");
            entry.append(name);
            entries.add(entry);
        }
        else if (child->tag().equalsChars("core:object") && !child->getAttrString("title").isEmpty())
        {
            // A title uses invisible images in place of a colour's button and carries no semicolon
            // and name, as there is no colour behind it.
            CString heading("[IMG=is.button#Color:Invisible] [B]", child->getAttrString("title"));
            heading.append("[/B][IMG=is.button#IconCMD:Invisible]");
            entries.add(setNotAvailablePrefix(heading, false));
        }
    }
    if (CErrorRecord* err = list->setValues(entries))
        return fail(err, __LINE__);
    return nullptr;
}

} // namespace zek
