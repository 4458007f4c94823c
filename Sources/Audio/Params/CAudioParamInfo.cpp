/*
 * Moves one parameter's description to and from a stream, and turns definition texts into
 * converters, ranges and state names. save and load walk the same fields in the same order, so a
 * change in one needs the matching change in the other. Filling a record has an order too: the
 * layout first, then parseConverterNames, then parseMinMaxValues, which reads its texts through
 * the resolved converters. State names come from the text itself or from a stored list, which
 * readListStates decodes and for which parseStateNames can fall back on an embedded resource.
 * Failures travel up as error records, with null meaning success.
 */
#include "CAudioParamInfo.h"

#include "AudioParamStreams.h"
#include "CAppData.h"
#include "CAudioParamConverter.h"
#include "CInputStream.h"
#include "CMemoryReader.h"
#include "CObject.h"
#include "COutputStream.h"
#include "CResourceReader.h"

#include <cmath>

namespace zek
{

// While this is null, parseStateNames returns the result of readListStates as it is and does not
// try the embedded default, which could not be decoded either.
CAudioParamInfo::BankStateReader CAudioParamInfo::bankStateReader = nullptr;

namespace
{

// Limit in characters for short names cut from a definition text; names delivered by
// bankStateReader do not pass through this cut.
constexpr int kShortNameLength = 7;

[[nodiscard]] CErrorRecord* writeFlag(COutputStream& out, uint8_t flag) noexcept
{
    return audio_streams::writeI32(out, flag ? 1 : 0);
}

// Any non-zero number counts as set and is stored as 1, so flags compare equal however the stream
// spelled them.
CErrorRecord* readFlag(CInputStream& in, uint8_t& flag) noexcept
{
    int32_t v = 0;
    CErrorRecord* err = audio_streams::readI32(in, v);
    flag = v != 0;
    return err;
}

// Takes the caller's line so that the error points at the list being read, not at this helper. The
// error comes back fully built, so load returns it without wrapping it again.
CErrorRecord* readCount(CInputStream& in, int32_t& count, int line) noexcept
{
    if (CErrorRecord* err = audio_streams::readI32(in, count))
        return wrapError(err, ZEK_FILE, line);
    if (count < 0)
        return makeError(nullptr, ZEK_FILE, line, CString::empty,
                         "@zekstr_CAudioParamInfo_load_CountError Invalid count %1.",
                         CString::fromInt(count));
    return nullptr;
}

[[nodiscard]] CErrorRecord* noMemory(int line) noexcept
{
    return makeError(nullptr, ZEK_FILE, line, CString::empty,
                     "@zekstr_CAudioParamInfo_NoMemory Out of memory for parameter information.");
}

// Lets a shorter companion list stand beside a longer one: a position past the end gives the
// shared empty string. Only the upper bound is checked, so i must not be negative. The result is a
// reference into the list and lasts only while the list is unchanged.
const CString& entryOf(const CStringList& list, int i) noexcept
{
    return i < list.count() ? list[i] : CString::empty;
}

} // namespace

// --- stream form

CErrorRecord* CAudioParamInfo::save(COutputStream& out) const noexcept
{
    using namespace audio_streams;
    // Each step runs only while err is null, so the first failure skips all later writes and is
    // wrapped once at the end. The 1 is the version that load insists on; changing the fields
    // without changing the number in both places would make older streams be misread.
    CErrorRecord* err = writeI32(out, 1);
    if (!err)
        err = writeFlag(out, isGlobal);
    if (!err)
        err = writeFlag(out, isStorable);
    if (!err)
        err = writeFlag(out, isPersistent);
    if (!err)
        err = out.writeString(visualName);
    if (!err)
        err = out.writeString(fullName);
    if (!err)
        err = out.writeString(registryName);
    if (!err)
        err = writeI32(out, m_layout.elementSize);
    if (!err)
        err = writeI32(out, m_layout.dataType);
    if (!err)
        err = writeFlag(out, m_layout.singleGroup);
    if (!err)
        err = writeFlag(out, m_layout.singleElement);
    // The loop follows the element size and not the list lengths. Missing names and limits are
    // filled in by entryOf, minValue and maxValue, so load finds exactly elementSize triples and
    // stays aligned with the fields after them.
    for (int32_t c = 0; !err && c < m_layout.elementSize; ++c)
    {
        err = out.writeString(entryOf(converterNames, c));
        if (!err)
            err = writeF64(out, minValue(c));
        if (!err)
            err = writeF64(out, maxValue(c));
    }
    if (!err)
        err = writeI32(out, stateNames.count());
    // The count written is that of stateNames, so a missing short name must still be written or
    // every later field would shift.
    for (int i = 0; !err && i < stateNames.count(); ++i)
    {
        err = out.writeString(stateNames[i]);
        if (!err)
            err = out.writeString(entryOf(shortStateNames, i));
    }
    if (!err)
        err = writeI32(out, switchValues.count());
    for (int i = 0; !err && i < switchValues.count(); ++i)
    {
        err = writeF64(out, switchValues[i]);
        if (!err)
            err = out.writeString(entryOf(switchNames, i));
    }
    if (!err)
        err = defaultValues.save(out, -1);
    return err ? wrapError(err, ZEK_HERE) : nullptr;
}

CErrorRecord* CAudioParamInfo::load(CInputStream& in) noexcept
{
    using namespace audio_streams;
    int32_t version = 0;
    if (CErrorRecord* err = readI32(in, version))
        return wrapError(err, ZEK_HERE);
    if (version != 1)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CAudioParamInfo_load_VersionError Unsupported data set version %1.",
                         CString::fromInt(version));
    int32_t esize = 0;
    int32_t dtype = 0;
    CErrorRecord* err = readFlag(in, isGlobal);
    if (!err)
        err = readFlag(in, isStorable);
    if (!err)
        err = readFlag(in, isPersistent);
    if (!err)
        err = in.readString(visualName);
    if (!err)
        err = in.readString(fullName);
    if (!err)
        err = in.readString(registryName);
    if (!err)
        err = readI32(in, esize);
    if (!err)
        err = readI32(in, dtype);
    if (!err)
        err = readFlag(in, m_layout.singleGroup);
    if (!err)
        err = readFlag(in, m_layout.singleElement);
    if (err)
        return wrapError(err, ZEK_HERE);
    // Stored before it is checked, so after a layout error the record still holds the rejected
    // values and must not be used.
    m_layout.elementSize = esize;
    m_layout.dataType = dtype;
    // The rules a definition enforces: a stream must not smuggle in a layout no definition could have.
    if (esize < 1 || dtype < kAudioParamFloat || dtype > kAudioParamRaw ||
        (dtype != kAudioParamFloat && esize > 1))
        return makeError(
            nullptr, ZEK_HERE, CString::empty,
            "@zekstr_CAudioParamInfo_load_LayoutError Invalid parameter layout (esize=%1, dtype=%2).",
            CString::fromInt(esize), CString::fromInt(dtype));

