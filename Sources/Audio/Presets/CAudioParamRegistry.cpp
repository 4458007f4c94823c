/*
 * Maps preset entries to live parameters and back: it captures values into presets, applies
 * presets or defaults, and on a master registry also keeps banks of programs with an undo history
 * per program. Parameters are first offered into a pending list and later moved into the map under
 * the map lock. Applying a preset checks its entries before it writes values, and collects the
 * changes for the audio thread in one list. Where locks are nested, the registry lock comes first,
 * then the map lock, then the lock of a single parameter. A listener turns edits of the
 * preset-name parameter into program renames.
 */
#include "CAudioParamRegistry.h"

#include "CAudioParamCollector.h"
#include "CAudioParamInfo.h"
#include "CAudioParamRemapDef.h"
#include "CAudioPresetEntry.h"
#include "CMemoryReader.h"
#include "CResourceReader.h"
#include "CRounding.h"
#include "CStringList.h"

namespace zek
{

namespace
{

// One level of the collector's change batch for the length of a registry operation.
class BatchLevel
{
public:
    // Declared before a lock guard, the object outlives it, so the batch ends after that lock is
    // released. A null collector makes both ends do nothing.
    explicit BatchLevel(CAudioParamCollector* collector) noexcept : m_collector(collector)
    {
        if (m_collector)
            m_collector->beginChange(1);
    }
    ~BatchLevel()
    {
        if (m_collector)
            m_collector->endChange(1);
    }
    // A copy would end the same level a second time and unbalance the collector's batch.
    BatchLevel(const BatchLevel&) = delete;
    BatchLevel& operator=(const BatchLevel&) = delete;

private:
    CAudioParamCollector* m_collector;
};

// The text after the first colon (all of it without one).
CString tailOf(const CString& fullName) noexcept
{
    // For "eq:Warm" the head is "eq" and the tail "Warm"; the tail is what the preset-name
    // parameter shows, the full text is what a preset stores.
    CString head;
    CString tail;
    fullName.splitAtColon(head, tail);
    return tail;
}

} // namespace

// --- name listener

void CAudioParamRegistryNameListener::onUpdate(CUpdateData* data) noexcept
{
    auto* update = static_cast<CAudioParamUpdateData*>(data);
    // Skipped are the registry's own writes, which setCurrentPresetName marks by passing the
    // registry as source, and changes outside group 0, because the program name follows the first
    // group alone.
    if (!update || update->source == m_owner || !update->param || !update->change ||
        update->change->group != 0)
        return;
    // With the id "eq" and the value "Warm" this builds "eq:Warm", the form in which presets keep
    // their names and which isPresetCompatible expects.
    CString fullName(m_owner->m_id, CString(":"));
    fullName.append(update->param->getValueString(0, 0));
    m_pendingName = fullName;
    m_renamePending = true;
    // When another thread holds the registry lock, the rename is left pending and the collector is
    // asked to call onBatchEnd, which tries again.
    if (!tryRename())
        if (CAudioParamCollector* owner = collector())
            owner->requestBatchEnd(this);
}

void CAudioParamRegistryNameListener::onBatchEnd() noexcept
{
    (void)tryRename();
}

// Returns true when no rename is left to do, false when the registry lock was taken by another
// thread; the pending flag then stays set for the next try.
bool CAudioParamRegistryNameListener::tryRename() noexcept
{
    if (!m_renamePending)
        return true;
    // The lock is tried, not waited for: registry operations take it before parameter locks, so a
    // listener that waited here while its caller held a parameter could deadlock with them. The
    // mutex is recursive, so on a thread that already holds it the try succeeds.
    std::unique_lock<std::recursive_mutex> locker(m_owner->m_registryLock, std::try_to_lock);
    if (!locker.owns_lock())
        return false;
    // The flag is cleared and the name copied before the rename, so that an update raised by it
    // can post a new pending name without being wiped afterwards.
    m_renamePending = false;
    const CString fullName = m_pendingName;
    // Only the program name is set. The parameter already holds the text, and writing it back
    // would raise one more update; no undo step is recorded for it here.
    m_owner->setCurrentPresetName(fullName, false, true, false, m_owner, nullptr, 0);
    return true;
}

// --- registry

CAudioParamRegistry::CAudioParamRegistry() noexcept : m_nameListener(this)
{
}

// The listener is detached first, because it reaches into the registry's name, lock and banks. The
// histories, the shadow preset and the session and enum banks are owned and deleted; the factory
// bank is shared between instances and the remap list is reference counted, so those two are
// released instead.
CAudioParamRegistry::~CAudioParamRegistry()
{
    m_nameListener.setNotifier(nullptr, 0);
    if (CAudioParamCollector* collector = m_nameListener.collector())
        collector->removeBatchHook(&m_nameListener);
    delete m_enumBank;
    for (int i = 0; i < m_programHistories.count(); ++i)
        delete m_programHistories[i];
    delete m_shadowHistory;
    delete m_shadowPreset;
    delete m_sessionBank;
    CAudioPresetBank::releaseShared(m_factoryBank);
    if (m_remapList)
        m_remapList->release();
}

// The line comes from the caller, since __LINE__ evaluated in here would give the same place for
// every error.
CErrorRecord* CAudioParamRegistry::error(CErrorRecord* inner, int line) noexcept
{
    return wrapError(inner, ZEK_FILE, line, getFullName());
}

// Reads the attributes and finds the collector, which is mandatory, before it acquires parameters
// from it. The remaining work depends on the kind of registry: a master builds its banks, an
// enumerated one loads its preset list, and a plain one needs neither. When both flags are set,
// master wins.
CErrorRecord* CAudioParamRegistry::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return error(err, __LINE__);
    // The separator is made part of the prefix: "fx" gives "fx.", so a parameter "fx2.gain" does
    // not match it, while "fx.gain" does and gets the key "gain".
    m_hierarchyPrefix = CString(getAttrString("hierarchy"), CString("."));
    if (CErrorRecord* err = initRemap())
        return err;
    m_isMaster = getAttrBool("is-master") ? 1 : 0;
    m_isEnumerated = getAttrBool("is-enumerated") ? 1 : 0;
    m_isElementEnum = getAttrBool("is-element-enum") ? 1 : 0;
    m_id = getAttrString("id");
    m_isGlobalParamStorable = getAttrBool("is-global-param-storable") ? 1 : 0;
    m_defaultPresetLoaded = 0;
    if (CErrorRecord* err = findObjectByAttr(m_collector, CString("param-collector"), true))
        return error(err, __LINE__);
    m_presetNaming = getAttrString("preset-naming");

