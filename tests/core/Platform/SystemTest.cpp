/*
 * Exercises the static CSystem helpers against the real operating system: preference folders,
 * bundle lookup, path and pattern text, file operations, folder scans and error sinks. Many tests
 * push a table of cases through one call and compare the result as UTF-8 text. What a test changes
 * around it is undone by scope objects: TempDir deletes its folder tree, EnvScope puts environment
 * variables back. Folder scans also run through the readdir defined here, which a global flag
 * switches between honest and untyped entries, so that flag has to be cleared again as soon as the
 * scan returns.
 */
#include "CSystem.h"
#include "RecordText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace zek;
using zek::test::fromUtf8;
using zek::test::utf8;
namespace fs = std::filesystem;

// Some file systems leave the entry type of a listing unknown. This test program's own readdir (hidden, so
// only the statically linked framework code calls it) can pretend to be one of them.
namespace
{
// Affects each call of the readdir below for as long as it is set, so it is raised only around the
// scan under test.
bool g_unknownEntryTypes = false;
// Counts over the whole program run and is not reset, so a test can check it against a lower bound
// but not for an exact value.
int g_entriesMadeUnknown = 0;
} // namespace

// The name, C linkage and signature must stay those of the C library, because callers are bound by
// name alone. Each call is forwarded, so the order of entries, their names and the end of the
// listing remain the real ones.
extern "C" dirent* readdir(DIR* dir)
{
    using Readdir = dirent* (*)(DIR*);
    // RTLD_NEXT starts the search after this program's own object, so it yields the C library's
    // function; calling readdir by name here would recurse without end. The static makes the
    // lookup happen once.
    static Readdir real = reinterpret_cast<Readdir>(dlsym(RTLD_NEXT, "readdir"));
    dirent* entry = real(dir);
    // Null marks the end of the listing or a read error. It is passed on as it is and not counted.
    if (entry && g_unknownEntryTypes)
    {
        // The record belongs to the directory stream, and changing it in place is enough for the
        // caller to see the new type.
        entry->d_type = DT_UNKNOWN;
        ++g_entriesMadeUnknown;
    }
    return entry;
}

namespace
{

// A fresh folder below the system's temporary folder, removed at the end.
class TempDir
{
public:
    // mkdtemp overwrites the six X characters in the buffer it is given, so the pattern has to be
    // a writable string, and the result is copied into m_path before that string ends. The folder
    // is created with access for its owner only, which matters to a test that scans it as another
    // user.
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "zek-system-XXXXXX").string();
        m_path = mkdtemp(pattern.data());
    }
    // A symbolic link is deleted itself, not what it points to. Subfolders with contents must be
    // accessible at this point, so a test that locks one has to unlock it first.
    ~TempDir() { fs::remove_all(m_path); }
    const std::string& path() const { return m_path; }
    // Joins as text and normalizes nothing, so the backslash in "a/b\\c/d" or the trailing slash
    // in "a/b/" reaches the tested call as written.
    std::string operator/(const std::string& rel) const { return m_path + "/" + rel; }

private:
    std::string m_path;
};

// Parent folders come first because a stream does not create them. The temporary stream is closed
// at the end of its statement, so the one-byte file is complete on return. An existing file is
// overwritten.
void touch(const std::string& path)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "x";
}

