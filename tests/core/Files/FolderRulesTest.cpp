// Who may write where (the folder policy, without root: its answers as a table, then real folders opened as a
// store), and the folder lock on an older version's lock file shared by processes that start together.
#include "CFolderHandle.h"
#include "CFolderLock.h"
#include "CFolderPolicy.h"
#include "RecordText.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zek;
using Answer = CFolderPolicy::Answer;

namespace
{
class TempDir
{
public:
    TempDir()
    {
        char name[] = "/tmp/zek-rules-XXXXXX";
        path = mkdtemp(name) ? name : "";
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string path;
};

std::string said(CErrorRecord* err)
{
    return zek::test::takeErrText(err);
}
} // namespace

// The rule as a table: the account that runs, a folder's owner and mode; a link's owner and its folder's.
TEST(FolderPolicy, AnswersFromAccountOwnerModeAndLinks)
{
    const struct
    {
        uid_t account;
        uid_t owner;
        mode_t mode;
        Answer answer;
    } folders[] = {
        {1000, 1000, S_IFDIR | 0755, Answer::kYes},
        {1000, 1000, S_IFDIR | 0700, Answer::kYes},
        {1000, 1000, S_IFDIR | 0555, Answer::kYes}, // the system's own no comes later, from the write itself
        {1000, 1000, S_IFDIR | 02775, Answer::kOthersMayWrite}, // a group-shared folder
        {1000, 1000, S_IFDIR | 0757, Answer::kOthersMayWrite},
        {1000, 1000, S_IFDIR | 01777, Answer::kOthersMayWrite}, // sticky: still others'
        {1000, 0, S_IFDIR | 0755, Answer::kOtherOwner},
        {1000, 1001, S_IFDIR | 0777, Answer::kOtherOwner},
        {0, 1000, S_IFDIR | 0700, Answer::kOtherOwner}, // root in the user's folder: no exception
        {0, 0, S_IFDIR | 0755, Answer::kYes},
        {0, 0, S_IFDIR | 0775, Answer::kOthersMayWrite},
        {1000, 1000, S_IFREG | 0644, Answer::kNotFolder},
        {1000, 1000, S_IFLNK | 0777, Answer::kNotFolder},
    };
    for (const auto& f : folders)
        EXPECT_EQ(CFolderPolicy::mayWrite(f.account, f.owner, f.mode), f.answer)
            << f.account << " " << f.owner << " " << std::oct << f.mode;
    const struct
    {
        uid_t account;
        uid_t link;
        uid_t target;
        bool follow;
    } links[] = {
        {1000, 1000, 1000, true}, // the user's settings kept elsewhere through a link of their own
        {1000, 1000, 0, false},   // the user's link to root's folder
        {1000, 1001, 1000, false}, {1000, 0, 1000, false},
        {0, 1000, 0, false}, // root meets the user's link to a root-only folder
        {0, 1000, 1000, false},    {0, 0, 0, true},
        {0, 0, 1000, false},
    };
    for (const auto& l : links)
        EXPECT_EQ(CFolderPolicy::mayFollow(l.account, l.link, l.target), l.follow)
            << l.account << " " << l.link << " " << l.target;
}

// Real folders of this account opened as a store: a folder others may write anywhere on the way refuses
// (nothing made below it, the words name it); missing folders are made this account's, without group or other
// write; a link of this account's own to a folder of its own is followed; without make, a missing folder that
// could be made is missing, one that could not is refused.
TEST(FolderPolicy, AStoreFolderIsOpenedMadeOrRefusedByTheRule)
{
    TempDir home;
    ASSERT_FALSE(home.path.empty());
    const CString base((home.path + "/").c_str());
    CFolderHandle folder;
    bool missing = false;
    bool refused = false;
    EXPECT_EQ(said(folder.openStore(base, CString("a/b/c/"), false, missing, refused)).find("Unable"), 0u);
    EXPECT_TRUE(missing);
    EXPECT_FALSE(refused);
    umask(0);
    EXPECT_EQ(said(folder.openStore(base, CString("a/b/c/"), true, missing, refused)), "");
    umask(022);
    ASSERT_TRUE(folder.isOpen());
    EXPECT_TRUE(folder.isStore());
    for (const char* made : {"/a", "/a/b", "/a/b/c"})
    {
        struct stat st
        {
        };
        ASSERT_EQ(stat((home.path + made).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_EQ(st.st_mode & 022, 0u) << made;
    }
    for (const mode_t mode : {mode_t(0775), mode_t(0757), mode_t(02775), mode_t(01777)})
    {
        SCOPED_TRACE(mode);
        ASSERT_EQ(chmod((home.path + "/a/b").c_str(), mode), 0);
        const std::string words = said(folder.openStore(base, CString("a/b/c/"), true, missing, refused));
        EXPECT_TRUE(refused);
        EXPECT_FALSE(folder.isOpen());
        EXPECT_NE(words.find("'" + home.path + "/a/b/' belongs to"), std::string::npos) << words;
        EXPECT_NE(words.find("but other accounts may write in it"), std::string::npos) << words;
        EXPECT_NE(zek::test::text(folder.refusal()).find("nothing is saved there"), std::string::npos);
        // Nothing is made below a folder others may write, with make or without.
        (void)said(folder.openStore(base, CString("a/b/new/"), true, missing, refused));
        EXPECT_TRUE(refused);
        EXPECT_FALSE(std::filesystem::exists(home.path + "/a/b/new"));
    }
    ASSERT_EQ(chmod((home.path + "/a/b").c_str(), 0755), 0);
    // The user's own link to a folder of the user's own.
    ASSERT_EQ(mkdir((home.path + "/elsewhere").c_str(), 0700), 0);
    ASSERT_EQ(symlink((home.path + "/elsewhere").c_str(), (home.path + "/a/link").c_str()), 0);
    EXPECT_EQ(said(folder.openStore(base, CString("a/link/d/"), true, missing, refused)), "");
    EXPECT_TRUE(std::filesystem::is_directory(home.path + "/elsewhere/d"));
    // A link to a folder others may write is no way in either.
    ASSERT_EQ(chmod((home.path + "/elsewhere").c_str(), 0777), 0);
    (void)said(folder.openStore(base, CString("a/link/d/"), true, missing, refused));
    EXPECT_TRUE(refused);
    // A base that is not there yet is made, as the folders below it.
    EXPECT_EQ(said(folder.openStore(CString((home.path + "/new-base/").c_str()), CString("x/"), true, missing,
                                    refused)),
              "");
    EXPECT_TRUE(std::filesystem::is_directory(home.path + "/new-base/x"));
}

namespace
{
int roundsToRun()
{
    const char* count = std::getenv("ZEK_LOCK_ROUNDS");
    return count ? std::max(1, std::atoi(count)) : 10;
}

// One worker: three locked edits of the counter file, each noting when another was inside at the same time.
int worker(const std::string& dir, int start)
{
    char token = 0;
    if (::read(start, &token, 1) != 1)
        return 2;
    CFolderHandle folder;
    if (CErrorRecord* err = folder.open(CString(dir.c_str()), CFolderHandle::Use::kWrite))
    {
        freeError(err);
        return 3;
    }
    for (int edit = 0; edit < 3; ++edit)
    {
        CFolderLock lock;
        if (CErrorRecord* err = lock.acquire(folder, CString(".~lock"), 5000))
        {
            freeError(err);
            return 4;
        }
        const int inside = open((dir + "/inside").c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (inside < 0)
            close(open((dir + "/both").c_str(), O_CREAT | O_WRONLY, 0600));
        FILE* file = std::fopen((dir + "/counter").c_str(), "r");
        int value = 0;
        if (file)
        {
            if (std::fscanf(file, "%d", &value) != 1)
                value = 0;
            std::fclose(file);
        }
        usleep(200);
        file = std::fopen((dir + "/counter").c_str(), "w");
        if (file)
        {
            std::fprintf(file, "%d", value + 1);
            std::fclose(file);
        }
        if (inside >= 0)
        {
            close(inside);
            unlink((dir + "/inside").c_str());
        }
    }
    return 0;
}
} // namespace

// Two processes of one account start together on an older version's lock file (0644), three locked edits
// each: every round, never both inside the lock at once, and every increment kept; the lock file stays the
// same file, private from then on. (ZEK_LOCK_ROUNDS sets the rounds.)
TEST(FolderLock, TwoProcessesOnAnOlderLockFileNeverHoldItTogether)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string lock = dir.path + "/.~lock";
    const int rounds = roundsToRun();
    int overlapped = 0;
    int lost = 0;
    for (int round = 0; round < rounds; ++round)
    {
        std::filesystem::remove(lock);
        std::filesystem::remove(dir.path + "/counter");
        std::filesystem::remove(dir.path + "/both");
        close(open(lock.c_str(), O_CREAT | O_WRONLY, 0644));
        ASSERT_EQ(chmod(lock.c_str(), 0644), 0);
        struct stat before
        {
        };
        ASSERT_EQ(stat(lock.c_str(), &before), 0);
        int start[2] = {-1, -1};
        ASSERT_EQ(pipe(start), 0);
        pid_t workers[2] = {-1, -1};
        for (pid_t& pid : workers)
        {
            pid = fork();
            if (pid == 0)
                _exit(worker(dir.path, start[0]));
        }
        ASSERT_EQ(write(start[1], "go", 2), 2);
        for (pid_t pid : workers)
        {
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        close(start[0]);
        close(start[1]);
        overlapped += std::filesystem::exists(dir.path + "/both");
        FILE* file = std::fopen((dir.path + "/counter").c_str(), "r");
        int value = 0;
        if (file)
        {
            if (std::fscanf(file, "%d", &value) != 1)
                value = 0;
            std::fclose(file);
        }
        lost += 6 - value;
        struct stat after
        {
        };
        ASSERT_EQ(stat(lock.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode & 07777, 0600u);
    }
    EXPECT_EQ(overlapped, 0);
    EXPECT_EQ(lost, 0);
    std::printf("[ lock race ] %d rounds: %d with both inside, %d increments lost\n", rounds, overlapped,
                lost);
}
