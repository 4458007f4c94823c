/*
 * Routes the panels' open and save requests to one replaceable dialog and clears leftover
 * temporary files from the folders involved. Callers ask current() for the dialog, which falls
 * back to the adapter over CFileDialog when none is installed, and later turn the result event's
 * arguments into a path with chosenPath(). The two sweeps only work out a folder, from a settings
 * store or from a file path, and leave the removal to CFileWriter.
 */
#include "CPanelsFileDialogLink.h"

#include "CAppData.h"
#include "CFileDialog.h"
#include "CFileWriter.h"
#include "CMemoryReader.h"
#include "EventArgs.h"

#include <atomic>

namespace zek
{

namespace
{
std::atomic<CPanelsFileDialogLink*> g_dialog{nullptr};

// The windows room's file dialog, with the one filter of the request.
class CWindowsFileDialog final : public CPanelsFileDialogLink
{
public:
    [[nodiscard]] CErrorRecord* show(CObject* owner, const CPanelsFileRequest& request) noexcept override
    {
        CFileDialogRequest r;
        r.mode = request.isSave ? CFileDialogRequest::kSave : CFileDialogRequest::kOpen;
        r.fileName = request.fileName;
        if (auto* filter = r.filters.findOrInsert(request.extension))
            filter->value = request.description;
        r.resultEvent = request.resultEvent;
        r.folderKey = request.folderKey;
        return CFileDialog::instance().show(owner, r);
    }
};
} // namespace

CPanelsFileDialogLink& CPanelsFileDialogLink::current() noexcept
{
    static CWindowsFileDialog s_windows;
    CPanelsFileDialogLink* dialog = installed();
    return dialog ? *dialog : s_windows;
}

CPanelsFileDialogLink* CPanelsFileDialogLink::installed() noexcept
{
    return g_dialog.load(std::memory_order_acquire);
}

void CPanelsFileDialogLink::install(CPanelsFileDialogLink* dialog) noexcept
{
    g_dialog.store(dialog, std::memory_order_release);
}

void CPanelsFileDialogLink::sweepRememberedFolder(const CString& folderKey) noexcept
{
    if (folderKey.isEmpty())
        return;
    // The slash only picks the store and is cut off before the read: "/name" reads "name" from the
    // global store.
    const bool global = folderKey.charAt(0) == '/';
    CAppData* store = global ? appDataGlobal() : appDataLocal();
    if (!store)
        return;
    CBuffer<uint8_t> bytes;
    bytes.setCapacity(0);
    store->readData(global ? folderKey.substr(1) : folderKey, bytes, kAppDataTagData, false);
    if (bytes.capacity() == 0)
        return;
    CMemoryReader reader(bytes.data(), bytes.capacity());
    CString folder;
    if (CErrorRecord* err = reader.readString(folder))
    {
        // The error record is owned here, so it is freed; an unreadable folder just skips the
        // sweep.
        freeError(err);
        return;
    }
    if (!folder.isEmpty())
        (void)CFileWriter::removeStaleTemporaryFiles(folder, CFileWriter::kStaleTemporarySeconds);
}

void CPanelsFileDialogLink::sweepFolderOf(const CString& path) noexcept
{
    // For "/a/b.bin" the slash is at 2 and the folder becomes "/a/"; a path without a slash sweeps
    // nothing.
    const int slash = path.findLast(CString("/"));
    if (slash >= 0)
        (void)CFileWriter::removeStaleTemporaryFiles(path.substr(0, slash + 1),
                                                     CFileWriter::kStaleTemporarySeconds);
}

CString chosenPath(CEventArgs* args) noexcept
{
    const CString* name = stringArg(args, "filename");
    if (!name || name->isEmpty())
        return CString::empty;
    // No separator is added, so "path" must end in its own: "/a/" and "b.bin" give "/a/b.bin".
    CString path = textArg(args, "path");
    path.append(*name);
    return path;
}

} // namespace zek