// Sets or unsets environment variables for one scope, restoring them afterwards.
class EnvScope
{
public:
    // The old value is copied into a string, since a later setenv or unsetenv may invalidate the
    // pointer from getenv. An empty optional records that the variable did not exist, which is
    // different from being set to empty text. A null value unsets the variable.
    void set(const char* name, const char* value)
    {
        const char* old = std::getenv(name);
        m_saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvScope()
    {
        // Undoing the newest change first matters when one name is set twice. If A became B and
        // then C, the saved values are A and B; restoring B and then A ends at A.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
        {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Asks the user database by real user id, so the answer does not depend on HOME. It is empty when
// the user has no entry or the entry has no folder.
std::string passwdHome()
{
    passwd* pw = getpwuid(getuid());
    return pw && pw->pw_dir ? pw->pw_dir : "";
}

} // namespace

// --- Preferences folder

TEST(SystemPrefsTest, UserFolderComesFromTheEnvironment)
{
    struct Case
    {
        const char* configHome; // null: unset
        const char* home;
        std::string expected;
    };
    const std::string pwHome = passwdHome();
    // An absolute XDG_CONFIG_HOME wins and gains a slash only if it lacks one; otherwise .config/
    // below HOME is used, and below the user database's folder when HOME is unset or empty.
    // Undecodable bytes in the chosen variable end the search: "/x/c\xff" gives no folder although
    // HOME is usable. The last two rows avoid a double slash, so a database home of "/" expects
    // "/.config/".
    const Case cases[] = {
        {"/x/cfg", "/home/u", "/x/cfg/"},
        {"/x/cfg/", "/home/u", "/x/cfg/"},
        {"", "/home/u", "/home/u/.config/"},             // empty counts as unset
        {"relative/cfg", "/home/u", "/home/u/.config/"}, // relative paths are ignored
        {nullptr, "/home/u/", "/home/u/.config/"},
        {nullptr, "/home/Zo\xc3\xab", "/home/Zo\xc3\xab/.config/"}, // UTF-8 is decoded, not copied as bytes
        // Bytes that are not UTF-8 would name another folder once decoded: no folder at all.
        {nullptr, "/home/Zo\xeb", ""},
        {nullptr,
         "/home/a\xc0\xaf"
         "b",
         ""},                                // an overlong '/'
        {nullptr, "/home/\xed\xa0\x80", ""}, // a surrogate
        {"/x/c\xff", "/home/u", ""},
        {nullptr, nullptr, pwHome.empty() ? "" : pwHome + (pwHome.back() == '/' ? "" : "/") + ".config/"},
        {nullptr, "", pwHome.empty() ? "" : pwHome + (pwHome.back() == '/' ? "" : "/") + ".config/"},
    };
    for (const Case& c : cases)
    {
        // One scope per row: both variables are restored at the end of each pass, so no row
        // inherits values from the one before.
        EnvScope env;
        env.set("XDG_CONFIG_HOME", c.configHome);
        env.set("HOME", c.home);
        CString folder;
        CSystem::getUserPrefsFolder(folder);
        EXPECT_EQ(utf8(folder), c.expected)
            << (c.configHome ? c.configHome : "(unset)") << " / " << (c.home ? c.home : "(unset)");
    }
    EnvScope env;
    env.set("XDG_CONFIG_HOME", nullptr);
    env.set("HOME", "/home/Zo\xc3\xab");
    CString folder;
    CSystem::getUserPrefsFolder(folder);
    // The path has 19 bytes in UTF-8, as ë takes two. A length of 18 in a string that is not wide
    // shows that it was decoded and that ë fits the narrow form.
    EXPECT_FALSE(folder.isWide());
    EXPECT_EQ(folder.length(), 18); // "/home/Zoë/.config/": ë is one character
}

// Only the first entry of the list decides. If it is relative, the result is the default /etc/xdg/
// and not the second entry; if it cannot be decoded, the result is empty.
TEST(SystemPrefsTest, LocalFolderComesFromTheSystemList)
{
    struct Case
    {
        const char* dirs;
        const char* expected;
    } cases[] = {
        {"/etc/a:/etc/b", "/etc/a/"},
        {"/etc/a/", "/etc/a/"},
        {nullptr, "/etc/xdg/"},
        {"", "/etc/xdg/"},
        {"rel:/etc/b", "/etc/xdg/"},
        {"/etc/\x80"
         "a:/etc/b",
         ""},
    };
    for (const Case& c : cases)
    {
        EnvScope env;
        env.set("XDG_CONFIG_DIRS", c.dirs);
        CString folder;
        CSystem::getLocalPrefsFolder(folder);
        EXPECT_EQ(utf8(folder), c.expected) << (c.dirs ? c.dirs : "(unset)");
    }
}

// --- bundle path

TEST(SystemBundleTest, BundleFolderFromTheLoadedSharedObject)
{
    TempDir dir;
    // In the first row the file lies below a .vst3 folder in Contents/x86_64-linux, so that .vst3
    // folder is the bundle. The other rows lack this layout, and the object file itself is the
    // bundle path. In each row the module folder is the parent of the bundle path, with a trailing
    // slash.
    struct Case
    {
        std::string relFile;   // where the probe is copied
        std::string relBundle; // the bundle path expected
        std::string relFolder; // the module folder expected
    } cases[] = {
        {"Plug Ins/LMN-226.vst3/Contents/x86_64-linux/LMN-226.so", "Plug Ins/LMN-226.vst3", "Plug Ins/"},
        {"loose/Probe.so", "loose/Probe.so", "loose/"},
        {"odd/Other/x86_64-linux/Probe.so", "odd/Other/x86_64-linux/Probe.so", "odd/Other/x86_64-linux/"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        std::string file = dir / c.relFile;
        fs::create_directories(fs::path(file).parent_path());
        fs::copy_file(ZEK_BUNDLE_PROBE, file);
        // RTLD_NOW resolves the probe's symbols at load time, so a missing one fails at the
        // assertion below and not in a later call. RTLD_LOCAL keeps its symbols out of the global
        // scope; they are reached through the handle.
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        auto bundlePath = reinterpret_cast<const char* (*)()>(dlsym(handle, "zekProbeBundlePath"));
        auto moduleFolder = reinterpret_cast<const char* (*)()>(dlsym(handle, "zekProbeModuleFolder"));
        ASSERT_NE(bundlePath, nullptr);
        EXPECT_EQ(std::string(bundlePath()), dir / c.relBundle);
        EXPECT_EQ(std::string(moduleFolder()), dir / c.relFolder);

        // The same walk from any address inside the object.
        CString found;
        // The call is made from the test program but passes the address of a probe function.
        // Getting the probe's bundle shows that the address decides, not the caller.
        ASSERT_TRUE(CSystem::findBundlePath(reinterpret_cast<const void*>(bundlePath), found));
        EXPECT_EQ(utf8(found), dir / c.relBundle);
        auto shutdown = reinterpret_cast<void (*)()>(dlsym(handle, "zekProbeShutdown"));
        ASSERT_NE(shutdown, nullptr);
        // Must run before dlclose, while the probe's code is still mapped. Afterwards the folder
        // query has to give empty text instead of the old path.
        shutdown();
        EXPECT_STREQ(moduleFolder(), "");
        dlclose(handle);
    }
    CString none;
    int local = 0;
    EXPECT_FALSE(CSystem::findBundlePath(&local, none)); // a stack address lies in no object
    EXPECT_TRUE(none.isEmpty());
}

// --- paths

TEST(SystemPathTest, AbsolutePathsFoldDotSegments)
{
    // Going up stops at the root, so "/a/../../b" gives "/b". A ".." at the very end is not
    // folded, backslashes become slashes, and empty input stays empty instead of turning into the
    // current folder.
    struct Case
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"/a/./b", "/a/b"},    {"/a/b/../c", "/a/c"}, {"/a/../../b", "/b"},       {"/a/b/..", "/a/b/.."},
        {"\\a\\.\\b", "/a/b"}, {"/a/././b", "/a/b"},  {"/a/b/c/../../d", "/a/d"}, {"", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        CString out;
        CSystem::makeAbsolutePath(out, CString(c.in));
        EXPECT_EQ(utf8(out), c.out) << c.in;
    }
    CString cwd, out;
    CSystem::getCurrentFolder(cwd);
    ASSERT_FALSE(cwd.isEmpty());
    EXPECT_EQ(cwd.charAt(cwd.length() - 1), U'/');
    // A relative path is placed behind the current folder, which already ends in a slash. The x
    // and the ".." then cancel out, leaving the folder plus "y".
    CSystem::makeAbsolutePath(out, CString("x/../y"));
    EXPECT_EQ(utf8(out), utf8(cwd) + "y");
}

TEST(SystemPathTest, NormalizedPaths)
{
    // A path without a drive gets a leading slash, and runs of slashes shrink to one. Spaces
    // before the first slash are dropped, as in " my dir/x", while the one in "/a/ b" stays. The
    // flag asks for a trailing slash, but an empty path and a bare "C:" end in one even without
    // it.
    struct Case
    {
        const char* in;
        bool slash;
        const char* out;
    } cases[] = {
        {"a\\\\b", false, "/a/b"},        {"C:x", true, "C:/x/"},  {"", false, "/"},
        {" my dir/x", false, "/mydir/x"}, {"C:", false, "C:/"},    {"//a//", true, "/a/"},
        {"/a/ b", false, "/a/ b"},        {"D:/q", false, "D:/q"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        CString path(c.in);
        CSystem::normalizePath(path, c.slash);
        EXPECT_EQ(utf8(path), c.out) << c.in;
    }
}

TEST(SystemPathTest, PathBytesAndExtensions)
{
    // One buffer serves both conversions, so the second has to replace the first result. Each must
    // end in a zero byte, because the comparison reads C text.
    CBuffer<uint8_t> bytes;
    ASSERT_TRUE(CSystem::toPathUTF8(bytes, CString("a\\b\xe9")));
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data()), "a/b\xc3\xa9"); // Latin-1 takes two bytes
    // The two invalid values vanish without a replacement mark and without failing the call;
    // 0x1F600 becomes four bytes.
    const char32 wide[] = {U'x', 0xD800, U'/', 0x1F600, 0x110000, 0};
    ASSERT_TRUE(CSystem::toPathUTF8(bytes, CString(wide)));
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data()),
                 "x/\xf0\x9f\x98\x80"); // no surrogate, no > U+10FFFF

