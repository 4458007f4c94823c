/*
 * Maps controller numbers to parameters, using a stored item of number and path pairs.
 * Initialisation finds the store and the collector, starts listening for changes to the item and
 * loads it; loading resolves each path through the collector. One recursive mutex guards the table
 * for both loading and lookup.
 */
#include "CAudioCCTable.h"

#include "AudioParamStreams.h"
#include "CAudioParamCollector.h"
#include "CMemoryReader.h"

namespace zek
{

namespace
{
const CString& itemName() noexcept
{
    static const CString name("ccmap");
    return name;
}
} // namespace

CAudioCCTable::~CAudioCCTable()
{
    setNotifier(nullptr, 0);
}

CErrorRecord* CAudioCCTable::initChilds() noexcept
{
    if (CErrorRecord* err = CObject::initChilds())
        return wrapError(err, ZEK_HERE, getFullName());
    if (!m_store)
        m_store = appDataLocal();
    if (!m_collector)
    {
        CObject* found =
            findObject(getAttrString("param-collector").isEmpty() ? CString("^param-collector")
                                                                  : getAttrString("param-collector"));
        m_collector = dynamic_cast<CAudioParamCollector*>(found);
    }
    CAppData::listenTo(*this, m_store, itemName());
    // A failed load is logged and freed rather than returned, so a bad item does not stop
    // initialisation.
    if (CErrorRecord* err = load())
    {
        CErrorRecord::log(err);
        freeError(err);
    }
    return nullptr;
}

void CAudioCCTable::dropLinks() noexcept
{
    setNotifier(nullptr, 0);
    CObject::dropLinks();
}

CAudioParam* CAudioCCTable::entry(int controller) noexcept
{
    std::lock_guard<std::recursive_mutex> locker(m_lock);
    return controller >= 0 && controller < kControllers ? m_table[controller] : nullptr;
}

CErrorRecord* CAudioCCTable::load() noexcept
{
    std::lock_guard<std::recursive_mutex> locker(m_lock);
    // Cleared first, so a missing store or empty item leaves no old mappings. A read error part
    // way keeps the rows already resolved.
    for (CAudioParam*& p : m_table)
        p = nullptr;
    if (!m_store)
        return nullptr;
    CBuffer<uint8_t> bytes;
    bytes.setCapacity(0);
    m_store->readData(itemName(), bytes, kAppDataTagData, false);
    if (bytes.capacity() == 0)
        return nullptr;
    CMemoryReader in(bytes.data(), bytes.capacity());
    int32_t count = 0;
    if (CErrorRecord* err = audio_streams::readI32(in, count))
        return wrapError(err, ZEK_HERE, getFullName());
    // A count of zero or less reads no rows.
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t controller = 0;
        CString path;
        if (CErrorRecord* err = audio_streams::readI32(in, controller))
            return wrapError(err, ZEK_HERE, getFullName());
        if (CErrorRecord* err = in.readString(path))
            return wrapError(err, ZEK_HERE, getFullName());
        // The table has exactly 128 places: other numbers from a damaged or foreign item are ignored.
        if (controller < 0 || controller >= kControllers)
            continue;
        CAudioParam* param = nullptr;
        if (m_collector && !path.isEmpty())
        {
            // Paths starting with '.' or '^' are resolved from this object first; others go to the
            // collector unchanged.
            const bool relative = path.charAt(0) == '.' || path.charAt(0) == '^';
            param = m_collector->findParam(relative ? resolvePath(path) : path);
        }
        // When a controller appears twice the later row wins, even if its parameter was not found
        // and it stores null.
        m_table[controller] = param;
    }
    return nullptr;
}

} // namespace zek