    std::lock_guard<std::recursive_mutex> locker(m_registryLock);
    m_currentProgram = 0;
    const CString& undoPath = getAttrString("param-undo");
    // An object of another class gives null here just as a missing attribute does. A null m_undo
    // turns recording off: makeStep then returns null and the history swaps are skipped.
    m_undo = undoPath.isEmpty() ? nullptr : dynamic_cast<CAudioParamUndo*>(findObject(undoPath));
    const CString& nameParam = getAttrString("preset-name-param");
    if (!nameParam.isEmpty())
        m_presetNameParam = m_collector->acquireParam(nameParam);
    const CString& groupNames = getAttrString("group-names-param");
    if (!groupNames.isEmpty())
        m_groupNamesParam = m_collector->acquireParam(groupNames);
    if (m_isMaster)
        initMasterBanks();
    else if (m_isEnumerated)
        return initEnumBank();
    return nullptr;
}

// Parses pairs separated by spaces, each side joined by an equals sign: "a=b c=d" adds the pairs
// (a, b) and (c, d). A piece without exactly two sides, such as a lone "a", is an error that
// quotes the whole attribute. Without the attribute the list stays null, and null is what the
// definition lookups are then given.
CErrorRecord* CAudioParamRegistry::initRemap() noexcept
{
    const CString& text = getAttrString("def-name-remap");
    if (text.isEmpty())
        return nullptr;
    if (!m_remapList)
    {
        m_remapList = static_cast<CAudioParamRemapDef*>(CAudioParamRemapDef::create());
        if (!m_remapList)
            return error(nullptr, __LINE__);
    }
    CStringList pieces;
    if (!text.split(pieces, U' ', true, true))
        return error(nullptr, __LINE__);
    CErrorRecord* err = nullptr;
    // The loop ends at the first error, so pairs before the bad piece have already been added when
    // the error is returned.
    for (int i = 0; i < pieces.count() && !err; ++i)
    {
        CStringList sides;
        if (!pieces[i].split(sides, U'=', true, true))
            err = error(nullptr, __LINE__);
        else if (sides.count() != 2)
            err = makeError(
                nullptr, ZEK_HERE, getFullName(),
                "@zekstr_CAudioParamRegistry_init_InvalidRemap Invalid remapping string '%1' defined.", text);
        else if (!m_remapList->addPair(sides[0], sides[1]))
            err = error(nullptr, __LINE__);
    }
    return err;
}

// Sets up the two banks of a master: the shared factory bank, which is only read, and the
// instance's own session bank, a copy of it whose programs may be renamed and overwritten. Banks
// from an earlier call are given up first.
void CAudioParamRegistry::initMasterBanks() noexcept
{
    CAudioPresetBank::releaseShared(m_factoryBank);
    delete m_sessionBank;
    // The factory bank is read once for the process's instances and shared, read-only; an unreadable one
    // leaves the defaults of initialisation: no factory presets.
    m_factoryBank = CAudioPresetBank::acquireShared(getAttrString("file"), CString("Factory ROM"));
    m_sessionBank = new CAudioPresetBank();
    if (!m_factoryBank || !m_sessionBank)
        return;
    (void)m_sessionBank->assignFrom(*m_factoryBank);
    m_sessionBank->name = "Session Bank";
    // The session bank needs at least one program, since index 0 is current from the start.
    // getProgramCount matches this by reporting 1 for an empty factory bank.
    if (m_sessionBank->count() == 0)
    {
        if (CAudioPreset* preset = m_sessionBank->addPreset())
            preset->name = CString(m_id, CString(":Default"));
    }
    // The array holds plain owning pointers, so histories beyond the new program count are deleted
    // before it is resized. Example: with 8 histories and 5 programs, the entries 5 to 7 go.
    for (int i = m_sessionBank->count(); i < m_programHistories.count(); ++i)
        delete m_programHistories[i];
    if (!m_programHistories.setCount(m_sessionBank->count()))
        m_programHistories.clear();
    loadStoredDefaultPreset();
}

// Replaces the first session program with the user's stored default preset, if there is one. The
// factory bank is not touched. The preset is read into a local object first, so a damaged item
// cannot leave the program half filled.
void CAudioParamRegistry::loadStoredDefaultPreset() noexcept
{
    CAppData* store = appDataLocal();
    if (!store)
        return;
    CBuffer<uint8_t> bytes;
    bytes.setCapacity(0);
    store->readData(CString("default-preset"), bytes, kAppDataTagPreset, false);
    if (bytes.capacity() == 0)
        return;
    CAudioPreset stored;
    CMemoryReader reader(bytes.data(), bytes.capacity());
    // A stored default that does not read leaves the factory's first program: the item is the user's, and
    // a damaged one must not keep every instance from starting.
    int64_t end = 0;
    CErrorRecord* err = stored.load(reader);
    // The same rule as a host state: the preset ends exactly where the item's bytes do.
    if (!err)
        err = reader.getPosition(end);
    // If the item has 120 bytes and the preset ends at 100, the remaining 20 make the item count
    // as damaged, although the preset itself was read without error.
    if (!err && end != int64_t(bytes.capacity()))
        err = makeError(
            nullptr, ZEK_HERE, getFullName(),
            "@zekstr_CAudioParamRegistry_init_TrailingDefaultPreset The stored default preset holds "
            "bytes after its end.");
    if (err)
    {
        logAndFreeError(makeError(err, ZEK_HERE, getFullName(),
                                  "@zekstr_CAudioParamRegistry_init_DamagedDefaultPreset The stored default "
                                  "preset is damaged; it is not used."));
        return;
    }
    CAudioPreset* first = m_sessionBank->at(0);
    if (!first || !first->assign(stored))
        return;
    // Tells start() that the first program came from the user, so that it leaves the instance name
    // as the preset set it.
    m_defaultPresetLoaded = 1;
}

