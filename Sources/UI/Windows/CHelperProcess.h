// A desktop helper program run beside the user interface (the file dialog's zenity or kdialog, the web
// browser's xdg-open). It starts by posix_spawnp from PATH with an argument vector (no shell ever reads the
// arguments) and sees only descriptors 0 to 2: every other descriptor of the host's is closed in the child.
// Its standard output, when asked for, comes through a close-on-exec pipe that the main loop watches; its
// end is found by waitpid(pid, WNOHANG) on main-loop ticks (ECHILD: a host that reaps every child took it,
// it has exited), so that SIGCHLD stays the host's and the user interface's thread never waits. A helper
// still running when its owner goes is ended (SIGTERM) and reaped later on the same ticks. The end of its
// output removes the watch from inside the watch's callback; the pipe is closed at the next tick, so that a
// host loop that lets go of the watch later never polls a closed descriptor.
//
// Life cycle: start once, then the listener hears of the end (it may delete the helper then); deleting a
// running helper ends it. Threads: the main thread only.
// Failure: start returns an error record with the location "Sources/UI/Windows/CHelperProcess".
#pragma once

#include "CArray.h"
#include "CErrorRecord.h"
#include "CString.h"
#include "CStringList.h"

#include <cstdint>
#include <sys/types.h>

namespace zek
{

class CHelperProcess;

// Hears of a helper's end. Implemented by the helper's owner (the file dialog, the URL opener).
class CHelperProcessListener
{
public:
    virtual ~CHelperProcessListener() = default;
    // status: the exit status (-1 when it was ended by a signal or its status is unknown); output: what it
    // wrote on its standard output (UTF-8), when asked for.
    virtual void helperFinished(CHelperProcess* helper, int status, const CString& output) noexcept = 0;
};

class CHelperProcess
{
public:
    // How often the main loop looks for the helper's end, in milliseconds.
    static constexpr uint32_t kPollMs = 20;
    // The most arguments a helper is started with.
    static constexpr int kMaxArgs = 32;

    CHelperProcess() noexcept = default;
    ~CHelperProcess();
    CHelperProcess(const CHelperProcess&) = delete;
    CHelperProcess& operator=(const CHelperProcess&) = delete;

    // Starts argv[0] (looked up on PATH) with argv; readOutput: its standard output is collected.
    [[nodiscard]] CErrorRecord* start(const CStringList& argv, bool readOutput,
                                      CHelperProcessListener* listener) noexcept;
    bool isRunning() const noexcept { return m_pid > 0; }
    pid_t pid() const noexcept { return m_pid; }
    // Ends a running helper (SIGTERM); its listener hears nothing more.
    void terminate() noexcept;
    // Lets a running helper go on unwatched (reaped on later ticks); its listener hears nothing more.
    void detach() noexcept;

    // Whether an executable of that name is on PATH.
    static bool isOnPath(const char* name) noexcept;
    // Helpers ended but not yet reaped (for tests).
    static int pendingReaps() noexcept;

private:
    static void onReadable(void* context) noexcept;
    static void onTick(void* context) noexcept;
    void readOutput() noexcept;
    void stopWatching() noexcept;
    // The helper has ended: stops the ticks and tells the listener (last: it may delete the helper).
    void finish(int status) noexcept;

    pid_t m_pid = -1;
    int m_fd = -1;
    uint64_t m_watch = 0;
    uint64_t m_timer = 0;
    CArray<char> m_output;
    CHelperProcessListener* m_listener = nullptr;
};

} // namespace zek
