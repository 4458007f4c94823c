// Graphs of terminal processes and stacks built from the compiled terminal data set, fed like the wrapper
// feeds the main process.
#pragma once

#include "CConsole.h"
#include "CConsoleQueue.h"
#include "CDataSetLoader.h"
#include "CResourceReader.h"
#include "ConsoleCapture.h"
#include "EngineTestModules.h"
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

namespace zek::test
{

inline void registerTerminalCreators()
{
    static bool done = false;
    registerEngineTestCreators();
    if (done)
        return;
    done = true;
    freeError(creators::registerTable(&kTestModuleCreatorTable[0]));
}

class TerminalData
{
public:
    TerminalData()
    {
        registerTerminalCreators();
        CResourceReader::setFileFallback(true);
        EXPECT_EQ(firstLine(CDataSetLoader::loadXMLData(trees.shared, CString(ZEK_TERMINAL_DATA), false)),
                  "");
    }
    CAudioProcessDefBase* def(const char* name)
    {
        return dynamic_cast<CAudioProcessDefBase*>(trees.shared->findChild(CString(name)));
    }
    ObjectTrees trees;
};

// Publishes one block of the driver's signal under the given channel ids.
inline void layoutIds(GraphDriver& g, const std::vector<int>& ids, const std::vector<int>& groups = {})
{
    CAudioLayoutEntry entries[32] = {};
    for (size_t k = 0; k < ids.size(); ++k)
    {
        entries[k].id = ids[k];
        entries[k].group = k < groups.size() ? groups[k] : 0;
    }
    g.root->setLayout(entries, int32_t(ids.size()), g.rate);
}

inline void feedIds(GraphDriver& g, const std::vector<int>& ids, uint32_t n)
{
    for (int id : ids)
    {
        double* b = g.pool()->allocate(int32_t(n * sizeof(double)));
        for (uint32_t i = 0; i < n; ++i)
            b[i] = GraphDriver::x(id, g.time + i);
        g.root->publish(id, b);
    }
    g.root->blockLength = n;
    g.time += n;
}

// A process "plugin.t" made from a definition, fed by the driver, with `links` recording sinks.
class TerminalRun
{
public:
    TerminalRun(CAudioProcessDefBase* def, GraphDriver& driver, int links = 1)
        : g(driver), sinks(size_t(links))
    {
        EXPECT_NE(def, nullptr);
        if (!def)
            return;
        EXPECT_EQ(firstLine(def->instantiate(main, mainName, &g.context, 0, 0, g.pool(), false, false)), "");
        g.attach(main);
        for (CTestSink& s : sinks)
        {
            s.setup(&sinkName, nullptr, &g.context, 0, 0, g.pool());
            main->addOutputLink(&s, 0, 0);
        }
    }
    ~TerminalRun()
    {
        if (main)
        {
            main->connectLinks();
            delete main;
        }
    }
    void block(uint32_t n)
    {
        g.feed(n);
        main->process();
        for (CTestSink& s : sinks)
            s.process();
    }
    // Runs `total` samples in blocks of at most n.
    void run(int64_t total, uint32_t n)
    {
        for (int64_t done = 0; done < total; done += n)
            block(uint32_t(std::min<int64_t>(n, total - done)));
    }
    CAudioProcessTerminalBase* t() { return dynamic_cast<CAudioProcessTerminalBase*>(main); }
    // The global parameter "plugin.t.<name>", made when the graph has not bound it yet.
    CAudioParam* param(const char* name)
    {
        return g.collector.acquireParam(CString(std::string("plugin.t.").append(name).c_str()));
    }
    const std::vector<double>& out(int c = 0) { return sinks[0].channels[size_t(c)]; }

    GraphDriver& g;
    const CString mainName{"plugin.t"};
    const CString sinkName{"plugin.sink"};
    CAudioProcessBase* main = nullptr;
    std::vector<CTestSink> sinks;
};

inline double fadeWeight(int64_t j, int32_t n)
{
    return 0.5 + 0.5 * std::cos(M_PI * double(j) / double(n));
}

} // namespace zek::test
