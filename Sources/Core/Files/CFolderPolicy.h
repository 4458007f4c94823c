// Who may use which folder: the one rule every settings store operation asks before it reads, makes, writes,
// renames, removes, follows or locks anything. A store folder is used (read or written) only when the
// process's own effective account owns it and no other account may write it; root is no exception. Other
// accounts may write a folder with the other write bit, and one with the group write bit unless its group is
// the account's own alone (a user-private group, as the user-private-group setup makes one for every account:
// the account names it as its primary group or is in it, and no other account does either). Every folder from
// the settings base down is asked, the base included. A link on the way is followed only when the link and
// the folder it names both belong to the process's account; a link at an item's name only when it is the
// account's own. A file is replaced keeping its mode and owner only when the account may (its own, or root's
// pick of another's); another account's file with other names is not touched: a new file of the account's own
// takes the name.
//
// A group's members are every entry of its gid and every account that names it as its primary group, as the
// account database (CAccountDatabase) lists them, beside the account's own groups as the system resolves them
// (getgrouplist); a database that cannot list all of them (a directory service that does not enumerate)
// leaves the rule unable to tell, and the folder counts as one others may write.
//
// The answers are pure functions of the facts given, so that the rule is tested without root or other
// accounts; the facts come from the descriptors of the folders and files opened (CFolderHandle, CFileWriter,
// CFileReader, CFolderLock) and, for a folder's group, from the account database (groupOf). An opened
// folder's answer is kept per folder (device, inode, owner, group, mode: all it depends on, not the change
// time that every save in it changes) and account database state, so that a save does not list the accounts
// again.
//
// Threads: any; the kept answers are guarded by a mutex of their own, held only to look one up or keep one.
#pragma once

#include "CAccountDatabase.h"
#include "CString.h"

#include <sys/stat.h>
#include <sys/types.h>

namespace zek
{

class CFolderPolicy
{
public:
    enum class Answer
    {
        kYes,
        kOtherOwner,     // the folder belongs to another account
        kOthersMayWrite, // the other write bit, or the group write bit of a group with another member
        kNotFolder       // not a folder at all
    };

    // What the account database says of a folder's group, as far as the rule needs it.
    struct Group
    {
        bool known = false;   // the database names the group
        bool account = false; // the account names it as its primary group or is listed in it
        bool others = false;  // another account does (a name listed that names no account counts too)
    };

    // May account write in a folder of owner and mode (st_mode, type bits included) whose group is group? The
    // group's facts matter only when the group write bit is set: then the group must be known, the account's
    // own and no other's (a group without any member may be a program's, and counts as others').
    static Answer mayWrite(uid_t account, uid_t owner, mode_t mode, const Group& group) noexcept;
    // The same for an opened folder's facts (fstat), the group looked up only when its write bit is set, in
    // the account database in use; the answer is kept for the folder as it is.
    static Answer mayWrite(uid_t account, const struct stat& folder) noexcept;
    // The facts of group gid for account, from database.
    static Group groupOf(gid_t gid, uid_t account, CAccountDatabase& database) noexcept;
    // The account database the rule asks (null: the system's again); the kept answers go with the old one.
    static void useAccounts(CAccountDatabase* database) noexcept;
    static CAccountDatabase& accounts() noexcept;

    // May account follow a link of linkOwner to a folder of targetOwner on the way to its store folder?
    static bool mayFollow(uid_t account, uid_t linkOwner, uid_t targetOwner) noexcept;
    // May account follow a link of linkOwner at an item's name (or start through one on the way to a store
    // folder, before its folder is known)? Only its own.
    static bool mayFollowLink(uid_t account, uid_t linkOwner) noexcept;
    // May account follow a link of linkOwner at the last name of a folder it writes a picked file in? Its
    // own, never for root (root writes in the folder named, not where a user's link leads).
    static bool mayWriteThroughLink(uid_t account, uid_t linkOwner) noexcept;

    enum class Replace
    {
        kYes,        // replaced, the new file taking the old one's mode and owner
        kAsNew,      // nothing to keep (missing, not a regular file, or another account's with other names):
                     // a new file of the account's own takes the name
        kReadOnly,   // the owner's no: no owner write bit
        kOtherOwner, // another account's file, and the account may not give files away
    };
    // May account replace the file at a name of owner, mode (st_mode, type bits included) and links (its
    // names), present telling that something is there at all?
    static Replace mayReplace(uid_t account, bool present, uid_t owner, mode_t mode, nlink_t links) noexcept;
    // Is a file of owner and mode the account's own regular file (a lock file it may use, a temporary file of
    // its own it may remove)?
    static bool ownsFile(uid_t account, uid_t owner, mode_t mode) noexcept;

    // One folder that the rule refuses, as the user is told of it.
    struct Problem
    {
        Answer answer = Answer::kYes;
        CString folder;       // its path, ending in '/'
        uid_t owner = 0;      // whose it is
        bool link = false;    // a link that is not followed (answer unused)
        bool movable = false; // in a folder of the account's own: it may be moved away
    };
    // The folders refused on the way to a store folder, from the base down: every one others may write, then
    // the first another account owns (or a link not followed), below which nothing is judged.
    struct Problems
    {
        static constexpr int kMax = 8;
        Problem items[kMax];
        int count = 0;
        void add(const Problem& problem) noexcept;
    };
    // The user's words for a refusal: the first folder (a path ending in '/'), whose, that it is neither read
    // nor saved in (the factory settings are used), and its way out: remove the write bits (chmod go-w), move
    // away another account's folder or link (mv, with its path), or run as the base folder's owner; then each
    // folder refused below it, named (its way out comes in the message once the first is mended).
    static CString refusalText(const Problems& problems) noexcept;
    // The name of account uid ("account <uid>" when the system has none).
    static CString accountName(uid_t uid) noexcept;
};

} // namespace zek
