// A terminal of one module family between a harness source and sink, with an optional second source on
// port 1, for the module tests.
#pragma once

#include "CAudioProcessTerminal.h"
#include "CAudioVizCollector.h"
#include "HarnessGraph.h"

#include <memory>

namespace zek::test
{

template<class TModule>
struct ModuleRig
{
    explicit ModuleRig(bool whole = false, const char* name = "")
        : terminal(&pool, name, whole), source(&pool), sink(&pool)
    {
        terminal.audioEnv = &env;
        terminal.vizCollector = &collector;
        source.linkTo(terminal, 0);
        terminal.linkTo(sink, 0);
    }

    // Adds a source feeding port 1 (before the first block).
    CHarnessSource& addPort1()
    {
        port1 = std::make_unique<CHarnessSource>(&pool);
        port1->linkTo(terminal, 1);
        return *port1;
    }

    void block(int32_t n)
    {
        if (port1)
        {
            port1->rootBlockLength = n;
            runBlock(*port1, {}, n);
        }
        runBlock(source, {&terminal, &sink}, n);
    }

    TModule* module(int32_t k = 0) const { return static_cast<TModule*>(terminal.module(k)); }

    CAudioBufferPool pool;
    CAudioEnv env;
    CAudioVizCollector collector;
    CAudioProcessTerminal<TModule> terminal;
    CHarnessSource source;
    std::unique_ptr<CHarnessSource> port1;
    CHarnessSink sink;
};

} // namespace zek::test
