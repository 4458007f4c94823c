// The open, save and choose-folder panels of the user interface, run by a desktop helper: zenity when it is
// on PATH, else kdialog (CHelperProcess: an argument vector, no shell, only descriptors 0 to 2). A caller
// (the preset manager's load and save commands) fills a CFileDialogRequest and calls show with itself as
// owner; show returns at once, the helper starts on the next turn of the main loop, and when the user
// confirms, the request's result event with the chosen folder and names is dispatched as an event of the
// owner to every object that listens to it. A helper that exits with a status other than 0 was cancelled:
// nothing is sent. The last folder can be remembered in a settings item, and starts the next panel.
//
// One dialog at a time (the process-wide registry under ids from 1 up): a second show while one is open is
// refused. A dialog whose owner's tree goes is ended with it (closeOwnedBy).
//
// Life cycle: a process-wide object (instance). Threads: the main thread only.
// Failure: error records with the location "Sources/UI/CFileDialog": "A file dialog is already open.", "No
// file dialog program found (install zenity or kdialog).", a remembered folder that cannot be read; an
// invalid mode is logged ("Invalid file dialog mode.") when its turn comes, and its entry closed and removed.
#pragma once

#include "CAttrMap.h"
#include "CErrorRecord.h"
#include "CHelperProcess.h"
#include "CString.h"
#include "CStringList.h"
#include "CTreeMap.h"

#include <cstdint>

namespace zek
{

class CObject;

// What a caller asks of a file dialog.
struct CFileDialogRequest
{
    static constexpr int32_t kOpen = 0;   // open file(s)
    static constexpr int32_t kSave = 1;   // save a file
    static constexpr int32_t kFolder = 2; // choose a folder

    int32_t mode = kOpen;
    // The starting folder ("." or empty: the helper's own choice); replaced by the remembered folder.
    CString folder = CString(".");
    // The proposed name (modes 0 and 1).
    CString fileName;
    // Added to chosen names without an extension; when empty, the first filter key.
    CString defaultExtension;
    // Extension (without the dot) to its description: the allowed file types.
    CTreeMap<CString, CString> filters;
    // Mode 0: several files may be chosen; all modes: the result comes as a numbered list.
    bool multiSelect = false;
    CString resultEvent;
    CAttrMap resultArgs;
    // The settings item remembering the last folder: "/name" the global store's item "name", any other name
    // the product's local store's; empty: nothing remembered.
    CString folderKey;
};

class CFileDialog : public CHelperProcessListener
{
public:
    static CFileDialog& instance() noexcept;

    // Registers the dialog and starts its helper on the next turn of the main loop (see the file comment).
    [[nodiscard]] CErrorRecord* show(CObject* owner, const CFileDialogRequest& request) noexcept;
    // Ends the open dialog when its owner lives in the object environment of that id (nothing is sent).
    void closeOwnedBy(uint32_t envId) noexcept;
    // Ends the open dialog (nothing is sent).
    void close() noexcept;

    // The id of the open dialog, 0 when none.
    int32_t openId() const noexcept { return m_id; }
    bool isHelperRunning() const noexcept { return m_helper.isRunning(); }

    // The helper's arguments for the open request (zenity, else kdialog); false for an invalid mode.
    bool helperArguments(bool zenity, CStringList& argv) const noexcept;
    // The result event's arguments for the helper's chosen strings; false when nothing is to be sent.
    bool resultArguments(const CStringList& chosen, CAttrMap& args) const noexcept;
    // The same for a request: the folder (ending in '/' unless the mode is kFolder) and the names with the
    // default extension added where they have none.
    static bool resultArgumentsFor(const CFileDialogRequest& request, const CStringList& chosen,
                                   CAttrMap& args) noexcept;
    // The helper's printed output as its chosen strings, one a line (the last newline ends the last line).
    static void splitOutput(const CString& output, CStringList& chosen) noexcept;

    void helperFinished(CHelperProcess* helper, int status, const CString& output) noexcept override;

private:
    CFileDialog() noexcept = default;
    // The posted start of the dialog's helper (its id in context).
    static void onOpen(void* context) noexcept;
    [[nodiscard]] CErrorRecord* handleEvent(int32_t id) noexcept;
    void sendResult(const CStringList& chosen) noexcept;
    [[nodiscard]] CErrorRecord* readFolder(CString& folder) const noexcept;
    void storeFolder(const CString& folder) const noexcept;

    int32_t m_nextId = 1;
    int32_t m_id = 0;
    CFileDialogRequest m_request;
    CString m_owner;
    uint32_t m_ownerEnv = 0;
    CHelperProcess m_helper;
};

} // namespace zek