    // The text after the dot is taken without regard to slashes, which is why "dir.old/file" gives
    // "old/file". No dot and a dot at the end both give empty text.
    struct Case
    {
        const char* name;
        const char* ext;
    } cases[] = {{"Bank.CBF", "cbf"}, {"noext", ""}, {"dir.old/file", "old/file"}, {"a.", ""}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        CString ext;
        CSystem::getFileExtLower(ext, CString(c.name));
        EXPECT_EQ(utf8(ext), c.ext) << c.name;
    }
}

// --- wildcards, filters, ids

TEST(SystemTextTest, WildcardMatches)
{
    // A match has to cover the whole text, so "abc" fails on "abcd". The "?" takes exactly one
    // character and "*" takes none or more, hence "*?" needs at least one. Letter case counts.
    struct Case
    {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"a?c", "abc", true},    {"a?c", "ac", false}, {"*", "", true},          {"*", "anything", true},
        {"*?", "", false},       {"*?", "x", true},    {"a*b*c", "aXbYc", true}, {"a*b*c", "abc", true},
        {"a*b*c", "acb", false}, {"abc", "abc", true}, {"abc", "abd", false},    {"abc", "abcd", false},
        {"", "", true},          {"", "a", false},     {"*.cpf", "x.cpf", true}, {"*.cpf", "x.CPF", false},
        {"**a", "ba", true},     {"*a", "bab", false}, {"a/*", "a/b.c", true},   {"?", "", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        // The call takes the text first and the pattern second, the reverse of the table's
        // columns.
        EXPECT_EQ(CSystem::matchWildcard(CString(c.text), CString(c.pattern)), c.match)
            << c.pattern << " on " << c.text;
        // The same answer for every width combination.
        const CString wideText =
            fromUtf8(std::string(c.text) + "\xe2\x82\xac").substr(0, int(strlen(c.text)));
        // The euro sign does not fit into one byte and forces the wide form; cutting it off again
        // leaves plain letters in wide storage. The byte count from strlen serves as the character
        // count because the table is pure ASCII.
        CString widePattern = fromUtf8(std::string(c.pattern) + "\xe2\x82\xac");
        widePattern = widePattern.substr(0, int(strlen(c.pattern)));
        // Nothing is required of the width of an empty cut, so empty texts are exempt.
        EXPECT_TRUE(wideText.isEmpty() || wideText.isWide());
        EXPECT_EQ(CSystem::matchWildcard(wideText, CString(c.pattern)), c.match) << c.pattern;
        EXPECT_EQ(CSystem::matchWildcard(CString(c.text), widePattern), c.match) << c.pattern;
        EXPECT_EQ(CSystem::matchWildcard(wideText, widePattern), c.match) << c.pattern;
    }
    // Wide characters compare by code point.
    const char32 euroText[] = {U'a', 0x20AC, 0};
    const char32 euroPattern[] = {U'?', 0x20AC, 0};
    // These variants are called directly for one pair of widths. They take the pattern as a
    // zero-terminated array and a start index into the text: from index 2, "xxabc" leaves "abc".
    EXPECT_TRUE(CSystem::matchWildcardWideWide(CString(euroText), euroPattern, 0));
    EXPECT_TRUE(CSystem::matchWildcardNarrowNarrow(CString("xxabc"), "abc", 2)); // from a start position

    // A hostile pattern does not run away: many stars against a long text that fails at its end.
    std::string text(4000, 'a');
    std::string pattern;
    // Thirty times "*a" and a final "*b" ask for a b that the 4000 characters do not contain.
    // Trying every split among the stars would explode, whereas going back only to the latest star
    // stays within about text length times pattern length. No time is measured, so a regression
    // shows as a hanging test.
    for (int i = 0; i < 30; ++i)
        pattern += "*a";
    pattern += "*b";
    EXPECT_FALSE(CSystem::matchWildcard(CString(text.c_str()), CString(pattern.c_str())));
}

