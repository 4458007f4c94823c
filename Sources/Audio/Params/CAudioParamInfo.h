// Everything known about one parameter apart from its current values: layout, storage flags, names, one
// converter per component with that component's minimum and maximum, state names, switch values and the
// default values. A definition fills one from its attributes; the user interface reads a copy from the
// stream form below, in which converters travel by name and are looked up again in the shared tree.
//
// After it is filled the record does not change, and every thread reads it without a lock.
//
// Stream form (i32 little-endian, flags as i32 0 or 1, doubles little-endian, strings as stream strings):
// version 1, global, storable and persistent flags, visual name, full name, registry name, element size,
// data type, single-group and single-element flags; per component converter name, minimum, maximum; state
// count and per state name and short name; switch count and per switch value and name; the default values as
// a data set of all groups.
#pragma once

#include "CArray.h"
#include "CAudioParamLayout.h"
#include "CAudioParamStorage.h"
#include "CErrorRecord.h"
#include "CString.h"
#include "CStringList.h"

#include <cstdint>

namespace zek
{

class CAudioParamConverter;
class CInputStream;
class COutputStream;

class CAudioParamInfo
{
public:
    // The range of every component of a text or raw parameter: it leaves any identifier unchanged.
    static constexpr double kItemRangeMax = 8388608.0;

    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }

    CAudioParamInfo() noexcept = default;
    CAudioParamInfo(const CAudioParamInfo&) = delete;
    CAudioParamInfo& operator=(const CAudioParamInfo&) = delete;

    [[nodiscard]] CErrorRecord* save(COutputStream& out) const noexcept;
    // Reads the stream form into this record, replacing its lists, and resolves the converters. Fails on
    // another version, an element size below 1, a data type outside 0..2, text or raw data of element size
    // above 1, negative or implausible counts, a converter that the shared tree lacks, and at the stream's
    // end; the record then holds what was read so far.
    [[nodiscard]] CErrorRecord* load(CInputStream& in) noexcept;
    // load into holder, making a fresh record when holder is null; on failure the record is destroyed and
    // holder becomes null.
    [[nodiscard]] static CErrorRecord* loadNew(CAudioParamInfo*& holder, CInputStream& in) noexcept;

    // Resolves converterNames from the root of the shared tree into converters.
    [[nodiscard]] CErrorRecord* parseConverterNames() noexcept;
    // Fills the minimum and maximum of each component through its converter's unclamped parser (text and
    // raw data: 0 and kItemRangeMax).
    [[nodiscard]] CErrorRecord* parseMinMaxValues(const CString& minText, const CString& maxText) noexcept;
    // A list "Name|Short;Name2;..." (trimmed), or "@item" / "@/item": the states of a stored bank list
    // (local or global settings store, tag 'alst'). A stored list that does not parse is logged and the
    // item's embedded default ("AppDataLocal_" or "AppDataGlobal_" + item) read in its place.
    [[nodiscard]] CErrorRecord* parseStateNames(const CString& text,
                                                const CString& objectName = CString::empty) noexcept;

    // Only the first switch is looked up: its name gives its value; a value within 0.005 (absolute, or
    // relative to the switch value) gives its name.
    bool findSwitchValue(const CString& text, double& value) const noexcept;
    bool findSwitchName(double value, CString& name) const noexcept;

    // --- reads
    const CAudioParamLayout& layout() const noexcept { return m_layout; }
    // The converter, minimum and maximum of a component; null and 0.0 for a component without one.
    CAudioParamConverter* converter(int32_t component) const noexcept
    {
        return component >= 0 && component < converters.count() ? converters[component] : nullptr;
    }
    double minValue(int32_t component) const noexcept
    {
        return component >= 0 && component < minValues.count() ? minValues[component] : 0.0;
    }
    double maxValue(int32_t component) const noexcept
    {
        return component >= 0 && component < maxValues.count() ? maxValues[component] : 0.0;
    }
    const CAudioParamStorage& defaults() const noexcept { return defaultValues; }
    const CAudioParamData& items() const noexcept { return defaultValues.items(); }

    // --- the fields, filled by the definition or by load
    CAudioParamLayout m_layout;
    uint8_t isGlobal = 0;
    uint8_t isStorable = 0;
    uint8_t isPersistent = 0;
    CString visualName;
    CString fullName;
    CString registryName;
    CStringList converterNames;
    CArray<CAudioParamConverter*> converters;
    CArray<double> maxValues;
    CArray<double> minValues;
    CStringList stateNames;
    CStringList shortStateNames;
    CArray<double> switchValues;
    CStringList switchNames;
    CAudioParamStorage defaultValues;

    // Reads the states of a stored bank list (an i32 bank count, then banks) into the two name lists. The
    // bank reader installs it where banks are known; without it a non-empty list reads as missing data.
    using BankStateReader = CErrorRecord* (*)(CInputStream& in, CStringList& names, CStringList& shortNames);
    static BankStateReader bankStateReader;

private:
    // The states of a preset-list item's bytes (an i32 bank count, then banks): none for a count of 0; fails
    // for no bytes, a negative count or a bank that does not read.
    [[nodiscard]] CErrorRecord* readListStates(const CBuffer<uint8_t>& bytes, const CString& text,
                                               const CString& objectName) noexcept;
};

} // namespace zek
