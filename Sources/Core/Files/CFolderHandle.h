// A folder held open for one operation on its files. Every file of it is then made, opened, renamed, removed
// and examined through this one descriptor (openat, renameat, unlinkat, fstatat), so that the folder checked
// is the folder written even when its path is moved or replaced by a link meanwhile; the folder's owner is
// read from the descriptor (fstat), never from the path.
//
// Opening for writing (a file the user picked: it goes where the user chose, as the account that runs) never
// follows a link at the folder's last name for root; any other account follows a link of its own there, never
// another account's. Opening for reading follows a link at the last name, as any reader does. A store folder
// (openStore) is reached from its base one name at a time, each through the descriptor of the one above, and
// every folder on the way, the base included, is asked of CFolderPolicy: nothing is made or opened for
// reading or writing where the process's own account does not own the folder alone, and a link is followed
// only when it and its folder are the account's own. Names given to the folder's operations are one path
// component each.
//
// Threads: one object per operation; the descriptor is closed when the object goes.
#pragma once

#include "CBuffer.h"
#include "CErrorRecord.h"
#include "CFolderPolicy.h"
#include "CString.h"

#include <sys/types.h>

namespace zek
{

class CFolderHandle
{
public:
    enum class Use
    {
        kRead,
        kWrite
    };

    CFolderHandle() noexcept = default;
    ~CFolderHandle() { close(); }
    CFolderHandle(const CFolderHandle&) = delete;
    CFolderHandle& operator=(const CFolderHandle&) = delete;

    // Opens folder (a path with or without a final '/'). A failure leaves the object closed and says why;
    // missing tells that the folder is not there (ENOENT, ENOTDIR), which a read takes for "nothing stored".
    [[nodiscard]] CErrorRecord* open(const CString& folder, Use use, bool& missing) noexcept;
    [[nodiscard]] CErrorRecord* open(const CString& folder, Use use) noexcept;
    void close() noexcept;

    bool isOpen() const noexcept { return m_fd >= 0; }
    // The error number of the last failed open (0 after a success).
    int openError() const noexcept { return m_error; }
    int fd() const noexcept { return m_fd; }
    // The folder's path as given, ending in '/': the start of the names that messages show.
    const CString& path() const noexcept { return m_path; }
    // The folder's owner, read from the descriptor when it was opened.
    uid_t ownerUid() const noexcept { return m_uid; }
    gid_t ownerGid() const noexcept { return m_gid; }
    // The words of openStore's last refusal (empty when the policy said yes).
    const CString& refusal() const noexcept { return m_refusal; }
    // True when opened by openStore: whatever is written through it keeps to the store's rule.
    bool isStore() const noexcept { return m_store; }
    // Forces the folder's entries (a rename, a removal) to storage; false when the system refused.
    bool sync() const noexcept;

    // Opens the store folder relative ('/'-separated names, ending in '/') below base (followed as given) to
    // read or write it: see the opening. With make, the missing folders are made (each in a folder the policy
    // allows, owned by the account that runs; a name that meanwhile holds anything else is not opened).
    // Without make, missing tells that a folder on the way is not there and could be made. refused tells that
    // the policy said no: the error's text then names every folder refused on the way, whose it is, that
    // nothing is read from it or saved there, and the way out.
    [[nodiscard]] CErrorRecord* openStore(const CString& base, const CString& relative, bool make,
                                          bool& missing, bool& refused) noexcept;

    // The UTF-8 bytes of a name inside the folder, zero-terminated; false when memory is short.
    static bool nameBytes(const CString& name, CBuffer<uint8_t>& out) noexcept;
    // Splits a file's path into its folder (ending in '/', "./" without one) and its last name.
    static void splitPath(const CString& path, CString& folder, CString& name) noexcept;

private:
    // Closes dir (when open) and says no for problems (one at least).
    [[nodiscard]] CErrorRecord* refuseStore(const CFolderPolicy::Problems& problems, int dir,
                                            bool& refused) noexcept;

    int m_fd = -1;
    int m_error = 0;
    CString m_path;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    bool m_store = false;
    CString m_refusal;
};

} // namespace zek
