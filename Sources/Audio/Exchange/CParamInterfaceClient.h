// A user interface's end of the parameter interface: writes the requests that its controls, preset panels
// and history displays make, and turns the audio side's notifications into calls on the listeners that
// registered with it. It keeps a copy of the undo history's entries and position for the displays
// ("undo-history-changed" is fired on this object after each update).
//
// Attribute: "client-connector" (required). Ids: one counter per kind (undo data, parameter listenings,
// registry listenings), each id (client number << 16) + n; after n = 65535 a counter wraps to 1, skipping
// ids still held: listen ids until unlistened, undo-data ids until submitted or removed. stop() tells the
// audio side to drop every listening and every undo step still pending, so a closed editor leaves nothing
// open there.
//
// Threads: the user interface's main thread. Requests take no lock; the connector holds its mutex and the
// request mutex while it delivers notifications. A reply never reaches a listener inside the request that
// caused it: replies are queued for the connector's next delivery.
#pragma once

#include "CCheckedObject.h"
#include "CObject.h"
#include "CParamInterfaceEndpoint.h"
#include "CParamInterfaceIds.h"
#include "CString.h"
#include "CStringList.h"
#include "CTreeMap.h"

#include <cstdint>

namespace zek
{

class CAudioPreset;
class CAudioPresetBank;
class CInputStream;
class CParamInterfaceClientConnector;
class CParamInterfaceMessageWriter;
struct CAudioParamChange;

// Hears one parameter through a client.
class CParamInterfaceParamListener : public CCheckedObject
{
public:
    virtual ~CParamInterfaceParamListener() = default;
    // The reader stands after the listen id of an "update-param-info": reads the has-information flag and,
    // when set, the information (CAudioParamInfo::loadNew), and nothing more.
    [[nodiscard]] virtual CErrorRecord* onParamInfo(CInputStream& reader) noexcept = 0;
    // One change of the parameter; the record is valid only during the call.
    virtual void onParamChange(const CAudioParamChange& change) noexcept = 0;
};

// Hears one parameter registry through a client.
class CParamInterfaceRegistryListener : public CCheckedObject
{
public:
    virtual ~CParamInterfaceRegistryListener() = default;
    // Right after "listen-registry" was sent; the listener's id is already known to its caller.
    virtual void onListenRegistry() noexcept = 0;
    virtual void onRegistryUpdate(bool isFactory, const CString& registryId, const CStringList& presetNames,
                                  int32_t currentIndex) noexcept;
    [[nodiscard]] virtual CErrorRecord* onPresetReceived(int32_t requestTag, CAudioPreset& preset) noexcept;
    [[nodiscard]] virtual CErrorRecord* onBankReceived(int32_t requestTag, CAudioPresetBank& bank) noexcept;
};

class CParamInterfaceClient : public CObject, public CParamInterfaceEndpoint
{
public:
    // The plain object's entries plus the five notification handlers.
    static void initClassInfo(CClassInfo* info) noexcept;

    CParamInterfaceClient() noexcept = default;
    ~CParamInterfaceClient() override;

    CObject& endpointObject() noexcept override { return *this; }

    // The object's own initialisation, the connector by "client-connector", registration with it (the
    // client number), then "request-undo-history". Fails for a connector that gave no usable number.
    [[nodiscard]] CErrorRecord* init() noexcept override;
    // Sends "remove-undo-data" for each pending undo-data id (released), "unlisten-param" and
    // "unlisten-registry" for each listening (the entries stay, no listener is called), then leaves the
    // connector.
    void dropLinks() noexcept override;