// Loads the preset list from which an enumerated registry's selector picks. The stored list is
// tried first, then the embedded resource of the same item. With no store name, or with neither
// source present, the bank stays null and applySelectorChange does nothing.
CErrorRecord* CAudioParamRegistry::initEnumBank() noexcept
{
    const CString& storeName = getAttrString("store-name");
    if (storeName.isEmpty())
        return nullptr;
    // A leading slash picks the global store: "/colors" reads item "colors" there and falls back
    // to the resource "AppDataGlobal_colors", while "colors" reads the local store and falls back
    // to "AppDataLocal_colors".
    const bool global = storeName.charAt(0) == U'/';
    const CString item = global ? storeName.substr(1) : storeName;
    CAppData* store = global ? appDataGlobal() : appDataLocal();
    CBuffer<uint8_t> bytes;
    bytes.setCapacity(0);
    if (store)
        store->readData(item, bytes, kAppDataTagList, false);
    CString resourceName(global ? "AppDataGlobal_" : "AppDataLocal_");
    resourceName.append(item);
    // An empty block is what the store gives for an item that is damaged (a cut or foreign file, a folder, a
    // FIFO) or that it does not have: the embedded default stands in, and without one there is no list.
    if (bytes.capacity() == 0)
    {
        // The probe only finds out whether the embedded default exists. A missing one is not an
        // error at this point, so its record is freed and the registry starts without a list.
        CResourceReader probe;
        if (CErrorRecord* err = probe.open(resourceName))
        {
            freeError(err);
            return nullptr;
        }
    }
    auto* bank = new CAudioPresetBank();
    if (!bank)
        return error(nullptr, __LINE__);
    CMemoryReader reader(bytes.data(), bytes.capacity());
    CErrorRecord* err =
        bytes.capacity() == 0
            ? makeError(nullptr, ZEK_HERE, getFullName(),
                        "@zekstr_CAudioParamRegistry_init_EmptyList The stored list is empty.")
            : CAudioPresetBank::loadListFirst(reader, *bank);
    if (err)
    {
        // A stored list that does not parse would fail every instance at every start: it is logged and the
        // embedded default of the item stands in.
        logAndFreeError(
            makeError(err, ZEK_HERE, getFullName(),
                      "@zekstr_CAudioParamRegistry_init_DamagedList The stored list '%1' is damaged; its "
                      "default is used.",
                      storeName));
        // The stored list's error has been consumed by the log, so err is reused for the fallback;
        // only a failure of the embedded default makes the initialisation fail.
        CResourceReader resource;
        CBuffer<uint8_t> fallback;
        fallback.setCapacity(0);
        err = resource.open(resourceName);
        if (!err)
            err = resource.readCompressedData(fallback, kAppDataTagList);
        if (!err)
        {
            CMemoryReader defaults(fallback.data(), fallback.capacity());
            err = CAudioPresetBank::loadListFirst(defaults, *bank);
        }
    }
    // The registry takes the new bank in both outcomes, so it is freed by the destructor even when
    // an error is returned.
    delete m_enumBank;
    m_enumBank = bank;
    return err ? error(err, __LINE__) : nullptr;
}

CErrorRecord* CAudioParamRegistry::initChilds() noexcept
{
    if (CErrorRecord* err = CObject::initChilds())
        return error(err, __LINE__);
    // The parameter's address serves as the key under which the collector notifies, so the
    // listener hears of this one parameter and not of the others. dropLinks removes both the hook
    // and the notifier again.
    if (m_presetNameParam)
    {
        m_collector->addBatchHook(&m_nameListener);
        m_nameListener.setNotifier(m_collector, int64_t(reinterpret_cast<intptr_t>(m_presetNameParam)));
    }
    m_collector->registerRegistry(this);
    return nullptr;
}

// Takes back the links that offerParam and initChilds made, before the base class drops its own:
// parameters and collector must not keep pointers to a registry that is going away.
void CAudioParamRegistry::dropLinks() noexcept
{
    // This is the same condition under which offerParam calls addRegistry. Parameters still
    // waiting in the pending list were linked as well, so they are moved into the map first and
    // unlinked with the rest.
    if (m_presetNameParam && !m_isEnumerated && !m_isMaster)
    {
        std::lock_guard<std::recursive_mutex> locker(m_paramMapLock);
        takePendingParams();
        for (auto it = m_paramMap.begin(); it != m_paramMap.end(); ++it)
            if (it->value != m_presetNameParam)
                it->value->removeRegistry(this);
    }
    if (m_presetNameParam)
        m_nameListener.setNotifier(nullptr, 0);
    if (CAudioParamCollector* collector = m_nameListener.collector())
        collector->removeBatchHook(&m_nameListener);
    if (m_collector)
        m_collector->unregisterRegistry(this);
    CObject::dropLinks();
}

// --- parameters

bool CAudioParamRegistry::offerParam(const CString& fullName, CAudioParam* param) noexcept
{
    // The name must be longer than the prefix, because what follows the prefix becomes the key and
    // an empty key names nothing. With the prefix "fx.", "fx.gain" is accepted and "fx." is
    // refused.
    const int n = m_hierarchyPrefix.length();
    if (!param || fullName.length() <= n)
        return false;
    for (int i = 0; i < n; ++i)
        if (fullName.charAt(i) != m_hierarchyPrefix.charAt(i))
            return false;
    // A separate lock guards the pending list, so offering a parameter does not need the map lock,
    // which a running preset operation holds for its whole length.
    std::lock_guard<std::recursive_mutex> locker(m_pendingLock);
    Pending* slot = m_pendingParams.addSlot();
    if (!slot)
        return false;
    slot->param = param;
    // The slot keeps the address of the name and not a copy, so the caller's string has to live
    // until takePendingParams has read it.
    slot->fullName = &fullName;
    // A plain registry that shows a preset name hears of its parameters' edits, which turn that name to
    // "User".
    if (m_presetNameParam && !m_isEnumerated && !m_isMaster && param != m_presetNameParam)
        param->addRegistry(this);
    return true;
}

// Moves the offered parameters into the map under their names without the prefix. The caller holds
// m_paramMapLock; the pending lock is held just for the copy and released before the map is
// changed. Operations call it before they look names up, otherwise newly offered parameters would
// be missed.
void CAudioParamRegistry::takePendingParams() noexcept
{
    CArray<Pending> taken;
    {
        std::lock_guard<std::recursive_mutex> locker(m_pendingLock);
        if (m_pendingParams.count() == 0)
            return;
        for (int i = 0; i < m_pendingParams.count(); ++i)
            (void)taken.add(m_pendingParams[i]);
        m_pendingParams.clear();
    }
    const int n = m_hierarchyPrefix.length();
    // From the last to the first: of two with one key, the earlier one wins.
    for (int i = taken.count() - 1; i >= 0; --i)
    {
        // Two offers A and B with the key "gain" are handled as B, then A; the second write
        // replaces the first and the map ends with A. Nodes that were in the map before are
        // overwritten in the same way.
        auto* node = m_paramMap.findOrInsert(taken[i].fullName->substr(n), nullptr);
        if (node)
            node->value = taken[i].param;
    }
}

// Decides which parameters an operation may touch. A parameter that is persistent but not storable
// is captured into presets, yet applied only when the caller asks for persistent ones and not
// covered by a reset to defaults. So a program change, which passes false, leaves its live value
// alone. Without an info, meaning no definition is attached, the answer is no for every use.
bool CAudioParamRegistry::includes(const CAudioParam& param, Use use, bool includePersistent) const noexcept
{
    const CAudioParamInfo* info = param.info();
    if (!info)
        return false;
    const bool global = m_isGlobalParamStorable && info->isGlobal;
    switch (use)
    {
        case Use::Capture:
            return info->isStorable || info->isPersistent || global;
        case Use::Apply:
            return info->isStorable || (info->isPersistent && includePersistent) || global;
        case Use::Defaults:
            return info->isStorable || global;
    }
    return false;
}

// Brings a master to its first program. The entries are applied twice: first as live values,
// persistent parameters included, then as the defaults to which later resets return, without the
// persistent ones.
void CAudioParamRegistry::start() noexcept
{
    if (!m_isMaster || !m_sessionBank)
        return;
    std::lock_guard<std::recursive_mutex> locker(m_registryLock);
    if (const CAudioPreset* preset = m_sessionBank->at(0))
    {
        logAndFreeError(applyPreset(preset->entries, false, true, nullptr, -1, -1, false));
        logAndFreeError(applyPreset(preset->entries, true, false, nullptr, -1, -1, false));
    }
    if (!m_defaultPresetLoaded)
        if (CAudioParam* name = m_collector->acquireParam("plugin.modMain.instance-name"))
        {
            CAudioParamApplyContext context;
            name->resetToDefault(0, 0, nullptr, &context, false);
        }
}

