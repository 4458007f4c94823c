/*
 * Spawns a child program, gathers its standard output without blocking and reports its end to a
 * listener. Two main-loop callbacks drive a run: onReadable empties the pipe as data comes, and
 * onTick looks for the exit, drains what is left and goes on to finish, which alone calls the
 * listener. terminate and detach cut that path short: they drop the listener and the timer and
 * hand the pid to a file-wide orphan list with its own timer. The list does not depend on any
 * object, so a child can still be reaped after its helper object is gone.
 */
#include "CHelperProcess.h"

#include "CBuffer.h"
#include "CMainLoop.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zek
{

namespace
{

// Helpers ended before their end was seen, and the tick that reaps them while there are any.
CArray<pid_t> g_orphans;
uint64_t g_orphanTimer = 0;

// The child's state without waiting: true when it has ended (status set; -1 when unknown).
bool reaped(pid_t pid, int& status) noexcept
{
    int raw = 0;
    const pid_t got = waitpid(pid, &raw, WNOHANG);
    if (got == 0)
        return false;
    // A child that exits with code 1 gives 1; one ended by SIGTERM has no exit code and gives -1.
    if (got == pid)
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    else
        status = -1; // ECHILD: reaped by the host; any other error: nothing more to wait for
    return true;
}

void reapOrphans(void*) noexcept
{
    // Runs backwards because removeAt closes the gap: the entries that move down have already been
    // looked at.
    for (int i = g_orphans.count() - 1; i >= 0; --i)
    {
        int status = 0;
        if (reaped(g_orphans[i], status))
            g_orphans.removeAt(i);
    }
    // The timer lives only while there are orphans; the id goes back to 0 so that the next adopt
    // starts a new one.
    if (g_orphans.isEmpty() && g_orphanTimer != 0)
    {
        CMainLoop::removeTimer(g_orphanTimer);
        g_orphanTimer = 0;
    }
}

void adopt(pid_t pid) noexcept
{
    int status = 0;
    // A child that has already ended is reaped here and never enters the list.
    if (reaped(pid, status))
        return;
    g_orphans.add(pid);
    if (g_orphanTimer == 0)
        (void)CMainLoop::addTimer(CHelperProcess::kPollMs, &reapOrphans, nullptr, g_orphanTimer);
}

} // namespace

CHelperProcess::~CHelperProcess()
{
    terminate();
}

bool CHelperProcess::isOnPath(const char* name) noexcept
{
    const char* path = std::getenv("PATH");
    if (!name || !*name || !path)
        return false;
    const size_t nameLength = std::strlen(name);
    for (const char* p = path; *p;)
    {
        const char* end = std::strchr(p, ':');
        const size_t length = end ? size_t(end - p) : std::strlen(p);
        CBuffer<char, 256> full;
        // The 2 extra bytes are the slash and the terminating zero: "/usr/bin" and "kdialog" need
        // 8 + 7 + 2 = 17. Empty PATH entries are skipped.
        if (length > 0 && full.setCapacity(int(length + nameLength + 2)))
        {
            std::memcpy(full.data(), p, length);
            full[int(length)] = '/';
            std::memcpy(full.data() + length + 1, name, nameLength + 1);
            struct stat st
            {
            };
            // A directory can pass the X_OK test too, so the entry must also be a regular file.
            if (stat(full.data(), &st) == 0 && S_ISREG(st.st_mode) && access(full.data(), X_OK) == 0)
                return true;
        }
        if (!end)
            break;
        p = end + 1;
    }
    return false;
}

int CHelperProcess::pendingReaps() noexcept
{
    return g_orphans.count();
}

CErrorRecord* CHelperProcess::start(const CStringList& argv, bool readOutput,
                                    CHelperProcessListener* listener) noexcept
{
    if (m_pid > 0 || argv.isEmpty() || argv.count() > kMaxArgs)
        return makeError(nullptr, ZEK_HERE, CString::empty, CString("The helper cannot be started."));
    // The arguments as UTF-8, each its own word.
    CBuffer<uint8_t> bytes[kMaxArgs];
    // One slot more than kMaxArgs, for the null pointer that ends the vector. The pointers lead
    // into bytes, which must live until posix_spawnp has returned.
    char* args[kMaxArgs + 1] = {};
    for (int i = 0; i < argv.count(); ++i)
    {
        if (!argv[i].toUTF8(bytes[i]))
            return makeError(nullptr, ZEK_HERE, CString::empty, CString("Out of memory."));
        args[i] = reinterpret_cast<char*>(bytes[i].data());
    }
    args[argv.count()] = nullptr;

    int pipeFds[2] = {-1, -1};
    if (readOutput && pipe2(pipeFds, O_CLOEXEC) != 0)
        return makeError(nullptr, ZEK_HERE, CString::empty, CString("No pipe for the helper: %1"),
                         CString(std::strerror(errno)));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made by dup2 does not inherit close-on-exec, so the child keeps descriptor 1 while
    // both original pipe ends close.
    if (readOutput)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    // Everything the host has open beyond the standard three stays out of the helper.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The host must give up its own write end, or reading would never reach the end of the output.
    if (readOutput)
        ::close(pipeFds[1]);
    if (spawned != 0)
    {
        if (readOutput)
            ::close(pipeFds[0]);
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         CString("The program '%1' could not be started: %2"), argv[0],
                         CString(std::strerror(spawned)));
    }
    m_pid = pid;
    m_listener = listener;
    m_output.clear();
    if (readOutput)
    {
        m_fd = pipeFds[0];
        // readOutput reads until nothing is left; on a blocking pipe its last read would stall the
        // main loop while the helper is silent.
        fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
        if (CMainLoop::addWatch(m_fd, &onReadable, this, m_watch) != 0)
            m_watch = 0;
    }
    if (CMainLoop::addTimer(kPollMs, &onTick, this, m_timer) != 0)
        m_timer = 0;
    return nullptr;
}

