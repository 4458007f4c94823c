// Settings stores: named items, each a byte block with a four-character tag, cached in memory and kept in
// one file per item below the user's Preferences folder. Three process-wide stores differ in how widely an
// item is shared: CAppDataGlobal by every product of the maker, CAppDataGroup by the maker's audio plug-ins,
// CAppDataLocal by this product alone. Items the user never saved come from defaults embedded in the module
// (resource prefix + item name). Objects that use an item listen to the store under the item's name and are
// told after another object wrote it.
//
// Item file: exactly one zlib block whose id is the tag (tag, raw size, Adler-32 of the size, zlib stream).
// A file that holds anything else (another tag, a damaged or cut block, an implausible size) is damaged: it
// decides the read (no later folder and no embedded default is consulted), reads as an empty block, is
// logged as ignored, and readItem answers kDamaged; an edit keeps it aside before writing (below). Items are
// written to a temporary file that replaces the old one only once complete.
//
// Folders, resolved on first use: when a folder named after the maker followed by " Settings" lies beside
// the module's bundle (the portable installation), items are written below it and read from it first, then
// from the Preferences folder; otherwise they live in the Preferences folder. The local store also reads
// a product folder beside the bundle when there is one.
//
// Reads and the plain writes return no error: failures are logged and absorbed, a read that finds nothing
// yields an empty block. A file that is there but cannot be read (EMFILE, EIO, EACCES) is tried again a few
// times before it counts as unreadable; readItem tells the outcome. Saves that the user asked for use the
// forms that return the error (writeItem, editItem, writeItems), so that the editor can say so. Creating
// the store's folder is tried again at each write until it exists.
//
// Every read and write of the main and the secondary folder opens it from its base, one name at a time
// (CFolderHandle::openStore): the store reads, writes, makes, renames, removes and locks only in folders its
// own account owns and no other may write (CFolderPolicy), following a link on the way only when the link and
// its folder are the account's own. A store folder that fails the rule (a host run as root with the user's
// home, a folder of another account or one others may write) is neither read nor written: its items read as
// the factory settings, nothing is made there, and the store says so once per process through the installed
// save report (noteNotWritable), naming each folder refused and the way out; each of its saves then answers
// "Not saved". An item name that is another account's link is neither read (it reads as unreadable) nor
// written (refused, said).
//
// Edits of shared lists (editItem) take the folder's lock (CFolderLock on the lock file kLockFileName, never
// replaced, which every process and every store object waits on: kLockTryMs on the main thread, where the
// store keeps the edit and tries again from the main loop when busy says the lock was held (keepEdit),
// kLockWaitMs elsewhere),
// read the item's file again, apply one change to what it holds now and write it, so that edits of two
// processes never undo each other. An item file that does not read whole is never written over: an unreadable
// one refuses the edit; a damaged one (or one its users could not read whole) is first renamed
// "<name>.unread-<date>" beside it, bytes and all, unless a copy kept so earlier holds the same bytes (one
// copy per content). writeItems writes several items as one: their new contents go first into the journal
// kJournalFileName, which the store's first use of a later run completes when a kill came between the items.
// A store's first use also removes the temporary files of writes that a killed process left in its folder.
//
// Reads, and the writes that take no lock (writeItem), never wait for another process: one that finds a
// journal left completes it only when the lock is free at once; otherwise the journal stays for the next
// write that holds the lock (editItem, removeItem, writeItems) to complete, and the items it holds read as it
// gives them (a journal that does not read leaves the last complete items, said in the log). A later write
// never loses to the journal: an item written after the journal was left keeps what was written.
//
// A write that is refused (the folder may not be written, the file could not be replaced) keeps its value
// for the session: the store answers it from then on (a reload included) and writes it with the next write
// of the store that goes through.
//
// Kept edits (keepEdit): a change made on the main thread while another process holds the folder's lock is
// kept by the store, not by the window that asked for it. Its first try runs on the thread that made it (an
// edit of an item too large for a window's turn is kept at once: its first try is the worker's too);
// every later try, oldest first, on the store's worker thread (alive only while edits are kept), whether a
// main loop runs or not: saved once the holder lets go, or refused kLockRetryMs after it was kept, with the
// holder named. The kept edits' lock is held only to take an edit or put it back, never across a try. The
// edit is told its end (on the main thread when its end tells a window); a refusal it did not show goes to
// the views attached (CAppDataViewListener: an open editor), or waits for the next one attached, and is
// logged; the listeners of what the worker writes are told on the main thread. At exit or unload
// (shutdownAppDataStores, and the application's end before it finalizes) every view is detached and every
// edit left first, then the stores wait out their kept edits' remaining time; what ends then is logged, never
// shown. The kept edits belong to the process that kept them: a child the host forks neither performs nor
// waits for them.
//
// Each store has one recursive mutex held for a whole read or a write that takes no lock; an edit holds it
// only for the store's cache and the journal, never across its wait for the lock, its read, its change or
// its write (the folder's lock keeps the process's other threads out too), so that the main thread's reads
// and stamps never wait for an edit of a large item that another thread makes. Listeners are told after it
// is released, so they may read the store from onUpdate.
#pragma once

