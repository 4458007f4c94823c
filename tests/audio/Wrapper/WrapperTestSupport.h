// The wrapper's test rig: the started application, the compiled test data set in the shared tree (an
// instance of it is the real thing: collector, visualisation collector, interface base, exported parameters,
// CC table, master registry and output node), a wrapper whose host slots record their calls, and a probe
// process in the main container that records every chunk it runs (length, the floating-point control word,
// the value the last chunk start gave the audio copy of a tag parameter) and can add latency or split its
// first channel into two halves. The interface base's connector records the names of the messages it
// carries.
#pragma once

#include "CAudioBufferPool.h"
#include "CAudioEnv.h"
#include "CAudioExtParam.h"
#include "CAudioInterfaceBase.h"
#include "CAudioParam.h"
#include "CAudioParamCollector.h"
#include "CAudioParamRegistry.h"
#include "CAudioParamUndo.h"
#include "CAudioProcessBase.h"
#include "CAudioProcessDef.h"
#include "CAudioWrapper.h"
#include "CConsole.h"
#include "CDataSetLoader.h"
#include "CObject.h"
#include "CObjectEnv.h"
#include "CParamInterfaceBaseConnectorUni.h"
#include "CResourceReader.h"
#include "CUpdateNotifier.h"
#include "ConsoleCapture.h"
#include "WrapperParamAccess.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace zek::test
{

using namespace zek;

// What the probe records and what drives it; reset by each rig.
struct ProbeControl
{
    static constexpr int kMax = 64;
    int32_t extraLatency = 0;
    bool split = false;
    int32_t calls = 0;
    int32_t lengths[kMax] = {};
    uint32_t csr[kMax] = {};
    // Tag parameter: at every chunk the probe reads the value that the last chunk start gave its audio copy
    // into tagSeen, then sets its main value to the next tag (1, 2, ... per call, in units of 1/1024), which
    // the next chunk start hands to the audio copy (main thread: not in real-time tests).
    CAudioParam* tag = nullptr;
    double tagSeen[kMax] = {};
    // Set as a main-side value while the probe runs its first chunk (null: nothing).
    CAudioParam* queueOnFirst = nullptr;
    double queueValue = 0.75;
    // Requested as the user interface's update rate while the probe runs its first chunk (0: nothing).
    double rateOnFirst = 0.0;
    // The DSP call context the probe was given at creation.
    CDCDAWContext* dcdaw = nullptr;
};
inline ProbeControl g_probe;

// The value of the tag that probe call `call` sets.
inline double tagValue(int32_t call)
{
    return double(call + 1) / 1024.0;
}

inline double audioValue(CAudioParam* p, int32_t group = 0, int32_t element = 0)
{
    return p->audioValues.getValue(group, element, 0);
}

class CProbeNode : public CAudioProcessBase
{
public:
    void update() noexcept override
    {
        g_probe.dcdaw = dcdawContext();
        if (inputChanged())
            relayout();
    }
    void relayout() noexcept
    {
        m_latency = g_probe.extraLatency;
        m_split = g_probe.split;
        CAudioLayoutEntry layout[16] = {};
        CAudioProcessPort* port = findPort(0);
        int32_t n = port ? int32_t(port->channelCount) : 0;
        if (m_split && n > 0)
        {
            // The halves of channel 0 as channels 0 and 1, each half a chunk long.
            layout[0].id = 0;
            layout[1].id = 1;
            n = 2;
        }
        else
            for (int32_t j = 0; j < n; ++j)
                layout[j].id = int32_t(port->channels[j].channel);
        for (int32_t j = 0; j < n; ++j)
            layout[j].latency = inputLatency() + m_latency;
        setOutputLayout(layout, n, inputSampleRate());
    }
    void process() noexcept override
    {
        preProcess();
        if (g_probe.extraLatency != m_latency || g_probe.split != m_split)
            relayout();
        // The wrapper's pool sizing runs a scratch copy of the graph on a detached collector: only the
        // instance's own graph is probed.
        const bool scratch =
            context() && context()->paramCollector && context()->paramCollector->isDetached();
        const int32_t call = scratch ? ProbeControl::kMax : g_probe.calls;
        if (call < ProbeControl::kMax)
        {
            g_probe.lengths[call] = int32_t(blockLength());
            g_probe.csr[call] = _mm_getcsr();
            if (g_probe.tag)
            {
                g_probe.tagSeen[call] = audioValue(g_probe.tag);
                g_probe.tag->setValue(0, nullptr, nullptr, tagValue(call));
            }
        }
        if (call == 0 && g_probe.queueOnFirst)
            g_probe.queueOnFirst->setValue(0, nullptr, nullptr, g_probe.queueValue);
        if (call == 0 && g_probe.rateOnFirst > 0.0)
        {
            CSpinLocker lock(context()->env->lock);
            context()->env->requestedUpdateRate = g_probe.rateOnFirst;
        }
        if (!scratch)
            ++g_probe.calls;
        CAudioProcessPort* port = findPort(0);
        const int32_t n = int32_t(blockLength());
        if (m_split && port && port->channelCount > 0 && port->channelPtrs[0])
        {
            const double* in = port->channelPtrs[0]->buffer;
            const int32_t half = n / 2;
            for (int32_t k = 0; k < 2; ++k)
            {
                double* out = pool()->allocate(int32_t(n * sizeof(double)));
                for (int32_t i = 0; i < half; ++i)
                    out[i] = in[k * half + i];
                publishOutput(k, out);
            }
            for (int i = 0; i < outputLinkCount(); ++i)
                outputEnvAt(i)->blockLength = uint32_t(half);
        }
        else
            for (uint32_t j = 0; port && j < port->channelCount && j < uint32_t(outputChannelCount()); ++j)
            {
                double* out = pool()->allocate(int32_t(n * sizeof(double)));
                const double* in = port->channelPtrs[j] ? port->channelPtrs[j]->buffer : nullptr;
                for (int32_t i = 0; i < n; ++i)
                    out[i] = in ? in[i] : 0.0;
                publishOutput(int32_t(j), out);
            }
        releaseBuffers();
    }

private:
    int32_t m_latency = -1;
    bool m_split = false;
};

class CProbeDef : public CAudioProcessDefBase
{
public:
    static CObject* create() noexcept { return new CProbeDef(); }
    CAudioProcessBase* createProcess() noexcept override { return new CProbeNode(); }
};

// The interface base's connector with a record of the messages it carries, by kind; nothing is allocated
// (the name is compared in the packet's bytes), so it serves on the audio thread too.
class CTestMessageConnector : public CParamInterfaceBaseConnectorUni
{
public:
    static CObject* create() noexcept { return new CTestMessageConnector(); }

    enum Message : uint8_t
    {
        kIoChannelCounts,
        kSampleRate,
        kStartViz,
        kStopViz,
        kClearClient,
        kOther,
        kMessageKinds
    };
    static constexpr int32_t kLogSize = 256;

    void sendToClient(int32_t client, CParamInterfacePacket& packet) noexcept override;
    // Notes the message only when it is delivered.
    bool trySendToClient(int32_t client, CParamInterfacePacket& packet) noexcept override;
    int32_t count(Message m) const noexcept { return counts[m].load(); }
    // The lock of the queues (tests hold it to see the audio thread go on without it).
    CSpinLock& sendLock() noexcept { return m_sendLock; }
    void clearLog() noexcept;

    std::atomic<int32_t> counts[kMessageKinds] = {};
    Message log[kLogSize] = {};
    std::atomic<int32_t> logCount{0};
    // The sample rate the last "update-sample-rate" message carried.
    std::atomic<double> lastRate{0.0};

private:
    // The message's kind (and the rate of a sample-rate message, into lastRate).
    Message kindOf(CParamInterfacePacket& packet) noexcept;
    void note(Message m) noexcept;
};

// Registers the creators (once) and starts the application (when it is not running): the object model's and
// the services' tables come with the application, then the live parameters, the engine and its modules,
// the exchange and the test rows.
void startWrapperTestFramework();
// The application object goes (CAudioWrapper::appHooks() answers null) until the next
// startWrapperTestFramework.
void stopWrapperTestApplication();

// Counts the collector's notifications of one parameter (its listeners hear every change of its main
// values once the outermost guard is released).
class ParamWatch : public CUpdateListener
{
public:
    ParamWatch(CAudioParamCollector* collector, CAudioParam* param)
    {
        setNotifier(collector, static_cast<int64_t>(reinterpret_cast<intptr_t>(param)));
    }
    ~ParamWatch() override { setNotifier(nullptr, 0); }
    void onUpdate(CUpdateData*) noexcept override { ++count; }
    int32_t count = 0;
};

// The stored main value, -1 when the element is not stored (only defaults).
inline double stored(CAudioParam* p, int32_t group, int32_t element)
{
    CAudioParamLock guard(p, nullptr);
    return element < p->values.elementCount(group) ? p->values.getValue(group, element, 0) : -1.0;
}

inline void setTexts(CAudioParam* p, std::initializer_list<const char*> texts)
{
    std::vector<CString> items;
    for (const char* t : texts)
        items.emplace_back(t);
    CAudioParamLock guard(p, nullptr);
    p->applyTextsToGroup0(items.data(), int32_t(items.size()), nullptr, nullptr, nullptr);
}

// A wrapper whose host slots record their calls.
class TestWrapper : public CAudioWrapper
{
public:
    struct Applied
    {
        int32_t offset;
        int32_t index;
        int32_t probeCalls; // chunks the graph had run when the event applied
        double tagSeen;     // the tag's audio value then: which chunk start ran last
    };

    // The instance, and the parameters that only the tests use, made before postInit starts the registries
    // (which give the parameters that exist then their definitions), as the graph's processes make theirs.
    CErrorRecord* init() noexcept override
    {
        CErrorRecord* err = CAudioWrapper::init();
        if (!err)
            (void)collector()->acquireParam(CString("plugin.modMain.some-value"));
        return err;
    }
    void onExtParamChanged(uint32_t index, double value) noexcept override
    {
        extChanges.push_back({int32_t(index), value});
    }
    void onProgramChanged(CUpdateData*) noexcept override { ++programChanges; }
    void beginEdit(int32_t index) noexcept override { begins.push_back(index); }
    void endEdit(int32_t index) noexcept override { ends.push_back(index); }
    bool onEditorSizeChanged(int32_t w, int32_t h) noexcept override
    {
        sizeChanges.push_back({w, h});
        return true;
    }
    void reconfigureLocked(CAudioParamUndoStep* undoStep, CAudioParamChangeList* changeList) noexcept override
    {
        ++reconfigureCalls;
        CAudioWrapper::reconfigureLocked(undoStep, changeList);
    }
    void applyParamEvent(const CAudioWrapperEvent& e) noexcept override
    {
        if (appliedCount < kMaxApplied)
            applied[appliedCount] = {e.offset, e.index, g_probe.calls,
                                     g_probe.tag ? audioValue(g_probe.tag) : 0.0};
        ++appliedCount;
        CAudioWrapper::applyParamEvent(e);
    }

    CAudioParamCollector* collector() const
    {
        return static_cast<CAudioParamCollector*>(processContext().paramCollector);
    }
    CAudioInterfaceBase* interfaceBase() const
    {
        return dynamic_cast<CAudioInterfaceBase*>(pluginObject()->findChild(CString("interface-base")));
    }
    CTestMessageConnector* messages() const
    {
        return dynamic_cast<CTestMessageConnector*>(
            pluginObject()->findChild(CString("interface-base-connector")));
    }
    CAudioVizCollector* viz() const { return processContext().vizCollector; }
    CAudioParamRegistry* registry() const
    {
        return dynamic_cast<CAudioParamRegistry*>(pluginObject()->findChild(CString("param-registry")));
    }
    CAudioExtParamList* extParams() const
    {
        return dynamic_cast<CAudioExtParamList*>(pluginObject()->findChild(CString("ext-param-list")));
    }
    CAudioParam* param(const char* name) const { return collector()->acquireParam(CString(name)); }
    void setLabels(const std::vector<const char*>& main, const std::vector<const char*>& side)
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_mainLabels.setCount(0);
        m_sidechainLabels.setCount(0);
        for (const char* l : main)
            m_mainLabels.add(CString(l));
        for (const char* l : side)
            m_sidechainLabels.add(CString(l));
        m_labelsKnown = true;
    }

    static constexpr int kMaxApplied = 64;
    Applied applied[kMaxApplied] = {};
    int32_t appliedCount = 0;
    std::vector<std::pair<int32_t, double>> extChanges;
    int programChanges = 0;
    int reconfigureCalls = 0;
    std::vector<int32_t> begins;
    std::vector<int32_t> ends;
    std::vector<std::pair<int32_t, int32_t>> sizeChanges;
};

