// The one client of the stored user banks that the preset views share (the preset manager, the preset list,
// the quick preset selector): each view is a view of it, so that what reaches the banks, and every fix to it,
// lives here once. It owns:
// - the store: the local settings store, or the global one with the owner's "is-global-data"; up to two list
//   items (kMain: the owner's "store-name", kUser: a second list some views show after it), each listened to
//   (a write posts "shared-banks-update" to the owner through the event bridge, to be reloaded on the main
//   thread) and read into its banks (a list replaces the banks only once read whole; this version's own list
//   beside it is shown with it);
// - the registry: the owner's interface client ("interface-client") and its listen to "param-registry",
//   reported to the owner's registry listener;
// - the save snapshot: what a save dialog proposed when it opened (CBankSaveSnapshot);
// - the file dialog: the one installed (CPanelsFileDialogLink::install, as the tests' recording dialog) or
//   else the windows room's CFileDialog.
//
// Life cycle: a member of its view; init from the view's init, open from its initChilds (listens, first
// load), close from its dropLinks (leaves both; a load on its worker thread is let go, never waited for), the
// banks freed a slice per turn after it. Threads: the user interface's main thread; the item listeners are
// told on any thread and only post; with a main loop both lists are read on a thread of their own
// (startLoad) and taken on the main thread.
#pragma once

#include "CAppData.h"
#include "CArray.h"
#include "CAudioInterfaceClient.h"
#include "CBridgedStoreListener.h"
#include "CBuffer.h"
#include "CErrorRecord.h"
#include "CParamInterfaceClient.h"
#include "CString.h"
#include "CTarget.h"
#include "PresetBankList.h"

namespace zek
{

class CAudioPresetBank;
class CBankListLoader;
class CObject;
struct CPanelsFileRequest;

// What a save dialog proposed when it opened: the bytes of the bank or preset (ready), or the registry
// request that brings them; the path once the dialog answered.
struct CBankSaveSnapshot
{
    bool active = false;
    bool bank = false;
    bool ready = false;
    int32_t requestId = -1;
    CString path;
    CBuffer<uint8_t> bytes;
};

// The stamp of item's file in appData and of this version's own list beside it (0 without an item): a
// change means another process wrote either. Any thread.
int64_t storedStampOf(CAppData* appData, const CString& item) noexcept;

class CBankStoreClient
{
public:
    enum List
    {
        kMain,
        kUser,
        kListCount
    };

    CBankStoreClient() noexcept = default;
    ~CBankStoreClient();
    CBankStoreClient(const CBankStoreClient&) = delete;
    CBankStoreClient& operator=(const CBankStoreClient&) = delete;

    // From the owner's init: the owner, its registry listener, "is-global-data" and the interface client.
    void init(CObject* owner, CParamInterfaceRegistryListener* registryListener) noexcept;
    // From the owner's initChilds: listens to "param-registry" (when the owner has one) and to the items
    // (empty: none), whose banks are then read from their files.
    void open(const CString& mainItem, const CString& userItem) noexcept;
    // From the owner's dropLinks: leaves the items and the registry.
    void close() noexcept;

    CAppData* store() const noexcept;
    const CString& item(List list = kMain) const noexcept { return m_items[list]; }
    // The banks of a list as last read (or written through the store by the owner).
    CArray<CAudioPresetBank*>& banks(List list = kMain) noexcept { return m_banks[list]; }
    const CArray<CAudioPresetBank*>& banks(List list = kMain) const noexcept { return m_banks[list]; }
    // Whether banks came from the list's item once (a later damaged read keeps them).
    bool& loaded(List list = kMain) noexcept { return m_loaded[list]; }
    // Reads the list's item (reload: from its file) into its banks in the caller's turn, only where no main
    // loop runs (startLoad refused); changed tells whether they changed. The error of a damaged item,
    // unwrapped.
    [[nodiscard]] CErrorRecord* load(List list, bool reload, bool& changed) noexcept;
    // Takes a list read on the worker thread (startLoad) into that list's banks, as load does; the banks it
    // replaces are freed a slice per turn (freeLater: a list at its ceiling holds some hundred thousand
    // blocks). The error of a damaged list, unwrapped.
    [[nodiscard]] CErrorRecord* takeRead(List list, CStoredBankList& read, bool& changed) noexcept;
    // The lists as one load on the worker thread read them (an item not named: nothing found), and the main
    // list's storedStamp as it was before the read.
    struct CRead
    {
        CStoredBankList lists[kListCount];
        int64_t stamp = 0;
    };
    // Who is told when a load on the worker thread (startLoad) has ended.
    class CLoadListener
    {
    public:
        virtual ~CLoadListener() = default;
        // On the main thread: each list of read to be taken by takeRead (or left: freed).
        virtual void bankListLoaded(CRead& read) noexcept = 0;
    };
    // Reads the items of both lists (reload: from their files) on a worker thread, the main one first, so
    // that a list of many banks (tens of megabytes to inflate and parse) takes none of the main loop's turns;
    // the banks shown stay in use meanwhile and listener is told on the main thread once both are read (a
    // main-loop timer looks each kLoadPollMs). False when no load could start (no item, no main loop, no
    // thread): the caller then loads in its turn. A load already running is not started again (true).
    bool startLoad(CLoadListener* listener, bool reload) noexcept;
    bool isLoading() const noexcept { return m_loader != nullptr; }
    // What clients let go that has not ended yet: loads let go before they ended (their window went), which
    // end on their own and are deleted from the main loop, and banks of clients that went, freed a slice per
    // turn (tests).
    static int32_t abandonedLoadCount() noexcept;
    // Frees banks (taken, left empty) a slice per turn of the main loop (at once without one).
    static void freeLater(CArray<CAudioPresetBank*>& banks) noexcept;
    // Whether the read has ended and waits for the timer to hand it over (tests).
    bool isLoadRead() const noexcept;
    static constexpr uint32_t kLoadPollMs = 10;

    // The stamp of the main item's file and of this version's own list beside it (0 without an item): a
    // change means another process wrote either.
    int64_t storedStamp() noexcept;

    // The interface client while the registry is listened to, else null; the listen's id (-1: none).
    CParamInterfaceClient* registryClient() noexcept;
    int32_t listenId() const noexcept { return m_listenId; }

    // What the owner's window says when the dialog was refused, before the reason.
    static constexpr const char* kDialogRefused = "The file dialog could not be opened.";
    // Shows the file dialog for the owner: the installed one, else the windows room's.
    [[nodiscard]] CErrorRecord* showFileDialog(const CPanelsFileRequest& request) noexcept;

    CBankSaveSnapshot snapshot;

private:
    CObject* m_owner = nullptr;
    CParamInterfaceRegistryListener* m_registryListener = nullptr;
    CTarget<CAudioInterfaceClient*> m_interface;
    int32_t m_listenId = -1;
    bool m_isGlobalData = false;
    CString m_items[kListCount];
    CArray<CAudioPresetBank*> m_banks[kListCount];
    bool m_loaded[kListCount] = {};
    static void onLoadPoll(void* context) noexcept;
    void endLoad() noexcept;

    CBankListLoader* m_loader = nullptr;
    CLoadListener* m_loadListener = nullptr;
    uint64_t m_loadPoll = 0;
    CBridgedStoreListener<CObject> m_mainListener{"shared-banks-update"};
    CBridgedStoreListener<CObject> m_userListener{"shared-banks-update"};
};

} // namespace zek