    converterNames.clear();
    converters.clear();
    minValues.clear();
    maxValues.clear();
    // Lists grow with the entries that arrive, never ahead of the bytes.
    for (int32_t c = 0; c < esize; ++c)
    {
        CString* name = converterNames.addEmpty();
        double lo = 0.0;
        double hi = 0.0;
        if (!name)
            return noMemory(__LINE__);
        err = in.readString(*name);
        if (!err)
            err = readF64(in, lo);
        if (!err)
            err = readF64(in, hi);
        if (err)
            return wrapError(err, ZEK_HERE);
        minValues.add(lo);
        maxValues.add(hi);
    }
    // Pointers cannot travel in a stream, so they are looked up again here. This has to follow the
    // loop above, since it needs every name and compares their number with the element size just
    // stored.
    if ((err = parseConverterNames()) != nullptr)
        return wrapError(err, ZEK_HERE);

    int32_t count = 0;
    stateNames.clear();
    shortStateNames.clear();
    if ((err = readCount(in, count, __LINE__)) != nullptr)
        return err;
    // Both lists grow by one in each pass, which keeps a state and its short name at the same
    // index.
    for (int32_t i = 0; i < count; ++i)
    {
        CString* name = stateNames.addEmpty();
        CString* shortName = shortStateNames.addEmpty();
        if (!name || !shortName)
            return noMemory(__LINE__);
        if ((err = in.readString(*name)) != nullptr || (err = in.readString(*shortName)) != nullptr)
            return wrapError(err, ZEK_HERE);
    }
    switchValues.clear();
    switchNames.clear();
    if ((err = readCount(in, count, __LINE__)) != nullptr)
        return err;
    for (int32_t i = 0; i < count; ++i)
    {
        double v = 0.0;
        CString* name = switchNames.addEmpty();
        if (!name)
            return noMemory(__LINE__);
        if ((err = readF64(in, v)) != nullptr || (err = in.readString(*name)) != nullptr)
            return wrapError(err, ZEK_HERE);
        switchValues.add(v);
    }
    // The storage gets the layout that passed the checks above before it reads its data set.
    defaultValues.setLayout(m_layout);
    if ((err = defaultValues.load(in)) != nullptr)
        return wrapError(err, ZEK_HERE);
    defaultValues.takeDefaultsFromFirstGroup();
    return nullptr;
}

