/*
 * Holds the parts of CTarget that do not depend on its type parameter: the console lines for a
 * missing target and the running of events whose errors have no caller to return to. The
 * template's members in the header call in here; a null owner only leaves out the owner line.
 */
#include "CTarget.h"

#include "CConsole.h"

#include <cstdio>

namespace zek
{

namespace target_detail
{

// The extern declarations in the header give these constants external linkage; const alone would
// keep them local.
const CString kViewAreaUpdate("view-area-update");
const CString kRequestViewAreaUpdates("request-view-area-updates");

namespace
{
// Lines are formatted into 1024 bytes; longer ones are cut to 1023. Texts are narrowed to their low bytes.
void printLine(const char* format, const CString& a, const CString* b) noexcept
{
    char line[1024];
    CString na = a.toNarrow();
    if (b)
    {
        // Must outlive the snprintf call, which reads its buffer.
        CString nb = b->toNarrow();
        std::snprintf(line, sizeof line, format, na.narrowText(), nb.narrowText());
    }
    else
        std::snprintf(line, sizeof line, format, na.narrowText());
    CConsole::print(line, true);
}
} // namespace

void logNotFound(const CString& path, const CString& pathAttr, CObject* owner) noexcept
{
    printLine("Target object not found: %s (attr: %s)", path, &pathAttr);
    if (owner)
        printLine("Owner: %s", owner->getFullName(), nullptr);
}

void logNullUsage(const CString& path, CObject* owner) noexcept
{
    CConsole::print("NULL pointer usage detected!", true);
    if (owner)
        printLine("Owner: %s", owner->getFullName(), nullptr);
    printLine("ObjectName: %s", path, nullptr);
}

void runLogged(CObject* object, const CString& event) noexcept
{
    if (CErrorRecord* err = object->runEventNoArgs(event))
    {
        CErrorRecord::log(err);
        freeError(err);
    }
}

} // namespace target_detail

} // namespace zek