#include "CArray.h"
#include "CBuffer.h"
#include "CErrorRecord.h"
#include "CString.h"
#include "CTreeMap.h"
#include "CUpdateNotifier.h"

#include <cstdint>
#include <mutex>

namespace zek
{

class CFolderHandle;

// The u32 of a four-character tag stored in file order: appDataTag("adat") is 0x74616461.
constexpr uint32_t appDataTag(const char (&text)[5]) noexcept
{
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}

constexpr uint32_t kAppDataTagData = appDataTag("adat");   // free-form bytes
constexpr uint32_t kAppDataTagList = appDataTag("alst");   // a list defined by the item's users
constexpr uint32_t kAppDataTagString = appDataTag("dstr"); // one stream string
constexpr uint32_t kAppDataTagPreset = appDataTag("aprs"); // one preset

// Largest item accepted from a file or a default, and written (a larger one is refused with the reader's
// reason before anything is written): far above any real setting (the largest is the stored list of a user's
// banks, whose ceiling this is), far below what a hostile file's size field could make the reader allocate.
constexpr int32_t kMaxAppDataItemBytes = 64 * 1024 * 1024;
// Largest journal (the items of one writeItems with their names): one item at its ceiling and room for the
// others; a larger one is refused as a larger item is.
constexpr int32_t kMaxAppDataJournalBytes = kMaxAppDataItemBytes + 1024 * 1024;
// Largest item or journal file read (zlib never grows data by more than a small fraction).
constexpr int32_t kMaxAppDataFileBytes = kMaxAppDataJournalBytes + kMaxAppDataJournalBytes / 64 + 1024;

// How an item read: found (valid), missing (no file and no default), unreadable (a file that is there but
// could not be read, after the retries), damaged (a file that is there and holds no valid block of the tag).
enum class CAppDataRead
{
    kFound,
    kMissing,
    kUnreadable,
    kDamaged
};

// One change of an item under the folder's lock (CAppData::editItem).
class CAppDataEdit
{
public:
    // bytes: what the item holds now (empty when it is missing or damaged); read: how it read. Replaces
    // bytes with the new content; an error cancels the edit (nothing is written). keepAside: set when the
    // bytes read but are not whole for their users (a list with damage or from a newer version): the file is
    // then renamed aside before the new content is written.
    [[nodiscard]] virtual CErrorRecord* apply(CBuffer<uint8_t>& bytes, CAppDataRead read,
                                              bool& keepAside) noexcept = 0;

protected:
    ~CAppDataEdit() = default;
};

class CAppData;

// A change that the store keeps while another process holds the folder's lock (CAppData::keepEdit). The store
// owns it once handed over and deletes it after its end. Handed over on the main thread, where its first try
// runs (unless triedOnWorkerOnly); every later try runs on the store's worker, and so does its end unless
// endsOnMainThread.
class CAppDataKeptEdit
{
public:
    virtual ~CAppDataKeptEdit() = default;
    // The first try found the lock held (or edits kept before it wait), on the thread that handed it over:
    // what later tries need of that thread's objects (a window's) is taken now; they run on the worker and
    // read none of them.
    virtual void kept() noexcept {}
    // The process ends, or the end is told off the main thread: nothing of its view may be touched from now
    // on (the end is logged, never shown). Called before its last try, or before its end.
    virtual void leave() noexcept {}
    // Its end tells a window (main-thread objects): the worker's end of it waits for the main loop.
    virtual bool endsOnMainThread() const noexcept { return false; }
    // Every try is the worker's, the first too: the thread that hands it over waits neither for the lock nor
    // for the read and the write (an item too large for a window's turn: the stored bank list). Its kept
    // step runs as it is handed over.
    virtual bool triedOnWorkerOnly() const noexcept { return false; }
    // One try, waiting up to waitMs for the folder's lock (CAppData::editItem, removeItem, writeItems with
    // their waits); busy: the lock was held all that time and nothing was changed.
    [[nodiscard]] virtual CErrorRecord* perform(CAppData& store, int32_t waitMs, bool& busy) noexcept = 0;
    // The end: saved (reason null) or refused (reason: why, taken). waited: the edit was kept before it
    // ended. Returns a refusal it did not show to the user (the store gives it to a view), else null.
    [[nodiscard]] virtual CErrorRecord* ended(CAppData& store, CErrorRecord* reason, bool waited) noexcept
    {
        (void)store;
        (void)waited;
        return reason;
    }
    // What the user is told of a refusal the edit did not show ("The bank list could not be saved.").
    virtual CString refusedText() const noexcept = 0;
};

// A view that shows the refusals of kept edits whose own view is gone (an open editor): attached while it is
// open (CAppData::attachView). Main thread only.
class CAppDataViewListener
{
public:
    // A kept edit was refused: text for the user, reason (taken) why.
    virtual void keptEditRefused(const CString& text, CErrorRecord* reason) noexcept = 0;

protected:
    ~CAppDataViewListener() = default;
};

// One item of CAppData::writeItems.
struct CAppDataWrite
{
    CString name;
    const CBuffer<uint8_t>* data = nullptr;
    uint32_t tag = 0;
};

// The identity of an item's file (zero: not known): its file, size and time. The store replaces a file, never
// changes one in place: the same identity is the same bytes.
struct CAppDataFileId
{
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
    bool operator==(const CAppDataFileId&) const = default;
};

struct CAppDataItem
{
    uint32_t tag = 0;
    CBuffer<uint8_t> data;
    // The main folder's file that holds data: written by this store under the folder's lock, or read whole
    // while that file stayed the same (zero: not known).
    CAppDataFileId written;
};

// Where a save that failed is said when the code that saved has no window of its own to say it in (the
// shared settings written at the end of a change: the colour scheme). The user interface installs one
// (CAppData::installSaveReport); it is told on the thread of the save.
class CAppDataSaveReport
{
public:
    // text: what was not saved, for the user; reason: why (the report logs and frees it).
    virtual void saveFailed(const CString& text, CErrorRecord* reason) noexcept = 0;
    // As saveFailed, from the change of one plug-in instance (origin: the id of its objects' environment,
    // CObjectEnv; 0 when unknown), so that it is said where that instance's editor is.
    virtual void saveFailedFrom(const CString& text, CErrorRecord* reason, uint64_t origin) noexcept
    {
        (void)origin;
        saveFailed(text, reason);
    }

protected:
    ~CAppDataSaveReport() = default;
};

class CAppData : public CUpdateNotifier
{
public:
    // The folder's lock file, made private (0600) from the start. Earlier versions locked ".~lock", which
    // others could read and so hold: it is left as it is, and locked by nobody here.
    static constexpr const char* kLockFileName = ".~lock-private";
    static constexpr const char* kJournalFileName = ".~pending";
    // How long an edit waits for another process's edit: at most kLockTryMs on the main thread (a window is
    // never held longer; its caller keeps the edit and tries again), kLockWaitMs on any other thread, then
    // the edit is refused with the holder named. kLockRetryMs: how long a kept edit is tried again before it
    // is refused.
    static constexpr int32_t kLockTryMs = 50;
    static constexpr int32_t kLockWaitMs = 5000;
    static constexpr int32_t kLockRetryMs = 5000;

    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }

