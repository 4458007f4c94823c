#include "CFolderPolicy.h"

#include "CBuffer.h"

#include <cerrno>
#include <grp.h>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

namespace zek
{

namespace
{
constexpr int kFirstBuffer = 4096;
constexpr int kLargestBuffer = 1 << 20; // a group of tens of thousands of names

char* chars(CBuffer<uint8_t>& buffer) noexcept
{
    return reinterpret_cast<char*>(buffer.data());
}

// One account database look-up into buffer, made larger while the system asks for more (ERANGE).
template<typename Lookup>
int lookUp(CBuffer<uint8_t>& buffer, Lookup lookup) noexcept
{
    for (int size = kFirstBuffer;; size *= 2)
    {
        if (buffer.capacity() < size && !buffer.setCapacity(size))
            return ENOMEM;
        const int e = lookup(chars(buffer), size_t(buffer.capacity()));
        if (e != ERANGE || size >= kLargestBuffer)
            return e;
    }
}

// The account enumeration of the C library keeps one position for the whole process.
std::mutex g_enumeration;
} // namespace

CFolderPolicy::Answer CFolderPolicy::mayWrite(uid_t account, uid_t owner, mode_t mode,
                                              const Group& group) noexcept
{
    if (!S_ISDIR(mode))
        return Answer::kNotFolder;
    if (owner != account)
        return Answer::kOtherOwner;
    if ((mode & S_IWOTH) != 0)
        return Answer::kOthersMayWrite;
    if ((mode & S_IWGRP) != 0 && !(group.known && group.account && !group.others))
        return Answer::kOthersMayWrite;
    return Answer::kYes;
}

CFolderPolicy::Answer CFolderPolicy::mayWrite(uid_t account, const struct stat& folder) noexcept
{
    // The database is asked only where its answer can change the verdict.
    const bool groupMatters = S_ISDIR(folder.st_mode) && folder.st_uid == account &&
                              (folder.st_mode & (S_IWGRP | S_IWOTH)) == S_IWGRP;
    return mayWrite(account, folder.st_uid, folder.st_mode,
                    groupMatters ? groupOf(folder.st_gid, account) : Group{});
}

CFolderPolicy::Group CFolderPolicy::groupOf(gid_t gid, uid_t account) noexcept
{
    Group facts;
    CBuffer<uint8_t> buffer;
    struct group entry
    {
    };
    struct group* found = nullptr;
    if (lookUp(buffer, [&](char* b, size_t n) { return getgrgid_r(gid, &entry, b, n, &found); }) != 0 ||
        !found)
        return facts;
    facts.known = true;
    CBuffer<uint8_t> memberBuffer;
    for (char** member = found->gr_mem; member && *member; ++member)
    {
        struct passwd who
        {
        };
        struct passwd* named = nullptr;
        const char* name = *member;
        const int e =
            lookUp(memberBuffer, [&](char* b, size_t n) { return getpwnam_r(name, &who, b, n, &named); });
        if (e == 0 && named && named->pw_uid == account)
            facts.account = true;
        else
            facts.others = true; // another account, or a name the rule cannot tell from one
    }
    // Primary groups: every account of the database that names the group.
    std::lock_guard<std::mutex> guard(g_enumeration);
    setpwent();
    for (;;)
    {
        struct passwd who
        {
        };
        struct passwd* next = nullptr;
        const int e = lookUp(memberBuffer, [&](char* b, size_t n) { return getpwent_r(&who, b, n, &next); });
        if (e != 0 || !next)
        {
            // An enumeration cut short cannot tell that no other account names the group.
            if (e != 0 && e != ENOENT)
                facts.others = true;
            break;
        }
        if (next->pw_gid != gid)
            continue;
        if (next->pw_uid == account)
            facts.account = true;
        else
            facts.others = true;
    }
    endpwent();
    return facts;
}

bool CFolderPolicy::mayFollow(uid_t account, uid_t linkOwner, uid_t targetOwner) noexcept
{
    return linkOwner == account && targetOwner == account;
}

bool CFolderPolicy::mayFollowLink(uid_t account, uid_t linkOwner) noexcept
{
    return linkOwner == account;
}

bool CFolderPolicy::mayWriteThroughLink(uid_t account, uid_t linkOwner) noexcept
{
    return account != 0 && linkOwner == account;
}

CFolderPolicy::Replace CFolderPolicy::mayReplace(uid_t account, bool present, uid_t owner, mode_t mode,
                                                 nlink_t links) noexcept
{
    if (!present || !S_ISREG(mode) || (links > 1 && owner != account))
        return Replace::kAsNew;
    if ((mode & S_IWUSR) == 0)
        return Replace::kReadOnly;
    if (owner != account && account != 0)
        return Replace::kOtherOwner;
    return Replace::kYes;
}

bool CFolderPolicy::ownsFile(uid_t account, uid_t owner, mode_t mode) noexcept
{
    return S_ISREG(mode) && owner == account;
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
    CString quoted("'");
    quoted.append(folder);
    if (quoted.length() > 1 && quoted.charAt(quoted.length() - 1) != '/')
        quoted.append("/");
    quoted.append("'");
    CString text("The settings folder ");
    text.append(quoted);
    switch (answer)
    {
        case Answer::kOtherOwner:
            text.append(CString(" belongs to "));
            text.append(accountName(owner));
            text.append(CString(", not to "));
            text.append(accountName(geteuid()));
            break;
        case Answer::kOthersMayWrite:
            text.append(CString(" belongs to "));
            text.append(accountName(owner));
            text.append(CString(" but other accounts may write in it"));
            break;
        default:
            text.append(CString(" is not a folder"));
            break;
    }
    text.append(CString("; settings and banks are read from it, and nothing is saved there."));
    if (answer == Answer::kOthersMayWrite)
    {
        text.append(CString(" To save, remove the group and other write bits: chmod go-w "));
        text.append(quoted);
    }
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