// An initialised instance, started at 48000 Hz with the given counts and formats; the probe's records start
// from zero.
inline void startInstance(TestWrapper& w, int32_t inputs, int32_t outputs, bool is64, double rate = 48000.0)
{
    ASSERT_EQ(firstLine(w.init()), "");
    w.postInit();
    w.setSampleRate(rate);
    w.setChannelCounts(inputs, 0, outputs);
    w.setSampleFormats(is64, is64, is64);
    w.startProcessing();
    g_probe.calls = 0;
    w.appliedCount = 0;
}

// The test data set in a fresh shared tree, released at the end.
class WrapperData
{
public:
    explicit WrapperData(const char* path = ZEK_WRAPPER_DATA)
    {
        startWrapperTestFramework();
        g_probe = ProbeControl();
        shared = CObject::create();
        CObject::setSharedObject(shared);
        shared->initRoot(nullptr);
        CErrorRecord* err = CDataSetLoader::loadXMLData(shared, CString(path), false);
        EXPECT_EQ(firstLine(err), "");
    }
    ~WrapperData()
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

// Host buffers of a block: float or double channels, NaN-filled outputs so that unwritten samples show.
struct HostBuffers
{
    HostBuffers(int32_t channels, int32_t frames, bool is64) : is64(is64), frames(frames)
    {
        for (int32_t c = 0; c < channels; ++c)
        {
            in.emplace_back(size_t(frames) * 2, 0.0);
            out.emplace_back(size_t(frames) * 2, std::nan(""));
            for (int32_t i = 0; i < frames; ++i)
            {
                const double v = 0.25 * (c + 1) + 0.001 * i;
                if (is64)
                    in[c][i] = v;
                else
                    reinterpret_cast<float*>(in[c].data())[i] = float(v);
            }
            if (!is64)
                for (int32_t i = 0; i < frames; ++i)
                    reinterpret_cast<float*>(out[c].data())[i] = std::nanf("");
            inPtr.push_back(in[c].data());
            outPtr.push_back(out[c].data());
        }
    }
    double output(int32_t c, int32_t i) const
    {
        return is64 ? out[c][i] : double(reinterpret_cast<const float*>(out[c].data())[i]);
    }
    bool is64;
    int32_t frames;
    std::vector<std::vector<double>> in;
    std::vector<std::vector<double>> out;
    std::vector<void*> inPtr;
    std::vector<void*> outPtr;
};

} // namespace zek::test
