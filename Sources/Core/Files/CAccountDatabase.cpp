/*
 * Answers questions about the accounts and groups of the system through the reentrant C library
 * calls. The two listings hand each entry to a visitor and return true only if the name service
 * switch names sources that list everything and the enumeration also ran to its end. Single
 * look-ups and listings share one helper that enlarges the buffer on demand. A stamp over the
 * files involved lets a caller compare two moments without listing again.
 */
#include "CAccountDatabase.h"

#include "CBuffer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zek
{

void CAccountDatabase::Visitor::account(uid_t, gid_t) noexcept
{
}

void CAccountDatabase::Visitor::group(gid_t, const char* const*) noexcept
{
}

namespace
{
constexpr int kFirstBuffer = 4096;
constexpr int kLargestBuffer = 1 << 20; // a group of tens of thousands of names
constexpr const char* kSwitchFile = "/etc/nsswitch.conf";
constexpr const char* kSssSocket = "/var/lib/sss/pipes/nss";
constexpr int kLargestSwitchFile = 64 * 1024;

char* chars(CBuffer<uint8_t>& buffer) noexcept
{
    return reinterpret_cast<char*>(buffer.data());
}

// One database look-up into buffer, made larger while the system asks for more (ERANGE).
template<typename Lookup>
int lookUp(CBuffer<uint8_t>& buffer, Lookup lookup) noexcept
{
    // Sizes double from 4096 to 1 MiB, and ERANGE at the largest size goes back to the caller as a
    // failure. The buffer keeps its capacity between calls, so a listing does not grow it anew for
    // each entry. The strings of a result lie in this buffer and last only until the next look-up
    // with it.
    for (int size = kFirstBuffer;; size *= 2)
    {
        if (buffer.capacity() < size && !buffer.setCapacity(size))
            return ENOMEM;
        const int e = lookup(chars(buffer), size_t(buffer.capacity()));
        if (e != ERANGE || size >= kLargestBuffer)
            return e;
    }
}

// Does source list every account and group it has? The files and the sources kept like them do; a
// directory service may not (sssd's default, LDAP, winbind, NIS), except sssd when it does not run.
bool sourceLists(const char* word, size_t length) noexcept
{
    static constexpr const char* kListing[] = {"files", "compat", "db", "extrausers", "altfiles", "systemd"};
    for (const char* listing : kListing)
    {
        // The word is a slice of a line without its own terminator, so the lengths must agree
        // before the bytes are compared.
        if (std::strlen(listing) == length && std::memcmp(listing, word, length) == 0)
            return true;
    }
    struct stat st
    {
    };
    // errno is read only after stat has failed. Any failure other than ENOENT, such as a denied
    // path, does not prove the service absent and gives false.
    return length == 3 && std::memcmp(word, "sss", 3) == 0 && stat(kSssSocket, &st) != 0 && errno == ENOENT;
}

// Does the line of database in the name service switch name only sources that list everything? A missing
// file or line means the files alone.
bool switchLists(const char* database) noexcept
{
    // O_NONBLOCK keeps the open from waiting if the path is a FIFO; the regular file test below
    // then turns it away.
    const int fd = ::open(kSwitchFile, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT;
    CBuffer<uint8_t> text;
    ssize_t got = -1;
    struct stat st
    {
    };
    // The extra byte is for the terminator. If any of these conditions fails, got stays -1 and the
    // answer is false, the cautious one.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < kLargestSwitchFile &&
        text.setCapacity(int(st.st_size) + 1))
        got = ::read(fd, text.data(), size_t(st.st_size));
    ::close(fd);
    if (got < 0)
        return false;
    text.data()[got] = 0;
    const size_t nameLength = std::strlen(database);
    for (const char* line = chars(text); *line;)
    {
        const char* end = std::strchr(line, '\n');
        if (!end)
            end = line + std::strlen(line);
        const char* p = line;
        while (p < end && (*p == ' ' || *p == '\t'))
            ++p;
        // The length test keeps p[nameLength] inside the line, and the colon stops "passwd" from
        // matching a line that begins "passwd_compat:".
        if (size_t(end - p) > nameLength && std::memcmp(p, database, nameLength) == 0 && p[nameLength] == ':')
        {
            bool all = true;
            // For "passwd: files [NOTFOUND=return] ldap", files keeps the result true, the bracket
            // is skipped and ldap turns it false. The first matching line decides, and one that
            // names no source gives true.
            for (p += nameLength + 1; p < end && *p != '#';)
            {
                if (*p == ' ' || *p == '\t')
                {
                    ++p;
                    continue;
                }
                if (*p == '[') // an action, as [NOTFOUND=return]
                {
                    while (p < end && *p != ']')
                        ++p;
                    // Steps over the closing bracket. Without one, p lands just past end, and the
                    // loop condition stops before reading there.
                    ++p;
                    continue;
                }
                const char* word = p;
                while (p < end && *p != ' ' && *p != '\t' && *p != '#' && *p != '[')
                    ++p;
                all = all && sourceLists(word, size_t(p - word));
            }
            return all;
        }
        // A last line without a newline leaves line on the terminator, which ends the loop.
        line = *end ? end + 1 : end;
    }
    return true;
}

uint64_t mixStamp(uint64_t h, const char* path) noexcept
{
    struct stat st
    {
    };
    const bool there = stat(path, &st) == 0;
    const uint64_t parts[] = {there ? 1u : 0u,
                              uint64_t(st.st_ino),
                              uint64_t(st.st_size),
                              uint64_t(st.st_mtim.tv_sec),
                              uint64_t(st.st_mtim.tv_nsec),
                              uint64_t(st.st_ctim.tv_nsec)};
    // Each part is mixed in before the multiplication, so order matters and overflow simply wraps.
    // The leading flag tells a missing file from a present one.
    for (const uint64_t part : parts)
        h = (h ^ part) * 1099511628211ull;
    return h;
}

class CSystemAccounts final : public CAccountDatabase
{
public:
    bool eachAccount(Visitor& visitor) noexcept override
    {
        // The enumeration position behind setpwent is shared by the whole process, so listings
        // through this object take turns. The visitor runs with the mutex held and must not start
        // another listing on the same object.
        std::lock_guard<std::mutex> guard(m_listing);
        bool whole = switchLists("passwd");
        CBuffer<uint8_t> buffer;
        setpwent();
        for (;;)
        {
            struct passwd who
            {
            };
            struct passwd* next = nullptr;
            const int e = lookUp(buffer, [&](char* b, size_t n) { return getpwent_r(&who, b, n, &next); });
            // The end arrives as a null entry, with ENOENT or with 0. Other errors, such as ENOMEM
            // or a lasting ERANGE, make the result false although entries were already delivered.
            if (e != 0 || !next)
            {
                // A listing cut short cannot tell that no other account is there.
                whole = whole && (e == 0 || e == ENOENT);
                break;
            }
            visitor.account(next->pw_uid, next->pw_gid);
        }
        endpwent();
        return whole;
    }

    bool eachGroup(Visitor& visitor) noexcept override
    {
        std::lock_guard<std::mutex> guard(m_listing);
        bool whole = switchLists("group");
        CBuffer<uint8_t> buffer;
        setgrent();
        for (;;)
        {
            struct group entry
            {
            };
            struct group* next = nullptr;
            const int e = lookUp(buffer, [&](char* b, size_t n) { return getgrent_r(&entry, b, n, &next); });
            if (e != 0 || !next)
            {
                whole = whole && (e == 0 || e == ENOENT);
                break;
            }
            // A visitor can walk the names up to the null without testing the array pointer first.
            // The names are valid only during the call, since the next entry overwrites the
            // buffer.
            static const char* const kNone[] = {nullptr};
            visitor.group(next->gr_gid, next->gr_mem ? next->gr_mem : kNone);
        }
        endgrent();
        return whole;
    }

    bool uidOf(const char* name, uid_t& uid) noexcept override
    {
        CBuffer<uint8_t> buffer;
        struct passwd who
        {
        };
        struct passwd* found = nullptr;
        // An unknown name can come back as 0 with a null result, so both tests are needed. uid is
        // left untouched on failure.
        if (lookUp(buffer, [&](char* b, size_t n) { return getpwnam_r(name, &who, b, n, &found); }) != 0 ||
            !found)
            return false;
        uid = found->pw_uid;
        return true;
    }

    bool accountOf(uid_t uid, CString& name, gid_t& primary) noexcept override
    {
        CBuffer<uint8_t> buffer;
        struct passwd who
        {
        };
        struct passwd* found = nullptr;
        if (lookUp(buffer, [&](char* b, size_t n) { return getpwuid_r(uid, &who, b, n, &found); }) != 0 ||
            !found || !found->pw_name)
            return false;
        name = CString(found->pw_name);
        primary = found->pw_gid;
        return true;
    }

    bool inGroup(const CString& name, gid_t primary, gid_t gid) noexcept override
    {
        CBuffer<uint8_t> bytes;
        CBuffer<gid_t> groups;
        if (!name.toUTF8(bytes))
            return false;
        for (int size = 64; size <= 65536; size *= 4)
        {
            if (!groups.setCapacity(size))
                return false;
            // The call overwrites count with the number of groups, so it is set again for each
            // size. Sizes run 64, 256, 1024 and so on to 65536; a longer list ends in false.
            int count = size;
            if (getgrouplist(chars(bytes), primary, groups.data(), &count) >= 0)
            {
                for (int i = 0; i < count; ++i)
                {
                    if (groups.data()[i] == gid)
                        return true;
                }
                return false;
            }
        }
        return false;
    }

    uint64_t stamp() noexcept override
    {
        uint64_t h = 14695981039346656037ull;
        // The socket is included because its absence changes what sourceLists answers for sss.
        // Changes inside a directory service do not show in the stamp.
        for (const char* path : {"/etc/passwd", "/etc/group", kSwitchFile, kSssSocket})
            h = mixStamp(h, path);
        return h;
    }

private:
    std::mutex m_listing;
};
} // namespace

CAccountDatabase& CAccountDatabase::system() noexcept
{
    static CSystemAccounts accounts;
    return accounts;
}

} // namespace zek
