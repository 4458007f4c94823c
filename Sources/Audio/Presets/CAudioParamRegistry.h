// The parameter registry ("audio:param-registry"): the storable parameters below one point of the parameter
// name space and everything stored about them. A master registry holds the factory bank (from an embedded
// resource), the session bank whose presets are the host's programs, one parked undo history per program and
// the A/B shadow preset; a non-master registry captures and applies a part of the state on its own, and an
// enumerated one holds a fixed bank chosen by a selector parameter.
//
// Attributes: "hierarchy" (name prefix; "." is appended), "def-name-remap" (from=to pairs at blanks),
// "is-master", "is-enumerated", "is-element-enum", "id" (preset names are id + ":" + display name; the head
// decides compatibility), "is-global-param-storable", "param-collector" (required), "preset-naming",
// "param-undo", "preset-name-param", "group-names-param", "file" (master: the factory bank), "store-name"
// (enumerated: the stored preset list). A master registry also reads the local settings item
// "default-preset" once at initialisation: a stored preset that stands in for session preset 0.
//
// Applying a preset is all or nothing: every entry is checked against its parameter (version, layout,
// counts, item ids) before the first one is applied, so that a damaged preset, bank or host state leaves the
// instance as it was.
//
// A preset's names cost what the product can use of them. A name that no parameter of this product can take
// (none exists under it, and the "def-name-remap" list leads it, as a plain dotted name, to no definition of
// the shared data set) is skipped, where it would only have made an empty parameter for the collector's life;
// the names skipped by one application are logged as one record that counts them. A preset with more than
// kMaxUnknownNames of them is not from any version of the product: it is refused whole, before anything is
// made or applied.
//
// Threads: main thread only. Lock order: registry lock, the collector's batch level, the parameter map lock,
// a parameter guard; the pending lock is a leaf; the undo lock is taken inside the registry lock.
#pragma once

#include "CArray.h"
#include "CAudioParam.h"
#include "CAudioParamCollector.h"
#include "CAudioParamRegistryListener.h"
#include "CAudioParamUndo.h"
#include "CAudioPreset.h"
#include "CAudioPresetBank.h"
#include "CErrorRecord.h"
#include "CObject.h"
#include "CParamInterfaceRegistry.h"
#include "CString.h"
#include "CTreeMap.h"
#include "CUpdateNotifier.h"

#include <cstdint>
#include <mutex>

namespace zek
{

class CAudioParamCollector;
class CAudioParamRegistry;
class CAudioParamRemapDef;
class CInputStream;
class COutputStream;
class CStringList;

// What the plug-in wrapper does after a preset changed its channel-routing parameters: re-reads them and
// adds the changes it makes to the step and the list of the operation.
class CAudioRoutingInfoProvider
{
public:
    virtual ~CAudioRoutingInfoProvider() = default;
    virtual void applyRoutingInfo(CAudioParamUndoStep* undoStep,
                                  CAudioParamChangeList* changeList) noexcept = 0;
};

// Follows the preset-name parameter: an edit that the registry did not make itself renames the current
// program. The edit is heard under the collector's notifier mutex (and an undo's lock, when an undo step
// makes it), which every registry operation takes after the registry lock: here the registry lock is only
// tried, so that the locks are taken in one order. On the main thread, the registry lock's one taker, the try
// succeeds (the lock is recursive); held by another thread, the rename waits for the end of the change (the
// collector's batch hook), tried again there, and otherwise for the next edit of the name.
class CAudioParamRegistryNameListener : public CUpdateListener, public CAudioParamBatchHook
{
public:
    explicit CAudioParamRegistryNameListener(CAudioParamRegistry* owner) noexcept : m_owner(owner) {}
    ~CAudioParamRegistryNameListener() override { setNotifier(nullptr, 0); }
    void onUpdate(CUpdateData* data) noexcept override;
    void onBatchEnd() noexcept override;

private:
    // Renames the program after the pending name when the registry lock is free or this thread's.
    bool tryRename() noexcept;