// Applies entries to the parameters in two passes, so that an entry which fails its check is found
// before a value has been changed. Parameters in the map that the preset does not name go back to
// their defaults, unless asDefaults is set, in which case only new defaults are stored. A group or
// element of -1 means no restriction to a single one.
CErrorRecord* CAudioParamRegistry::applyPreset(const CAudioPresetEntries& entries, bool asDefaults,
                                               bool includePersistent, const CAudioParamApplyContext* context,
                                               int32_t group, int32_t element, bool toEnd) noexcept
{
    // Host points the audio thread applied before this go under the preset: replayed first, they cannot
    // come back over it later.
    catchUpWithAudio();
    // Constructed before the map lock and so destroyed after it: the collector ends its batch,
    // which can call the batch hooks, when the map is free again.
    BatchLevel batch(m_collector);
    std::lock_guard<std::recursive_mutex> locker(m_paramMapLock);
    takePendingParams();

    CAudioParamApplyContext copy;
    if (context)
        copy = *context;
    CAudioParamChangeList ownList;
    // With a list from the caller, the caller sends it; with the immediate flag no list is used.
    // Otherwise the changes gather in ownList and are queued as one at the end, and also on the
    // error paths below.
    const bool ownsList = !copy.changeList && !copy.immediate;
    if (ownsList)
        copy.changeList = &ownList;
    // Definitions attached while checking are not part of the operation's undo step.
    CAudioParamApplyContext resolveContext = copy;
    resolveContext.undoStep = nullptr;

    // Names that no parameter can take are counted before anything is made: past the bound, nothing is.
    const int32_t unknown = countUnknownNames(entries);
    if (unknown > kMaxUnknownNames)
        return unknownNamesError(unknown, __LINE__);

    // First pass: find each entry's parameter and check the entry against it, applying nothing.
    CArray<CAudioParam*> targets;
    // Reserving up front matters because targets runs parallel to the entries: the second pass
    // pairs them by position, so a lost element would shift the following ones to wrong
    // parameters.
    if (!targets.reserve(entries.count()))
        return error(nullptr, __LINE__);
    for (auto it = entries.begin(); it != entries.end(); ++it)
    {
        // Three outcomes follow: the name is in the map; it is not but can be acquired; or no
        // parameter can take it, and a null target holds its place. When nothing was counted as
        // unknown, the canTake test is skipped, as each name passed it already.
        CAudioParam* const* found = m_paramMap.findValue(it->key);
        if (!found)
        {
            const CString fullName(m_hierarchyPrefix, it->key);
            if (unknown > 0 && !canTake(it->key, fullName))
            {
                (void)targets.add(nullptr);
                continue;
            }
            (void)m_collector->acquireParam(fullName);
            // A parameter that the collector creates reaches this registry through the pending
            // list, so the list is taken in before the name is looked up again.
            takePendingParams();
            found = m_paramMap.findValue(it->key);
        }
        CAudioParam* param = found ? *found : nullptr;
        if (param)
        {
            CAudioParamLock guard(param, nullptr);
            // An entry whose parameter gets no definition or is excluded by includes is dropped by
            // a null target, without an error. Otherwise its data is checked against the layout of
            // the parameter's definition.
            if (!param->resolveDefinition(m_remapList, &guard, &resolveContext) ||
                !includes(*param, Use::Apply, includePersistent))
                param = nullptr;
            else if (CErrorRecord* err = CAudioPresetEntry::check(it->value, param->info()->layout()))
            {
                // Definitions attached on the way still reach the audio thread.
                if (ownsList)
                    m_collector->queueChangeList(ownList);
                return error(err, __LINE__);
            }
        }
        (void)targets.add(param);
    }

    // Second pass: apply.
    CTreeMap<CAudioParam*, uint8_t> toRestore;
    // Starts with the whole map and shrinks as entries are met. Example: the map holds a, b and c,
    // the preset names a and b, and c is left over to be restored to its defaults.
    if (!asDefaults)
        for (auto it = m_paramMap.begin(); it != m_paramMap.end(); ++it)
            (void)toRestore.findOrInsert(it->value, nullptr);
    int index = 0;
    for (auto it = entries.begin(); it != entries.end(); ++it, ++index)
    {
        CAudioParam* param = targets[index];
        if (!param)
        {
            // The preset names this parameter but the first pass dropped it, for instance a
            // persistent one without includePersistent. It is taken off the restore set, so its
            // live value stays.
            CAudioParam* const* found = m_paramMap.findValue(it->key);
            if (found && !asDefaults)
                (void)toRestore.erase(*found);
            continue;
        }
        if (!asDefaults)
            (void)toRestore.erase(param);
        CAudioParamLock guard(param, nullptr);
        if (CErrorRecord* err = param->load(it->value, &guard, asDefaults, &copy, group, element, toEnd))
        {
            // Changes already collected are queued before the error is returned, so the audio
            // thread does not lose those made by earlier entries.
            if (ownsList)
                m_collector->queueChangeList(ownList);
            return error(err, __LINE__);
        }
    }
    if (!asDefaults)
    {
        for (auto it = toRestore.begin(); it != toRestore.end(); ++it)
        {
            CAudioParamLock guard(it->key, nullptr);
            if (it->key->resolveDefinition(m_remapList, &guard, &resolveContext) &&
                includes(*it->key, Use::Apply, includePersistent))
                it->key->restoreDefaults(group, element, toEnd, &guard, &copy);
        }
        // Runs after the values and defaults are in place, and writes into the same undo step and
        // change list, so routing and values belong to one operation.
        if (m_routingInfo)
            m_routingInfo->applyRoutingInfo(copy.undoStep, copy.changeList);
    }
    if (ownsList)
        m_collector->queueChangeList(ownList);
    takePendingParams();
    if (unknown > 0)
        logAndFreeError(
            makeError(nullptr, ZEK_HERE, getFullName(),
                      "@zekstr_CAudioParamRegistry_applyPreset_UnknownNamesSkipped %1 names of the "
                      "preset belong to no parameter of this version; they were skipped.",
                      CString::fromInt(unknown)));
    return nullptr;
}

