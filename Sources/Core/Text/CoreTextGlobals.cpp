/*
 * Forwards to six initialisers, clock first and build information last; it keeps no state and
 * reports no failure.
 */
#include "CoreTextGlobals.h"

#include "CBenchCounter.h"
#include "CBuildInfo.h"
#include "CConsole.h"
#include "CErrorRecord.h"
#include "CModuleClock.h"
#include "CSeedSequence.h"

namespace zek
{

void initCoreTextGlobals() noexcept
{
    initModuleClock();
    initSeedSequence(g_seedSequence);
    initConsole();
    initBenchCounters();
    initErrorRecords();
    initBuildInfo();
}

} // namespace zek
