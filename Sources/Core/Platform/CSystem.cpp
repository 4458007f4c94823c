/*
 * Turns paths into absolute or normalised form, runs file and folder operations on POSIX calls,
 * matches wildcards, parses UUID text and writes messages and errors to the console. A CString
 * path reaches a system call only through CPathBytes, which uses toPathUTF8, so '\' becomes '/'
 * and a failed conversion fails the operation. The shared state is the two static strings
 * bundlePath and moduleFolder: initBundlePath fills them, shutdownPaths empties them, and no lock
 * here guards them. Folder scans start in collectFiles, recurse through scanFolder and pass each
 * file name to the wildcard matcher. The error functions at the end take over the record they are
 * given and free it.
 */
#include "CSystem.h"

#include "CArray.h"
#include "CConsole.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <new>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace zek
{

namespace
{
// The path of the failures whose location lines are fixed (documented with the behaviour): an identifier
// printed as given with the line, not a place in this tree.
constexpr const char* kTableSystemPath = "Sources/Core/CSystem";
} // namespace

// constinit guarantees that both strings are ready before any dynamic initialiser runs, so code
// that starts early can read them as empty.
constinit CString CSystem::bundlePath;
constinit CString CSystem::moduleFolder;

namespace
{

// Room for 1024 path bytes and the terminating zero. With a longer current folder getcwd fails,
// and getCurrentFolder returns an empty path.
constexpr int kCurrentFolderBytes = 1025;

bool isSeparator(char32 c)
{
    return c == '/' || c == '\\';
}

// Index of the last '/' before position end (exclusive), or -1.
int lastSlashBefore(const CString& s, int end)
{
    // Looks for '/' only, so text that may hold '\' has to go through makeAbsolutePath first. An
    // end of 0 gives -1.
    for (int i = end - 1; i >= 0; --i)
    {
        if (s.charAt(i) == '/')
            return i;
    }
    return -1;
}

bool endsWithChar(const CString& s, char32 c)
{
    return !s.isEmpty() && s.charAt(s.length() - 1) == c;
}

void appendSlashIfMissing(CString& s)
{
    if (!endsWithChar(s, '/'))
        s.appendChar('/');
}

// The path as the system wants it; null (no path) when memory ran out, which fails the operation.
class CPathBytes
{
public:
    // Converts once, up front. The pointer from c_str() leads into m_bytes, so the object must
    // outlive the system call that uses it.
    explicit CPathBytes(const CString& path) noexcept { m_ok = CSystem::toPathUTF8(m_bytes, path); }
    const char* c_str() const noexcept
    {
        return m_ok ? reinterpret_cast<const char*>(m_bytes.data()) : nullptr;
    }

private:
    CBuffer<uint8_t> m_bytes;
    bool m_ok;
};

bool statPath(const CString& path, struct stat& st)
{
    CPathBytes bytes(path);
    return bytes.c_str() && ::stat(bytes.c_str(), &st) == 0;
}

// Appends the UTF-8 bytes of one code point; surrogates and values past U+10FFFF are left out.
int encodeUTF8(char32 c, uint8_t* out)
{
    // The return value is the number of bytes written, 0 for a code point that is left out, and
    // out needs room for 4. U+20AC takes the three-byte branch and becomes E2 82 AC.
    if (c < 0x80)
    {
        out[0] = uint8_t(c);
        return 1;
    }
    if (c < 0x800)
    {
        out[0] = uint8_t(0xC0 | (c >> 6));
        out[1] = uint8_t(0x80 | (c & 0x3F));
        return 2;
    }
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        return 0;
    if (c < 0x10000)
    {
        out[0] = uint8_t(0xE0 | (c >> 12));
        out[1] = uint8_t(0x80 | ((c >> 6) & 0x3F));
        out[2] = uint8_t(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = uint8_t(0xF0 | (c >> 18));
    out[1] = uint8_t(0x80 | ((c >> 12) & 0x3F));
    out[2] = uint8_t(0x80 | ((c >> 6) & 0x3F));
    out[3] = uint8_t(0x80 | (c & 0x3F));
    return 4;
}

// Text characters as unsigned code values.
inline uint32_t codeOf(char c)
{
    // Plain char may be signed: byte 0xE9 would then widen to 0xFFFFFFE9 and never equal the wide
    // character U+00E9. Going through unsigned char gives 0xE9 on both sides.
    return static_cast<unsigned char>(c);
}
inline uint32_t codeOf(char32 c)
{
    return static_cast<uint32_t>(c);
}

// Glob match without recursion: on a mismatch the last '*' takes one more character and the rest is tried
// again. This accepts exactly what a recursive try-every-position matcher accepts, in O(n * m) at worst,
// so no pattern can make it run away.
template<typename TC, typename PC>
bool matchWildcardChars(const TC* text, int n, const PC* pattern, int start)
{
    if (start < 0)
        start = 0;
    // The pattern ends at its zero and the text at n. For "abxbc" against "*bc", the star first
    // takes "a", "bc" then fails at 'x', the star grows to "ab" and "abx", and "bc" matches at
    // position 3 with both ends reached together.
    int p = start;
    int q = 0;
    int starQ = -1; // pattern position after the last '*' run
    int starP = 0;  // text position that run currently stops at
    for (;;)
    {
        uint32_t pc = codeOf(pattern[q]);
        if (pc == '*')
        {
            while (codeOf(pattern[q]) == '*')
                ++q;
            // A star at the end of the pattern accepts whatever text is left, including none.
            if (pattern[q] == 0)
                return true;
            starQ = q;
            starP = p;
            continue;
        }
        if (pc == 0 && p == n)
            return true;
        // '?' takes exactly one character and never matches the end of the text. A pattern that
        // ends while text remains also falls through to the retry below, which is how "*.c"
        // accepts "a.c.c".
        if (pc != 0 && p < n && (pc == '?' || codeOf(text[p]) == pc))
        {
            ++p;
            ++q;
            continue;
        }
        // Without an earlier star there is nothing to retry, and once that star has taken the
        // whole text it cannot take more. This is what ends the loop on a mismatch.
        if (starQ < 0 || starP >= n)
            return false;
        // Only the latest star is ever widened. starP grows by one on each retry, so the same
        // attempt is not repeated.
        p = ++starP;
        q = starQ;
    }
}

int hexValue(char32 c)
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'A' && c <= 'F')
        return int(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    return -1;
}

// The entry's type from the listing; file systems that do not fill it in are asked with lstat.
unsigned char entryType(const dirent* entry, const CString& fullPath)
{
    if (entry->d_type != DT_UNKNOWN)
        return entry->d_type;
    // lstat describes a link itself rather than its target, as the listing's own type does, so
    // both routes classify a link alike. A failed call leaves the type unknown, and scanFolder
    // then skips the entry.
    CPathBytes bytes(fullPath);
    struct stat st;
    if (!bytes.c_str() || ::lstat(bytes.c_str(), &st) != 0)
        return DT_UNKNOWN;
    return static_cast<unsigned char>(IFTODT(st.st_mode));
}

// Only its address is used: it lies inside this module, so dladdr reports this module's file and
// not the host program's.
void moduleAnchor()
{
}

// A user's home folder when HOME is not set.
bool homeFromPasswd(CString& out)
{
    // sysconf returns -1 when the system states no limit, hence the fixed fallback size.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0)
        size = 16384;
    CArray<char> buffer;
    if (!buffer.setCount(int(size)))
        return false;
    passwd pw;
    passwd* found = nullptr;
    // getpwuid_r returns 0 with found null when the user has no entry, so both are checked. pw_dir
    // points into buffer and has to be decoded before this function returns.
    if (getpwuid_r(getuid(), &pw, buffer.data(), size_t(size), &found) != 0 || !found || !found->pw_dir ||
        !found->pw_dir[0])
        return false;
    return out.assignExactUTF8(found->pw_dir);
}

// Decodes a path taken from the environment. A path that is not exact UTF-8 would name another folder once
// decoded: it is refused with a log line, and no folder is used.
bool pathFromEnvironment(CString& out, const char* variable, const char* value)
{
    if (out.assignExactUTF8(value))
        return true;
    CConsole::printLine("The path in %s is not valid UTF-8; it is not used", variable);
    return false;
}

bool isAbsoluteEnv(const char* value)
{
    // Unset, empty and relative values all give false, which sends the callers to their default
    // folder.
    return value && value[0] == '/';
}

} // namespace

// --- paths

bool CSystem::findBundlePath(const void* address, CString& out) noexcept
{
    out = CString();
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname || !info.dli_fname[0])
        return false;
    CString file;
    if (!file.assignUTF8(info.dli_fname))
        return false;
    makeAbsolutePath(out, file);
    // ".../B/Contents/<arch>-linux/file": the bundle is B.
    int archSlash = lastSlashBefore(out, out.length());
    // For "/p/B/Contents/arm-linux/f.so" the slashes found are 23, 13 and 4, so arch is
    // "arm-linux", contents is "Contents" and the result is "/p/B".
    int contentsSlash = archSlash > 0 ? lastSlashBefore(out, archSlash) : -1;
    int bundleSlash = contentsSlash > 0 ? lastSlashBefore(out, contentsSlash) : -1;
    if (bundleSlash > 0)
    {
        CString arch = out.substr(contentsSlash + 1, archSlash - contentsSlash - 1);
        CString contents = out.substr(bundleSlash + 1, contentsSlash - bundleSlash - 1);
        // The suffix must end the name and have something before it: in "arm-linux" dash is 3, and
        // 3 + 6 is the length 9. With any other layout out stays the absolute path of the file
        // itself.
        int dash = arch.findLast(CString("-linux"));
        if (contents.equalsChars("Contents") && dash > 0 && dash + 6 == arch.length())
            out = out.substr(0, bundleSlash);
    }
    return !out.isEmpty();
}

void CSystem::initBundlePath() noexcept
{
    // findBundlePath clears its output first, so a local string keeps the old bundlePath intact
    // when the search fails.
    CString found;
    if (findBundlePath(reinterpret_cast<const void*>(&moduleAnchor), found))
        bundlePath = found;
    // A folder that is already set is kept. Otherwise it becomes the folder that holds the bundle,
    // with its slash: "/p/B" gives "/p/".
    if (!moduleFolder.isEmpty())
        return;
    int slash = lastSlashBefore(bundlePath, bundlePath.length());
    if (slash >= 0)
        moduleFolder = bundlePath.substr(0, slash + 1);
}

void CSystem::shutdownPaths() noexcept
{
    // Assigning an empty string keeps the pool block; only a fresh object lets it go.
    bundlePath.~CString();
    // The new object must follow at once, because the static is still destroyed at exit and may be
    // filled again by initBundlePath.
    new (&bundlePath) CString();
    moduleFolder.~CString();
    new (&moduleFolder) CString();
}

void CSystem::getCurrentFolder(CString& out) noexcept
{
    out = CString();
    char buffer[kCurrentFolderBytes];
    if (!::getcwd(buffer, sizeof(buffer)))
        return;
    if (!out.assignUTF8(buffer))
        return;
    appendSlashIfMissing(out);
}

void CSystem::makeAbsolutePath(CString& out, const CString& path) noexcept
{
    // out is cleared before path is read, so the two must be different objects.
    out = CString();
    if (path.isEmpty())
        return;
    if (isSeparator(path.charAt(0)))
        out = path;
    else
    {
        getCurrentFolder(out);
        out.append(path);
    }
    // Has to come before the folding below, which searches for '/' only.
    out = out.replaceChar('\\', '/');
    const CString dot("/./");
    // Each replacement can bring the next match together, as in "/././", so the search starts over
    // until none is left. A final "/." or "/.." without a slash after it is not folded.
    for (int i = out.find(dot); i >= 0; i = out.find(dot))
        out.replace(i, 3, CString("/"));
    const CString dotDot("/../");
    for (int i = out.find(dotDot); i >= 0; i = out.find(dotDot))
    {
        // In "/a/b/../c" the match is at 4 and the slash before it at 2, so "/a/" and "c" give
        // "/a/c". At the root, "/../c" has no earlier slash and becomes "/c". The folding is
        // purely textual: links are not resolved.
        int keep = lastSlashBefore(out, i);
        if (keep < 0)
            keep = i;
        CString folded = out.substr(0, keep + 1);
        folded.append(out.substr(i + 4));
        out = static_cast<CString&&>(folded);
    }
}

void CSystem::normalizePath(CString& path, bool trailingSlash) noexcept
{
    CString out;
    bool metSeparator = false;
    int colon = -1;
    // Runs of separators shrink to one '/', and spaces are dropped until the first separator has
    // been met: " C:\My Dir" becomes "C:/My Dir".
    for (int i = 0; i < path.length(); ++i)
    {
        char32 c = path.charAt(i);
        if (isSeparator(c))
        {
            metSeparator = true;
            if (!endsWithChar(out, '/'))
                out.appendChar('/');
            continue;
        }
        if (c == ' ' && !metSeparator)
            continue;
        // Holds the position the colon is about to take in out, not its place in path. A later
        // colon replaces an earlier one.
        if (c == ':')
            colon = out.length();
        out.appendCodePoint(c);
    }
    if (out.isEmpty())
        out = "/";
    // A path with a colon gets its '/' right after the colon, so "C:" becomes "C:/" and "C:x"
    // becomes "C:/x". One without gets it in front, so "a/b" becomes "/a/b".
    if (colon >= 0)
    {
        if (colon == out.length() - 1)
            out.appendChar('/');
        else if (out.charAt(colon + 1) != '/')
            out.replace(colon + 1, 0, CString("/"));
    }
    else if (out.charAt(0) != '/')
    {
        out.replace(0, 0, CString("/"));
    }
    if (trailingSlash)
        appendSlashIfMissing(out);
    path = static_cast<CString&&>(out);
}

bool CSystem::toPathUTF8(CBuffer<uint8_t>& out, const CString& path) noexcept
{
    // Starts at 1 for the terminating zero. The count is 64 bits wide because a character can take
    // up to 4 bytes, which could overflow an int before the check against INT_MAX.
    int64_t needed = 1;
    uint8_t scratch[4];
    for (int i = 0; i < path.length(); ++i)
    {
        char32 c = path.charAt(i);
        needed += encodeUTF8(c == '\\' ? char32('/') : c, scratch);
    }
    if (needed > INT_MAX)
        return false;
    int capacity = out.capacity();
    while (capacity < needed)
        capacity = CArray<uint8_t>::grownCapacity(capacity);
    if (!out.setCapacity(capacity))
        return false;
    int at = 0;
    // Must map characters exactly as the counting pass did, since the buffer was sized from that
    // count and nothing here checks the room left.
    for (int i = 0; i < path.length(); ++i)
    {
        char32 c = path.charAt(i);
        at += encodeUTF8(c == '\\' ? char32('/') : c, out.data() + at);
    }
    out[at] = 0;
    return true;
}

void CSystem::getFileExtLower(CString& out, const CString& fileName) noexcept
{
    // The last dot of the whole text counts, so pass a bare file name. "A.TXT" gives "txt", while
    // "a." and a name without a dot give an empty string.
    int dot = fileName.findLast(CString("."));
    out = dot < 0 ? CString() : fileName.substr(dot + 1).toLower();
}

void CSystem::getPrefsFolder(CString& out, bool user) noexcept
{
    out = CString();
    if (user)
    {
        const char* config = std::getenv("XDG_CONFIG_HOME");
        if (isAbsoluteEnv(config))
        {
            if (!pathFromEnvironment(out, "XDG_CONFIG_HOME", config))
                return;
        }
        else
        {
            const char* home = std::getenv("HOME");
            // The user database is asked only when HOME is unset or empty. A HOME that cannot be
            // decoded gives no folder rather than another user folder. "/home/u" ends up as
            // "/home/u/.config/".
            bool ok = home && home[0] ? pathFromEnvironment(out, "HOME", home) : homeFromPasswd(out);
            if (!ok || out.isEmpty())
            {
                out = CString();
                return;
            }
            appendSlashIfMissing(out);
            out.append(".config");
        }
    }
    else
    {
        // The first entry of the system list, when it is an absolute path.
        const char* dirs = std::getenv("XDG_CONFIG_DIRS");
        CString list;
        if (isAbsoluteEnv(dirs))
        {
            if (!pathFromEnvironment(list, "XDG_CONFIG_DIRS", dirs))
                return;
            // "/a:/b" yields "/a", and the line at the end adds the slash.
            int end = list.findChar(':');
            out = end < 0 ? list : list.substr(0, end);
        }
        if (out.isEmpty())
            out = "/etc/xdg";
    }
    appendSlashIfMissing(out);
}

// --- files and folders

bool CSystem::fileExists(const CString& path) noexcept
{
    // An empty path counts as existing here and in folderExists, whereas makeFolders refuses it.
    // For other paths folders count too, and a link whose target is missing does not.
    if (path.isEmpty())
        return true;
    CPathBytes bytes(path);
    return bytes.c_str() && ::access(bytes.c_str(), F_OK) == 0;
}

bool CSystem::folderExists(const CString& path) noexcept
{
    if (path.isEmpty())
        return true;
    CPathBytes bytes(path);
    if (!bytes.c_str())
        return false;
    // Opening the folder also proves that it is one and can be listed: a plain file, or a folder
    // this process may not read, gives false.
    DIR* dir = ::opendir(bytes.c_str());
    if (!dir)
        return false;
    ::closedir(dir);
    return true;
}

bool CSystem::makeFolders(const CString& path) noexcept
{
    if (path.isEmpty())
        return false;
    CString prefix;
    const int n = path.length();
    int i = 0;
    // prefix grows by one component per round and is created before the next is added: "a/b" makes
    // "a", then "a/b". On failure the folders made so far stay.
    while (i < n)
    {
        if (isSeparator(path.charAt(i)))
        {
            prefix.appendChar('/'); // an empty component: the root, or "//"
            ++i;
            continue;
        }
        int end = i;
        while (end < n && !isSeparator(path.charAt(end)))
            ++end;
        prefix.append(path.substr(i, end - i));
        // A component such as "C:" is tested as "C:/". Its slash is therefore added early and must
        // not be added again below.
        bool drive = endsWithChar(prefix, ':');
        if (drive)
            prefix.appendChar('/');
        if (!folderExists(prefix))
        {
            CPathBytes bytes(prefix);
            if (!bytes.c_str())
                return false;
            // Another process may create it between the test and mkdir; that is success too.
            if (::mkdir(bytes.c_str(), 0755) != 0 && !(errno == EEXIST && folderExists(prefix)))
                return false;
        }
        if (!drive)
            prefix.appendChar('/');
        i = end < n ? end + 1 : end; // the separator that ends the component is the '/' just written
    }
    return true;
}

bool CSystem::removeFile(const CString& path) noexcept
{
    CPathBytes bytes(path);
    // remove deletes files and empty folders alike, which is why removeFolder can simply call
    // this. A folder that still has entries makes it fail.
    return bytes.c_str() && ::remove(bytes.c_str()) == 0;
}

bool CSystem::removeFolder(const CString& path) noexcept
{
    return removeFile(path);
}

bool CSystem::renameFile(const CString& from, const CString& to) noexcept
{
    CPathBytes a(from);
    CPathBytes b(to);
    // rename replaces an existing target file, and fails when the two paths are on different file
    // systems.
    return a.c_str() && b.c_str() && ::rename(a.c_str(), b.c_str()) == 0;
}

bool CSystem::getFileTime(const CString& path, int64_t& seconds) noexcept
{
    struct stat st;
    if (!statPath(path, st))
        return false;
    // Whole seconds only, and the output is left untouched on failure.
    seconds = static_cast<int64_t>(st.st_mtim.tv_sec);
    return true;
}

bool CSystem::isFileOlder(const CString& a, const CString& b) noexcept
{
    int64_t ta = 0;
    int64_t tb = 0;
    // A time that cannot be read counts as older. Files changed within the same second compare
    // equal, which gives false.
    if (!getFileTime(a, ta) || !getFileTime(b, tb))
        return true;
    return ta < tb;
}

CErrorRecord* CSystem::collectFiles(const CString& folder, bool recursive, bool includeFolders, CFileMap& map,
                                    const CStringList& include, const CStringList& exclude) noexcept
{
    // The keys in the map start with this text, so an empty folder gives keys such as "./name".
    // scanFolder needs the trailing separator because it joins folder and name directly.
    CString folderText = folder.isEmpty() ? CString("./") : folder;
    if (!isSeparator(folderText.charAt(folderText.length() - 1)))
        folderText.appendChar('/');
    return scanFolder(folderText, recursive, includeFolders, map, include, exclude);
}

CErrorRecord* CSystem::scanFolder(const CString& folderText, bool recursive, bool includeFolders,
                                  CFileMap& map, const CStringList& include,
                                  const CStringList& exclude) noexcept
{
    CPathBytes bytes(folderText);
    DIR* dir = bytes.c_str() ? ::opendir(bytes.c_str()) : nullptr;
    if (!dir)
        return makeError(nullptr, kTableSystemPath, 817, CString::empty,
                         "@zekstr_CSystem_collectFiles_FolderError Folder '%1' cannot be opened", folderText);
    CErrorRecord* error = nullptr;
    while (const dirent* entry = ::readdir(dir))
    {
        CString name;
        // Skipping names that start with a dot leaves out hidden entries, and also "." and "..",
        // which would make the recursion endless.
        if (!name.assignUTF8(entry->d_name) || name.isEmpty() || name.charAt(0) == '.')
            continue;
        CString key(folderText, name);
        unsigned char type = entryType(entry, key);
        // Bit 8 is set in DT_REG (8) and also in DT_LNK (10), so a link is listed as a file and
        // never entered, even if it leads to a folder. That keeps link cycles out of the
        // recursion.
        if (type & 8)
        {
            if (!matchFileFilters(name, include, exclude))
                continue;
            if (CFileMap::Node* node = map.findOrInsert(key))
                node->value.name = name;
        }
        else if ((type & 4) && recursive)
        {
            // Folders are recorded only in a recursive scan, and the name filters are not applied
            // to them.
            if (includeFolders)
            {
                if (CFileMap::Node* node = map.findOrInsert(key))
                {
                    node->value.name = name;
                    node->value.isFolder = true;
                }
            }
            CString sub(key, "/");
            // This level's folder stays open during the call, so a scan holds one open descriptor
            // per nesting level. An inner error stops the scan but still passes closedir, and what
            // was collected so far stays in the map.
            if (CErrorRecord* inner = scanFolder(sub, true, includeFolders, map, include, exclude))
            {
                error = wrapError(inner, kTableSystemPath, 875);
                break;
            }
        }
    }
    ::closedir(dir);
    return error;
}

bool CSystem::matchFileFilters(const CString& name, const CStringList& include,
                               const CStringList& exclude) noexcept
{
    // Only the name is lowered, so patterns must be given in lower case: "*.txt" accepts "A.TXT",
    // but "*.TXT" does not. An exclude match wins over any include match, and an empty include
    // list accepts the rest.
    CString lower = name.toLower();
    for (const CString* pattern : exclude)
    {
        if (matchWildcard(lower, *pattern))
            return false;
    }
    if (include.isEmpty())
        return true;
    for (const CString* pattern : include)
    {
        if (matchWildcard(lower, *pattern))
            return true;
    }
    return false;
}

// --- text and ids

bool CSystem::matchWildcardNarrowNarrow(const CString& text, const char* pattern, int start) noexcept
{
    return matchWildcardChars(text.narrowText(), text.length(), pattern, start);
}

bool CSystem::matchWildcardNarrowWide(const CString& text, const char32* pattern, int start) noexcept
{
    return matchWildcardChars(text.narrowText(), text.length(), pattern, start);
}

bool CSystem::matchWildcardWideNarrow(const CString& text, const char* pattern, int start) noexcept
{
    return matchWildcardChars(text.wideText(), text.length(), pattern, start);
}

bool CSystem::matchWildcardWideWide(const CString& text, const char32* pattern, int start) noexcept
{
    return matchWildcardChars(text.wideText(), text.length(), pattern, start);
}

bool CSystem::matchWildcard(const CString& text, const CString& pattern) noexcept
{
    // The text is stored either narrow or wide, and reading it through the wrong accessor would
    // misread it. The four variants cover each pairing, so neither side has to be converted.
    if (text.isWide())
        return pattern.isWide() ? matchWildcardWideWide(text, pattern.wideText(), 0)
                                : matchWildcardWideNarrow(text, pattern.narrowText(), 0);
    return pattern.isWide() ? matchWildcardNarrowWide(text, pattern.wideText(), 0)
                            : matchWildcardNarrowNarrow(text, pattern.narrowText(), 0);
}

bool CSystem::parseUUID(const CString& text, uint8_t (&bytes)[16]) noexcept
{
    // The digits are ORed in below, so the bytes must start at zero. After a failure they hold
    // whatever was read up to the bad character.
    std::memset(bytes, 0, sizeof(bytes));
    if (text.length() < 36)
        return false;
    int digit = 0;
    for (int pos = 0; pos < 36; ++pos)
    {
        // The dash positions are skipped without a look at what stands there, and text after the
        // 36th character is ignored.
        if (pos == 8 || pos == 13 || pos == 18 || pos == 23)
            continue;
        int value = hexValue(text.charAt(pos));
        if (value < 0)
            return false;
        // The first digit of a pair fills the high half: "1f" gives 0x10, then 0x1F. The 32 digits
        // fill the 16 bytes in text order.
        bytes[digit / 2] |= uint8_t(digit % 2 == 0 ? value << 4 : value);
        ++digit;
    }
    return true;
}

// --- messages and errors

namespace
{

CString utf8Of(const CString& s)
{
    // Stores the UTF-8 bytes as narrow characters so that narrowText() can feed a %s. The text is
    // empty when the conversion fails.
    CBuffer<uint8_t> bytes;
    CString out;
    if (s.toUTF8(bytes))
        out = reinterpret_cast<const char*>(bytes.data());
    return out;
}

} // namespace

void CSystem::showNotice(const CString& title, const CString& text, int32_t kind) noexcept
{
    // The temporaries live until the call has finished, so the narrowText() pointers stay valid
    // while the line is printed.
    CConsole::printLine("Notice (kind %d) '%s': %s", int(kind), utf8Of(title).narrowText(),
                        utf8Of(text).narrowText());
}

bool CSystem::askAlert(const CString& title, const CString& text, const CString& defaultButton,
                       const CString& alternateButton) noexcept
{
    // Nobody is asked: the alternate button is logged as the answer, and false stands for it.
    CConsole::printLine("Alert '%s': %s [%s / %s] answered '%s'", utf8Of(title).narrowText(),
                        utf8Of(text).narrowText(), utf8Of(defaultButton).narrowText(),
                        utf8Of(alternateButton).narrowText(), utf8Of(alternateButton).narrowText());
    return false;
}

void CSystem::handleError(CErrorRecord* record) noexcept
{
    if (!record)
        return;
    // Logging has to come first, as the record is gone after freeError. The caller must not use it
    // again.
    CErrorRecord::log(record);
    freeError(record);
}

void CSystem::printError(CErrorRecord* record) noexcept
{
    if (!record)
        return;
    // A record whose first line is missing or empty is not printed, but it is still freed.
    if (record->lines.count() > 0 && !record->lines[0].isEmpty())
        CErrorRecord::print(record);
    freeError(record);
}

void CSystem::takeErrorText(CString& out, CErrorRecord* record) noexcept
{
    // The text is joined before the record is freed, and the caller gives up the record here too.
    out = CErrorRecord::joinLines(record);
    freeError(record);
}

} // namespace zek
