// The writing side of a file: one unbuffered system call per write (put a COutputBufStream in front for
// many small writes).
//
// Two ways to rewrite a file:
// - open(name, false) truncates the file at once, as every plain writer does;
// - openReplace(name) writes a new temporary file in the same folder and commitReplace() puts it in the
//   old file's place with one rename, after forcing it to storage. Until the commit the old file stays
//   as it was, and a writer closed or destroyed without a commit removes its temporary file. Saves of
//   whole files whose loss would hurt (data sets, settings, presets) go this way. Every step goes through
//   one descriptor of the folder, opened once (CFolderHandle: a link at its last name is not followed by
//   root): the temporary file is made, given its mode, and renamed there, never by path. The replaced file's
//   answer is kept: one without its owner's write permission is refused (read-only is the user's no), one of
//   another account is refused unless the writer is root, and a link that belongs to another account is not
//   followed (one of this account's is: the link stays and the file it names is replaced). The new file
//   belongs to the account that runs: nothing is given to another account (no fchown). A name with more than
//   one hard link to another account's file is replaced by a new file of its own (default mode), its other
//   names untouched. The temporary file ("<name>.~tmp-<pid>-<n>-<try>", the name cut to fit 255 bytes) is
//   made private and given the final mode; removeStaleTemporaryFiles clears those that a killed process left.
#pragma once

#include "CBuffer.h"
#include "CCheckedObject.h"
#include "CFileBase.h"
#include "CPosStream.h"

#include <cstddef>
#include <cstdint>

namespace zek
{

class CFolderHandle;

// Faults injected into every writer's write, close and rename (tests: a disk that fails at one step). The
// hook answers the error number to fail that step with, 0 to let it run; null (the default) injects nothing.
class CFileWriterFaults
{
public:
    enum class Step
    {
        kWrite,
        kClose,
        kRename
    };
    virtual int fault(Step step) noexcept = 0;

protected:
    ~CFileWriterFaults() = default;
};

class CFileWriter : public CCheckedObject, public CPosOutputStream, public CFileBase
{
public:
    // The process-wide fault hook (null: none); the hook must outlive its installation.
    static void setFaults(CFileWriterFaults* faults) noexcept;

    CFileWriter() = default;
    // A pending replacement is abandoned (its temporary file removed); then the file is closed.
    ~CFileWriter() override;

    // File objects live in the pooled allocator; null when it has no memory left.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // Closes the current file first. "*" is standard output ("stdout"), "*e" standard error ("stderr").
    // Otherwise the file is opened write-only and created when missing (mode 0644); with append every
    // write goes to its end, without it is truncated to length 0.
    [[nodiscard]] CErrorRecord* open(const CString& name, bool append);
    // Closes the current file first, then opens a new temporary file beside name for writing. The
    // writer's name is name; the file named so is untouched until commitReplace. The standard streams
    // are opened directly, as with open.
    [[nodiscard]] CErrorRecord* openReplace(const CString& name);
    // openReplace for the file fileName of a folder opened for writing: every step (the temporary file, its
    // owner and mode, the rename) goes through that folder's descriptor.
    [[nodiscard]] CErrorRecord* openReplaceIn(const CFolderHandle& folder, const CString& fileName);
    // Forces the written data to storage, closes the temporary file and renames it over the file named
    // at openReplace (keeping that file's permissions). On failure the temporary file is removed and the
    // old file is unchanged. Nothing to do when no replacement is pending.
    [[nodiscard]] CErrorRecord* commitReplace();
    // Abandons a pending replacement (its temporary file is removed) and closes the file.
    [[nodiscard]] CErrorRecord* close();

    // One write of count bytes; writing fewer is an error. A count below 1 writes nothing.
    [[nodiscard]] CErrorRecord* write(const void* buffer, int32_t count) override;
    // Forces the written data to the storage device (fsync).
    [[nodiscard]] CErrorRecord* flush();

    bool isReplacing() const { return m_replacing; }

    // Removes from folder the temporary files of replacements that never finished: our own name pattern
    // only, regular files of this account at least minAgeSeconds old whose process is gone (or a day old).
    // The count removed; a folder that cannot be read removes nothing.
    static int removeStaleTemporaryFiles(const CString& folder, int64_t minAgeSeconds) noexcept;
    // removeStaleTemporaryFiles in a folder opened for writing.
    static int removeStaleTemporaryFilesIn(const CFolderHandle& folder, int64_t minAgeSeconds) noexcept;
    // The age the callers of removeStaleTemporaryFiles give: far beyond any save still running.
    static constexpr int64_t kStaleTemporarySeconds = 10 * 60;

private:
    void discardReplace();
    [[nodiscard]] CErrorRecord* beginReplace(const CFolderHandle& folder, const CBuffer<uint8_t>& name);
    void closeFolder() noexcept;

    // A pending replacement: the folder written through (a descriptor of its own), the temporary file and the
    // file it will replace, both zero-terminated UTF-8 names inside that folder.
    int m_folderFd = -1;
    CBuffer<uint8_t> m_tempName;
    CBuffer<uint8_t> m_targetName;
    bool m_replacing = false;
};

} // namespace zek
