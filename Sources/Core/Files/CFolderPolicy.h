// Who may write where: the one rule every settings store operation asks before it makes, writes, renames,
// removes or locks anything. A store folder is written only when the process's own effective account owns it
// and no other account may write it (no group or other write bit); root is no exception. From the settings
// base down a link is followed only when the link and the folder it names both belong to the process's
// account. The answers are pure functions of the facts given, so that the rule is tested without root; the
// facts come from the descriptors of the folders opened (CFolderHandle::openStore).
//
// Threads: any; no state.
#pragma once

#include "CString.h"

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
        kOthersMayWrite, // a group or other write bit is set
        kNotFolder       // not a folder at all
    };

    // May account write in a folder of owner and mode (st_mode, type bits included)?
    static Answer mayWrite(uid_t account, uid_t owner, mode_t mode) noexcept;
    // May account follow a link of linkOwner to a folder of targetOwner on the way to its store folder?
    static bool mayFollow(uid_t account, uid_t linkOwner, uid_t targetOwner) noexcept;

    // The user's words for a refusal: which folder, whose, and that nothing is saved there.
    static CString refusalText(Answer answer, const CString& folder, uid_t owner) noexcept;
    static CString linkRefusalText(const CString& link) noexcept;
    // The name of account uid ("account <uid>" when the system has none).
    static CString accountName(uid_t uid) noexcept;
};

} // namespace zek