    CAudioParamRegistry* m_owner;
    // The program's new full name heard last and not applied yet (main thread).
    CString m_pendingName;
    bool m_renamePending = false;
};

class CAudioParamRegistry : public CObject,
                            public CUpdateNotifier,
                            public CAudioParamSelectorSink,
                            public CAudioParamRegistryListener,
                            public CParamInterfaceRegistry
{
public:
    static CObject* create() noexcept { return new CAudioParamRegistry(); }

    // The most names that no parameter can take that one preset may hold (see the header comment).
    static constexpr int32_t kMaxUnknownNames = kMaxPresetUnknownNames;

    CAudioParamRegistry() noexcept;
    ~CAudioParamRegistry() override;

    [[nodiscard]] CErrorRecord* init() noexcept override;
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;
    void dropLinks() noexcept override;

    // --- parameters
    // Accepts a parameter whose full name continues the hierarchy prefix; it waits until the next walk.
    bool offerParam(const CString& fullName, CAudioParam* param) noexcept override;
    // Master: applies session preset 0 as values and as defaults once every parameter exists.
    void start() noexcept override;

    // Applies a preset's entries (see the header comment: checked whole first). asDefaults loads the
    // defaults instead of the values; group, element and toEnd go to each parameter's load.
    [[nodiscard]] CErrorRecord* applyPreset(const CAudioPresetEntries& entries, bool asDefaults,
                                            bool includePersistent, const CAudioParamApplyContext* context,
                                            int32_t group, int32_t element, bool toEnd) noexcept;
    // Main thread: applies the changes the audio thread made (host automation) to the main values before
    // they are read into a preset; nothing elsewhere. Called before the registry's lock is taken.
    void catchUpWithAudio() noexcept;
    // Captures the live state (group -1: every group).
    void fillPreset(CAudioPreset& preset, int32_t group) noexcept;
    void restoreDefaults(const CAudioParamApplyContext* context, int32_t group, int32_t element,
                         bool toEnd) noexcept;
    bool isPresetCompatible(const CAudioPreset& preset) const noexcept;
    void applySelectorChange(CAudioParam* param, const CAudioParamChange& change,
                             CAudioParamApplyContext* context) noexcept override;

    // --- programs, presets and banks
    int32_t getProgramCount() const noexcept;
    int32_t getCurrentProgram() noexcept;
    CString getCurrentProgramName() noexcept;
    CString getProgramName(int32_t index) noexcept;
    void getPresetNames(bool isFactory, CStringList& names, int32_t& current) noexcept override;
    void setCurrentProgram(int32_t index, void* source) noexcept override;
    void renamePreset(int32_t index, const CString& displayName, void* source) noexcept override;
    // The caller holds the registry lock.
    void setCurrentPresetName(const CString& fullName, bool recordUndo, bool setProgramName, bool setParam,
                              void* source, CAudioParamUndoStep* undoStep, int32_t group) noexcept;
    void activateFactoryPreset(int32_t index) noexcept override;
    // Applies the preset and renames the current program after it; a preset that fails its check changes
    // nothing and is returned as the error. The caller holds the registry lock.
    [[nodiscard]] CErrorRecord* activatePresetObject(const CAudioPreset& preset,
                                                     CAudioParamUndoStep* undoStep, bool includePersistent,
                                                     int32_t group) noexcept;
    [[nodiscard]] CErrorRecord* activatePreset(CInputStream& in, bool includePersistent,
                                               int32_t group) noexcept override;
    [[nodiscard]] CErrorRecord* activateBank(CInputStream& in, bool includePersistent) noexcept;
    [[nodiscard]] CErrorRecord* acquirePreset(bool isFactory, int32_t index, int32_t group,
                                              COutputStream& out) noexcept override;
    [[nodiscard]] CErrorRecord* acquireBank(bool isFactory, COutputStream& out) noexcept override;
    void setDefaultPreset(CInputStream& in) noexcept override;
    void activateDefaultPreset() noexcept override;
    void updateShadowPreset() noexcept override;
    void exchangeShadowPreset() noexcept override;

    // --- plumbing
    void setRoutingInfo(CAudioRoutingInfoProvider* provider) noexcept { m_routingInfo = provider; }
    const CString& hierarchyPrefix() const noexcept override { return m_hierarchyPrefix; }
    const CString& id() const noexcept { return m_id; }
    CString registryId() const noexcept override { return m_id; }
    CUpdateNotifier* registryNotifier() noexcept override { return this; }
    bool isMaster() const noexcept override { return m_isMaster != 0; }
    bool isEnumerated() const noexcept override { return m_isEnumerated != 0; }
    bool isGlobalParamStorable() const noexcept override { return m_isGlobalParamStorable != 0; }
    // Set when a stored default preset replaced session preset 0 at initialisation.
    bool defaultPresetLoaded() const noexcept { return m_defaultPresetLoaded != 0; }
    CAudioParamUndo* undo() const noexcept { return m_undo; }
    CAudioParam* presetNameParam() const noexcept override { return m_presetNameParam; }
    const CString& registryPath() noexcept override { return getFullName(); }
    CAudioParamSelectorSink* selectorSink() noexcept override { return this; }
    CParamInterfaceRegistry* interfaceRegistry() noexcept override { return this; }
    const CAudioPresetBank* factoryBank() const noexcept { return m_factoryBank; }
    const CAudioPresetBank* enumBank() const noexcept { return m_enumBank; }

private:
    friend class CAudioParamRegistryNameListener;

    enum class Use
    {
        Capture,
        Apply,
        Defaults,
    };
    bool includes(const CAudioParam& param, Use use, bool includePersistent) const noexcept;
    // Whether a parameter of the key's full name exists, or the key is a plain dotted name that the remap
    // list leads to a definition of. Under the parameter map lock.
    bool canTake(const CString& key, const CString& fullName) const noexcept;
    // The keys of entries that neither the map nor canTake knows. Under the parameter map lock, the pending
    // parameters taken.
    int32_t countUnknownNames(const CAudioPresetEntries& entries) const noexcept;
    [[nodiscard]] CErrorRecord* unknownNamesError(int32_t count, int line) noexcept;
    void takePendingParams() noexcept;
    [[nodiscard]] CErrorRecord* initRemap() noexcept;
    void initMasterBanks() noexcept;
    void loadStoredDefaultPreset() noexcept;
    [[nodiscard]] CErrorRecord* initEnumBank() noexcept;
    void fillCurrentPresetForBank() noexcept;
    void notify(void* source) noexcept;
    CAudioParamUndoStep* makeStep(const CString& name) const noexcept;
    void addStep(CAudioParamUndoStep* step) noexcept;
    CString activationStepName(int32_t group) noexcept;
    [[nodiscard]] CErrorRecord* error(CErrorRecord* inner, int line) noexcept;

    struct Pending
    {
        CAudioParam* param;
        const CString* fullName;
    };

    CString m_hierarchyPrefix;
    CAudioParamRemapDef* m_remapList = nullptr;
    uint8_t m_isEnumerated = 0;
    uint8_t m_isElementEnum = 0;
    uint8_t m_isMaster = 0;
    uint8_t m_isGlobalParamStorable = 0;
    uint8_t m_defaultPresetLoaded = 0;
    CString m_id;
    CAudioParamCollector* m_collector = nullptr;
    CString m_presetNaming;
    CAudioParamUndo* m_undo = nullptr;
    const CAudioPresetBank* m_factoryBank = nullptr; // shared by the process's instances (acquireShared)
    std::recursive_mutex m_registryLock;
    CAudioPresetBank* m_sessionBank = nullptr;
    CAudioPreset* m_shadowPreset = nullptr;
    CAudioParamUndoHistory* m_shadowHistory = nullptr;
    int32_t m_currentProgram = 0;
    CAudioParam* m_presetNameParam = nullptr;
    CAudioParam* m_groupNamesParam = nullptr;
    CAudioParamRegistryNameListener m_nameListener;
    std::recursive_mutex m_paramMapLock;
    CTreeMap<CString, CAudioParam*> m_paramMap;
    CArray<CAudioParamUndoHistory*> m_programHistories;
    std::recursive_mutex m_pendingLock;
    CArray<Pending> m_pendingParams;
    CAudioPresetBank* m_enumBank = nullptr;
    CAudioRoutingInfoProvider* m_routingInfo = nullptr;
};

} // namespace zek
