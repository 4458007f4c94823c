#include "CConsoleWindow.h"

namespace zek
{

CConsoleWindow::~CConsoleWindow()
{
    // The body runs on this object: stop it while the lines and their mutex still exist.
    stopThread();
}

void CConsoleWindow::clear()
{
    std::lock_guard<std::recursive_mutex> guard(m_linesMutex);
    m_lines.clear();
}

void CConsoleWindow::print(const char* text)
{
    std::lock_guard<std::recursive_mutex> guard(m_linesMutex);
    m_lines.add(CString(text ? text : ""));
    if (m_lines.count() > kMaxLines)
        m_lines.removeAt(0);
}

CErrorRecord* CConsoleWindow::run() noexcept
{
    {
        std::lock_guard<std::recursive_mutex> guard(m_linesMutex);
    }
    while (waitSignal())
    {
    }
    return nullptr;
}

CStringList CConsoleWindow::lines()
{
    std::lock_guard<std::recursive_mutex> guard(m_linesMutex);
    return CStringList(m_lines);
}

} // namespace zek
