// The consoles that collect printed lines for tests: ConsoleCapture registers itself while it lives and
// drains the audio console queue into its lines; CCaptureConsole collects from any thread while whoever
// owns it keeps it registered (CConsole::registerConsole).
#pragma once

#include "CConsole.h"
#include "CConsoleQueue.h"

#include <mutex>
#include <string>
#include <vector>

namespace zek::test
{

class ConsoleCapture : public CConsole
{
public:
    ConsoleCapture()
    {
        audioConsoleQueue().drain(); // lines of earlier tests are not ours
        m_previous = CConsole::registeredConsole();
        CConsole::registerConsole(this);
        texts.clear();
    }
    ~ConsoleCapture() override { CConsole::registerConsole(m_previous); }

    // Drains the audio queue and returns everything printed so far.
    const std::vector<std::string>& lines()
    {
        audioConsoleQueue().drain();
        return texts;
    }

    void clear() override {}
    void print(const char* text) override { texts.emplace_back(text); }

    std::vector<std::string> texts;

private:
    CConsole* m_previous = nullptr;
};

// Every line printed through it, from any thread; clear() (CConsole::clearLog) empties the list. Read lines
// under lock while other threads may print.
class CCaptureConsole : public CConsole
{
public:
    void clear() override
    {
        std::lock_guard<std::mutex> guard(lock);
        lines.clear();
    }
    void print(const char* text) override
    {
        std::lock_guard<std::mutex> guard(lock);
        lines.emplace_back(text);
    }
    // How many lines equal line.
    int count(const std::string& line)
    {
        std::lock_guard<std::mutex> guard(lock);
        int n = 0;
        for (const std::string& l : lines)
            n += l == line;
        return n;
    }
    // Whether a line holds text.
    bool contains(const std::string& text)
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::mutex lock;
    std::vector<std::string> lines;
};

} // namespace zek::test
