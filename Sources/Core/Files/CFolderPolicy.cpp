#include "CFolderPolicy.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zek
{

CFolderPolicy::Answer CFolderPolicy::mayWrite(uid_t account, uid_t owner, mode_t mode) noexcept
{
    if (!S_ISDIR(mode))
        return Answer::kNotFolder;
    if (owner != account)
        return Answer::kOtherOwner;
    if ((mode & (S_IWGRP | S_IWOTH)) != 0)
        return Answer::kOthersMayWrite;
    return Answer::kYes;
}

bool CFolderPolicy::mayFollow(uid_t account, uid_t linkOwner, uid_t targetOwner) noexcept
{
    return linkOwner == account && targetOwner == account;
}

CString CFolderPolicy::accountName(uid_t uid) noexcept
{
    char buffer[1024];
    struct passwd entry
    {
    };
    struct passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return CString(found->pw_name);
    return CString(CString("account "), CString::fromInt64(int64_t(uid)));
}

CString CFolderPolicy::refusalText(Answer answer, const CString& folder, uid_t owner) noexcept
{
    CString text("The settings folder '");
    text.append(folder);
    switch (answer)
    {
        case Answer::kOtherOwner:
            text.append(CString("' belongs to "));
            text.append(accountName(owner));
            text.append(CString(", not to "));
            text.append(accountName(geteuid()));
            break;
        case Answer::kOthersMayWrite:
            text.append(CString("' belongs to "));
            text.append(accountName(owner));
            text.append(CString(" but other accounts may write in it"));
            break;
        default:
            text.append(CString("' is not a folder"));
            break;
    }
    text.append(CString("; settings and banks are read from it, and nothing is saved there."));
    return text;
}

CString CFolderPolicy::linkRefusalText(const CString& link) noexcept
{
    CString text("The settings folder is reached through the link '");
    text.append(link);
    text.append(CString("', which is not this account's own with a folder of its own; settings and banks are "
                        "read through it, and nothing is saved there."));
    return text;
}

} // namespace zek
