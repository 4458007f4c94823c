// Containers built from the compiled test data set, fed like the wrapper feeds the main process.
#pragma once

#include "CConsole.h"
#include "CConsoleQueue.h"
#include "CDataSetLoader.h"
#include "CResourceReader.h"
#include "ConsoleCapture.h"
#include "EngineTestSupport.h"

#include <mutex>
#include <string>
#include <vector>

namespace zek::test
{

// The compiled data set loaded into the shared tree.
class EngineData
{
public:
    EngineData()
    {
        CResourceReader::setFileFallback(true);
        CErrorRecord* err = CDataSetLoader::loadXMLData(trees.shared, CString(ZEK_ENGINE_DATA), false);
        EXPECT_EQ(firstLine(err), "");
    }
    CAudioProcessDefBase* def(const char* name)
    {
        return dynamic_cast<CAudioProcessDefBase*>(trees.shared->findChild(CString(name)));
    }
    ObjectTrees trees;
};

// A main container "plugin.main" from a definition, with a sink on its output.
class ContainerRun
{
public:
    ContainerRun(CAudioProcessDefBase* def, GraphDriver& driver) : g(driver)
    {
        EXPECT_NE(def, nullptr);
        if (!def)
            return;
        EXPECT_EQ(firstLine(def->instantiate(main, mainName, &g.context, 0, 0, g.pool(), false, false)), "");
        sink.setup(&sinkName, nullptr, &g.context, 0, 0, g.pool());
        g.attach(main);
        main->addOutputLink(&sink, 0, 0);
    }
    ~ContainerRun()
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
        sink.process();
    }
    CAudioProcess* container() { return static_cast<CAudioProcess*>(main); }
    bool runs(const char* child)
    {
        CAudioProcessEntry* e = container()->findEntry(CString(child));
        if (!e || !e->process)
            return false;
        for (int i = 0; i < container()->sequenceCount(); ++i)
        {
            if (container()->sequenceAt(i) == e->process)
                return true;
        }
        return false;
    }
    bool exists(const char* child)
    {
        CAudioProcessEntry* e = container()->findEntry(CString(child));
        return e && e->process;
    }
    // Checks that sink channel c equals k x input over [from, to).
    void expectScaled(double k, int64_t from, int64_t to, int c = 0)
    {
        ASSERT_GT(sink.channels.size(), size_t(c));
        ASSERT_GE(int64_t(sink.channels[size_t(c)].size()), to);
        for (int64_t t = from; t < to; ++t)
            ASSERT_NEAR(sink.channels[size_t(c)][size_t(t)], k * GraphDriver::x(c, t), 1e-12) << t;
    }

    GraphDriver& g;
    const CString mainName{"plugin.main"};
    const CString sinkName{"plugin.sink"};
    CAudioProcessBase* main = nullptr;
    CTestSink sink;
};

} // namespace zek::test
