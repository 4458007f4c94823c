// The MIDI controller table ("audio:cctable"): for each controller number 0..127, the parameter assigned to
// it, read once from the local settings item "ccmap" when the instance tree is built. The system reads no
// MIDI input, so nothing uses the table yet and later changes of the item are received but not acted on.
//
// Parameters are not objects of the tree: an entry's path is looked up through the instance's parameter
// collector, as a parameter full name, and left empty when no such parameter exists.
//
// "ccmap" (tag 'adat', little-endian): i32 count, then per entry an i32 controller number and a stream
// string path; a later entry for the same controller replaces an earlier one; controllers outside 0..127
// are ignored.
// Threads: the main thread: made, loaded and told of the store's changes with the instance tree; entry and
// load take the table's recursive mutex, so no audio-thread code reads it.
#pragma once

#include "CAppData.h"
#include "CAudioParam.h"
#include "CObject.h"
#include "CUpdateNotifier.h"

#include <mutex>

namespace zek
{

class CAudioParamCollector;

class CAudioCCTable : public CObject, public CUpdateListener
{
public:
    static constexpr int kControllers = 128;

    static CObject* create() noexcept { return new CAudioCCTable(); }
    ~CAudioCCTable() override;

    // Listens to the local store under "ccmap" and loads it; a load error is logged, not returned.
    CErrorRecord* initChilds() noexcept override;
    void dropLinks() noexcept override;
    void onUpdate(CUpdateData*) noexcept override {}

    // Clears the table and reads the item; a short read returns its error, keeping the entries read so far.
    [[nodiscard]] CErrorRecord* load() noexcept;

    // The store and the collector that resolves paths; default: the local store and "param-collector".
    void setSources(CAppData* store, CAudioParamCollector* collector) noexcept
    {
        m_store = store;
        m_collector = collector;
    }
    CAudioParam* entry(int controller) noexcept;

private:
    std::recursive_mutex m_lock;
    CAudioParam* m_table[kControllers] = {};
    CAppData* m_store = nullptr;
    CAudioParamCollector* m_collector = nullptr;
};

} // namespace zek