void CHelperProcess::readOutput() noexcept
{
    char chunk[4096];
    for (;;)
    {
        const ssize_t n = ::read(m_fd, chunk, sizeof(chunk));
        if (n > 0)
        {
            for (ssize_t i = 0; i < n; ++i)
                m_output.add(chunk[i]);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Leaves m_watch at 0 with m_fd still open, the state by which onTick knows that it has to
        // close the pipe. EAGAIN only means empty for now and keeps the watch.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
        {
            // The helper closed its output (or the pipe broke). This may run in the watch's own callback,
            // which a host's loop may still hold: the descriptor stays open until the next tick.
            if (m_watch != 0)
                CMainLoop::removeWatch(m_watch);
            m_watch = 0;
        }
        return;
    }
}

void CHelperProcess::stopWatching() noexcept
{
    if (m_watch != 0)
        CMainLoop::removeWatch(m_watch);
    m_watch = 0;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void CHelperProcess::onReadable(void* context) noexcept
{
    static_cast<CHelperProcess*>(context)->readOutput();
}

void CHelperProcess::onTick(void* context) noexcept
{
    auto* self = static_cast<CHelperProcess*>(context);
    if (self->m_watch == 0 && self->m_fd >= 0)
        self->stopWatching(); // the output ended on an earlier turn: its descriptor goes now
    int status = 0;
    if (self->m_pid <= 0 || !reaped(self->m_pid, status))
        return;
    // Cleared before finish, so the reaped pid is never signalled or waited for again, and
    // isRunning is already false when the listener is called.
    self->m_pid = -1;
    if (self->m_fd >= 0)
        self->readOutput(); // what is left in the pipe
    self->finish(status);
}

void CHelperProcess::finish(int status) noexcept
{
    stopWatching();
    if (m_timer != 0)
        CMainLoop::removeTimer(m_timer);
    m_timer = 0;
    CString output;
    (void)output.assignUTF8Bytes(m_output.data(), m_output.count());
    m_output.clear();
    // The listener is taken out of the object first, as nothing here may touch a member once
    // helperFinished has been called.
    CHelperProcessListener* listener = m_listener;
    m_listener = nullptr;
    if (listener)
        listener->helperFinished(this, status, output);
}

void CHelperProcess::detach() noexcept
{
    const pid_t pid = m_pid;
    // With m_pid cleared, terminate only tidies up the pipe, timer and output and sends no signal.
    m_pid = -1;
    terminate();
    if (pid > 0)
        adopt(pid);
}

void CHelperProcess::terminate() noexcept
{
    m_listener = nullptr;
    stopWatching();
    if (m_timer != 0)
        CMainLoop::removeTimer(m_timer);
    m_timer = 0;
    if (m_pid > 0)
    {
        kill(m_pid, SIGTERM);
        // SIGTERM does not end the child at once, so the pid goes to the orphan list instead of
        // being waited for here.
        adopt(m_pid);
    }
    m_pid = -1;
    m_output.clear();
}

} // namespace zek
