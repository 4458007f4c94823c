// What the preset panels (the preset manager's bank and preset files, the quick selector's preset files) ask
// of the platform's file dialog, through their bank store client (CBankStoreClient). The panels' own adapter
// over the windows room's CFileDialog answers unless another dialog is installed (the tests' recording
// dialog). The dialog answers later with the request's result event on the owner, with "filename" and
// "path", and not at all when cancelled. Where the panels write bank and preset files, the temporary files of
// killed saves are swept (at start in the remembered folders, and beside each file written).
//
// Threads: the user interface's main thread only.
#pragma once

#include "CErrorRecord.h"
#include "CString.h"

namespace zek
{

class CAttrMap;
class CObject;
using CEventArgs = CAttrMap;

struct CPanelsFileRequest
{
    bool isSave = false;
    CString fileName;    // the proposed name (save only; the dialog blanks characters no file name holds)
    CString extension;   // the one filter's extension, without the dot
    CString description; // its description
    CString resultEvent; // fired on the owner with the answer
    CString folderKey;   // the settings item remembering the last folder ("/name": the global store's)
};

class CPanelsFileDialogLink
{
public:
    virtual ~CPanelsFileDialogLink() = default;
    // Shows the dialog for owner; returns at once.
    [[nodiscard]] virtual CErrorRecord* show(CObject* owner, const CPanelsFileRequest& request) noexcept = 0;

    // Removes the temporary files that a killed save left in the folder the dialogs remember under folderKey
    // (see CPanelsFileRequest), or in the folder of the file at path: our own pattern only, once their writer
    // is gone (CFileWriter::removeStaleTemporaryFiles).
    static void sweepRememberedFolder(const CString& folderKey) noexcept;
    static void sweepFolderOf(const CString& path) noexcept;

    // The installed dialog, or null; install null to remove it (the dialog must outlive its installation).
    static CPanelsFileDialogLink* installed() noexcept;
    static void install(CPanelsFileDialogLink* dialog) noexcept;
    // The dialog the panels show: the installed one, else the adapter over the windows room's CFileDialog
    // (the one filter of the request).
    static CPanelsFileDialogLink& current() noexcept;
};

// The dialog's answer (the result event's arguments) as a full path: "path" (the folder, may be missing)
// followed by "filename"; empty without a file name.
CString chosenPath(CEventArgs* args) noexcept;

} // namespace zek