// Tells, without creating anything, whether a parameter of that name exists or could be made from
// a definition, also by way of the remap list. Preset content decides which names are asked for,
// so the spelling is checked before the definition is looked up.
bool CAudioParamRegistry::canTake(const CString& key, const CString& fullName) const noexcept
{
    if (m_collector->findParam(fullName))
        return true;
    // A definition counts under its own name only: parent steps, indexes and empty steps would reach one
    // definition under endless spellings, each a parameter of its own.
    const int n = key.length();
    if (n == 0 || key.charAt(0) == U'.' || key.charAt(n - 1) == U'.')
        return false;
    // Reading the character at i + 1 stays inside the key: a key ending in a dot was refused
    // above, so a dot found here has a successor. "eq..gain" fails on its double dot, "eq.gain"
    // passes on to the lookup.
    for (int i = 0; i < n; ++i)
    {
        const char32 c = key.charAt(i);
        if (c == U'^' || c == U'#' || c == U'/' || c == U':' || (c == U'.' && key.charAt(i + 1) == U'.'))
            return false;
    }
    return CAudioParam::findRemappedDefinition(m_remapList, fullName) != nullptr;
}

// Counts without creating parameters, so activateBank can test programs that are not applied yet.
// It reads the map, so the caller holds m_paramMapLock and has taken in the pending parameters.
int32_t CAudioParamRegistry::countUnknownNames(const CAudioPresetEntries& entries) const noexcept
{
    int32_t count = 0;
    for (auto it = entries.begin(); it != entries.end(); ++it)
        if (!m_paramMap.findValue(it->key) && !canTake(it->key, CString(m_hierarchyPrefix, it->key)))
            ++count;
    return count;
}

CErrorRecord* CAudioParamRegistry::unknownNamesError(int32_t count, int line) noexcept
{
    return makeError(nullptr, ZEK_FILE, line, getFullName(),
                     "@zekstr_CAudioParamRegistry_applyPreset_TooManyUnknownNames The preset names %1 "
                     "parameters that this version does not have (at most %2 are skipped); it is not from "
                     "this product and was not loaded.",
                     ceilingText(count), ceilingText(kMaxUnknownNames));
}

// Used before live values are captured or replaced, so that what the audio thread has already
// applied is known to the parameters first.
void CAudioParamRegistry::catchUpWithAudio() noexcept
{
    if (m_collector)
        m_collector->replayAudioChanges();
}

// Captures the live values into a preset, whose old entries are dropped. The name comes from the
// current program on a master, elsewhere from the id and the preset-name parameter. With a group
// other than -1, that group alone is saved.
void CAudioParamRegistry::fillPreset(CAudioPreset& preset, int32_t group) noexcept
{
    preset.clear();
    if (m_isMaster)
    {
        std::lock_guard<std::recursive_mutex> locker(m_registryLock);
        // The target may be the current session program itself, as in setCurrentProgram; its name
        // is then left as it is.
        if (const CAudioPreset* current = m_sessionBank ? m_sessionBank->at(m_currentProgram) : nullptr)
            if (&preset != current)
                preset.name = current->name;
    }
    else
    {
        preset.name = CString(m_id, CString(":"));
        if (m_presetNameParam)
        {
            CAudioParamLock guard(m_presetNameParam, nullptr);
            preset.name.append(m_presetNameParam->getValueString(group == -1 ? 0 : group, 0));
        }
    }
    std::lock_guard<std::recursive_mutex> locker(m_paramMapLock);
    takePendingParams();
    for (auto it = m_paramMap.begin(); it != m_paramMap.end(); ++it)
    {
        CAudioParam* param = it->value;
        CAudioParamLock guard(param, nullptr);
        if (!includes(*param, Use::Capture, false))
            continue;
        // A parameter without this group, or with no elements in it, gets no entry. For group 2 a
        // parameter with two groups (0 and 1) is skipped.
        if (group != -1 && (!param->values.hasLayout() || group >= param->values.groupCount() ||
                            param->values.elementCount(group) < 1))
            continue;
        if (CBuffer<uint8_t>* entry = preset.findOrAddEntry(it->key))
            param->save(*entry, &guard, group);
    }
}

// Resets the parameters that includes allows for Defaults, within the given group and element. As
// in applyPreset, changes go to the caller's list when there is one, otherwise to a list of its
// own that is queued at the end.
void CAudioParamRegistry::restoreDefaults(const CAudioParamApplyContext* context, int32_t group,
                                          int32_t element, bool toEnd) noexcept
{
    BatchLevel batch(m_collector);
    std::lock_guard<std::recursive_mutex> locker(m_paramMapLock);
    takePendingParams();
    CAudioParamApplyContext copy;
    if (context)
        copy = *context;
    CAudioParamChangeList ownList;
    const bool ownsList = !copy.changeList && !copy.immediate;
    if (ownsList)
        copy.changeList = &ownList;
    for (auto it = m_paramMap.begin(); it != m_paramMap.end(); ++it)
    {
        CAudioParamLock guard(it->value, nullptr);
        if (it->value->resolveDefinition(m_remapList, &guard, &copy) &&
            includes(*it->value, Use::Defaults, false))
            it->value->restoreDefaults(group, element, toEnd, &guard, &copy);
    }
    if (ownsList)
        m_collector->queueChangeList(ownList);
    takePendingParams();
}

// Compares the part of the name before the colon with this registry's id: for the id "eq",
// "eq:Warm" fits and "comp:Warm" does not.
bool CAudioParamRegistry::isPresetCompatible(const CAudioPreset& preset) const noexcept
{
    CString head;
    CString tail;
    preset.name.splitAtColon(head, tail);
    return head.length() == m_id.length() && head == m_id;
}

// Reacts to an edit of the selector by loading the chosen presets from the enum bank into the
// selector's group. An index outside the bank selects nothing and resets the target to its
// defaults.
void CAudioParamRegistry::applySelectorChange(CAudioParam* /*param*/, const CAudioParamChange& change,
                                              CAudioParamApplyContext* context) noexcept
{
    if (!m_enumBank)
        return;
    // Only the change list and the immediate flag are handed on, so the loaded values travel with
    // the selector's own change; the undo step of the context is not passed along.
    CAudioParamApplyContext inner;
    if (context)
    {
        inner.changeList = context->changeList;
        inner.immediate = context->immediate;
    }
    const int32_t presets = m_enumBank->count();
    // A change without values reads as -1, which no preset has, and so leads to the defaults.
    auto indexAt = [&](int32_t i) { return roundToI32(change.values ? change.values[i] : -1.0, -1); };
    if (!m_isElementEnum)
    {
        // Here one selector value, element 0, governs the whole group. A change that starts at a
        // later element does not concern it, and one with no elements counts as index -1.
        if (change.first > 0)
            return;
        const int32_t index = change.count >= 1 ? indexAt(0) : -1;
        if (index >= 0 && index < presets)
            logAndFreeError(
                applyPreset(m_enumBank->at(index)->entries, false, false, &inner, change.group, -1, false));
        else
            restoreDefaults(&inner, change.group, -1, false);
        return;
    }
    // The selector was emptied: there is no element to walk, so the whole group is reset in one
    // call.
    if (change.toEnd && change.first == 0 && change.count == 0)
    {
        restoreDefaults(&inner, change.group, -1, false);
        return;
    }
    for (int32_t i = 0; i < change.count; ++i)
    {
        const int32_t e = change.first + i;
        // Only the last element carries toEnd. Example: first 2, count 2, values 0 and 5, toEnd
        // set, three presets in the bank: element 2 loads preset 0 with toEnd false, element 3 has
        // no preset 5 and gets defaults with toEnd true.
        const bool t = change.toEnd && i == change.count - 1;
        const int32_t index = indexAt(i);
        if (index >= 0 && index < presets)
            logAndFreeError(
                applyPreset(m_enumBank->at(index)->entries, false, false, &inner, change.group, e, t));
        else
            restoreDefaults(&inner, change.group, e, t);
    }
}