    // folder: the store's folder relative to the Preferences folder, ending in '/'; productFolderName: the
    // product's name and '/' for the local store, empty otherwise; resourcePrefix: the prefix of the
    // embedded defaults' names.
    CAppData(const CString& folder, const CString& productFolderName, const CString& resourcePrefix) noexcept;
    ~CAppData() override;

    // out receives the item's bytes, or becomes empty when there is no item with that tag. Without reload a
    // cached item is answered from memory; with reload the sources are read again (a reload that finds
    // nothing valid keeps answering the cached bytes).
    void readData(const CString& name, CBuffer<uint8_t>& out, uint32_t tag, bool reload) noexcept;
    // readData with its outcome: kFound also for cached bytes; an unreadable or damaged source answers the
    // cached bytes, if any, in out, as readData does.
    CAppDataRead readItem(const CString& name, CBuffer<uint8_t>& out, uint32_t tag, bool reload) noexcept;
    // Caches the item and writes its file. After a successful write the item's listeners are told (sender
    // in the update's first word, the item id in its second). A failed write is logged, keeps the old file
    // and tells nobody; false then (also when the store cannot write at all). Its value holds for the session
    // (see the opening).
    bool writeData(const CString& name, const CBuffer<uint8_t>& data, void* sender, uint32_t tag) noexcept;
    // writeData with the reason of a failure (also logged).
    [[nodiscard]] CErrorRecord* writeItem(const CString& name, const CBuffer<uint8_t>& data, void* sender,
                                          uint32_t tag) noexcept;
    // Under the folder's lock: reads the item's file again, lets edit change it and writes the result (see
    // the opening). keptAs receives the name a damaged file was renamed to (empty when none was). The
    // listeners are told as after writeData.
    [[nodiscard]] CErrorRecord* editItem(const CString& name, uint32_t tag, CAppDataEdit& edit, void* sender,
                                         CString& keptAs) noexcept;
    // editItem waiting up to waitMs for the lock; busy tells that it was held all that time (the edit was
    // not applied and may be tried again).
    [[nodiscard]] CErrorRecord* editItem(const CString& name, uint32_t tag, CAppDataEdit& edit, void* sender,
                                         CString& keptAs, int32_t waitMs, bool& busy) noexcept;
    // The lock wait of the calling thread (kLockTryMs on the main thread, kLockWaitMs elsewhere).
    static int32_t lockWaitHere() noexcept;
    // Under the folder's lock: removes the item's file from the main folder (its name only, never what a link
    // there names), when it holds exactly ifHolds (any content when null: a file that does not read as
    // ifHolds stays), and forces the removal to storage (the folder synced) before answering. A removal that
    // follows a write of the same content elsewhere (a list merged into another item) is durable after that
    // write, which was synced (file and folder) before its own answer. removed tells whether the file went;
    // the cache forgets the item and its listeners are told.
    [[nodiscard]] CErrorRecord* removeItem(const CString& name, uint32_t tag, const CBuffer<uint8_t>* ifHolds,
                                           void* sender, bool& removed) noexcept;
    // removeItem waiting up to waitMs for the lock; busy as for editItem.
    [[nodiscard]] CErrorRecord* removeItem(const CString& name, uint32_t tag, const CBuffer<uint8_t>* ifHolds,
                                           void* sender, bool& removed, int32_t waitMs, bool& busy) noexcept;
    // Tells the item's listeners as after a write of it (its users keep part of it in another item).
    void tellListeners(const CString& name, void* sender) noexcept;
    // Writes count items as one (through the journal, see the opening); listeners told for each item.
    [[nodiscard]] CErrorRecord* writeItems(const CAppDataWrite* items, int32_t count, void* sender) noexcept;
    // writeItems waiting up to waitMs for the lock; busy as for editItem.
    [[nodiscard]] CErrorRecord* writeItems(const CAppDataWrite* items, int32_t count, void* sender,
                                           int32_t waitMs, bool& busy) noexcept;

