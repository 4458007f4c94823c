// A developer console that keeps the last lines printed to it, on a thread of its own that only sleeps
// until it is stopped. Nothing in the product constructs or registers one; tools may.
#pragma once

#include "CConsole.h"
#include "CStringList.h"
#include "CThread.h"

#include <mutex>

namespace zek
{

class CConsoleWindow : public CConsole, public CThread
{
public:
    static constexpr int kMaxLines = 250;

    CConsoleWindow() noexcept : CThread(CString("console")) {}
    ~CConsoleWindow() override;

    void clear() override;
    // Keeps a copy of text; beyond kMaxLines the oldest line goes.
    void print(const char* text) override;
    [[nodiscard]] CErrorRecord* run() noexcept override;

    // A copy of the kept lines, oldest first.
    CStringList lines();

private:
    std::recursive_mutex m_linesMutex;
    CStringList m_lines;
};

} // namespace zek
