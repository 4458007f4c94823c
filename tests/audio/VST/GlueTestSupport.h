// The glue's in-process rig: the test data set in a fresh shared tree, and instances made through the
// class's create function (or a probe subclass that exposes what the host cannot see), initialised with the
// test host's application and a recording component handler.
#pragma once

#include "AudioEngineCreators.h"
#include "CAudioWrapperSeam.h"
#include "CAudioWrapperVST3.h"
#include "CAudioWrapperVST3Parameter.h"
#include "CClassInfo.h"
#include "CDataSetLoader.h"
#include "CObject.h"
#include "CResourceReader.h"
#include "GlueTestSetup.h"
#include "HostObjects.h"
#include "WrapperInstanceFakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zek::test
{

using namespace Steinberg;
using namespace Steinberg::Vst;

inline std::string narrow(const CString& s)
{
    CString n = s.toNarrow();
    return std::string(n.narrowText(), size_t(n.length()));
}

inline std::string text16(const char16* s)
{
    std::string out;
    for (int i = 0; s[i]; ++i)
        out += char(s[i]);
    return out;
}

// First line of an error record (freed); empty for success.
inline std::string firstLine(CErrorRecord* err)
{
    std::string out = err && err->lines.count() ? narrow(err->lines[0]) : std::string();
    freeError(err);
    return out;
}

// An instance that also shows the host channel labels and records the events it applies.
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
        CAudioWrapperVST3::applyParamEvent(e);
    }
    std::vector<std::string> mainLabels()
    {
        std::vector<std::string> out;
        for (int i = 0; i < m_mainLabels.count(); ++i)
            out.push_back(narrow(m_mainLabels[i]));
        return out;
    }
    std::vector<std::string> sidechainLabels()
    {
        std::vector<std::string> out;
        for (int i = 0; i < m_sidechainLabels.count(); ++i)
            out.push_back(narrow(m_sidechainLabels[i]));
        return out;
    }

    Applied applied[kMaxApplied] = {};
    int appliedCount = 0;
};

// The test data set in a fresh shared tree, released at the end.
class GlueData
{
public:
    GlueData()
    {
        static const bool registered = []
        {
            creators::initDefaultClassInfo();
            if (CErrorRecord* err = creators::registerTable(creators::kObjectCreatorTable))
                freeError(err);
            glueRegisterCreators();
            return true;
        }();
        (void)registered;
        CResourceReader::setFileFallback(true);
        wrapper_fake::appExists = true;
        shared = CObject::create();
        shared->initRoot(nullptr);
        CObject::setSharedObject(shared);
        EXPECT_EQ(firstLine(CDataSetLoader::loadXMLData(shared, CString(ZEK_GLUE_SHARED_DATA), false)), "");
        EXPECT_EQ(firstLine(glueLoadAudioData(CString(ZEK_GLUE_AUDIO_DATA))), "");
    }
    ~GlueData()
    {
        CObject::setSharedObject(nullptr);
        shared->release();
    }
    CObject* project() { return shared->findChild(CString("project")); }
    void set(const char* name, const char* value)
    {
        freeError(project()->setAttrFromText(CString(name), CString(value), false));
    }

    CObject* shared = nullptr;
};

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
