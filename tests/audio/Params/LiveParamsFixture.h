// The fixture of the live-parameter tests: the compiled test data set, an audio environment and a
// collector made as the instance tree makes them, parameters with their definitions attached, and the
// wrapper's chunk start.
#pragma once

#include "AudioEnvFixture.h"
#include "CAudioParam.h"
#include "CAudioParamCollector.h"
#include "CAudioParamDef.h"
#include "CAudioParamInfo.h"
#include "CConsole.h"
#include "ConsoleCapture.h"
#include "ParamsTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zek::test
{

// Whether another thread can take the parameter's guard at this moment (a recursive mutex is always free to
// its own holder, so the question is asked from a second thread).
inline bool guardFreeToAnotherThread(CAudioParam* param)
{
    bool free = false;
    std::thread other(
        [&]
        {
            free = param->mutex().try_lock();
            if (free)
                param->mutex().unlock();
        });
    other.join();
    return free;
}

// Collects console lines while it lives (registered in its place of the console before it).
class CaptureConsole : public CCaptureConsole
{
public:
    CaptureConsole()
    {
        previous = CConsole::registeredConsole();
        CConsole::registerConsole(this);
    }
    ~CaptureConsole() override { CConsole::registerConsole(previous); }
    CConsole* previous = nullptr;
};

class LiveParamsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(loadParamsTestTree(), "");
        static const std::string registered = firstLine(registerAudioEnvCreator());
        ASSERT_EQ(registered, "");
        env = makeEnv("env");
        collector = makeCollector("param-collector", env);
        ASSERT_TRUE(env && collector);
    }
    void TearDown() override { clearScratch(); }

    CAudioEnv* makeEnv(const char* name)
    {
        CObject* object = nullptr;
        EXPECT_EQ(makeScratch(object, "audio:audio-env", name, {}), "");
        return dynamic_cast<CAudioEnv*>(object);
    }
    CAudioParamCollector* makeCollector(const char* name, CAudioEnv* theEnv)
    {
        CObject* object = nullptr;
        const std::string path = test::text(theEnv->getFullName());
        EXPECT_EQ(makeScratch(object, "audio:param-collector", name, {{"env", path.c_str()}}), "");
        return dynamic_cast<CAudioParamCollector*>(object);
    }

    static const CAudioParamInfo* definition(const char* name)
    {
        CObject* object = CObject::sharedObject()->findObject(CString(CString("audio.modTest."), name));
        auto* def = dynamic_cast<CAudioParamDef*>(object);
        return def ? &def->info() : nullptr;
    }
    // "proc.<name>" with the test definition of that name attached (or of definitionName).
    CAudioParam* param(const char* name, const char* definitionName = nullptr,
                       CAudioParamCollector* c = nullptr)
    {
        c = c ? c : collector;
        CAudioParam* p = c->acquireParam(CString(CString("proc."), name));
        CAudioParamApplyContext context;
        p->setDefinition(definition(definitionName ? definitionName : name), nullptr, &context);
        return p;
    }

    // The wrapper's chunk start, run here by the test's own thread.
    void chunk(CAudioParamCollector* c = nullptr)
    {
        c = c ? c : collector;
        CAudioParamChangeList taken;
        c->takeQueue(taken);
        c->applyQueuedChanges(taken);
        c->freeChangeList(taken);
    }

    static void setGroup(CAudioParam* p, int32_t group, std::vector<double> values, void* source = nullptr,
                         int32_t first = 0, bool toEnd = true)
    {
        CAudioParamChange change;
        change.group = group;
        change.first = first;
        change.count = int32_t(values.size()) / p->values.layout().elementSize;
        change.toEnd = toEnd ? 1 : 0;
        change.source = source;
        change.layout = p->values.layout();
        change.values = values.data();
        CAudioParamApplyContext context;
        p->applyChange(change, nullptr, &context);
    }
    CAudioEnv* env = nullptr;
    CAudioParamCollector* collector = nullptr;
};

} // namespace zek::test