// Filters must be written in lower case: the name is lowered before matching and the filter is
// not, so "*.CPF" fails even on "Preset.CPF".
TEST(SystemTextTest, FileFiltersLowerTheNameOnly)
{
    CStringList include, exclude, upper;
    include.addChars("*.cpf");
    upper.addChars("*.CPF");
    EXPECT_TRUE(CSystem::matchFileFilters(CString("Preset.CPF"), include, exclude));
    EXPECT_FALSE(CSystem::matchFileFilters(CString("Preset.CPF"), upper, exclude));
    EXPECT_FALSE(CSystem::matchFileFilters(CString("preset.cpf"), upper, exclude));
    EXPECT_FALSE(CSystem::matchFileFilters(CString("Bank.cbf"), include, exclude));
    EXPECT_TRUE(CSystem::matchFileFilters(CString("Bank.cbf"), CStringList(), exclude)); // no include: all
    exclude.addChars("old*");
    // "Old.cpf" passes the include filter as well, so this shows that exclusion has the last word.
    EXPECT_FALSE(CSystem::matchFileFilters(CString("Old.cpf"), include, exclude));
}

TEST(SystemTextTest, UuidText)
{
    uint8_t bytes[16];
    // 36 characters are needed, 32 hex digits and four separators. Whatever follows is ignored,
    // and digits of either case are accepted.
    EXPECT_TRUE(CSystem::parseUUID(CString("0123ABCD-4567-89ef-0A1b-23456789ABCD and more"), bytes));
    const uint8_t expected[16] = {0x01, 0x23, 0xAB, 0xCD, 0x45, 0x67, 0x89, 0xEF,
                                  0x0A, 0x1B, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD};
    EXPECT_EQ(std::memcmp(bytes, expected, 16), 0);
    // The dash positions are not examined.
    EXPECT_TRUE(CSystem::parseUUID(CString("0123ABCDx4567x89efx0A1bx23456789ABCD"), bytes));

    // The fill value makes the zeros below meaningful: the output is cleared even when the text is
    // refused as too short.
    std::memset(bytes, 0xEE, sizeof(bytes));
    EXPECT_FALSE(CSystem::parseUUID(CString("0123ABCD-4567-89ef-0A1b-23456789ABC"), bytes)); // 35 characters
    for (uint8_t b : bytes)
        EXPECT_EQ(b, 0);

    EXPECT_FALSE(CSystem::parseUUID(CString("01234567-8g00-0000-0000-000000000000"), bytes));
    // In "8g" the 8 is stored as 0x80 before the g ends the parse. The initializers left out are
    // zero, so bytes 5 to 15 must be zero too.
    const uint8_t partial[16] = {0x01, 0x23, 0x45, 0x67, 0x80};
    EXPECT_EQ(std::memcmp(bytes, partial, 16), 0); // bytes 0-3 and the high half of byte 4
}