// A record passed in by the caller is deleted on failure just like a fresh one, so no other
// pointer to it may be in use during the call.
CErrorRecord* CAudioParamInfo::loadNew(CAudioParamInfo*& holder, CInputStream& in) noexcept
{
    if (!holder)
        holder = new CAudioParamInfo();
    // The class's operator new is noexcept and draws on the pool, so a failed allocation shows up
    // as null and not as an exception.
    if (!holder)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CAudioParamInfo_loadNew_NoMemory Out of memory for parameter information.");
    if (CErrorRecord* err = holder->load(in))
    {
        delete holder;
        holder = nullptr;
        return wrapError(err, ZEK_HERE);
    }
    return nullptr;
}

// --- parsing of definition texts

CErrorRecord* CAudioParamInfo::parseConverterNames() noexcept
{
    converters.clear();
    CObject* shared = CObject::sharedObject();
    for (int i = 0; i < converterNames.count(); ++i)
    {
        const CString& name = converterNames[i];
        // An empty name, an absent shared tree, an unknown name and an object that is no converter
        // all end as a null cvt, and so in the same error.
        CObject* object = name.isEmpty() || !shared ? nullptr : shared->findObject(name);
        auto* cvt = dynamic_cast<CAudioParamConverter*>(object);
        if (!cvt)
            return makeError(
                nullptr, ZEK_HERE, CString::empty,
                "@zekstr_CAudioParamInfo_parseConverterNames_ConverterNotFound Audio parameter converter "
                "'%1' not found.",
                name);
        converters.add(cvt);
    }
    // Extra converters are accepted, missing ones are not: with an element size of 2, one name
    // fails with "1 (should be 2)".
    if (converters.count() < m_layout.elementSize)
        return makeError(
            nullptr, ZEK_HERE, CString::empty,
            "@zekstr_CAudioParamInfo_parseConverterNames_NotEnoughConverters Not enough converters "
            "defined %1 (should be %2).",
            CString::fromInt(converters.count()), CString::fromInt(m_layout.elementSize));
    return nullptr;
}

// Needs the layout and the resolved converters in place. Each text holds one piece per component,
// separated by spaces; pieces beyond the element size are ignored.
CErrorRecord* CAudioParamInfo::parseMinMaxValues(const CString& minText, const CString& maxText) noexcept
{
    const int32_t e = m_layout.elementSize;
    minValues.clear();
    maxValues.clear();
    if (m_layout.holdsItems())
    {
        for (int32_t c = 0; c < e; ++c)
        {
            minValues.add(0.0);
            maxValues.add(kItemRangeMax);
        }
        return nullptr;
    }
    CStringList pieces;
    minText.split(pieces, U' ', true, true);
    if (pieces.count() < e)
        return makeError(
            nullptr, ZEK_HERE, CString::empty,
            "@zekstr_CAudioParamInfo_parseMinMaxValues_NotEnoughMin Not enough minimum values defined %1 "
            "(should be %2).",
            CString::fromInt(pieces.count()), CString::fromInt(e));
    for (int32_t c = 0; c < e; ++c)
    {
        const CAudioParamConverter* cvt = converter(c);
        minValues.add(cvt ? cvt->parseTextUnclamped(*this, c, pieces[c], nullptr) : 0.0);
    }
    maxText.split(pieces, U' ', true, true);
    if (pieces.count() < e)
        return makeError(
            nullptr, ZEK_HERE, CString::empty,
            "@zekstr_CAudioParamInfo_parseMinMaxValues_NotEnoughMax Not enough maximum values defined %1 "
            "(should be %2).",
            CString::fromInt(pieces.count()), CString::fromInt(e));
    for (int32_t c = 0; c < e; ++c)
    {
        const CAudioParamConverter* cvt = converter(c);
        const double hi = cvt ? cvt->parseTextUnclamped(*this, c, pieces[c], nullptr) : 0.0;
        maxValues.add(hi);
        // An empty range is refused, by exact comparison. A component without a converter gets 0.0
        // for both limits and so ends here as well. A maximum below the minimum passes.
        if (hi == minValues[c])
            return makeError(
                nullptr, ZEK_HERE, CString::empty,
                "@zekstr_CAudioParamInfo_parseMinMaxValues_Zero Zero default min-max values difference "
                "detected in element %1.",
                CString::fromInt(c));
    }
    return nullptr;
}