// --- programs

int32_t CAudioParamRegistry::getProgramCount() const noexcept
{
    if (!m_isMaster || !m_factoryBank)
        return 0;
    // An empty factory bank still counts as one program, the "Default" one that initMasterBanks
    // adds to the session bank.
    return m_factoryBank->count() > 0 ? m_factoryBank->count() : 1;
}

int32_t CAudioParamRegistry::getCurrentProgram() noexcept
{
    std::lock_guard<std::recursive_mutex> locker(m_registryLock);
    return m_currentProgram;
}

CString CAudioParamRegistry::getCurrentProgramName() noexcept
{
    return getProgramName(getCurrentProgram());
}

CString CAudioParamRegistry::getProgramName(int32_t index) noexcept
{
    std::lock_guard<std::recursive_mutex> locker(m_registryLock);
    const CAudioPreset* preset = m_isMaster && m_sessionBank ? m_sessionBank->at(index) : nullptr;
    return preset ? preset->name : CString();
}

void CAudioParamRegistry::getPresetNames(bool isFactory, CStringList& names, int32_t& current) noexcept
{
    names.clear();
    current = -1;
    if (!m_isMaster || !m_factoryBank || !m_sessionBank)
        return;
    auto fill = [&](const CAudioPresetBank& bank)
    {
        if (!names.setCount(bank.count()))
            return false;
        for (int32_t i = 0; i < bank.count(); ++i)
            names[i] = bank.at(i)->name;
        return true;
    };
    // The factory bank is read without the lock because it does not change once loaded; the
    // session bank can be renamed or overwritten and needs it. For factory names, and on failure,
    // current stays -1.
    if (isFactory)
    {
        (void)fill(*m_factoryBank);
        return;
    }
    std::lock_guard<std::recursive_mutex> locker(m_registryLock);
    if (fill(*m_sessionBank))
        current = m_currentProgram;
}

// Listeners see the registry as source when none is given, so they can tell their own changes from
// others.
void CAudioParamRegistry::notify(void* source) noexcept
{
    CUpdateData data;
    data.source = source ? source : this;
    data.key = 0;
    notifyListeners(&data);
}

// Null when undo is off or memory is short. Callers pass the result on unchecked: a context with a
// null step records nothing, and addStep accepts null.
CAudioParamUndoStep* CAudioParamRegistry::makeStep(const CString& name) const noexcept
{
    if (!m_undo)
        return nullptr;
    auto* step = new CAudioParamUndoStep();
    if (step)
        step->name = name;
    return step;
}

// Takes ownership of the step in either branch: the undo object gets it, or it is deleted here.
void CAudioParamRegistry::addStep(CAudioParamUndoStep* step) noexcept
{
    // A step that changed no value (a state or preset equal to the live one) would light undo for nothing.
    if (step && m_undo && step->changesAnything())
        m_undo->addStep(step);
    else
        delete step;
}

// Makes another program live. The live values are first saved into the program being left, then
// the undo histories change places, and then the new program's entries are applied. An index out
// of range or equal to the current one is ignored without a notification.
void CAudioParamRegistry::setCurrentProgram(int32_t index, void* source) noexcept
{
    if (!m_isMaster || !m_sessionBank)
        return;
    catchUpWithAudio();
    std::lock_guard<std::recursive_mutex> locker(m_registryLock);
    if (index < 0 || index >= m_sessionBank->count() || index == m_currentProgram)
        return;
    // Must come before m_currentProgram changes, as both the target preset and the name that
    // fillPreset uses depend on it.
    fillPreset(*m_sessionBank->at(m_currentProgram), -1);
    // The live history is parked in the slot of the program being left, and the history in the new
    // program's slot becomes live. Going from 0 to 2 fills slot 0 and takes from slot 2.
    if (m_undo && index < m_programHistories.count() && m_currentProgram < m_programHistories.count())
        m_undo->exchangeHistory(&m_programHistories[m_currentProgram], &m_programHistories[index]);
    CAudioPreset& next = *m_sessionBank->at(index);
    // Set before the entries are applied, because a rename raised on the way goes to whichever
    // program is current; set later, it would hit the program just left.
    m_currentProgram = index;
    // The program keeps its name: the preset-name entry it holds may still carry an older one (a program
    // renamed while another was current), and the name listener would rename the program after it.
    const CString name = next.name;
    // Applying works from a copy, so a listener that runs on this thread, where the recursive lock
    // does not stop it, cannot alter the entries while they are walked.
    CAudioPreset copy;
    if (copy.assign(next))
        logAndFreeError(applyPreset(copy.entries, false, false, nullptr, -1, -1, false));
    next.name = name;
    if (m_presetNameParam)
    {
        CAudioParamApplyContext context;
        m_presetNameParam->setValueString(0, 0, tailOf(name), source, nullptr, &context);
    }
    notify(source);
}

// The display name gets the id put in front. For a program that is not current only the stored
// name changes; the current one also has its name parameter written, with an undo step.
void CAudioParamRegistry::renamePreset(int32_t index, const CString& displayName, void* source) noexcept
{
    if (!m_isMaster || !m_sessionBank)
        return;
    std::lock_guard<std::recursive_mutex> locker(m_registryLock);
    CString fullName(m_id, CString(":"));
    fullName.append(displayName);
    if (index != m_currentProgram)
    {
        if (CAudioPreset* preset = m_sessionBank->at(index))
        {
            preset->name = fullName;
            notify(source);
        }
        return;
    }
    setCurrentPresetName(fullName, true, true, true, source, nullptr, 0);
}

// Sets the name in two independent places: the current session program (setProgramName, master
// only) and the preset-name parameter (setParam). The parameter shows the text after the colon.
void CAudioParamRegistry::setCurrentPresetName(const CString& fullName, bool recordUndo, bool setProgramName,
                                               bool setParam, void* source, CAudioParamUndoStep* undoStep,
                                               int32_t group) noexcept
{
    if (m_isMaster && setProgramName && m_sessionBank)
    {
        if (CAudioPreset* current = m_sessionBank->at(m_currentProgram))
            current->name = fullName;
        notify(source);
    }
    if (!setParam || !m_presetNameParam)
        return;
    const CString tail = tailOf(fullName);
    CAudioParamApplyContext context;
    // Without a step from the caller, a step is created for this change alone and handed to
    // addStep. A given step just receives the record and stays the caller's, so the name is undone
    // together with the preset.
    if (!undoStep && recordUndo)
    {
        CAudioParamUndoStep* step = makeStep("Program name change");
        context.undoStep = step;
        m_presetNameParam->setValueString(group, 0, tail, this, nullptr, &context);
        addStep(step);
        return;
    }
    context.undoStep = undoStep;
    // The registry passes itself as source, by which its own name listener recognises the write
    // and ignores it.
    m_presetNameParam->setValueString(group, 0, tail, this, nullptr, &context);
}

