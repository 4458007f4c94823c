// The plug-in control ("ui:plugin-control", "ui.plugin-control" in the main window): turns the A/B compare
// swap ("on-ab"), the copy into the other compare slot ("on-copy") and the reset to the default preset
// ("on-reset") into registry requests of the interface client ("interface-client", "param-registry"), and
// keeps the registry's default preset in step with the local store's "default-preset" item: read at init,
// sent once the registry is listened to and again after every write of the item.
//
// Life cycle: init binds the client, reads the item and listens to the registry; initChilds attaches the
// store listener; dropLinks detaches it and leaves the registry.
//
// Failure: a damaged item is logged and the last good preset stays (and is sent again); commands without a
// registry do nothing; no request's result is looked at.
//
// Threads: the user interface's main thread; the store listener may be told on any thread and only posts
// "default-preset-update" through the event bridge.
#pragma once

#include "CAppData.h"
#include "CAudioInterfaceClient.h"
#include "CBridgedStoreListener.h"
#include "CControlLinks.h"
#include "CObject.h"
#include "CParamInterfaceClient.h"
#include "CTarget.h"

namespace zek
{

class CAudioPreset;
class CPluginControl;

class CPluginControl : public CObject, public CParamInterfaceRegistryListener, public CPluginControlLink
{
public:
    static CObject* create() noexcept { return new CPluginControl(); }
    // The object's entries, then "on-ab", "on-copy", "on-reset" and "default-preset-update".
    static void initClassInfo(CClassInfo* info) noexcept;

    CPluginControl() noexcept = default;
    ~CPluginControl() override;

    // The client, the stored default preset, then listening to the registry.
    [[nodiscard]] CErrorRecord* init() noexcept override;
    // Attaches the listener of "default-preset".
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;
    void dropLinks() noexcept override;

    // Sends the default preset read so far.
    void onListenRegistry() noexcept override;
    // "exchange-shadow-preset" and "update-shadow-preset" with the listen id (nothing without one).
    void onAb() noexcept override;
    void onCopy() noexcept override;
    // "activate-default-preset" with the listen id.
    void onReset() noexcept;
    // Re-reads the item and sends the default preset.
    [[nodiscard]] virtual CErrorRecord* onDefaultPresetUpdate() noexcept;
    // Reads "default-preset" from the local store's cache; a damaged item is logged and changes nothing.
    void loadDefaultPreset() noexcept;

    int32_t listenId() const noexcept { return m_listenId; }
    bool hasDefaultPreset() const noexcept { return m_hasDefaultPreset; }

private:
    [[nodiscard]] CErrorRecord* onAbEvent() noexcept;
    [[nodiscard]] CErrorRecord* onCopyEvent() noexcept;
    [[nodiscard]] CErrorRecord* onResetEvent() noexcept;
    CParamInterfaceClient* listeningClient() noexcept;
    void sendDefaultPreset() noexcept;

    int32_t m_listenId = -1;
    CTarget<CAudioInterfaceClient*> m_client;
    CBridgedStoreListener<CPluginControl> m_listener{"default-preset-update"};
    CAudioPreset* m_defaultPreset = nullptr;
    bool m_hasDefaultPreset = false;
};

} // namespace zek