// --- files and folders

TEST(SystemFileTest, ExistenceAndFolderCreation)
{
    TempDir dir;
    // An empty path counts as existing for both queries but cannot be created, so a true answer
    // does not prove that there is a path to open.
    EXPECT_TRUE(CSystem::fileExists(CString::empty));
    EXPECT_TRUE(CSystem::folderExists(CString::empty));
    EXPECT_FALSE(CSystem::makeFolders(CString::empty));

    // A backslash is a legal character in a file name here, so the folder turns up at a/b/c/d only
    // if makeFolders converts it. The last segment is created too, even without a trailing slash.
    const std::string deep = dir / "a/b\\c/d";
    ASSERT_TRUE(CSystem::makeFolders(fromUtf8(deep)));
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c/d"));
    EXPECT_TRUE(CSystem::makeFolders(fromUtf8(dir / "a/b/"))); // all there: fine
    EXPECT_TRUE(CSystem::folderExists(fromUtf8(dir / "a/b")));
    EXPECT_FALSE(CSystem::fileExists(fromUtf8(dir / "a/none")));

    touch(dir / "file");
    EXPECT_TRUE(CSystem::fileExists(fromUtf8(dir / "file")));
    EXPECT_FALSE(CSystem::folderExists(fromUtf8(dir / "file")));
    EXPECT_FALSE(CSystem::makeFolders(fromUtf8(dir / "file/sub"))); // below a file

    const std::string nonAscii = dir / "Pr\xc3\xa9sets";
    ASSERT_TRUE(CSystem::makeFolders(fromUtf8(nonAscii)));
    EXPECT_TRUE(fs::is_directory(nonAscii)); // the name reached the system as UTF-8

    // The order matters: the first rename takes "file" away, so repeating it fails, and the same
    // goes for removing "moved" twice.
    EXPECT_TRUE(CSystem::renameFile(fromUtf8(dir / "file"), fromUtf8(dir / "moved")));
    EXPECT_FALSE(CSystem::renameFile(fromUtf8(dir / "file"), fromUtf8(dir / "again")));
    EXPECT_TRUE(CSystem::removeFile(fromUtf8(dir / "moved")));
    EXPECT_FALSE(CSystem::removeFile(fromUtf8(dir / "moved")));
    EXPECT_FALSE(CSystem::removeFolder(fromUtf8(dir / "a/b"))); // not empty
    EXPECT_TRUE(CSystem::removeFolder(fromUtf8(dir / "a/b/c/d")));
}