    // Performs edit (taken) now, waiting kLockTryMs on the main thread (lockWaitHere elsewhere); on the main
    // thread, when another process holds the lock, or when edits kept before it still wait, keeps it after
    // them and tries again from the store's worker (see the opening). An edit tried on the worker only is
    // kept on the main thread at once, its first try the worker's. True when it was kept; otherwise it ended
    // (told through its ended step) before the answer.
    bool keepEdit(CAppDataKeptEdit* edit) noexcept;
    // The store's edits that still wait.
    int32_t keptEditCount() noexcept;
    // Attaches a view that shows refusals of kept edits (the refusals no view took so far are given to it at
    // once); detach it before it goes. Main thread only.
    static void attachView(CAppDataViewListener& view) noexcept;
    static void detachView(CAppDataViewListener& view) noexcept;
    // Performs the kept edits of every store now, each waiting out what remains of its time (exit or
    // unload): every view is detached first and every edit left (CAppDataKeptEdit::leave), so that nothing
    // that ends tells a window; refusals are logged. A forked child does nothing here: the kept edits belong
    // to the process that kept them.
    static void finishKeptEdits() noexcept;
    // The first store of the process that may not write its folder says so once (text: which folder, whose,
    // that nothing is saved): through the installed report, or the next one installed.
    static void noteNotWritable(const CString& text) noexcept;
    // The text noted this process (empty: every store could write); tests reset it.
    static CString notWritableNotice() noexcept;
    static void resetNotWritableNotice() noexcept;
    // The one path of a failed save that its caller cannot show: said through the installed report (only
    // logged without one), from origin (see CAppDataSaveReport::saveFailedFrom). reason is taken.
    static void saveFailed(const CString& text, CErrorRecord* reason, uint64_t origin = 0) noexcept;
    // The report of saveFailed (null: none); it must outlive its installation.
    static void installSaveReport(CAppDataSaveReport* report) noexcept;

