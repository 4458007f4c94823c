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
