/*
 * Hands text to a registered console object and writes it to a log file that is opened and closed
 * for each print. The console pointer is atomic and read without the lock, while the mutex covers
 * the path, the truncate flag and the file write. Clearing the log or changing its path only sets
 * the flag; a later print does the truncating.
 */
#include "CConsole.h"

#include "CTextFormat.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <pthread.h>

#ifndef ZEK_LOG_FILE_PATH
#define ZEK_LOG_FILE_PATH ""
#endif

namespace zek
{

namespace
{

constexpr size_t kMaxPath = 4096;
constexpr size_t kLineBytes = 1024;

std::atomic<CConsole*> g_console{nullptr};

// Recursive, so that a thread printing while it already holds the lock does not block. Statically
// initialised: printing works before and after the module's start-up.
pthread_mutex_t g_consoleMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
// Read and written under g_consoleMutex, like g_truncateNext. A zero first byte turns file logging
// off.
char g_logFilePath[kMaxPath] = ZEK_LOG_FILE_PATH;
bool g_truncateNext = true;

// Ties the mutex to a scope, so the early returns in print release it too.
class CConsoleLock
{
public:
    CConsoleLock() { pthread_mutex_lock(&g_consoleMutex); }
    ~CConsoleLock() { pthread_mutex_unlock(&g_consoleMutex); }
    CConsoleLock(const CConsoleLock&) = delete;
    CConsoleLock& operator=(const CConsoleLock&) = delete;
};

void setPath(const char* path)
{
    // The longest path kept is 4095 bytes, which leaves one for the terminator.
    size_t n = path ? std::strlen(path) : 0;
    if (n >= kMaxPath)
        n = 0; // a path that does not fit names no file rather than a cut one
    if (n)
        std::memcpy(g_logFilePath, path, n);
    g_logFilePath[n] = 0;
}

} // namespace

void CConsole::print(const char* text, bool newline)
{
    if (!text)
        text = "";
    // Runs before the lock is taken, so several threads may be inside the console object at once.
    // The object must also outlive any print that has already loaded its pointer.
    if (CConsole* console = g_console.load(std::memory_order_acquire))
        console->print(text);
    CConsoleLock lock;
    // Returning here leaves g_truncateNext set, so the truncation waits until a file is named.
    if (!g_logFilePath[0])
        return;
    FILE* file = std::fopen(g_logFilePath, g_truncateNext ? "wb" : "ab");
    g_truncateNext = false;
    if (!file)
        return;
    std::fwrite(text, 1, std::strlen(text), file);
    if (newline)
        std::fputc('\n', file);
    std::fclose(file);
}

void CConsole::printLine(const char* format, ...)
{
    char line[kLineBytes];
    va_list args;
    va_start(args, format);
    formatTextV(line, sizeof(line), format, args);
    va_end(args);
    print(line, true);
}

void CConsole::clearLog()
{
    if (CConsole* console = g_console.load(std::memory_order_acquire))
        console->clear();
    CConsoleLock lock;
    g_truncateNext = true;
}

void CConsole::registerConsole(CConsole* console)
{
    // Release pairs with the acquire in print: a thread that sees the pointer also sees the object
    // as it was set up before registration.
    g_console.store(console, std::memory_order_release);
}

CConsole* CConsole::registeredConsole()
{
    return g_console.load(std::memory_order_acquire);
}

void CConsole::setLogFilePath(const char* path)
{
    CConsoleLock lock;
    setPath(path);
    g_truncateNext = true;
}

void initConsole()
{
    g_console.store(nullptr, std::memory_order_release);
    CConsoleLock lock;
    setPath(ZEK_LOG_FILE_PATH);
    g_truncateNext = true;
}

void shutdownConsole()
{
    g_console.store(nullptr, std::memory_order_release);
}

} // namespace zek
