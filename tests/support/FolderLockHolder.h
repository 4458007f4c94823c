// A child process that holds a folder's lock file (CFolderLock, no wait) until told to let go or killed: the
// other process of tests and benchmarks that meet a held settings lock.
//
// Life cycle: the constructor returns once the child holds the lock (pid -1 when it could not); letGo tells
// it to let go and waits for its end; the destructor kills a child still running. Threads: the owner's only.
#pragma once

#include "CFolderLock.h"
#include "CString.h"

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace zek::test
{

struct FolderLockHolder
{
    explicit FolderLockHolder(const std::string& lockPath)
    {
        int held[2] = {-1, -1};
        if (pipe(held) != 0 || pipe(release) != 0)
            return;
        pid = fork();
        if (pid == 0)
        {
            CFolderLock lock;
            char token = 0;
            if (lock.acquire(CString(lockPath.c_str()), -1) || write(held[1], &token, 1) != 1)
                _exit(1);
            _exit(::read(release[0], &token, 1) == 1 ? 0 : 1);
        }
        char token = 0;
        if (pid < 0 || ::read(held[0], &token, 1) != 1)
            pid = -1;
        close(held[0]);
        close(held[1]);
    }
    FolderLockHolder(const FolderLockHolder&) = delete;
    FolderLockHolder& operator=(const FolderLockHolder&) = delete;
    // Tells the child to let go, and waits for it to end.
    bool letGo()
    {
        char token = 0;
        int status = 0;
        const bool ended = write(release[1], &token, 1) == 1 && waitpid(pid, &status, 0) == pid &&
                           WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (ended)
            pid = -1;
        return ended;
    }
    ~FolderLockHolder()
    {
        if (pid > 0 && kill(pid, SIGKILL) == 0)
            waitpid(pid, nullptr, 0);
        for (int fd : release)
            close(fd);
    }
    pid_t pid = -1;
    int release[2] = {-1, -1};
};

} // namespace zek::test