    // The modification stamp of an item's file in the main folder (0 when there is none), so that a view can
    // tell that another process wrote it.
    int64_t itemStamp(const CString& name) noexcept;

    // The run's id of an item name (handed out from 1 upwards on first use).
    uint64_t itemId(const CString& name) noexcept;
    // A listener's key: param is the address of the item's name (a const CString*), see listenTo.
    int64_t resolveUpdateKey(int64_t param) noexcept override;
    // Attaches listener to the item name of store (null store: detaches).
    static void listenTo(CUpdateListener& listener, CAppData* store, const CString& name) noexcept;

    // The item read as one stream string (tag "dstr"): def when the item has no bytes or when its bytes are
    // not a stream string (a damaged item, logged once until it is written again).
    static void getString(CString& out, CAppData* store, const CString& name, const CString& def) noexcept;
    // Writes value as one stream string (tag "dstr"); false when nothing was written.
    static bool setString(CAppData* store, const CString& name, const CString& value, void* sender) noexcept;
    // setString with the reason of a failure.
    [[nodiscard]] static CErrorRecord* storeString(CAppData* store, const CString& name, const CString& value,
                                                   void* sender) noexcept;

    // The bytes of one item file: exactly one zlib block whose id is tag, whose stream ends with the file and
    // gives exactly the announced size. Anything else is an error (out unchanged).
    [[nodiscard]] static CErrorRecord* decodeItem(const uint8_t* bytes, int32_t count, CBuffer<uint8_t>& out,
                                                  uint32_t tag) noexcept;

    // Opens the main folder to read it, under the rule (see the opening): missing also when the rule refused
    // it.
    [[nodiscard]] CErrorRecord* openMainToRead(CFolderHandle& folder, bool& missing) noexcept;