CErrorRecord* CAudioParamInfo::parseStateNames(const CString& text, const CString& objectName) noexcept
{
    stateNames.clear();
    shortStateNames.clear();
    if (text.isEmpty())
        return nullptr;
    // A leading '@' selects a stored list; any other text is the list itself. For example
    // "Lowpass|LP;Highpass" gives the names Lowpass and Highpass with the short names LP and
    // Highpas, the second cut from the name to 7 characters.
    if (text.charAt(0) != U'@')
    {
        CStringList states;
        text.split(states, U';', true, true);
        for (const CString* state : states)
        {
            CStringList pieces;
            state->split(pieces, U'|', true, true);
            // A state without pieces still takes a place in both lists, so the states after it
            // keep their index.
            if (pieces.count() == 0)
            {
                stateNames.add(*state);
                shortStateNames.addEmpty();
                continue;
            }
            const CString name = pieces[0].trimmed();
            stateNames.add(name);
            shortStateNames.add(
                (pieces.count() >= 2 ? pieces[1].trimmed() : name).substr(0, kShortNameLength));
        }
        return nullptr;
    }
    // "@/item" reads the global store and "@item" the local one; the item name starts after the
    // prefix.
    const bool global = text.length() >= 2 && text.charAt(1) == U'/';
    const CString item = text.substr(global ? 2 : 1);
    CAppData* store = global ? appDataGlobal() : appDataLocal();
    CBuffer<uint8_t> bytes;
    bytes.setCapacity(0);
    if (store)
        store->readData(item, bytes, kAppDataTagList, false);
    CErrorRecord* err = readListStates(bytes, text, objectName);
    if (!err || !bankStateReader)
        return err;
    CString resourceName(global ? "AppDataGlobal_" : "AppDataLocal_");
    resourceName.append(item);
    CResourceReader resource;
    // If the resource opens here it stays open for the read further down, which is why the later
    // open is skipped when bytes is empty.
    if (bytes.capacity() == 0)
    {
        // Nothing stored and no embedded default: the list has no data.
        if (CErrorRecord* missing = resource.open(resourceName))
        {
            // A missing resource is expected here, so its error is dropped and the earlier "no
            // data" error is returned.
            freeError(missing);
            return err;
        }
    }
    // A stored list that does not parse, or reads as an empty block (the store gives a damaged item as one),
    // would fail every object that names it, at every start: it is logged and the embedded default of the
    // item stands in.
    err = makeError(
        err, ZEK_HERE, objectName,
        "@zekstr_CAudioParamInfo_parseStateNames_Damaged The stored list '%1' is damaged; its default "
        "is used.",
        text);
    CErrorRecord::log(err);
    freeError(err);
    // The bank reader may have added names before it failed; without clearing, they would precede
    // the default's names.
    stateNames.clear();
    shortStateNames.clear();
    CBuffer<uint8_t> fallback;
    fallback.setCapacity(0);
    err = bytes.capacity() == 0 ? nullptr : resource.open(resourceName);
    if (!err)
        err = resource.readCompressedData(fallback, kAppDataTagList);
    if (err)
        return makeError(err, ZEK_HERE, objectName, CString::empty);
    // The default gets one attempt: if it fails too, the error goes to the caller.
    return readListStates(fallback, text, objectName);
}

CErrorRecord* CAudioParamInfo::readListStates(const CBuffer<uint8_t>& bytes, const CString& text,
                                              const CString& objectName) noexcept
{
    int32_t banks = 0;
    CMemoryReader reader(bytes.data(), bytes.capacity());
    if (bytes.capacity() > 0)
    {
        if (CErrorRecord* err = audio_streams::readI32(reader, banks))
            return makeError(err, ZEK_HERE, objectName, CString::empty);
        // A stored count of 0 is a valid empty list, unlike having no bytes at all, which fails
        // below. Returning here also means that such a list needs no installed bank reader.
        if (banks == 0)
            return nullptr;
    }
    if (bytes.capacity() == 0 || !bankStateReader)
        return makeError(
            nullptr, ZEK_HERE, objectName,
            "@zekstr_CAudioParamInfo_parseStateNames_NoData No state names data available in '%1'.", text);
    if (banks < 0)
        return makeError(nullptr, ZEK_HERE, objectName,
                         "@zekstr_CAudioParamInfo_parseStateNames_BankCount Invalid bank count %1 in '%2'.",
                         CString::fromInt(banks), text);
    // The count is already consumed, so the installed function starts at the bytes after it.
    if (CErrorRecord* err = bankStateReader(reader, stateNames, shortStateNames))
        return makeError(err, ZEK_HERE, objectName, CString::empty);
    return nullptr;
}

// --- switches

bool CAudioParamInfo::findSwitchValue(const CString& text, double& value) const noexcept
{
    if (switchValues.isEmpty() || !(text == entryOf(switchNames, 0)))
        return false;
    value = switchValues[0];
    return true;
}

bool CAudioParamInfo::findSwitchName(double value, CString& name) const noexcept
{
    if (switchValues.isEmpty())
        return false;
    const double s = switchValues[0];
    const double d = std::fabs(value - s);
    // The wider tolerance decides, and both comparisons are strict. For a switch at 1000 the
    // relative part allows 5, so 1004 matches and 1005 does not; for one at 0.5 the absolute 0.005
    // applies. A NaN value fails both comparisons and finds no name.
    if (!(s * 0.005 > d || 0.005 > d))
        return false;
    name = entryOf(switchNames, 0);
    return true;
}

} // namespace zek