// Applies the values and, once that succeeded, the name, both into the same step. The step remains
// the caller's, who adds or deletes it depending on the result.
CErrorRecord* CAudioParamRegistry::activatePresetObject(const CAudioPreset& preset,
                                                        CAudioParamUndoStep* undoStep, bool includePersistent,
                                                        int32_t group) noexcept
{
    CAudioParamApplyContext context;
    context.undoStep = undoStep;
    if (CErrorRecord* err = applyPreset(preset.entries, false, includePersistent, &context, group, -1, false))
        return error(err, __LINE__);
    // The name parameter has a value per group, so a preset applied without a group restriction
    // writes its name to group 0.
    setCurrentPresetName(preset.name, false, true, true, this, undoStep, group == -1 ? 0 : group);
    return nullptr;
}

void CAudioParamRegistry::activateFactoryPreset(int32_t index) noexcept
{
    if (!m_isMaster || !m_factoryBank)
        return;
    std::lock_guard<std::recursive_mutex> locker(m_registryLock);
    const CAudioPreset* preset = m_factoryBank->at(index);
    if (!preset)
        return;
    // The step is made before the preset is applied, so the before-values can be recorded as the
    // changes happen; on an error it is deleted instead of being added.
    CAudioParamUndoStep* step = makeStep("ROM preset activate");
    if (CErrorRecord* err = activatePresetObject(*preset, step, false, -1))
    {
        logAndFreeError(err);
        delete step;
        return;
    }
    addStep(step);
}

// With the naming "Preset", group -1 gives "Preset activate". Group 1 gives "Preset activate (2)",
// counted from one for display, or the group's name in the brackets when a group-names parameter
// exists.
CString CAudioParamRegistry::activationStepName(int32_t group) noexcept
{
    CString name(m_presetNaming, CString(" activate"));
    if (group == -1)
        return name;
    name.append(" (");
    if (m_groupNamesParam)
    {
        CAudioParamLock guard(m_groupNamesParam, nullptr);
        name.append(m_groupNamesParam->getValueString(0, group));
    }
    else
        name.append(CString::fromInt(group + 1));
    name.append(")");
    return name;
}

// Reads the whole preset and checks whom it belongs to before it takes the lock or touches a
// value, so an unreadable or foreign stream changes nothing.
CErrorRecord* CAudioParamRegistry::activatePreset(CInputStream& in, bool includePersistent,
                                                  int32_t group) noexcept
{
    CAudioPreset preset;
    if (CErrorRecord* err = preset.load(in))
        return error(err, __LINE__);
    if (!isPresetCompatible(preset))
        return makeError(
            nullptr, ZEK_HERE, getFullName(),
            "@zekstr_CAudioParamRegistry_activatePreset_IncompatiblePreset Incompatible preset.");
    // The step's name is built only when undo exists, and before the registry lock is taken.
    CAudioParamUndoStep* step = m_undo ? makeStep(activationStepName(group)) : nullptr;
    std::lock_guard<std::recursive_mutex> locker(m_registryLock);
    if (CErrorRecord* err = activatePresetObject(preset, step, includePersistent, group))
    {
        // Nothing was applied: no rename and no step.
        delete step;
        return error(err, __LINE__);
    }
    addStep(step);
    return nullptr;
}

// Replaces session programs with those of a loaded bank. Names and unknown parameters of the
// programs to be taken are tested first, then the current one is applied, and after that the
// session bank is overwritten. On a registry that is not a master, the bank is read and otherwise
// ignored.
CErrorRecord* CAudioParamRegistry::activateBank(CInputStream& in, bool includePersistent) noexcept
{
    CAudioPresetBank bank;
    if (CErrorRecord* err = bank.load(in))
        return error(err, __LINE__);
    if (!m_isMaster || !m_sessionBank)
        return nullptr;
    std::lock_guard<std::recursive_mutex> locker(m_registryLock);
    // The number of session programs stays fixed. A bank of 3 loaded over 8 programs replaces 0 to
    // 2 and keeps the others; surplus programs of a larger bank are not used.
    const int32_t n = bank.count() < m_sessionBank->count() ? bank.count() : m_sessionBank->count();
    for (int32_t i = 0; i < n; ++i)
        if (!isPresetCompatible(*bank.at(i)))
            return makeError(nullptr, ZEK_HERE, getFullName(),
                             "@zekstr_CAudioParamRegistry_activateBank_IncompatibleBank Incompatible bank.");
    {
        // Each program taken is applied when it becomes current: one that would be refused then is refused
        // with the bank now.
        std::lock_guard<std::recursive_mutex> mapLocker(m_paramMapLock);
        takePendingParams();
        for (int32_t i = 0; i < n; ++i)
            if (const int32_t unknown = countUnknownNames(bank.at(i)->entries); unknown > kMaxUnknownNames)
                return unknownNamesError(unknown, __LINE__);
    }
    // With 3 programs taken and program 5 current, the live program is not replaced: values and
    // live history stay, and listeners are merely told that the names may have changed.
    const bool reapply = bank.count() > m_currentProgram && m_currentProgram < n;
    if (reapply)
    {
        // The program that becomes live is applied first: a preset that fails its check leaves the session
        // bank, the histories and the values as they were.
        CAudioParamApplyContext context;
        if (CErrorRecord* err = applyPreset(bank.at(m_currentProgram)->entries, false, includePersistent,
                                            &context, -1, -1, false))
            return error(err, __LINE__);
    }
    for (int32_t i = 0; i < n; ++i)
    {
        (void)m_sessionBank->at(i)->assign(*bank.at(i));
        // A parked history belongs to the values of the replaced program, and its steps would make
        // no sense on the new ones.
        if (i < m_programHistories.count())
        {
            delete m_programHistories[i];
            m_programHistories[i] = nullptr;
        }
    }
    if (reapply)
    {
        // The live history is not in the array but in the undo object, so it is cleared separately
        // when the current program was replaced.
        if (m_undo)
            m_undo->clearHistory();
        const CAudioPreset& current = *m_sessionBank->at(m_currentProgram);
        setCurrentPresetName(current.name, false, true, true, this, nullptr, 0);
    }
    else
        notify(this);
    return nullptr;
}