    // --- requests
    void requestUndoHistory() noexcept;
    void setUndoHistoryPos(int32_t position) noexcept;
    // The new undo-data id (0 when none is free), held until submitted or removed.
    int32_t createUndoData(const CString& stepName, bool undoFlag, int32_t position) noexcept;
    void removeUndoData(int32_t undoId) noexcept;
    void submitUndoData(int32_t undoId, const CString& entryText) noexcept;
    // The new listen id (0 when none is free or memory is short: nothing is sent then).
    int32_t listenParam(const CString& fullName, CParamInterfaceParamListener* listener) noexcept;
    void unlistenParam(int32_t listenId) noexcept;
    void changeParam(int32_t listenId, const CAudioParamChange& change, int32_t undoId) noexcept;
    void resetParam(int32_t listenId, int32_t group, int32_t element, int32_t undoId, bool flag) noexcept;
    // id receives the listen id before the listener's onListenRegistry runs.
    void listenRegistry(const CString& fullName, CParamInterfaceRegistryListener* listener,
                        int32_t& id) noexcept;
    void unlistenRegistry(int32_t listenId) noexcept;
    void setCurrentProgram(int32_t registryId, int32_t index) noexcept;
    void renamePreset(int32_t registryId, int32_t index, const CString& newName) noexcept;
    void activateFactoryPreset(int32_t registryId, int32_t index) noexcept;
    // True when the audio side ran the request without error (in-process connector). Otherwise reason (when
    // given) receives why: the registry's own record where it refused the preset before applying anything
    // (a preset past what it takes: names this version does not have, another routing), the caller's to
    // free.
    bool activatePreset(int32_t registryId, const CAudioPreset& preset, int32_t group,
                        CErrorRecord** reason = nullptr) noexcept;
    void requestPreset(int32_t registryId, int32_t tag, bool factory, int32_t index, int32_t group) noexcept;
    void requestBank(int32_t registryId, int32_t tag, bool factory) noexcept;
    void setDefaultPreset(int32_t registryId, const CAudioPreset& preset) noexcept;
    void activateDefaultPreset(int32_t registryId) noexcept;
    void exchangeShadowPreset(int32_t registryId) noexcept;
    void updateShadowPreset(int32_t registryId) noexcept;

    // --- notification handlers (arguments from reader())
    [[nodiscard]] virtual CErrorRecord* onUpdateUndoHistory() noexcept;
    [[nodiscard]] virtual CErrorRecord* onUpdateParamInfo() noexcept;
    [[nodiscard]] virtual CErrorRecord* onUpdateParam() noexcept;
    [[nodiscard]] virtual CErrorRecord* onUpdateRegistry() noexcept;
    [[nodiscard]] virtual CErrorRecord* onRegistryData() noexcept;

    int32_t clientNumber() const noexcept { return m_clientNumber; }
    // The audio side's data mark through the connector, without a request; false when it cannot be read.
    bool baseDataMark(CParamInterfaceDataMark& mark) noexcept;
    // The history copy of the last "update-undo-history".
    const CStringList& historyEntries() const noexcept { return m_history; }
    int32_t historyPosition() const noexcept { return m_historyPosition; }
    // Undo-data ids handed out and not yet submitted or removed.
    int32_t pendingUndoCount() const noexcept { return m_undoIds.heldCount(); }

protected:
    // Hands the written request to the connector; false when it could not be sent.
    bool send(CParamInterfaceMessageWriter& w) noexcept;
    // send, and the reason when the request was not sent or the audio side refused it.
    [[nodiscard]] CErrorRecord* sendFor(CParamInterfaceMessageWriter& w) noexcept;

private:
    struct ParamEntry
    {
        CString name;
        CParamInterfaceParamListener* listener = nullptr;
    };
    struct RegistryEntry
    {
        CString name;
        CParamInterfaceRegistryListener* listener = nullptr;
    };

    void sendId(const char* name, int32_t id) noexcept;

    int32_t m_clientNumber = -1;
    CParamInterfaceClientConnector* m_connector = nullptr;
    CStringList m_history;
    int32_t m_historyPosition = 0;
    CParamInterfaceIdCounter m_undoIds;
    CParamInterfaceIdCounter m_paramIds;
    CParamInterfaceIdCounter m_registryIds;
    CTreeMap<int32_t, ParamEntry> m_paramListeners;
    CTreeMap<int32_t, RegistryEntry> m_registryListeners;
};

} // namespace zek
