/*
 * Lets the user pick files or a folder by running zenity or kdialog as a helper process, and sends
 * the choice back into an object tree as an event. A request is copied and its start posted to the
 * main loop; the posted call builds the command line and starts the helper, and the helper's end
 * turns its output lines into event arguments. One dialog exists at a time, and a non-zero m_id
 * marks it from the request until the helper's end or a close. The owner is kept as a name and an
 * environment id, so it may go while the panel is up. A request with a folder key starts in the
 * folder stored under it and stores the new one before the event goes out.
 */
#include "CFileDialog.h"

#include "CAppData.h"
#include "CMainLoop.h"
#include "CMemoryReader.h"
#include "CObject.h"
#include "CObjectEnv.h"
#include "CWriteSeqBuffer.h"
#include "EventArgs.h"

#include <mutex>

namespace zek
{

namespace
{
// Fixed location lines of the failures documented with the class's behaviour: an identifier of the failure,
// printed as given wherever the call sits (not a place in this tree).
constexpr const char* kTableFileDialogPath = "Sources/UI/CFileDialog";

// The store a folder key names, and the item's name in it.
CAppData* storeOf(const CString& key, CString& item) noexcept
{
    // A leading slash selects the global store and is not part of the item's name: "/samples" is
    // "samples" in the global store, "samples" the same name in the local one.
    if (key.length() > 0 && key.charAt(0) == '/')
    {
        item = CString();
        for (int i = 1; i < key.length(); ++i)
            item.appendCodePoint(key.charAt(i));
        return appDataGlobal();
    }
    item = key;
    return appDataLocal();
}

int lastSlash(const CString& text) noexcept
{
    for (int i = text.length() - 1; i >= 0; --i)
        if (text.charAt(i) == '/')
            return i;
    // Callers add 1 to the result, so a path without a slash gives an empty folder and the whole
    // text as the name.
    return -1;
}

// The characters from "from" up to but not including "to", cut short at the end of the text;
// "from" must not be negative.
CString slice(const CString& text, int from, int to) noexcept
{
    CString out;
    for (int i = from; i < to && i < text.length(); ++i)
        out.appendCodePoint(text.charAt(i));
    return out;
}

// The name with "." and the extension added when it has none (nothing after its last dot, or no dot).
CString withExtension(const CString& name, const CString& extension) noexcept
{
    if (name.isEmpty() || extension.isEmpty())
        return name;
    int dot = -1;
    for (int i = name.length() - 1; i >= 0 && dot < 0; --i)
        if (name.charAt(i) == '.')
            dot = i;
    // Any characters after the last dot count as an extension: with "wav", "mix" becomes "mix.wav"
    // but "mix.v2" stays as it is.
    if (dot >= 0 && dot + 1 < name.length())
        return name;
    CString out = name;
    out.append(".");
    out.append(extension);
    return out;
}

// The helper's output as lines (the last newline ends the last line).
void splitLines(const CString& text, CStringList& out) noexcept
{
    CString line;
    bool open = false;
    for (int i = 0; i < text.length(); ++i)
    {
        const char32 c = text.charAt(i);
        if (c == '\n')
        {
            out.add(line);
            line = CString();
            open = false;
        }
        else
        {
            line.appendCodePoint(c);
            open = true;
        }
    }
    if (open)
        out.add(line);
}

CString option(const char* name, const CString& value) noexcept
{
    CString out(name);
    out.append(value);
    return out;
}

} // namespace

CFileDialog& CFileDialog::instance() noexcept
{
    static CFileDialog dialog;
    return dialog;
}

// Without a store or stored bytes the folder is left untouched and no error is returned, so the
// request's own folder stays in use.
CErrorRecord* CFileDialog::readFolder(CString& folder) const noexcept
{
    CString item;
    CAppData* store = storeOf(m_request.folderKey, item);
    if (!store)
        return nullptr;
    CBuffer<uint8_t> bytes;
    store->readData(item, bytes, kAppDataTagData, false);
    if (bytes.capacity() == 0)
        return nullptr;
    CMemoryReader reader(bytes.data(), bytes.capacity());
    CString text;
    if (CErrorRecord* err = reader.readString(text))
        return wrapError(err, kTableFileDialogPath, 181);
    folder = text;
    return nullptr;
}

// Failures are only logged: a folder that cannot be remembered does not hold back the user's
// choice.
void CFileDialog::storeFolder(const CString& folder) const noexcept
{
    CString item;
    CAppData* store = storeOf(m_request.folderKey, item);
    if (!store)
        return;
    CWriteSeqBuffer buffer;
    CBuffer<uint8_t> bytes;
    if (CErrorRecord* err = buffer.writeString(folder))
    {
        logAndFreeError(err);
        return;
    }
    if (CErrorRecord* err = buffer.detachData(bytes))
    {
        logAndFreeError(err);
        return;
    }
    store->writeData(item, bytes, nullptr, kAppDataTagData);
}

CErrorRecord* CFileDialog::show(CObject* owner, const CFileDialogRequest& request) noexcept
{
    if (m_id != 0)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CFileDialog_show_AlreadyOpen A file dialog is already open.");
    // Either program will do. This is checked before m_request is overwritten.
    if (!CHelperProcess::isOnPath("zenity") && !CHelperProcess::isOnPath("kdialog"))
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CFileDialog_show_NoProgram No file dialog program found (install zenity or "
                         "kdialog).");
    CFileDialogRequest& r = m_request;
    r.mode = request.mode;
    r.folder = request.folder;
    r.fileName = request.fileName;
    r.defaultExtension = request.defaultExtension;
    r.multiSelect = request.multiSelect;
    r.resultEvent = request.resultEvent;
    r.folderKey = request.folderKey;
    if (!r.filters.assign(request.filters) ||
        !(r.resultArgs.clear(), r.resultArgs.copyEntriesFrom(request.resultArgs)))
        return makeError(nullptr, ZEK_HERE, CString::empty, CString("Out of memory."));
    // A save panel's proposed name holds no character a file name must not have.
    if (r.mode == CFileDialogRequest::kSave)
        for (const char c : {'|', '\\', '/', '*', '>', '<', '?', '"'})
            r.fileName = r.fileName.replaceChar(char32(c), char32(' '));
    // Filter keys are bare extensions, so the first one can stand in for a missing default.
    if (r.defaultExtension.isEmpty() && r.filters.first())
        r.defaultExtension = r.filters.first()->key;
    // A stored folder takes precedence over the one in the request. A failed read returns with
    // m_id still 0, so a later show is not refused.
    if (!r.folderKey.isEmpty())
        if (CErrorRecord* err = readFolder(r.folder))
            return err; // wrapped where it was read
    m_owner = owner ? owner->getFullName() : CString();
    m_ownerEnv = owner && owner->env() ? owner->env()->id() : 0;
    // The id is set before the post because handleEvent compares against it, and it travels in the
    // context pointer itself, so there is nothing to free.
    m_id = m_nextId++;
    if (CErrorRecord* err = CMainLoop::post(&onOpen, reinterpret_cast<void*>(intptr_t(m_id))))
    {
        m_id = 0;
        return wrapError(err, ZEK_HERE);
    }
    return nullptr;
}

void CFileDialog::onOpen(void* context) noexcept
{
    const auto id = int32_t(reinterpret_cast<intptr_t>(context));
    logAndFreeError(instance().handleEvent(id));
}

// Fills an empty argv with the program and its options; false only for a mode out of range. A
// folder of "." counts as none.
bool CFileDialog::helperArguments(bool zenity, CStringList& argv) const noexcept
{
    const CFileDialogRequest& r = m_request;
    if (r.mode < CFileDialogRequest::kOpen || r.mode > CFileDialogRequest::kFolder)
        return false;
    const bool hasFolder = !r.folder.isEmpty() && !(r.folder.length() == 1 && r.folder.charAt(0) == '.');
    CString start = hasFolder ? r.folder : CString();
    // Without the slash, folder "/tmp/x" and name "a.wav" would run together as "/tmp/xa.wav".
    if (hasFolder && start.charAt(start.length() - 1) != '/')
        start.append("/");
    if (r.mode != CFileDialogRequest::kFolder)
        start.append(r.fileName);
    if (zenity)
    {
        argv.addChars("zenity");
        argv.addChars("--file-selection");
        if (r.mode == CFileDialogRequest::kSave)
        {
            argv.addChars("--save");
            argv.addChars("--confirm-overwrite");
        }
        else if (r.mode == CFileDialogRequest::kFolder)
            argv.addChars("--directory");
        if (r.mode == CFileDialogRequest::kOpen && r.multiSelect)
        {
            argv.addChars("--multiple");
            // One path per line is the form splitLines reads; kdialog gets the same from
            // --separate-output.
            argv.addChars("--separator=\n");
        }
        if (!start.isEmpty())
            argv.add(option("--filename=", start));
        if (r.mode != CFileDialogRequest::kFolder)
            for (auto* n = r.filters.first(); n; n = r.filters.next(n))
            {
                // Key "wav" with value "Wave" gives "Wave | *.wav"; an empty value gives "wav |
                // *.wav".
                CString filter = n->value.isEmpty() ? n->key : n->value;
                filter.append(" | *.");
                filter.append(n->key);
                argv.add(option("--file-filter=", filter));
            }
        return true;
    }
    argv.addChars("kdialog");
    if (r.mode == CFileDialogRequest::kFolder)
        argv.addChars("--getexistingdirectory");
    else if (r.mode == CFileDialogRequest::kSave)
        argv.addChars("--getsavefilename");
    else
    {
        argv.addChars("--getopenfilename");
        if (r.multiSelect)
        {
            argv.addChars("--multiple");
            argv.addChars("--separate-output");
        }
    }
    // kdialog takes the start path by position and the filter after it, so "." holds the place
    // when there is no path.
    argv.add(start.isEmpty() ? CString(".") : start);
    if (r.mode != CFileDialogRequest::kFolder && r.filters.first())
    {
        // All extensions go into one argument, such as "*.wav *.aif"; the filters' values are not
        // used here.
        CString filter;
        for (auto* n = r.filters.first(); n; n = r.filters.next(n))
        {
            if (!filter.isEmpty())
                filter.append(" ");
            filter.append("*.");
            filter.append(n->key);
        }
        argv.add(filter);
    }
    return true;
}

CErrorRecord* CFileDialog::handleEvent(int32_t id) noexcept
{
    // A posted start can outlive its dialog: if 5 was closed and 6 shown meanwhile, the call for 5
    // finds m_id at 6 and does nothing.
    if (id != m_id || m_helper.isRunning())
        return nullptr;
    CStringList argv;
    // zenity is preferred when both programs are installed.
    if (!helperArguments(CHelperProcess::isOnPath("zenity"), argv))
    {
        // Nothing can be shown: the entry goes at once.
        close();
        return makeError(nullptr, kTableFileDialogPath, 703, CString::empty,
                         "@zekstr_CFileDialog_handleEvent_InvalidMode Invalid file dialog mode.");
    }
    if (CErrorRecord* err = m_helper.start(argv, true, this))
    {
        // Clears m_id, so that the failed start does not block the next show.
        close();
        return wrapError(err, ZEK_HERE);
    }
    return nullptr;
}

void CFileDialog::splitOutput(const CString& output, CStringList& chosen) noexcept
{
    splitLines(output, chosen);
}

bool CFileDialog::resultArguments(const CStringList& chosen, CAttrMap& args) const noexcept
{
    return resultArgumentsFor(m_request, chosen, args);
}

// Works from the request alone and returns false when there is nothing to send. A single
// "/a/b.wav" gives path "/a/" and filename "b.wav"; a folder is passed on as the helper printed
// it.
bool CFileDialog::resultArgumentsFor(const CFileDialogRequest& r, const CStringList& chosen,
                                     CAttrMap& args) noexcept
{
    if (chosen.isEmpty() || chosen[0].isEmpty())
        return false;
    // The request's own arguments go in first, so the results set below win over entries of the
    // same name.
    if (!args.copyEntriesFrom(r.resultArgs))
        return false;
    CString path;
    CStringList names;
    if (r.mode == CFileDialogRequest::kFolder)
        path = chosen[0];
    else if (chosen.count() == 1)
    {
        const int slash = lastSlash(chosen[0]);
        path = slice(chosen[0], 0, slash + 1);
        names.add(slice(chosen[0], slash + 1, chosen[0].length()));
    }
    else
    {
        // Several files: the folder of the first, then every name (all in one folder).
        const int slash = lastSlash(chosen[0]);
        path = slice(chosen[0], 0, slash + 1);
        for (int i = 0; i < chosen.count(); ++i)
        {
            const CString name = slice(chosen[i], lastSlash(chosen[i]) + 1, chosen[i].length());
            // Entries without a name are skipped here, so count and the numbered entries have no
            // gaps.
            if (!name.isEmpty())
                names.add(name);
        }
    }
    args.findOrInsertChars("path")->setString(path);
    // The form follows multiSelect, not the number chosen: one file picked in a multiple selection
    // still arrives as count 1 and entry "0".
    if (!r.multiSelect)
        args.findOrInsertChars("filename")
            ->setString(names.isEmpty() ? CString() : withExtension(names[0], r.defaultExtension));
    else
    {
        args.findOrInsertChars("count")->setInt(names.count());
        for (int i = 0; i < names.count(); ++i)
            args.findOrInsertValue(CString::fromInt(i))
                ->setString(withExtension(names[i], r.defaultExtension));
    }
    return true;
}

void CFileDialog::sendResult(const CStringList& chosen) noexcept
{
    CAttrMap args;
    if (resultArguments(chosen, args))
    {
        if (!m_request.folderKey.isEmpty())
            if (const CString* text = stringArg(&args, "path"))
                storeFolder(*text);
        // Held from the lookup through the dispatch, so that the environment found stays in the
        // map while it handles the event. If it has gone, the result is dropped, though the folder
        // is already stored.
        std::lock_guard<std::recursive_mutex> lock(CObjectEnv::mapLock());
        if (CObjectEnv* env = CObjectEnv::findById(m_ownerEnv))
            logAndFreeError(env->dispatchEvent(m_owner, m_request.resultEvent, &args, true));
    }
}

// A negative status that comes with output is also taken as a choice; a positive one sends
// nothing.
void CFileDialog::helperFinished(CHelperProcess*, int status, const CString& output) noexcept
{
    // A status other than 0 is a cancel (or a helper that could not show its panel): nothing is sent.
    if (status == 0 || (status < 0 && !output.isEmpty()))
    {
        CStringList chosen;
        splitOutput(output, chosen);
        sendResult(chosen);
    }
    // Cleared last: a show called while the result is still being dispatched is refused as already
    // open.
    m_id = 0;
}

void CFileDialog::closeOwnedBy(uint32_t envId) noexcept
{
    // m_ownerEnv keeps its value after a dialog ends, so m_id must be tested too.
    if (m_id != 0 && m_ownerEnv == envId)
        close();
}

// Sends no result. Clearing m_id also disarms a start that is posted but has not run yet.
void CFileDialog::close() noexcept
{
    m_helper.terminate();
    m_id = 0;
}

} // namespace zek
