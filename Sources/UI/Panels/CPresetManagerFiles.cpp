// The preset manager's files: bank and preset files loaded, saved through the file dialogs, and the
// errors said of them.
#include "CPresetManager.h"

#include "CAudioPreset.h"
#include "CAudioPresetBank.h"
#include "CClassInfo.h"
#include "CDynList.h"
#include "CFileReader.h"
#include "CFileWriter.h"
#include "CMainLoop.h"
#include "CMemoryReader.h"
#include "CPanelsFileDialogLink.h"
#include "CParamGroupSelector.h"
#include "CPresetManagerEdits.h"
#include "CTextView.h"
#include "CTextWrapper.h"
#include "CThread.h"
#include "CValueList.h"
#include "CWriteSeqBuffer.h"
#include "EventArgs.h"
#include "PresetBankList.h"
#include "PresetBlocks.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

namespace zek
{

using namespace presetmanager;

namespace
{
// Reads a bank or preset file: exactly one whole compressed block of its kind.
template<class T>
[[nodiscard]] CErrorRecord* loadFile(T& object, const CString& path) noexcept
{
    CFileReader reader;
    if (CErrorRecord* err = reader.open(path, false))
        return err;
    return object.loadCompressed(reader);
}

} // namespace

// One bank file read on its own thread (CPresetManager::onPerformBankLoad): the file and the bank read into
// bank, nothing else touched; the main thread takes it once done is set.
class CBankFileLoader final : public CThread
{
public:
    CBankFileLoader(const CString& path, int32_t target, const CString& anchor) noexcept
        : CThread(CString("bank-file-load")), path(path), target(target), anchor(anchor)
    {
    }
    ~CBankFileLoader() override
    {
        stopThread();
        freeError(err);
    }

    CErrorRecord* run() noexcept override
    {
        err = loadFile(bank, path);
        __atomic_store_n(&done, true, __ATOMIC_RELEASE);
        return nullptr;
    }
    bool isDone() const noexcept { return __atomic_load_n(&done, __ATOMIC_ACQUIRE); }

