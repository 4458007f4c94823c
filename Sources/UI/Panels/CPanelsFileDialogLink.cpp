#include "CPanelsFileDialogLink.h"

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

} // namespace zek
