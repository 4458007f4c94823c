// TEMPORARY: the terminal side of the module seam that the engine does not define yet (the audio
// environment's time and display rate, the visualisation collector, the definition's module parameter
// allocations, the layout-changed request). Written against the real terminal's public interface; the
// engine's own definitions replace this file.
#include "CAudioEngineSeam.h"
#include "CAudioEnv.h"
#include "CAudioParam.h"
#include "CAudioParamAllocDef.h"
#include "CAudioProcessContext.h"
#include "CAudioProcessDef.h"
#include "CAudioProcessTerminal.h"

namespace zek
{

namespace
{

CAudioEnv* envOf(const CAudioProcessTerminalBase* terminal) noexcept
{
    return terminal && terminal->context() ? terminal->context()->env : nullptr;
}

} // namespace

double terminalCurrentTime(const CAudioProcessTerminalBase* terminal) noexcept
{
    CAudioEnv* env = envOf(terminal);
    return env ? env->time : 0.0;
}

double terminalVizFrameRate(const CAudioProcessTerminalBase* terminal) noexcept
{
    CAudioEnv* env = envOf(terminal);
    return env ? env->updateRate : 30.0;
}

CAudioVizCollector* terminalVizCollector(const CAudioProcessTerminalBase* terminal) noexcept
{
    return terminal && terminal->context() ? terminal->context()->vizCollector : nullptr;
}

int32_t terminalNextModuleParam(const CAudioProcessTerminalBase* terminal, int32_t after,
                                const CString** name) noexcept
{
    CAudioProcessDefBase* def = terminal ? terminal->definition() : nullptr;
    if (!def)
        return -1;
    for (const auto& node : def->allocations())
    {
        if (node.key > after && node.value)
        {
            *name = &node.value->paramName();
            return node.key;
        }
    }
    return -1;
}

void terminalRaiseLayoutChanged(CAudioProcessTerminalBase* terminal) noexcept
{
    if (terminal)
        terminal->setLayoutChanged();
}

} // namespace zek
