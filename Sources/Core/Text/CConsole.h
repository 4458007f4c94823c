// Diagnostic output: every log line of the framework passes through CConsole::print.
//
// A line goes to the registered console object, if there is one, and to the log file, if one is named. The
// shipped configuration has neither, so lines are dropped. The log file is written through a file handle of
// its own: a module loaded by a host never reopens or closes the host's standard streams. A log file is
// meant for tools and tests (setLogFilePath, or the build definition ZEK_LOG_FILE_PATH).
#pragma once

#include "CCheckedObject.h"

namespace zek
{

class CConsole : public CCheckedObject
{
public:
    CConsole() = default;
    CConsole(const CConsole&) = delete;
    CConsole& operator=(const CConsole&) = delete;
    virtual ~CConsole() = default;

    // A console object receives every printed text (without the newline flag) and the clear requests.
    virtual void clear() = 0;
    virtual void print(const char* text) = 0;

    // Writes one piece of text: to the registered console, then to the log file, followed by "\n" when
    // newline is set. Any thread may print; file writes are serialised. Never fails towards the caller.
    static void print(const char* text, bool newline);
    // Formats a line (printf-style, locale-independent, cut to 1023 bytes) and prints it with a newline.
    static void printLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Clears the registered console, and makes the next file write start the log file afresh.
    static void clearLog();

    // Developer and test configuration; the shipped module calls neither.
    static void registerConsole(CConsole* console);
    static CConsole* registeredConsole();
    // An empty or null path turns file logging off. The next write rewrites the file.
    static void setLogFilePath(const char* path);
};

// Module start-up and shut-down: initConsole sets the console state to its start values (no console, the
// build's log-file path, truncate on the next write); shutdownConsole unregisters the console.
void initConsole();
void shutdownConsole();

} // namespace zek