    const CString path;
    const int32_t target;
    const CString anchor;
    CAudioPresetBank bank;
    CErrorRecord* err = nullptr;
    bool done = false;
};

namespace
{
// The reason the file's reader would refuse the stream form bytes of a T (CAudioPreset, CAudioPresetBank)
// for, or null: the bytes are read back as the reader reads them, after the raw ceiling.
template<class T>
[[nodiscard]] CErrorRecord* readBackReason(const CBuffer<uint8_t>& bytes, int32_t maxRaw,
                                           const char* kind) noexcept
{
    if (bytes.capacity() > maxRaw)
        return rawCeilingError(kind, bytes.capacity(), maxRaw, ZEK_HERE);
    T scratch;
    CMemoryReader reader(bytes.data(), bytes.capacity());
    return scratch.load(reader);
}
} // namespace

CErrorRecord* CPresetManager::runErrorCommand(const char* command, const CString& file, int line) noexcept
{
    if (CErrorRecord* err = runCommand(CString(command), nullptr))
        return error(err, file, line);
    return nullptr;
}

CErrorRecord* CPresetManager::refuseFile(const char* command, CErrorRecord* reason, const CString& file,
                                         int line, const char* text) noexcept
{
    CErrorRecord::log(reason);
    CEventArgs args;
    if (CAttrValue* v = args.findOrInsertChars("title-message"))
        v->setString(withReason(CString(text), reason));
    if (CErrorRecord* err = runCommand(CString(command), &args))
        return error(err, file, line);
    return nullptr;
}

bool CPresetManager::acceptPresetId(CAudioPreset& preset) noexcept
{
    CString head;
    CString tail;
    preset.name.splitAtColon(head, tail);
    const CString& compat = getAttrString("preset-id-compat");
    if (!compat.isEmpty() && head == compat)
    {
        CString renamed(m_registryId);
        renamed.append(CString(":"));
        renamed.append(tail);
        preset.name = renamed;
        return true;
    }
    return head == m_registryId;
}

void CPresetManager::takeSaveSnapshot(bool bank) noexcept
{
    m_bankStore.snapshot = CBankSaveSnapshot();
    const int32_t u = userBankIndex();
    const int32_t p = presetSelection();
    if (u >= 0)
    {
        if (u >= m_bankStore.banks().count() || (!bank && (p < 0 || p >= m_bankStore.banks()[u]->count())))
            return;
        if (bank)
            streamBytes(*m_bankStore.banks()[u], m_bankStore.snapshot.bytes);
        else
            streamBytes(*m_bankStore.banks()[u]->presets[p], m_bankStore.snapshot.bytes);
        m_bankStore.snapshot.active = m_bankStore.snapshot.ready = true;
        m_bankStore.snapshot.bank = bank;
        return;
    }
    // The Session Bank or the Factory ROM: the registry's answer of now, before anything else changes it.
    CParamInterfaceClient* client = m_bankStore.registryClient();
    if (!client || (!bank && p < 0))
        return;
    int32_t id = 0;
    CPresetManagerRequest* request = newRequest(id);
    if (!request)
        return;
    request->isSnapshot = true;
    m_bankStore.snapshot.active = true;
    m_bankStore.snapshot.bank = bank;
    m_bankStore.snapshot.requestId = id;
    if (bank)
        client->requestBank(m_bankStore.listenId(), id, u == -1);
    else
        client->requestPreset(m_bankStore.listenId(), id, u == -1, p, -1);
}

CErrorRecord* CPresetManager::finishSave(const CString& path) noexcept
{
    if (!m_bankStore.snapshot.ready)
    {
        m_bankStore.snapshot.path = path;
        return nullptr;
    }
    CBankSaveSnapshot save = static_cast<CBankSaveSnapshot&&>(m_bankStore.snapshot);
    m_bankStore.snapshot = CBankSaveSnapshot();
    if (CErrorRecord* err = save.bank ? writeBankFile(path, save.bytes) : writePresetFile(path, save.bytes))
        return error(err, ZEK_HERE);
    return nullptr;
}

CErrorRecord* CPresetManager::showDialog(bool save, bool bank, CTextView* list) noexcept
{
    CPanelsFileRequest request;
    request.isSave = save;
    if (save && list)
    {
        // The prefix and the text the list shows for its selection (cut to the list's length): with nothing
        // selected, the empty text of the wrapper's out-of-range paragraph.
        request.fileName = getAttrString("filename-prefix");
        list->wrapper()->updateLayout();
        if (!list->hasNoItems())
            request.fileName.append(list->wrapper()->paragraph(list->wrapper()->selectedParagraph()).text);
    }
    request.extension = CString(bank ? "cbf" : "cpf");
    request.description = CString(bank ? "Compressed bank files" : "Compressed preset files");
    request.resultEvent = CString(bank ? (save ? "on-bank-save" : "on-bank-load")
                                       : (save ? "on-preset-save" : "on-preset-load"));
    request.folderKey = CString(bank ? "defpath-bank" : "defpath-preset");
    if (CErrorRecord* err = m_bankStore.showFileDialog(request))
    {
        // Refused (another dialog is open, no dialog program): what an open dialog proposed stays its own,
        // and the user is told why nothing opened.
        err = error(err, ZEK_HERE);
        CErrorRecord::log(err);
        showStoreMessage(CString(CBankStoreClient::kDialogRefused), err);
        return nullptr;
    }
    // The dialog opens on the next turn of the main loop: what it proposes is what is shown now.
    m_bankStore.snapshot = CBankSaveSnapshot();
    if (save)
        takeSaveSnapshot(bank);
    return nullptr;
}

CErrorRecord* CPresetManager::onBankLoad() noexcept
{
    return showDialog(false, true, m_bankList);
}

CErrorRecord* CPresetManager::onBankSave() noexcept
{
    return m_bankList ? showDialog(true, true, m_bankList) : nullptr;
}

CErrorRecord* CPresetManager::onPresetLoad() noexcept
{
    return showDialog(false, false, m_presetList);
}

CErrorRecord* CPresetManager::onPresetSave() noexcept
{
    return showDialog(true, false, m_presetList);
}

CErrorRecord* CPresetManager::onPerformBankLoad(CEventArgs* args) noexcept
{
    // A file read before this one goes in first (and its bank is selected, as it would be).
    finishBankFileLoad(true);
    const int32_t u = userBankIndex();
    int32_t t = u >= 0 ? u : -1;
    if (t >= m_bankStore.banks().count())
        t = m_bankStore.banks().count() - 1;
    const CString path = chosenPath(args);
    if (path.isEmpty())
        return nullptr;
    // The file is read and parsed on a thread of its own (a bank at its ceilings is megabytes to inflate and
    // a hundred thousand entries to read): the window answers meanwhile. Without a main loop, or a thread,
    // it is read in place.
    auto* loader = new CBankFileLoader(path, t, shownBankName(t));
    if (!loader)
        return runErrorCommand("error-bank-load", ZEK_HERE);
    if (CMainLoop::attached() &&
        CMainLoop::addTimer(kFileLoadPollMs, &onBankFilePoll, this, m_fileLoadPoll) == 0)
    {
        if (CErrorRecord* err = loader->runThread(false))
        {
            logAndFreeError(err);
            CMainLoop::removeTimer(m_fileLoadPoll);
            m_fileLoadPoll = 0;
        }
        else
        {
            m_fileLoader = loader;
            return nullptr;
        }
    }
    else
        m_fileLoadPoll = 0;
    if (CErrorRecord* run = loader->run())
        logAndFreeError(run);
    m_fileLoader = loader;
    return takeBankFile();
}

void CPresetManager::onBankFilePoll(void* context) noexcept
{
    auto* self = static_cast<CPresetManager*>(context);
    if (self->m_fileLoader && self->m_fileLoader->isDone())
        self->finishBankFileLoad(true);
}

void CPresetManager::finishBankFileLoad(bool take) noexcept
{
    if (m_fileLoadPoll != 0)
        CMainLoop::removeTimer(m_fileLoadPoll);
    m_fileLoadPoll = 0;
    if (!m_fileLoader)
        return;
    // Joins the read (at once when it is done).
    m_fileLoader->stopThread();
    if (take)
        logAndFreeError(takeBankFile());
    delete m_fileLoader;
    m_fileLoader = nullptr;
}

CErrorRecord* CPresetManager::takeBankFile() noexcept
{
    std::unique_ptr<CBankFileLoader> loader(m_fileLoader);
    m_fileLoader = nullptr;
    if (!loader)
        return nullptr;
    if (CErrorRecord* err = loader->err)
    {
        loader->err = nullptr;
        return refuseFile("error-bank-load", err, ZEK_HERE);
    }
    CAudioPresetBank& loaded = loader->bank;
    for (CAudioPreset* preset : loaded.presets)
        if (!acceptPresetId(*preset))
            return runErrorCommand("error-bank-load", ZEK_HERE);
    const int32_t t = loader->target;
    const CString anchor = loader->anchor;
    // The change may be applied later (the lock held): it keeps the bank read (its presets moved in, not
    // copied) and moves it into the list when it is applied, once (the edit ends with it; a change applied
    // again finds it gone and saves nothing).
    std::unique_ptr<CAudioPresetBank> copy(new CAudioPresetBank());
    if (!copy)
        return runErrorCommand("error-bank-load", ZEK_HERE);
    copy->presets = std::move(loaded.presets);
    copy->name = loaded.name;
    (void)editBanksWith(
        [=, copy = std::move(copy)](CArray<CAudioPresetBank*>& banks, CBankEditOutcome& out) mutable
        {
            // The anchor only places the bank: found among the banks as they are (not made the edit's own).
            out.at = t < 0 ? 0 : findBank(banks, t, anchor) + 1;
            if (!copy)
                return false;
            // The banks shown take a copy: the bank read goes into the list as stored.
            CAudioPresetBank* bank = copy.get();
            if (applyingToShown())
            {
                bank = new CAudioPresetBank();
                if (bank && !bank->assignFrom(*copy))
                {
                    delete bank;
                    bank = nullptr;
                }
                if (bank)
                    bank->name = copy->name;
            }
            else
                (void)copy.release();
            out.memory = !insertBank(banks, out.at, bank);
            return !out.memory;
        },
        [this](CBankEditStep step, const CBankEditOutcome& out)
        {
            if (step == CBankEditStep::kRefused && out.memory)
                logAndFreeError(runErrorCommand("error-bank-load", ZEK_HERE));
            if (step == CBankEditStep::kShown && m_bankList)
                selectAndShow(m_bankList, out.at + 2);
        });
    return nullptr;
}

CErrorRecord* CPresetManager::onPerformBankSave(CEventArgs* args) noexcept
{
    const CString path = chosenPath(args);
    if (path.isEmpty())
        return nullptr;
    if (m_bankStore.snapshot.active && m_bankStore.snapshot.bank)
        return finishSave(path);
    const int32_t u = userBankIndex();
    if (u == -2 || u == -1)
    {
        CParamInterfaceClient* client = m_bankStore.registryClient();
        int32_t id = 0;
        CPresetManagerRequest* request = client ? newRequest(id) : nullptr;
        if (!request)
            return nullptr;
        request->isBankToFile = true;
        request->path = path;
        client->requestBank(m_bankStore.listenId(), id, u == -1);
        return nullptr;
    }
    if (u < 0 || u >= m_bankStore.banks().count())
        return nullptr;
    CBuffer<uint8_t> bytes;
    streamBytes(*m_bankStore.banks()[u], bytes);
    if (CErrorRecord* err = writeBankFile(path, bytes))
        return error(err, ZEK_HERE);
    return nullptr;
}

CErrorRecord* CPresetManager::onPerformPresetLoad(CEventArgs* args) noexcept
{
    const CString path = chosenPath(args);
    if (path.isEmpty())
        return nullptr;
    CAudioPreset loaded;
    if (CErrorRecord* err = loadFile(loaded, path))
        return refuseFile("error-preset-load", err, ZEK_HERE);
    if (!acceptPresetId(loaded))
        return runErrorCommand("error-preset-load", ZEK_HERE);
    int32_t p = presetSelection();
    if (!m_presetList || m_presetList->hasNoItems() || m_presetList->wrapper()->paragraphCount() == 0 ||
        p < -1)
        p = -1;
    const int32_t u = userBankIndex();
    if (u == -2)
    {
        // The registry checks the preset whole before it applies any of it: a refusal (names this version
        // does not have past their ceiling, another routing) is said now, with its reason.
        CParamInterfaceClient* client = m_bankStore.registryClient();
        CErrorRecord* reason = nullptr;
        if (client && !client->activatePreset(m_bankStore.listenId(), loaded, -1, &reason))
            return refuseFile("error-preset-type", reason, ZEK_HERE, "Not loaded.");
        return nullptr;
    }
    if (u < 0 || u >= m_bankStore.banks().count() || p >= m_bankStore.banks()[u]->count())
        return nullptr;
    const CString bankName = shownBankName(u);
    const CString anchor = shownPresetName(u, p);
    // The change may be applied later (the lock held): it keeps the preset read.
    std::unique_ptr<CAudioPreset> copy(new CAudioPreset());
    if (!copy || !copy->assign(loaded))
        return runErrorCommand("error-preset-load", ZEK_HERE);
    (void)editBanksWith(
        [=, copy = std::move(copy)](CArray<CAudioPresetBank*>& banks, CBankEditOutcome& out)
        {
            const int32_t b = findBank(banks, u, bankName);
            const int32_t k = b < 0 || p < 0 ? -1 : findPreset(*banks[b], p, anchor);
            if (b < 0 || (p >= 0 && k < 0))
                return false;
            out.at = k + 1;
            return insertPreset(*banks[b], out.at, *copy);
        },
        [this](CBankEditStep step, const CBankEditOutcome& out)
        {
            if (step == CBankEditStep::kShown && m_presetList)
                selectAndShow(m_presetList, out.at);
        });
    return nullptr;
}

CErrorRecord* CPresetManager::onPerformPresetSave(CEventArgs* args) noexcept
{
    const CString path = chosenPath(args);
    if (!path.isEmpty() && m_bankStore.snapshot.active && !m_bankStore.snapshot.bank)
        return finishSave(path);
    const int32_t p = presetSelection();
    if (path.isEmpty() || p < 0)
        return nullptr;
    const int32_t u = userBankIndex();
    if (u < 0)
    {
        CParamInterfaceClient* client = m_bankStore.registryClient();
        int32_t id = 0;
        CPresetManagerRequest* request = client ? newRequest(id) : nullptr;
        if (!request)
            return nullptr;
        request->isPresetToFile = true;
        request->path = path;
        client->requestPreset(m_bankStore.listenId(), id, u == -1, p, -1);
        return nullptr;
    }
    if (u >= m_bankStore.banks().count() || p >= m_bankStore.banks()[u]->count())
        return nullptr;
    CBuffer<uint8_t> bytes;
    streamBytes(*m_bankStore.banks()[u]->presets[p], bytes);
    if (CErrorRecord* err = writePresetFile(path, bytes))
        return error(err, ZEK_HERE);
    return nullptr;
}

CErrorRecord* CPresetManager::writeFile(const CString& path, const CBuffer<uint8_t>& bytes, uint32_t id,
                                        const char* errorCommand) noexcept
{
    // A file its reader would refuse is not written, and the old one stays as it is.
    const bool bank = id == kBankBlockId;
    if (CErrorRecord* reason = bank ? readBackReason<CAudioPresetBank>(bytes, kMaxBankBytes, "bank")
                                    : readBackReason<CAudioPreset>(bytes, kMaxPresetBytes, "preset"))
        return refuseFile(errorCommand, reason, ZEK_HERE, "Not saved.");
    CFileWriter writer;
    CErrorRecord* err = writer.openReplace(path);
    if (!err)
        err = writer.writeCompressedData(bytes, id);
    if (!err)
        err = writer.commitReplace();
    CPanelsFileDialogLink::sweepFolderOf(path);
    if (!err)
        return nullptr;
    // The old file stays whole: the temporary file is removed with the writer.
    logAndFreeError(err);
    return runErrorCommand(errorCommand, ZEK_HERE);
}

CErrorRecord* CPresetManager::writeBankFile(const CString& path, const CBuffer<uint8_t>& bytes) noexcept
{
    return writeFile(path, bytes, kBankBlockId, "error-bank-save");
}

CErrorRecord* CPresetManager::writePresetFile(const CString& path, const CBuffer<uint8_t>& bytes) noexcept
{
    return writeFile(path, bytes, kPresetBlockId, "error-preset-save");
}

} // namespace zek
