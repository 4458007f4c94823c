// The audio side's end of the parameter interface: answers the clients' requests (undo steps being built,
// parameter and registry listenings, value changes, preset and bank requests) and sends every change of a
// listened parameter or registry, and of the undo history, back to the clients.
//
// It is the instance's undo history as well: the steps that clients build under their undo-data ids and
// submit land in the object itself. Attributes: "base-connector" and "param-collector" (both required),
// "undo-count-max" (of the history). "listen-registry" finds a registry by its object path through the
// collector, or through the finder set with setRegistryFinder when there is one.
//
// Host edits: the first change or reset of an element (group 0-255) under a pending undo-data id runs
// beginParamEdit; submitting or removing the step, or creating another under the same id, runs
// endParamEdit for each element it touched. Here both do nothing; the audio interface tells the host.
//
// Threads and locks: requests run on the thread that hands them to the base connector (the editor's main
// thread), under the connector's mutex and the request mutex; each first replays the changes that the
// audio thread made, so that replies carry the host's latest values. The undo lock guards the pending steps
// and both listener maps. Parameter notifications run on the thread that applies the change and only
// build and queue one message.
#pragma once

#include "CAudioParamUndo.h"
#include "CParamInterfaceEndpoint.h"
#include "CTreeMap.h"
#include "CUpdateNotifier.h"

#include <cstdint>

namespace zek
{

class CAudioParam;
struct CAudioParamChange;
class CAudioParamLock;
class CAudioParamCollector;
class CAudioParamInfo;
class CParamInterfaceBaseConnector;
class CParamInterfaceMessageWriter;
class CParamInterfaceRegistry;
class CParamInterfaceRegistryFinder;

class CParamInterfaceBase : public CAudioParamUndo, public CParamInterfaceEndpoint
{
public:
    // The undo history's entries plus one handler per request name.
    static void initClassInfo(CClassInfo* info) noexcept;

    CParamInterfaceBase() noexcept;
    ~CParamInterfaceBase() override;

    CObject& endpointObject() noexcept override { return *this; }

    // The history's own initialisation, then the connector and the collector by attribute; registers as
    // the connector's base object.
    [[nodiscard]] CErrorRecord* init() noexcept override;
    // Detaches every listener (the map entries stay) and leaves the connector.
    void dropLinks() noexcept override;

    // Where "listen-registry" looks registries up by name in place of the collector (not owned; null: the
    // collector's registries).
    void setRegistryFinder(CParamInterfaceRegistryFinder* finder) noexcept { m_registries = finder; }
    CAudioParamCollector* collector() const noexcept { return m_collector; }
    CParamInterfaceBaseConnector* connector() const noexcept { return m_connector; }

    // --- senders (any thread)
    void sendUndoHistory(int32_t client) noexcept;
    // A null info or change writes its flag as 0.
    void sendParamInfo(int32_t listenId, const CAudioParamInfo* info,
                       const CAudioParamChange* change) noexcept;
    void sendParamUpdate(int32_t listenId, const CAudioParamChange& change) noexcept;
    // The registry's preset names to the listen id's client. Takes no lock of this interface (the registry
    // reads its names under its own): a registry's listener calls it while the registry and its notifier
    // hold theirs, which are taken after the undo lock elsewhere.
    void sendRegistryUpdate(int32_t listenId, CParamInterfaceRegistry& registry, bool isFactory) noexcept;

    // The registry of a registry listen id: "No param registry object '%1' found." for an id not held,
    // "Param registry object '%1' is NULL." for one whose name found no registry.
    [[nodiscard]] CErrorRecord* getRegistry(int32_t listenId, CParamInterfaceRegistry*& out) noexcept;

    // --- request handlers (arguments from reader())
    [[nodiscard]] virtual CErrorRecord* onCreateUndoData() noexcept;
    [[nodiscard]] virtual CErrorRecord* onRemoveUndoData() noexcept;
    [[nodiscard]] virtual CErrorRecord* onSubmitUndoData() noexcept;
    [[nodiscard]] virtual CErrorRecord* onRequestUndoHistory() noexcept;
    [[nodiscard]] virtual CErrorRecord* onSetUndoHistoryPos() noexcept;
    [[nodiscard]] virtual CErrorRecord* onListenParam() noexcept;
    [[nodiscard]] virtual CErrorRecord* onUnlistenParam() noexcept;
    [[nodiscard]] virtual CErrorRecord* onChangeParam() noexcept;
    [[nodiscard]] virtual CErrorRecord* onResetParam() noexcept;
    [[nodiscard]] virtual CErrorRecord* onListenRegistry() noexcept;
    [[nodiscard]] virtual CErrorRecord* onUnlistenRegistry() noexcept;
    [[nodiscard]] virtual CErrorRecord* onSetCurrentProgram() noexcept;
    [[nodiscard]] virtual CErrorRecord* onRenamePreset() noexcept;
    [[nodiscard]] virtual CErrorRecord* onActivateFactoryPreset() noexcept;
    [[nodiscard]] virtual CErrorRecord* onActivatePreset() noexcept;
    [[nodiscard]] virtual CErrorRecord* onRequestPreset() noexcept;
    [[nodiscard]] virtual CErrorRecord* onRequestBank() noexcept;
    [[nodiscard]] virtual CErrorRecord* onSetDefaultPreset() noexcept;
    [[nodiscard]] virtual CErrorRecord* onActivateDefaultPreset() noexcept;
    [[nodiscard]] virtual CErrorRecord* onExchangeShadowPreset() noexcept;
    [[nodiscard]] virtual CErrorRecord* onUpdateShadowPreset() noexcept;

