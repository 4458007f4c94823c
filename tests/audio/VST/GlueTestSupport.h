// The glue's in-process rig: the started application, the test data set in a fresh shared tree, and
// instances made through the class's create function (or a probe subclass that exposes what the host cannot
// see), initialised with the test host's application and a recording component handler. The instance's
// objects (parameters, registry) are read through their own classes.
#pragma once

#include "CAudioExtParam.h"
#include "CAudioParamCollector.h"
#include "CAudioParamRegistry.h"
#include "CAudioWrapperVST3.h"
#include "CAudioWrapperVST3Parameter.h"
#include "CConsole.h"
#include "CObject.h"
#include "GlueTestSetup.h"
#include "HostObjects.h"
#include "WrapperParamAccess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace zek::test
{

using namespace Steinberg;
using namespace Steinberg::Vst;

inline std::string text16(const char16* s)
{
    std::string out;
    for (int i = 0; s[i]; ++i)
        out += char(s[i]);
    return out;
}

// An instance that also shows the host channel labels and records the events it applies, and how many of
// them wrote into their parameter's audio copy.
class CGlueProbe : public CAudioWrapperVST3
{
public:
    struct Applied
    {
        int32_t offset;
        int32_t index;
        double value;
    };
    static constexpr int kMaxApplied = 256;

    void applyParamEvent(const CAudioWrapperEvent& e) noexcept override
    {
        if (appliedCount < kMaxApplied)
            applied[appliedCount] = {e.offset, e.index, e.value};
        ++appliedCount;
        if (!exported && rootObject())
            exported =
                dynamic_cast<CAudioExtParamList*>(rootObject()->findObject(CString("plugin.ext-param-list")));
        CAudioExtParam* ext = exported ? exported->at(e.index) : nullptr;
        const uint64_t before = ext && ext->param() ? ext->param()->audioWrites : 0;
        CAudioWrapperVST3::applyParamEvent(e);
        if (ext && ext->param() && ext->param()->audioWrites != before)
            ++writtenCount;
    }
    std::vector<std::string> mainLabels()
    {
        std::vector<std::string> out;
        for (int i = 0; i < m_mainLabels.count(); ++i)
            out.push_back(text(m_mainLabels[i]));
        return out;
    }
    std::vector<std::string> sidechainLabels()
    {
        std::vector<std::string> out;
        for (int i = 0; i < m_sidechainLabels.count(); ++i)
            out.push_back(text(m_sidechainLabels[i]));
        return out;
    }

    Applied applied[kMaxApplied] = {};
    int appliedCount = 0;
    int writtenCount = 0;
    CAudioExtParamList* exported = nullptr;
};

// The framework's console while a test runs: every text printed (log lines of error records among them),
// shown when the test fails.
class GlueConsole : public CConsole
{
public:
    GlueConsole() { CConsole::registerConsole(this); }
    ~GlueConsole() override
    {
        CConsole::registerConsole(nullptr);
        if (::testing::Test::HasFailure() && !text.empty())
            std::fprintf(stderr, "--- console ---\n%s\n", text.c_str());
    }
    void clear() override { text.clear(); }
    void print(const char* piece) override
    {
        text += piece;
        text += '\n';
    }

    std::string text;
};

// The test data set in a fresh shared tree (the application started once per program), released at the end.
class GlueData
{
public:
    GlueData()
    {
        glueStartApplication();
        EXPECT_EQ(firstLine(glueLoadSharedTree(CString("SharedData.xml"), shared)), "");
    }
    ~GlueData()
    {
        if (!shared)
            return;
        CObject::setSharedObject(nullptr);
        shared->release();
    }

    GlueConsole console;
    GlueData(const GlueData&) = delete;
    GlueData& operator=(const GlueData&) = delete;
    CObject* project() { return shared->findChild(CString("project")); }
    void set(const char* name, const char* value)
    {
        freeError(project()->setAttrFromText(CString(name), CString(value), false));
    }

    CObject* shared = nullptr;
};

// An instance's live parameter by full name (its values: mainValue, textAt, setNumbers), and the instance's
// master registry.
inline CAudioParam* liveParam(CAudioWrapperVST3* instance, const char* name)
{
    return instance->processContext().paramCollector->acquireParam(CString(name));
}
inline CAudioParamRegistry* masterRegistry(CAudioWrapperVST3* instance)
{
    CAudioParamRegistry* registry = nullptr;
    EXPECT_EQ(
        firstLine(instance->rootObject()->findObjectChecked(registry, CString("plugin.param-registry"))), "");
    return registry;
}

// One initialised instance with a recording handler; terminated and released at the end.
template<class T = CGlueProbe>
class GlueInstance
{
public:
    GlueInstance()
    {
        object = new T();
        host = owned(new zek::test::vst3::HostApplication());
        handler = owned(new zek::test::vst3::ComponentHandler());
        result = object->initialize(context());
        if (result == kResultOk)
            object->setComponentHandler(handler);
    }
    ~GlueInstance()
    {
        object->terminate();
        object->release();
    }
    FUnknown* context() const { return static_cast<IHostApplication*>(host.get()); }
    T* operator->() const { return object; }
    T* get() const { return object; }

    T* object = nullptr;
    IPtr<zek::test::vst3::HostApplication> host;
    IPtr<zek::test::vst3::ComponentHandler> handler;
    tresult result = kResultFalse;
};

} // namespace zek::test