TEST(SystemFileTest, FileTimes)
{
    TempDir dir;
    touch(dir / "old");
    touch(dir / "new");
    // Each pair holds the access time and then the modification time. Rounding 1000.9 seconds
    // would give 1001, so the expected 1000 means the fraction is cut off.
    timeval oldTimes[2] = {{1000, 0}, {1000, 900000}};
    timeval newTimes[2] = {{2000, 0}, {2000, 0}};
    ASSERT_EQ(utimes((dir / "old").c_str(), oldTimes), 0);
    ASSERT_EQ(utimes((dir / "new").c_str(), newTimes), 0);

    int64_t seconds = -1;
    EXPECT_TRUE(CSystem::getFileTime(fromUtf8(dir / "old"), seconds));
    EXPECT_EQ(seconds, 1000); // whole seconds
    seconds = -1;
    EXPECT_FALSE(CSystem::getFileTime(fromUtf8(dir / "missing"), seconds));
    EXPECT_EQ(seconds, -1); // untouched
    EXPECT_TRUE(CSystem::isFileOlder(fromUtf8(dir / "old"), fromUtf8(dir / "new")));
    EXPECT_FALSE(CSystem::isFileOlder(fromUtf8(dir / "new"), fromUtf8(dir / "old")));
    EXPECT_FALSE(CSystem::isFileOlder(fromUtf8(dir / "old"), fromUtf8(dir / "old")));
    // A missing first file counts as older than an existing one, while equal times, as in the line
    // above, do not count as older.
    EXPECT_TRUE(CSystem::isFileOlder(fromUtf8(dir / "missing"), fromUtf8(dir / "old")));
}

namespace
{

// Writes one line per entry in the map's own order, with the name in brackets for a folder and in
// parentheses for a file. Comparing two such lists checks path, name, kind and order at once.
std::vector<std::string> keysOf(const CFileMap& map)
{
    std::vector<std::string> keys;
    for (const auto& node : map)
        keys.push_back(utf8(node.key) + (node.value.isFolder ? " [" : " (") + utf8(node.value.name) +
                       (node.value.isFolder ? "]" : ")"));
    return keys;
}

} // namespace

