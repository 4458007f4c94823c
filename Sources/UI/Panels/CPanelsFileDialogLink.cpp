#include "CPanelsFileDialogLink.h"

#include "EventArgs.h"

#include <atomic>

namespace zek
{

namespace
{
std::atomic<CPanelsFileDialogLink*> g_dialog{nullptr};
} // namespace

CPanelsFileDialogLink* CPanelsFileDialogLink::installed() noexcept
{
    return g_dialog.load(std::memory_order_acquire);
}

void CPanelsFileDialogLink::install(CPanelsFileDialogLink* dialog) noexcept
{
    g_dialog.store(dialog, std::memory_order_release);
}

CString chosenPath(CEventArgs* args) noexcept
{
    const CString* name = stringArg(args, "filename");
    if (!name || name->isEmpty())
        return CString::empty;
    CString path = textArg(args, "path");
    path.append(*name);
    return path;
}

} // namespace zek
