// The wrapper's test rig: the compiled test data set in the shared tree, a wrapper whose host slots record
// their calls, and a probe process in the main container that records every chunk it runs (length, the
// floating-point control word) and can add latency or split its first channel into two halves.
#pragma once

#include "AudioEngineCreators.h"
#include "CAudioBufferPool.h"
#include "CAudioEnv.h"
#include "CAudioParam.h"
#include "CAudioProcessBase.h"
#include "CAudioProcessDef.h"
#include "CAudioWrapper.h"
#include "CClassInfo.h"
#include "CConsole.h"
#include "CDataSetLoader.h"
#include "CObject.h"
#include "CObjectEnv.h"
#include "CResourceReader.h"
#include "WrapperInstanceFakes.h"
#include "WrapperInterfaceFakes.h"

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
    // Queued into the collector while the probe runs its first chunk (allocates: not in real-time tests).
    CAudioParam* queueOnFirst = nullptr;
    // Requested as the user interface's update rate while the probe runs its first chunk (0: nothing).
    double rateOnFirst = 0.0;
    // The DSP call context the probe was given at creation.
    CDCDAWContext* dcdaw = nullptr;
};
inline ProbeControl g_probe;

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
        if (g_probe.calls < ProbeControl::kMax)
        {
            g_probe.lengths[g_probe.calls] = int32_t(blockLength());
            g_probe.csr[g_probe.calls] = _mm_getcsr();
        }
        if (g_probe.calls == 0 && g_probe.queueOnFirst)
        {
            auto* collector = static_cast<CAudioParamCollectorObject*>(context()->paramCollector);
            CSpinLocker lock(context()->env->lock);
            collector->queueChange(g_probe.queueOnFirst, 0, 0.75);
        }
        if (g_probe.calls == 0 && g_probe.rateOnFirst > 0.0)
        {
            CSpinLocker lock(context()->env->lock);
            context()->env->requestedUpdateRate = g_probe.rateOnFirst;
        }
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

inline void registerWrapperTestCreators()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    creators::initDefaultClassInfo();
    static const CCreatorEntry rows[] = {
        {"test:probe", &CProbeDef::create, &CObject::initClassInfo},
        {nullptr, nullptr, nullptr},
    };
    for (const CCreatorEntry* table : {creators::kObjectCreatorTable, kAudioEngineCreatorTable,
                                       kWrapperFakeCreatorTable, kWrapperInterfaceFakeCreatorTable, &rows[0]})
    {
        if (CErrorRecord* err = creators::registerTable(table))
        {
            CErrorRecord::print(err);
            freeError(err);
        }
    }
}

inline std::string text(const CString& s)
{
    CString n = s.toNarrow();
    return std::string(n.narrowText(), size_t(n.length()));
}

// First line of an error record (freed), without the message id; empty for success.
inline std::string firstLine(CErrorRecord* err)
{
    std::string out = err && err->lines.count() ? text(err->lines[0]) : std::string();
    freeError(err);
    return out;
}

// All lines of an error record (freed), joined by newlines.
inline std::string allLines(CErrorRecord* err)
{
    std::string out;
    for (int i = 0; err && i < err->lines.count(); ++i)
        out += text(err->lines[i]) + "\n";
    freeError(err);
    return out;
}

class CCaptureConsole : public CConsole
{
public:
    void clear() override {}
    void print(const char* line) override
    {
        std::lock_guard<std::mutex> lock(m);
        lines.emplace_back(line);
    }
    std::mutex m;
    std::vector<std::string> lines;
};

// A wrapper whose host slots record their calls.
class TestWrapper : public CAudioWrapper
{
public:
    struct Applied
    {
        int32_t offset;
        int32_t index;
        int32_t probeCalls; // chunks the graph had run when the event applied
        int32_t takes;      // beginChunk calls so far
    };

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
    void applyParamEvent(const CAudioWrapperEvent& e) noexcept override
    {
        if (appliedCount < kMaxApplied)
            applied[appliedCount] = {e.offset, e.index, g_probe.calls, collector()->takes.load()};
        ++appliedCount;
        CAudioWrapper::applyParamEvent(e);
    }

    CAudioParamCollectorObject* collector() const
    {
        return static_cast<CAudioParamCollectorObject*>(processContext().paramCollector);
    }
    CAudioInterfaceBase* interfaceBase() const
    {
        return dynamic_cast<CAudioInterfaceBase*>(pluginObject()->findChild(CString("interface-base")));
    }
    CAudioVizCollector* viz() const
    {
        return static_cast<CAudioVizCollector*>(processContext().vizCollector);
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
    std::vector<int32_t> begins;
    std::vector<int32_t> ends;
    std::vector<std::pair<int32_t, int32_t>> sizeChanges;
};

// An initialised instance, started at 48000 Hz with the given counts and formats; the probe's records and
// the collector's counters start from zero.
inline void startInstance(TestWrapper& w, int32_t inputs, int32_t outputs, bool is64, double rate = 48000.0)
{
    ASSERT_EQ(firstLine(w.init()), "");
    w.postInit();
    w.setSampleRate(rate);
    w.setChannelCounts(inputs, 0, outputs);
    w.setSampleFormats(is64, is64, is64);
    w.startProcessing();
    g_probe.calls = 0;
    w.collector()->takes.store(0);
    w.appliedCount = 0;
}

// The test data set in a fresh shared tree, released at the end.
class WrapperData
{
public:
    explicit WrapperData(const char* path = ZEK_WRAPPER_DATA)
    {
        registerWrapperTestCreators();
        CResourceReader::setFileFallback(true);
        g_probe = ProbeControl();
        wrapper_fake::appExists = true;
        wrapper_fake::outputsOnChannel0 = false;
        wrapper_fake::clearPosts();
        shared = CObject::create();
        shared->initRoot(nullptr);
        CObject::setSharedObject(shared);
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