TEST(SystemFileTest, FolderScanWithFilters)
{
    TempDir dir;
    touch(dir / "a.cpf");
    touch(dir / "Preset.CPF");
    touch(dir / "notes.txt");
    // This name fits "*.cpf", as does sub/.git/y.cpf, yet neither is in an expected list: names
    // with a leading dot are skipped, and such folders are not entered.
    touch(dir / ".hidden.cpf");
    touch(dir / "sub/x.cpf");
    touch(dir / "sub/.git/y.cpf");
    touch(dir / "sub/deeper/z.cpf");
    fs::create_directory_symlink(dir / "sub", dir / "link");
    const CString root = fromUtf8(dir.path());
    const std::string r = dir.path() + "/";
    CStringList cpf, none;
    cpf.addChars("*.cpf");

    CFileMap flat;
    ASSERT_EQ(CSystem::collectFiles(root, false, true, flat, cpf, none), nullptr);
    // Symbolic links count as files (and are filtered like them); folders only show when recursive.
    EXPECT_EQ(keysOf(flat), (std::vector<std::string>{r + "Preset.CPF (Preset.CPF)", r + "a.cpf (a.cpf)"}));

    // The folders are listed although they do not fit "*.cpf", so the include filter applies to
    // files only. "Preset.CPF" comes before "a.cpf" because capitals have lower character codes.
    CFileMap all;
    ASSERT_EQ(CSystem::collectFiles(root, true, true, all, cpf, none), nullptr);
    EXPECT_EQ(keysOf(all),
              (std::vector<std::string>{r + "Preset.CPF (Preset.CPF)", r + "a.cpf (a.cpf)", r + "sub [sub]",
                                        r + "sub/deeper [deeper]", r + "sub/deeper/z.cpf (z.cpf)",
                                        r + "sub/x.cpf (x.cpf)"}));

    CFileMap filesOnly;
    CStringList noDeeper;
    noDeeper.addChars("z*");
    // Leaving folders out of the result does not stop the descent, as sub/x.cpf is still found.
    // The root has a trailing slash this time, and the keys still contain a single one.
    ASSERT_EQ(CSystem::collectFiles(fromUtf8(r), true, false, filesOnly, none, noDeeper), nullptr);
    EXPECT_EQ(keysOf(filesOnly),
              (std::vector<std::string>{r + "Preset.CPF (Preset.CPF)", r + "a.cpf (a.cpf)", r + "link (link)",
                                        r + "notes.txt (notes.txt)", r + "sub/x.cpf (x.cpf)"}));
}

TEST(SystemFileTest, FolderScanWithoutEntryTypesAsksTheFileSystem)
{
    TempDir dir;
    touch(dir / "a.cpf");
    touch(dir / "sub/x.cpf");
    fs::create_directory_symlink(dir / "sub", dir / "link");
    CFileMap typed, untyped;
    ASSERT_EQ(CSystem::collectFiles(fromUtf8(dir.path()), true, true, typed, CStringList(), CStringList()),
              nullptr);
    // The error is kept and checked only after the flag is cleared, because a failed ASSERT leaves
    // the test at once and later scans would still see unknown types.
    g_unknownEntryTypes = true;
    CErrorRecord* error =
        CSystem::collectFiles(fromUtf8(dir.path()), true, true, untyped, CStringList(), CStringList());
    g_unknownEntryTypes = false;
    ASSERT_EQ(error, nullptr);
    // The root holds three names and sub holds one, which makes four; "." and ".." pass through as
    // well, so the real count is higher.
    EXPECT_GE(g_entriesMadeUnknown, 4); // the scan did go through the pretending readdir
    EXPECT_EQ(keysOf(untyped), keysOf(typed));
    EXPECT_EQ(untyped.count(), 4); // a.cpf, link (a file: links are not followed), sub, sub/x.cpf
}

