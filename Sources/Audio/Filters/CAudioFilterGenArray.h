// Generator arrays: a CAudioFilterGenArray lists filter generators under small integer indexes (its
// CAudioFilterGenArrayItem children), so that a filter module can pick a design per band or element through
// its "index" parameter while the generators stay shared by every module and instance.
//
// The array's slots are fixed once its children are initialised; lookups are read-only and lock-free.
// Threads: filled on the main thread while the shared data initialises; looked up from any instance's thread
// that runs a graph, without a lock.
#pragma once

#include "CArray.h"
#include "CObject.h"

#include <cstdint>

namespace zek
{

class CAudioFilterGen;
class CAudioFilterGenArrayItem;

class CAudioFilterGenArray : public CObject
{
public:
    // Item indexes above this are ignored like negative ones: an index sizes the array.
    static constexpr int32_t kMaxIndex = 4095;

    static CObject* create() noexcept { return new CAudioFilterGenArray(); }

    // Stores each item child at its index (null in the slots no item claims; a later child with the same
    // index replaces an earlier one); items with an index outside 0..kMaxIndex are ignored.
    CErrorRecord* initChilds() noexcept override;

    // The generator of the item at index, or null (outside the slots, or a slot no item claimed).
    CAudioFilterGen* getGenerator(int32_t index) const noexcept;
    int itemCount() const noexcept { return m_items.count(); }

private:
    CArray<CAudioFilterGenArrayItem*> m_items;
};

class CAudioFilterGenArrayItem : public CObject
{
public:
    static CObject* create() noexcept { return new CAudioFilterGenArrayItem(); }

    // Requires a CAudioFilterGenArray parent, resolves "fltgen" (an object path; required) to a generator
    // and reads "index" (default 0).
    CErrorRecord* init() noexcept override;

    CAudioFilterGen* generator() const noexcept { return m_generator; }
    int32_t index() const noexcept { return m_index; }

private:
    CAudioFilterGen* m_generator = nullptr;
    int32_t m_index = 0;
};

} // namespace zek
