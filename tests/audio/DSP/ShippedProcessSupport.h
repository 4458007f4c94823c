// A process of the product's shared data set, made from its definition as the graph makes it, fed by a
// source of its own and run in blocks of 480 samples the way the wrapper runs a block (the visualisation
// collector's start, the source, the process, under flush-to-zero). A test's rig derives from it: it
// prepares the instance (remaps, listened sources) before make() and collects what each block gives in
// afterBlock().
#pragma once

#include "FilterIIRTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace zek::test
{

class ShippedProcess
{
public:
    static constexpr int32_t kBlock = 480;

    explicit ShippedProcess(const char* processName) : name(processName) {}
    virtual ~ShippedProcess() { release(); }
    ShippedProcess(const ShippedProcess&) = delete;
    ShippedProcess& operator=(const ShippedProcess&) = delete;

    // Makes the process from the definition at `path` in the shared tree; false (the test failed) when the
    // definition is missing or its instantiation fails.
    bool make(SharedTree& tree, const char* path)
    {
        auto* def = tree.find<CAudioProcessDefBase>(path);
        EXPECT_NE(def, nullptr) << path;
        if (!def)
            return false;
        EXPECT_EQ(takeErrText(def->instantiate(main, name, &instance.context, 0, 0, instance.pool(), false,
                                               false, &dcdaw)),
                  "");
        return main != nullptr;
    }

    // Unlinks and deletes the process. A rig whose own members the process links to (sinks) calls it in its
    // destructor, before they go.
    void release()
    {
        if (main)
        {
            main->connectLinks();
            delete main;
            main = nullptr;
        }
    }

    // Runs blocks of kBlock samples until `samples` have gone through.
    void run(int64_t samples)
    {
        for (; samples > 0; samples -= kBlock)
            runUnderFlushToZero(
                [&]
                {
                    instance.beginBlock();
                    source.publish(kBlock);
                    main->process();
                    afterBlock();
                });
    }

    RigInstance instance;
    RigSource source;
    CDCDAWContext dcdaw;
    CString name;
    CAudioProcessBase* main = nullptr;

protected:
    // Inside each block, after the process ran.
    virtual void afterBlock() {}
};

} // namespace zek::test
