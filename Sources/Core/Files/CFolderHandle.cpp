#include "CFolderHandle.h"

#include <cerrno>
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
            if (geteuid() == 0 || link.st_uid != geteuid())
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

CErrorRecord* CFolderHandle::makeFolders(const CString& folder) noexcept
{
    CBuffer<uint8_t> bytes;
    if (!folder.toUTF8(bytes))
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CFolderHandle_NoMemory Out of memory opening the folder '%1'.", folder);
    char* p = reinterpret_cast<char*>(bytes.data());
    int dir = ::open(p[0] == '/' ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int e = dir < 0 ? errno : 0;
    for (char* name = p; dir >= 0 && *name;)
    {
        char* end = name;
        while (*end && *end != '/')
            ++end;
        const bool last = *end == 0;
        *end = 0;
        if (*name)
        {
            int next = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (next < 0 && errno == ENOENT)
            {
                const bool made = mkdirat(dir, name, 0755) == 0;
                e = made || errno == EEXIST ? 0 : errno;
                next = e ? -1 : ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                struct stat parent
                {
                };
                if (next >= 0 && made && geteuid() == 0 && fstat(dir, &parent) == 0 && parent.st_uid != 0 &&
                    fchown(next, parent.st_uid, parent.st_gid) != 0)
                {
                    ::close(next);
                    next = -1;
                }
            }
            if (next < 0 && e == 0)
                e = errno;
            ::close(dir);
            dir = next;
        }
        name = last ? end : end + 1;
    }
    if (dir < 0)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CFolderHandle_Make Unable to create the folder '%1' (error %2).", folder,
                         CString::fromInt(e));
    ::close(dir);
    return nullptr;
}

void CFolderHandle::close() noexcept
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool CFolderHandle::sync() const noexcept
{
    return m_fd >= 0 && fsync(m_fd) == 0;
}

} // namespace zek
