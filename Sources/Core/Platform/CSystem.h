// Platform services as static operations: where the module lives, paths, file and folder tests and edits, a
// folder scan with wildcard filters, the wildcard matcher, the user's Preferences folder, UUID text,
// message boxes (logged only: a module inside a host shows nothing of its own) and the sink for error
// records nobody else handles.
//
// Paths are CStrings with '/' as the separator; operations that say so accept '\' as well. Paths reach the
// system as UTF-8 through toPathUTF8. Everything may run on any thread; bundlePath and moduleFolder are
// written once during module start-up, before other threads exist.
#pragma once

#include "CBuffer.h"
#include "CErrorRecord.h"
#include "CString.h"
#include "CStringList.h"
#include "CTreeMap.h"

#include <cstdint>

namespace zek
{

// A folder-scan result, keyed by the entry's full path in the scan's map.
struct CFileEntry
{
    CString name;
    bool isFolder = false;
};

using CFileMap = CTreeMap<CString, CFileEntry>;

class CSystem
{
public:
    // The module's bundle (".../LMN-226.vst3", no trailing '/'), or the shared object itself when it does not
    // lie in a bundle; empty until initBundlePath.
    static CString bundlePath;
    // The folder that holds the bundle, ending in '/'; written only while empty.
    static CString moduleFolder;

    // --- paths
    // Finds this module's file with dladdr and sets bundlePath and moduleFolder from it.
    static void initBundlePath() noexcept;
    // Module unload: empties both paths (their text lives in the pools).
    static void shutdownPaths() noexcept;
    // The bundle of the shared object that holds address: for ".../X.vst3/Contents/<arch>-linux/X.so" the
    // folder ".../X.vst3", otherwise the shared object's own path. False when the address is in no object.
    static bool findBundlePath(const void* address, CString& out) noexcept;
    // The working folder ending in '/'; empty when the system cannot tell.
    static void getCurrentFolder(CString& out) noexcept;
    // Rooted form of path ('\' read as '/') with "/./" and "/../" folded.
    static void makeAbsolutePath(CString& out, const CString& path) noexcept;
    // Rewrites path in place: leading spaces before the first separator dropped, separators unified and
    // collapsed, a drive "X:" followed by '/', a leading '/' otherwise; trailingSlash ends it in '/'.
    static void normalizePath(CString& path, bool trailingSlash) noexcept;
    // Zero-terminated UTF-8 of path with '\' written as '/'; surrogates and values above U+10FFFF are left
    // out. The buffer's capacity is at least the byte count including the zero. False when memory ran out.
    static bool toPathUTF8(CBuffer<uint8_t>& out, const CString& path) noexcept;
    // The text after the last '.', lower-cased; empty without a '.'.
    static void getFileExtLower(CString& out, const CString& fileName) noexcept;
    // The user's ($XDG_CONFIG_HOME, else $HOME/.config) or the system's ($XDG_CONFIG_DIRS' first entry,
    // else /etc/xdg) settings folder, ending in '/'; empty when the system gives none, or gives a path that
    // is not valid UTF-8 (logged: decoded, it would name another folder).
    static void getPrefsFolder(CString& out, bool user) noexcept;
    static void getUserPrefsFolder(CString& out) noexcept { getPrefsFolder(out, true); }
    static void getLocalPrefsFolder(CString& out) noexcept { getPrefsFolder(out, false); }

    // --- files and folders
    // Both true for an empty path.
    static bool fileExists(const CString& path) noexcept;
    static bool folderExists(const CString& path) noexcept;
    // Creates every missing folder along path (separators '/' and '\'), the last component included.
    static bool makeFolders(const CString& path) noexcept;
    static bool removeFile(const CString& path) noexcept;
    static bool removeFolder(const CString& path) noexcept;
    static bool renameFile(const CString& from, const CString& to) noexcept;
    // Modification time in whole seconds; false, seconds untouched, when the path cannot be examined.
    static bool getFileTime(const CString& path, int64_t& seconds) noexcept;
    // True when either cannot be examined or a is older than b (whole seconds).
    static bool isFileOlder(const CString& a, const CString& b) noexcept;
    // Adds the files of folder that pass the filters (and, recursively, of its subfolders; with
    // includeFolders the subfolders themselves) to map, keyed by full path. Hidden entries are skipped.
    [[nodiscard]] static CErrorRecord* collectFiles(const CString& folder, bool recursive,
                                                    bool includeFolders, CFileMap& map,
                                                    const CStringList& include,
                                                    const CStringList& exclude) noexcept;
    // The lower-cased name matches no exclude pattern and, when there are include patterns, one of them.
    static bool matchFileFilters(const CString& name, const CStringList& include,
                                 const CStringList& exclude) noexcept;

    // --- text and ids
    // Wildcard match of text from position start against a zero-terminated pattern: '*' any run, '?' any
    // one character, everything else itself (case matters). The words name the widths of text and pattern.
    static bool matchWildcardNarrowNarrow(const CString& text, const char* pattern, int start) noexcept;
    static bool matchWildcardNarrowWide(const CString& text, const char32* pattern, int start) noexcept;
    static bool matchWildcardWideNarrow(const CString& text, const char* pattern, int start) noexcept;
    static bool matchWildcardWideWide(const CString& text, const char32* pattern, int start) noexcept;
    // text against pattern from position 0, dispatching on the two widths.
    static bool matchWildcard(const CString& text, const CString& pattern) noexcept;
    // A dashed UUID text into 16 bytes (zeroed first); false for a short text or a non-hex digit.
    static bool parseUUID(const CString& text, uint8_t (&bytes)[16]) noexcept;

    // --- messages and errors
    // Message boxes: written to the log, nothing shown. askAlert answers false (the alternate button), so
    // that nothing is done on a question nobody saw.
    static void showNotice(const CString& title, const CString& text, int32_t kind) noexcept;
    static bool askAlert(const CString& title, const CString& text, const CString& defaultButton,
                         const CString& alternateButton) noexcept;
    // Take the record (null accepted): handleError logs and frees it; printError prints it to the standard
    // output when its first line is not empty, then frees it; takeErrorText joins its lines into out.
    static void handleError(CErrorRecord* record) noexcept;
    static void printError(CErrorRecord* record) noexcept;
    static void takeErrorText(CString& out, CErrorRecord* record) noexcept;

private:
    [[nodiscard]] static CErrorRecord* scanFolder(const CString& folderText, bool recursive,
                                                  bool includeFolders, CFileMap& map,
                                                  const CStringList& include,
                                                  const CStringList& exclude) noexcept;
};

} // namespace zek