    // Resolved folders (empty until the first read or write), for diagnostics and tests.
    CString mainFolder() noexcept;
    CString secondaryFolder() noexcept;
    CString productFolder() noexcept;
    bool isFolderReady() noexcept;

private:
    using ItemIds = CTreeMap<CString, uint64_t>;
    using Items = CTreeMap<uint64_t, CAppDataItem>;

    bool resolveFolders() noexcept;
    // Notes (noteNotWritable) when the policy would refuse the main folder's writes.
    void probeWritable() noexcept;
    // Opens folder (one of the resolved three) to read it: the main and the secondary one as store folders,
    // under the rule. missing: nothing stored there, also when the rule refused the folder (noted).
    [[nodiscard]] CErrorRecord* openToRead(const CString& folder, CFolderHandle& handle,
                                           bool& missing) noexcept;
    // The main folder opened to read it, for a look that falls back on its own when it cannot: false (the
    // error dropped) when it could not be opened.
    bool openMainForLook(CFolderHandle& handle) noexcept;
    // The first use's work in the main folder: a journal left by a kill completed, stale temporary files
    // removed; the lock waited for up to waitMs (0: reads, which never wait).
    void recoverFolder(int32_t waitMs) noexcept;
    // Completes a journal left in folder, whose lock the caller holds (a write after a read that met it
    // held).
    void completeJournal(const CFolderHandle& folder) noexcept;
    // A journal left and not completed: the item it holds for name (false: none, or no journal that reads).
    bool journalItem(const CString& name, uint32_t tag, CBuffer<uint8_t>& out) noexcept;
    // Makes the main folder when missing and opens it for this write (folder).
    [[nodiscard]] CErrorRecord* prepareForWrite(CFolderHandle& folder) noexcept;
    // Caches a refused write's value for the session, to be written by the next write that goes through.
    void keepUnsaved(const CString& name, const CBuffer<uint8_t>& data, uint32_t tag) noexcept;
    // Writes the values kept by refused writes into folder (the ones that fail stay kept); their ids.
    void writeUnsaved(const CFolderHandle& folder, CArray<uint64_t>& written) noexcept;
    // The worker's try of this store's oldest kept edit, with the kept edits' lock (lock) held on entry and
    // exit and let go across the try and the end; false while it waits (its time is not up and the lock
    // was held).
    bool tryOldestKeptEdit(std::unique_lock<std::mutex>& lock) noexcept;
    // Starts the worker unless it runs; with the kept edits' lock held. False when no thread could be made.
    static bool startWorkerLocked() noexcept;
    // The end of an edit: told here, or on the main thread when the worker ended an edit whose end tells a
    // window.
    void endKeptEdit(CAppDataKeptEdit* edit, CErrorRecord* reason, bool waited) noexcept;
    // Tells an edit its end (a refusal logged, and given to a view when the edit did not show it), then
    // deletes it.
    static void endWaiting(CAppData& store, CAppDataKeptEdit* edit, CErrorRecord* reason,
                           bool waited) noexcept;
    static void deliverEnds(void* context) noexcept;
    // The worker's body: one try of each store's oldest kept edit every tick, until none is kept.
    static void* keptEditWorker(void* context) noexcept;
    // True while finishKeptEdits runs: failed saves are logged, never told to a window.
    static bool keptEditsClosing() noexcept;
    // Installs the fork handlers once (the first store made): a forked child's kept edits start empty, its
    // own.
    static void watchForks() noexcept;
    static void onForkPrepare() noexcept;
    static void onForkParent() noexcept;
    static void onForkChild() noexcept;
    // Whether this thread is the kept edits' worker: its writes' listeners are told later, on the main
    // thread (tellLater queues the item, tellWorkerWrites runs from the main loop and tells them).
    static bool onKeptEditWorker() noexcept;
    void tellLater(uint64_t id) noexcept;
    static void tellWorkerWrites(void* context) noexcept;
    // Performs this store's kept edits now, each waiting out what remains of its time.
    void finishOwnKeptEdits() noexcept;
    uint64_t itemIdLocked(const CString& name) noexcept;
    // Reads the first source that opens; inMain tells whether the deciding source was the main folder's file.
    // main: the main folder when this operation opened it already (null: opened here for the read).
    CAppDataRead readSources(const CString& name, const CString& fileName, CBuffer<uint8_t>& out,
                             uint32_t tag, bool& inMain, const CFolderHandle* main = nullptr) noexcept;
    [[nodiscard]] CErrorRecord* writeFile(const CFolderHandle& folder, const CString& fileName,
                                          const CBuffer<uint8_t>& data, uint32_t tag) noexcept;
    // Caches a written item (moved from data when it may be: taken); its id. written: the file that holds it,
    // when known.
    uint64_t cacheWritten(const CString& name, const CBuffer<uint8_t>& data, uint32_t tag,
                          const CAppDataFileId& written = {}) noexcept;
    uint64_t cacheWritten(const CString& name, CBuffer<uint8_t>&& taken, uint32_t tag,
                          const CAppDataFileId& written) noexcept;
    // An edit's bytes, taken from the cache when the file there is still the one this store wrote or read
    // (nothing to read or inflate); the cache then holds the item no longer until the edit caches its result.
    bool takeWritten(const CFolderHandle& folder, const CString& name, const CString& fileName, uint32_t tag,
                     CBuffer<uint8_t>& out) noexcept;
    void tellWritten(uint64_t id, void* sender) noexcept;
    // True the first time an item is found to hold no valid text since it was last written.
    bool markDamagedText(const CString& name) noexcept;

