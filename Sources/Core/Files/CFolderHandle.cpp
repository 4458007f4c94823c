#include "CFolderHandle.h"

#include "CFolderPolicy.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zek
{

bool CFolderHandle::nameBytes(const CString& name, CBuffer<uint8_t>& out) noexcept
{
    return name.toUTF8(out);
}

void CFolderHandle::splitPath(const CString& path, CString& folder, CString& name) noexcept
{
    int slash = -1;
    for (int i = 0; i < path.length(); ++i)
    {
        if (path.charAt(i) == '/')
            slash = i;
    }
    if (slash < 0)
    {
        folder = CString("./");
        name = path;
        return;
    }
    folder = path.substr(0, slash + 1);
    name = path.substr(slash + 1);
}

CErrorRecord* CFolderHandle::open(const CString& folder, Use use) noexcept
{
    bool missing = false;
    return open(folder, use, missing);
}

CErrorRecord* CFolderHandle::open(const CString& folder, Use use, bool& missing) noexcept
{
    close();
    missing = false;
    m_error = 0;
    m_path = folder;
    if (m_path.isEmpty() || m_path.charAt(m_path.length() - 1) != '/')
        m_path.append("/");
    // Without its final separators: a path that ends in '/' would follow a link at its last name.
    CString plain = m_path;
    while (plain.length() > 1 && plain.charAt(plain.length() - 1) == '/')
        plain = plain.substr(0, plain.length() - 1);
    CBuffer<uint8_t> bytes;
    if (!plain.toUTF8(bytes))
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CFolderHandle_NoMemory Out of memory opening the folder '%1'.", m_path);
    const char* p = reinterpret_cast<const char*>(bytes.data());
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    int fd = ::open(p, flags | (use == Use::kWrite ? O_NOFOLLOW : 0));
    int e = errno;
    if (fd < 0 && use == Use::kWrite && (e == ELOOP || e == ENOTDIR))
    {
        // A link at the last name: followed only when it is this account's own and this account is not root.
        struct stat link
        {
        };
        if (lstat(p, &link) == 0 && S_ISLNK(link.st_mode))
        {
            if (!CFolderPolicy::mayWriteThroughLink(geteuid(), link.st_uid))
            {
                m_error = ELOOP;
                return makeError(
                    nullptr, ZEK_HERE, CString::empty,
                    "@zekstr_CFolderHandle_Link The folder '%1' is a link that this account does "
                    "not follow to write; nothing was written there.",
                    m_path);
            }
            fd = ::open(p, flags);
            e = errno;
        }
    }
    if (fd < 0)
    {
        m_error = e;
        missing = e == ENOENT || e == ENOTDIR;
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CFolderHandle_Open Unable to open the folder '%1' (error %2).", m_path,
                         CString::fromInt(e));
    }
    struct stat st
    {
    };
    if (fstat(fd, &st) != 0)
    {
        e = errno;
        m_error = e;
        ::close(fd);
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CFolderHandle_Open Unable to open the folder '%1' (error %2).", m_path,
                         CString::fromInt(e));
    }
    m_fd = fd;
    m_uid = st.st_uid;
    m_gid = st.st_gid;
    return nullptr;
}

namespace
{
[[nodiscard]] CErrorRecord* refuse(const CString& text, CString& kept) noexcept
{
    kept = text;
    return makeError(nullptr, ZEK_HERE, CString::empty, "@zekstr_CFolderHandle_NotOwn %1", text);
}

// Opens name below dirFd as a folder of the store: a link only when the policy follows it. fd, or -1 with
// errno (ELOOP: a link refused).
int openBelow(int dirFd, const char* name) noexcept
{
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    struct stat link
    {
    };
    int fd = -1;
    // A name swapped between a link and a folder meanwhile is looked at again, a few times.
    for (int attempt = 0;; ++attempt)
    {
        fd = ::openat(dirFd, name, flags | O_NOFOLLOW);
        if (fd >= 0 || (errno != ELOOP && errno != ENOTDIR))
            return fd;
        const int e = errno;
        const bool isLink = fstatat(dirFd, name, &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode);
        if (isLink)
            break;
        if (errno == ENOENT || attempt >= 8 || (link.st_mode != 0 && !S_ISDIR(link.st_mode)))
        {
            errno = e;
            return -1;
        }
    }
    fd = CFolderPolicy::mayFollowLink(geteuid(), link.st_uid) ? ::openat(dirFd, name, flags) : -1;
    struct stat target
    {
    };
    if (fd >= 0 &&
        (fstat(fd, &target) != 0 || !CFolderPolicy::mayFollow(geteuid(), link.st_uid, target.st_uid)))
    {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0)
        errno = ELOOP;
    return fd;
}
} // namespace

namespace
{
// The rule's answer for an opened folder, the folder noted when it is refused.
bool judged(int fd, const CString& path, bool movable, CFolderPolicy::Problems& problems) noexcept
{
    struct stat st
    {
    };
    const CFolderPolicy::Answer answer =
        fstat(fd, &st) == 0 ? CFolderPolicy::mayWrite(geteuid(), st) : CFolderPolicy::Answer::kNotFolder;
    if (answer == CFolderPolicy::Answer::kYes)
        return true;
    problems.add({answer, path, st.st_uid, false, movable});
    return false;
}

// Judging goes on below a folder of the account's own that others may write (its folders may be refused
// too); below another account's folder or link, nothing is the account's to judge.
bool judgedOn(const CFolderPolicy::Problems& problems) noexcept
{
    return problems.count == 0 ||
           (!problems.items[problems.count - 1].link &&
            problems.items[problems.count - 1].answer == CFolderPolicy::Answer::kOthersMayWrite);
}
} // namespace

