// The developer profiler list: a persistent registry that gives every profiler name a small integer id and
// keeps the pairs in a text file, one "id;name" line each, so that ids stay the same from run to run.
//
// Several processes may share the file. open reads it under the file lock; with a time-out of 0 or more
// the file stays open and locked until save replaces it (a new file forced to storage and renamed over it,
// the folder forced too) and releases the lock, so that nobody changes it in between; a kill or a full disk
// during a save leaves the old list whole. A lock won on a list that a save replaced meanwhile is taken
// again on the new one.
//
// A file that open could not read whole (damaged, not UTF-8, not locked, not readable) is never overwritten
// with less: a save after such an open writes the list to kUnreadFileName beside it instead, with one
// console line, and leaves the file as it is.
#pragma once

#include "CErrorRecord.h"
#include "CString.h"
#include "CTreeMap.h"

#include <cstdint>

namespace zek
{

class CFileReader;

class CProfilerList
{
public:
    static constexpr const char* kFileName = "d:/diduvi/Obj/profiler.lst";
    // Where a save after an open that failed goes.
    static constexpr const char* kUnreadFileName = "d:/diduvi/Obj/profiler.lst.new";
    static constexpr int32_t kLockRetryMs = 10;

    using IdMap = CTreeMap<int32_t, const CString*>;
    using NameMap = CTreeMap<CString, int32_t>;

    CProfilerList() noexcept = default;
    // Closes a file still held (releasing its lock); an error is logged.
    ~CProfilerList();
    CProfilerList(const CProfilerList&) = delete;
    CProfilerList& operator=(const CProfilerList&) = delete;

    // Reads the file (created empty when missing) under its lock, waited for up to timeoutMs (0: one
    // attempt, negative: no limit). A negative time-out releases the file at once; otherwise it is kept
    // locked for save. A lock not obtained in a single attempt is "File was not locked.".
    [[nodiscard]] CErrorRecord* open(int32_t timeoutMs) noexcept;
    // The id of name; a new name gets the highest id + 1. -1 only when memory runs out.
    int32_t getId(const CString& name) noexcept;
    // Replaces the file with the list in ascending id order and releases the lock (after a failed open:
    // writes kUnreadFileName, see above).
    [[nodiscard]] CErrorRecord* save() noexcept;

    int32_t highestId() const noexcept { return m_highestId; }
    const IdMap& ids() const noexcept { return m_ids; }
    const NameMap& names() const noexcept { return m_names; }
    bool holdsFile() const noexcept { return m_file != nullptr; }
    // The last open did not read the file whole.
    bool isUnread() const noexcept { return m_unread; }

private:
    bool enter(int32_t id, const CString& name) noexcept;
    [[nodiscard]] CErrorRecord* parse() noexcept;
    // Closes and drops the held file; its close error is passed on wrapped with the caller's file and line.
    [[nodiscard]] CErrorRecord* dropFile(const CString& file, int line) noexcept;

    int32_t m_highestId = -1;
    CFileReader* m_file = nullptr;
    bool m_unread = false;
    IdMap m_ids;
    NameMap m_names;
};

} // namespace zek