    CString m_folder;
    CString m_productFolderName;
    CString m_resourcePrefix;
    CString m_mainFolder;
    CString m_mainBase;     // the settings base the main folder is reached from
    CString m_mainRelative; // the main folder below it
    CString m_secondaryFolder;
    CString m_secondaryBase;     // the settings base the secondary folder is reached from
    CString m_secondaryRelative; // the secondary folder below it
    CString m_productFolder;
    bool m_foldersResolved = false;
    bool m_folderReady = false;
    bool m_folderRecovered = false;
    std::recursive_mutex m_mutex;
    uint64_t m_lastItemId = 0;
    ItemIds m_itemIds;
    Items m_items;
    CTreeMap<uint64_t, uint8_t> m_damagedTexts;      // items whose damaged text was logged
    CTreeMap<uint64_t, uint8_t> m_unsaved;           // items whose cached value a refused write kept
    CTreeMap<CString, uint8_t> m_writtenPastJournal; // items written while a left journal waits
    int64_t m_journalStamp = 0;                      // the journal whose items are held below
    CTreeMap<CString, CAppDataItem> m_journalItems;
    bool m_journalNoted = false; // a journal left for a later write was said in the log
    struct KeptEdit
    {
        CAppDataKeptEdit* edit = nullptr;
        int64_t keptAtMs = 0; // steady clock
    };
    CArray<KeptEdit> m_keptEdits; // under the kept edits' lock, oldest first
};

class CAppDataGlobal : public CAppData
{
public:
    CAppDataGlobal(const CString& maker, const CString& group) noexcept;
};

class CAppDataGroup : public CAppData
{
public:
    CAppDataGroup(const CString& maker, const CString& group) noexcept;
};

class CAppDataLocal : public CAppData
{
public:
    CAppDataLocal(const CString& maker, const CString& group, const CString& product) noexcept;
};

// The listener of one store item; each user implements onUpdate.
template<typename T>
class CAppDataListener : public COwnedUpdateListener<T>
{
public:
    explicit CAppDataListener(T* owner = nullptr) noexcept : COwnedUpdateListener<T>(owner) {}
};

// The process-wide stores ("Zekoran", "Audio Plug-Ins", "LMN-226"): made by initAppDataStores at module
// start-up and destroyed by shutdownAppDataStores at unload; null outside that span.
void initAppDataStores() noexcept;
void shutdownAppDataStores() noexcept;
CAppData* appDataGlobal() noexcept;
CAppData* appDataGroup() noexcept;
CAppData* appDataLocal() noexcept;

} // namespace zek