CErrorRecord* CFolderHandle::refuseStore(const CFolderPolicy::Problems& problems, int dir,
                                         bool& refused) noexcept
{
    if (dir >= 0)
        ::close(dir);
    const CFolderPolicy::Problem& last = problems.items[problems.count - 1];
    m_error = last.link ? ELOOP : EACCES;
    refused = true;
    return refuse(CFolderPolicy::refusalText(problems), m_refusal);
}

CErrorRecord* CFolderHandle::openStore(const CString& base, const CString& relative, bool make, bool& missing,
                                       bool& refused) noexcept
{
    close();
    missing = false;
    refused = false;
    m_error = 0;
    m_refusal = CString();
    m_path = CString(base, relative);
    if (m_path.isEmpty() || m_path.charAt(m_path.length() - 1) != '/')
        m_path.append("/");
    // A base that is not there yet (a new account's configuration folder) starts at its deepest folder that
    // is; the names below it are made under the same rule as the store's own.
    CString start(base);
    while (start.length() > 1 && start.charAt(start.length() - 1) == '/')
        start = start.substr(0, start.length() - 1);
    CBuffer<uint8_t> baseBytes;
    int dir = -1;
    int e = 0;
    for (int up = 0; up < 64; ++up)
    {
        if (!start.toUTF8(baseBytes))
            break;
        const char* b = reinterpret_cast<const char*>(baseBytes.data());
        dir = ::open(*b ? b : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        e = dir < 0 ? errno : 0;
        const int slash = start.findLast(CString("/"));
        if (dir >= 0 || e != ENOENT || slash <= 0)
            break;
        start = start.substr(0, slash);
    }
    // The base (or its deepest folder there) is judged as every folder below it, so that the verdict does not
    // depend on whether the store's own folders exist yet. Every folder refused on the way is noted, so that
    // one message names them all.
    CFolderPolicy::Problems problems;
    if (dir >= 0 && !judged(dir, CString(start, "/"), false, problems) && !judgedOn(problems))
        return refuseStore(problems, dir, refused);
    CString below = m_path.substr(start.length());
    CBuffer<uint8_t> relBytes;
    if (!below.toUTF8(relBytes))
    {
        if (dir >= 0)
            ::close(dir);
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CFolderHandle_NoMemory Out of memory opening the folder '%1'.", m_path);
    }
    CString reached(start);
    char* p = reinterpret_cast<char*>(relBytes.data());
    while (dir >= 0 && *p)
    {
        char* end = p;
        while (*end && *end != '/')
            ++end;
        const bool last = *end == 0;
        *end = 0;
        if (*p && std::strcmp(p, ".") != 0)
        {
            if (!reached.isEmpty() && reached.charAt(reached.length() - 1) != '/')
                reached.append("/");
            reached.append(CString(p));
            int next = openBelow(dir, p);
            e = next < 0 ? errno : 0;
            if (next < 0 && e == ENOENT && make && problems.count == 0)
            {
                // Made by this account, for this account, in a folder the rule allows; a name that holds
                // anything else by now is not opened.
                e = mkdirat(dir, p, 0755) == 0 || errno == EEXIST ? 0 : errno;
                next = e ? -1 : ::openat(dir, p, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (next < 0 && e == 0)
                    e = errno;
            }
            else if (next < 0 && e == ENOENT)
            {
                // Missing: it could be made only where no folder above was refused.
                if (problems.count > 0)
                    return refuseStore(problems, dir, refused);
                ::close(dir);
                m_error = ENOENT;
                missing = true;
                return makeError(nullptr, ZEK_HERE, CString::empty,
                                 "@zekstr_CFolderHandle_Open Unable to open the folder '%1' (error %2).",
                                 m_path, CString::fromInt(ENOENT));
            }
            ::close(dir);
            dir = next;
            if (dir < 0 && e == ELOOP)
            {
                problems.add({CFolderPolicy::Answer::kOtherOwner, reached, 0, true, true});
                return refuseStore(problems, -1, refused);
            }
            if (dir >= 0 && !judged(dir, CString(reached, "/"), true, problems) && !judgedOn(problems))
                return refuseStore(problems, dir, refused);
        }
        p = last ? end : end + 1;
    }
    if (dir >= 0 && problems.count > 0)
        return refuseStore(problems, dir, refused);
    struct stat st
    {
    };
    if (dir >= 0 && fstat(dir, &st) != 0)
    {
        e = errno;
        ::close(dir);
        dir = -1;
    }
    if (dir < 0)
    {
        m_error = e;
        return problems.count > 0 ? refuseStore(problems, -1, refused)
                                  : makeError(nullptr, ZEK_HERE, CString::empty,
                                              "@zekstr_CFolderHandle_Open Unable to open the folder '%1' "
                                              "(error %2).",
                                              m_path, CString::fromInt(e));
    }
    m_fd = dir;
    m_uid = st.st_uid;
    m_gid = st.st_gid;
    m_store = true;
    return nullptr;
}

void CFolderHandle::close() noexcept
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_store = false;
}

bool CFolderHandle::sync() const noexcept
{
    return m_fd >= 0 && fsync(m_fd) == 0;
}

} // namespace zek
