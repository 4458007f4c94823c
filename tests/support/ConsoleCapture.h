// Collects the lines printed through CConsole while the capture lives, the audio console queue's included
// (lines() drains the queue first).
#pragma once

#include "CConsole.h"
#include "CConsoleQueue.h"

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

} // namespace zek::test