    // For tests: pending undo steps and listenings held.
    int32_t pendingUndoCount() noexcept;
    int32_t paramListenCount() noexcept;
    int32_t registryListenCount() noexcept;

protected:
    // Host edit hooks of one element (group 0-255): begun at its first change under a pending step, ended
    // when the step is submitted, removed or replaced.
    virtual void beginParamEdit(CAudioParam* param, int32_t group, int32_t element) noexcept;
    virtual void endParamEdit(CAudioParam* param, int32_t group, int32_t element) noexcept;
    void onUndoHistoryChanged() noexcept override;
    void onMessageStart() noexcept override;
    // Hands the written message to the connector for one client or kAllClients (any thread).
    void sendPacket(int32_t client, CParamInterfaceMessageWriter& w) noexcept;
    // The audio thread's form: false when the connector's queues were held by another thread and the
    // message went nowhere (to be sent again).
    bool trySendPacket(int32_t client, CParamInterfaceMessageWriter& w) noexcept;

    // Unused here: the audio interface numbers its sample-rate notifications with it, under the request
    // mutex.
    int32_t m_updateSerial = 0;

private:
    class CListenerBase;
    class CParamListener;
    class CRegistryListener;
    class CUndoTarget;

    // With the undo lock held: ends the host edits of every element the step touched.
    void endEditsOf(CAudioParamUndoStep& step) noexcept;
    CAudioParamUndoStep* pendingStep(int32_t undoId) noexcept;
    // The steps the request handlers share, so that each says only what is its own. withArgs reads Args
    // from reader() and runs body(args); withArgsLocked runs the body under the undo lock; withRegistry finds
    // the registry of args.registryId and runs body(args, registry). A failure to read or find is wrapped
    // here; a body returns nothing, or a record that passes up as it is.
    template<class Args, class Body>
    [[nodiscard]] CErrorRecord* withArgs(Body&& body) noexcept;
    template<class Args, class Body>
    [[nodiscard]] CErrorRecord* withArgsLocked(Body&& body) noexcept;
    template<class Args, class Body>
    [[nodiscard]] CErrorRecord* withRegistry(Body&& body) noexcept;
    // Under the undo lock and the parameter's own: body(param, info, guard) for the parameter that a held
    // listen id hears, when it has its info; nothing otherwise.
    template<class Body>
    void withListenedParam(int32_t listenId, Body&& body) noexcept;
    // Holds a new listener (null: none could be made) under its listen id; the out-of-memory record of
    // noMemory's text when it cannot, the listener then deleted.
    template<class Listener>
    [[nodiscard]] CErrorRecord* holdListener(CTreeMap<int32_t, Listener*>& listeners, Listener* listener,
                                             const char* noMemory) noexcept;
    // Drops the listening of the request's listen id from listeners (nothing for an id not held).
    template<class Listener>
    [[nodiscard]] CErrorRecord* unlisten(CTreeMap<int32_t, Listener*>& listeners) noexcept;
    // Reads the registry listen id that opens a registry request and finds its registry (getRegistry); a
    // read or look-up failure is wrapped here.
    [[nodiscard]] CErrorRecord* readRegistry(CParamInterfaceRegistry*& out) noexcept;
    // The requests that carry a registry id alone: action on that registry.
    [[nodiscard]] CErrorRecord* runRegistryAction(void (CParamInterfaceRegistry::*action)()) noexcept;
    // A new listening's first notifications: the parameter's info and defaults, then each group's values.
    void sendParamState(CParamListener& listener) noexcept;
    // The elements first..first+count of group that a step (null: none) has not touched yet become touched,
    // each with its host edit begun.
    void touchElements(CAudioParam& param, CAudioParamUndoStep* step, int32_t group, int32_t first,
                       int32_t count) noexcept;
    // A reset's elements (group or element -1: all the parameter holds) touched under the step.
    void touchReset(CAudioParam& param, CAudioParamUndoStep* step, int32_t group, int32_t element) noexcept;
    // A client's change under the pending step (null: none), which records the elements the host hears of.
    void applyClientChange(CAudioParam& param, CAudioParamLock& guard, const CAudioParamChange& change,
                           CAudioParamUndoStep* step) noexcept;
    // A "registry-data" answer whose body acquire(stream) writes; a failure is logged and nothing sent.
    template<class Acquire>
    void sendRegistryData(int32_t registryId, int32_t tag, int32_t kind, Acquire&& acquire) noexcept;
    CParamInterfaceRegistry* lookupRegistry(const CString& fullName) noexcept;
    void detachAll() noexcept;

    CAudioParamCollector* m_collector = nullptr;
    CParamInterfaceBaseConnector* m_connector = nullptr;
    CParamInterfaceRegistryFinder* m_registries = nullptr;
    CUndoTarget* m_undoTarget = nullptr;
    CTreeMap<int32_t, CAudioParamUndoStep*> m_pending;
    CTreeMap<int32_t, CParamListener*> m_paramListeners;
    CTreeMap<int32_t, CRegistryListener*> m_registryListeners;
};

} // namespace zek