TEST(SystemFileTest, FolderScanOfTheCurrentFolderAndMissingFolders)
{
    TempDir dir;
    touch(dir / "here.cpf");
    const fs::path saved = fs::current_path();
    fs::current_path(dir.path());
    CFileMap map;
    CErrorRecord* error =
        CSystem::collectFiles(CString::empty, false, false, map, CStringList(), CStringList());
    // The current folder belongs to the whole process. It is restored before the assertions, which
    // may leave the test early, and before TempDir deletes the folder.
    fs::current_path(saved);
    ASSERT_EQ(error, nullptr);
    EXPECT_EQ(keysOf(map), std::vector<std::string>{"./here.cpf (here.cpf)"});

    CFileMap missing;
    error = CSystem::collectFiles(fromUtf8(dir / "nope"), true, false, missing, CStringList(), CStringList());
    ASSERT_NE(error, nullptr);
    CString text;
    // The record is handed over here and must not be used or freed afterwards.
    CSystem::takeErrorText(text, error);
    EXPECT_EQ(utf8(text), "Folder '" + (dir / "nope/") + "' cannot be opened\nSources/Core/CSystem( 817 )\n");
}

TEST(SystemFileTest, UnreadableSubfolderStopsTheScanWithAWrappedError)
{
    TempDir dir;
    touch(dir / "a/locked/x.cpf");
    // The scan may run as another user, who needs to list and enter this folder; mkdtemp had
    // closed it to everyone but the owner.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir / "a/locked", fs::perms::none);
    // Opening "locked" fails with the first location. The scans of "a" and of the root each add
    // one line on the way out, which makes the two equal lines at the end.
    const std::string expected =
        "Folder '" + (dir / "a/locked/") +
        "' cannot be opened\nSources/Core/CSystem( 817 )\nSources/Core/CSystem( 875 )\n"
        "Sources/Core/CSystem( 875 )\n";
    // 0: as expected; 1: wrong text; 2: the entries found before the failure were lost.
    auto scan = [&]() -> int
    {
        // The outcome is a number because the forked child can hand back only an exit status; an
        // expectation failing there would be lost to the parent.
        CFileMap map;
        CErrorRecord* error =
            CSystem::collectFiles(fromUtf8(dir.path()), true, true, map, CStringList(), CStringList());
        CString text;
        // Without an error the text comes back empty, which differs from the expected one and
        // yields 1, so no null check is needed.
        CSystem::takeErrorText(text, error);
        if (utf8(text) != expected)
            return 1;
        return map.find(fromUtf8(dir / "a")) ? 0 : 2;
    };
    int result;
    if (geteuid() != 0)
        result = scan();
    else
    {
        // Root opens every folder: scan in a child process that gave up root.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        // The group is changed first, since after setuid the process may no longer do so. _exit
        // skips destructors and exit handlers, which keeps the child from deleting the parent's
        // temporary folder. Status 3 means that root could not be given up.
        if (child == 0)
            _exit(setgid(65534) == 0 && setuid(65534) == 0 ? scan() : 3);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        result = WEXITSTATUS(status);
    }
    // TempDir has to delete the file inside this folder, so access is given back before the test
    // ends.
    fs::permissions(dir / "a/locked", fs::perms::owner_all);
    EXPECT_EQ(result, 0);
}

// --- errors

TEST(SystemErrorTest, ErrorSinksTakeTheRecord)
{
    CSystem::handleError(nullptr);
    CSystem::printError(nullptr);
    // The old content makes the next check meaningful: a null record must clear the text, not
    // leave it alone.
    CString text("old");
    CSystem::takeErrorText(text, nullptr);
    EXPECT_TRUE(text.isEmpty());

    // Each takes the record; the sanitizer build reports a leak or a double free.
    CSystem::handleError(
        makeError(nullptr, CString("Sources/X"), 1, CString::empty, CString("@zekstr_X gone")));
    CSystem::printError(makeError(nullptr, CString("Sources/X"), 2, CString::empty, CString::empty));
    // The leading "@" word does not appear in the output, "%1" is replaced by "b", and the object
    // text follows the location after two slashes.
    CSystem::takeErrorText(text, makeError(nullptr, CString("Sources/X"), 3, CString("obj"),
                                           CString("@zekstr_X A %1."), CString("b")));
    EXPECT_EQ(utf8(text), "A b.\nSources/X( 3 ) // obj\n");
    // This call and the notice below have to return without user input, or the test run would
    // block. The question comes back as not confirmed.
    EXPECT_FALSE(CSystem::askAlert(CString("Title"), CString("Overwrite?"), CString("Yes"), CString("No")));
    CSystem::showNotice(CString("Title"), CString("Text"), 0);
}