// Writes one preset to the stream. A master picks by index from the factory or the session bank;
// other registries have no bank, ignore the index and capture their live values, for one group if
// asked.
CErrorRecord* CAudioParamRegistry::acquirePreset(bool isFactory, int32_t index, int32_t group,
                                                 COutputStream& out) noexcept
{
    auto indexError = [&]
    {
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CAudioParamRegistry_acquirePreset_PresetIndexError Invalid preset index %1 "
                         "specified.",
                         CString::fromInt(index));
    };
    if (m_isMaster && isFactory)
    {
        const CAudioPreset* preset = m_factoryBank ? m_factoryBank->at(index) : nullptr;
        if (!preset)
            return indexError();
        CErrorRecord* err = preset->save(out);
        return err ? error(err, __LINE__) : nullptr;
    }
    catchUpWithAudio();
    std::lock_guard<std::recursive_mutex> locker(m_registryLock);
    if (m_isMaster)
    {
        // An index of -1 stands for the current program. That program's stored entries can be
        // behind the live values, so it is refilled before it is saved; the others are saved as
        // stored.
        if (index == -1)
            index = m_currentProgram;
        CAudioPreset* preset = m_sessionBank ? m_sessionBank->at(index) : nullptr;
        if (!preset)
            return indexError();
        if (index == m_currentProgram)
            fillPreset(*preset, -1);
        CErrorRecord* err = preset->save(out);
        return err ? error(err, __LINE__) : nullptr;
    }
    CAudioPreset preset;
    fillPreset(preset, group);
    CErrorRecord* err = preset.save(out);
    return err ? error(err, __LINE__) : nullptr;
}

// The session bank is brought up to date with the live values before it is written, while the
// factory bank goes out unchanged. Both need a master registry.
CErrorRecord* CAudioParamRegistry::acquireBank(bool isFactory, COutputStream& out) noexcept
{
    if (!m_isMaster || !m_factoryBank || !m_sessionBank)
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CAudioParamRegistry_acquireBank_NonMasterRegistry Acquiring bank in a "
                         "non-master registry is an error.");
    if (isFactory)
    {
        CErrorRecord* err = m_factoryBank->save(out);
        return err ? error(err, __LINE__) : nullptr;
    }
    catchUpWithAudio();
    std::lock_guard<std::recursive_mutex> locker(m_registryLock);
    fillCurrentPresetForBank();
    CErrorRecord* err = m_sessionBank->save(out);
    return err ? error(err, __LINE__) : nullptr;
}

// Refreshes the current program in place, like fillPreset, and in the same walk spreads persistent
// values over the bank. The caller holds the registry lock, as the session presets are rewritten
// here.
void CAudioParamRegistry::fillCurrentPresetForBank() noexcept
{
    CAudioPreset* current = m_sessionBank ? m_sessionBank->at(m_currentProgram) : nullptr;
    if (!current)
        return;
    current->clear();
    std::lock_guard<std::recursive_mutex> locker(m_paramMapLock);
    takePendingParams();
    for (auto it = m_paramMap.begin(); it != m_paramMap.end(); ++it)
    {
        CAudioParam* param = it->value;
        CAudioParamLock guard(param, nullptr);
        if (!includes(*param, Use::Capture, false))
            continue;
        CBuffer<uint8_t>* entry = current->findOrAddEntry(it->key);
        if (!entry)
            continue;
        param->save(*entry, &guard, -1);
        if (!param->info()->isPersistent)
            continue;
        // One value of a persistent parameter in every program of the bank.
        for (int32_t i = 0; i < m_sessionBank->count(); ++i)
            if (i != m_currentProgram)
                if (CBuffer<uint8_t>* other = m_sessionBank->at(i)->findOrAddEntry(it->key))
                    (void)other->assign(*entry);
    }
}

// Stores the preset's values as the parameters' defaults without changing live values: asDefaults
// also keeps applyPreset from resetting parameters that the preset does not name. A stream that
// cannot be read leaves the old defaults in force.
void CAudioParamRegistry::setDefaultPreset(CInputStream& in) noexcept
{
    if (!m_isMaster)
        return;
    CAudioPreset preset;
    if (CErrorRecord* err = preset.load(in))
    {
        freeError(err);
        return;
    }
    std::lock_guard<std::recursive_mutex> locker(m_registryLock);
    logAndFreeError(applyPreset(preset.entries, true, false, nullptr, -1, -1, false));
}

// Returns the storable parameters and the preset name to their defaults as a single undo step. The
// defaults are those set earlier, by start() or setDefaultPreset. The changes share one list, so
// the audio thread receives the reset as a whole.
void CAudioParamRegistry::activateDefaultPreset() noexcept
{
    if (!m_isMaster)
        return;
    CAudioParamUndoStep* step = makeStep("Master reset");
    BatchLevel batch(m_collector);
    std::lock_guard<std::recursive_mutex> locker(m_paramMapLock);
    CAudioParamChangeList list;
    CAudioParamApplyContext context;
    context.undoStep = step;
    context.changeList = &list;
    for (auto it = m_paramMap.begin(); it != m_paramMap.end(); ++it)
    {
        CAudioParamLock guard(it->value, nullptr);
        if (it->value->info() && it->value->info()->isStorable)
            it->value->resetToDefault(-1, -1, &guard, &context, false);
    }
    if (m_presetNameParam)
        m_presetNameParam->resetToDefault(-1, -1, nullptr, &context, false);
    // The routing is derived after the resets and recorded in the same step, so undo covers both.
    if (m_routingInfo)
        m_routingInfo->applyRoutingInfo(step, &list);
    m_collector->queueChangeList(list);
    addStep(step);
}

// Copies the live state, values and undo history alike, into the shadow, replacing what it held.
void CAudioParamRegistry::updateShadowPreset() noexcept
{
    catchUpWithAudio();
    std::lock_guard<std::recursive_mutex> locker(m_registryLock);
    if (!m_shadowPreset)
        m_shadowPreset = new CAudioPreset();
    if (!m_shadowPreset)
        return;
    fillPreset(*m_shadowPreset, -1);
    if (m_undo)
        m_undo->snapshotHistory(&m_shadowHistory);
}

// Swaps the live state with the shadow, so a second call leads back to the first state. No undo
// step is recorded, as each state carries its own history and the two histories are swapped along.
void CAudioParamRegistry::exchangeShadowPreset() noexcept
{
    catchUpWithAudio();
    std::lock_guard<std::recursive_mutex> locker(m_registryLock);
    if (!m_shadowPreset)
    {
        // On the first use the shadow starts as a copy of the live state. The call takes the
        // registry lock again, which works because the mutex is recursive.
        updateShadowPreset();
        if (!m_shadowPreset)
            return;
    }
    auto* live = new CAudioPreset();
    if (!live)
        return;
    // Has to happen before the shadow is activated, which overwrites the live values.
    fillPreset(*live, -1);
    logAndFreeError(activatePresetObject(*m_shadowPreset, nullptr, false, -1));
    if (m_undo)
    {
        // The live history comes out through previous while the shadow's goes in; it is then kept
        // as the new shadow history, matching the preset captured in live.
        CAudioParamUndoHistory* previous = nullptr;
        m_undo->exchangeHistory(&previous, &m_shadowHistory);
        m_shadowHistory = previous;
    }
    delete m_shadowPreset;
    m_shadowPreset = live;
}

} // namespace zek
