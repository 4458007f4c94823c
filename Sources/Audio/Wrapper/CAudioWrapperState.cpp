// Processing start and stop, the oversampling mode, and the editor size (kept unscaled in
// "plugin.modMain.main-window-size", given to the host times the user-interface scale).
#include "CAppData.h"
#include "CAudioBufferPool.h"
#include "CAudioEnv.h"
#include "CAudioInterfaceBase.h"
#include "CAudioParam.h"
#include "CAudioParamCollector.h"
#include "CAudioProcessBase.h"
#include "CAudioVizCollector.h"
#include "CAudioWrapper.h"
#include "CConsole.h"
#include "CDenormalGuard.h"
#include "CMemPool.h"
#include "CObject.h"
#include "CParamInterfaceBaseConnector.h"
#include "CRounding.h"

#include <algorithm>
#include <cmath>

namespace zek
{

namespace
{

CString readSetting(CAppData* store, const char* name, const char* defaultText) noexcept
{
    CString out;
    if (store)
        CAppData::getString(out, store, CString(name), CString(defaultText));
    if (!store || out.isEmpty())
        out = CString(defaultText);
    return out;
}

} // namespace

void CAudioWrapper::startProcessing(bool designsHere, bool inBlock) noexcept
{
    if (!m_env)
        return;
    CDenormalGuard ftz;
    const bool realtime = inBlock && !designsHere;
    if (realtime)
        poolEnterRealtime();
    // Switched without the environment's lock: hosts call this on their audio threads too.
    if (!m_env->active.exchange(1, std::memory_order_acq_rel))
    {
        noteProcessingMessages(kUnsentStartViz | (m_vizAlwaysActive ? 0u : kUnsentClearClient));
        // A set-up's pass designs the filters of the paths in the graph for the rate: their designs and
        // spectra go to the process's store, where a module that comes in later (a fade's, a path's) finds
        // them, and stay pinned by the instance until its next set-up.
        CFFTSpectraPins pins;
        CFFTSpectraPins* const pinsBefore = m_spectraShare.pins;
        if (designsHere)
            m_spectraShare.pins = &pins;
        // The first set-up at a rate other than the first build's designs every filter anew: what its pass
        // neither makes nor takes of the instance's buffer pool was the first build's, and goes back to the
        // system after it.
        const double passRate = m_env->sampleRate.load(std::memory_order_acquire);
        const bool newRate = designsHere && !m_setUp && passRate != m_passRate && m_context.pool0;
        if (newRate)
            m_context.pool0->beginPass();
        processIdle();
        // The set-up's pass has put the rate's lengths into the delay rings (latency compensation, delay
        // lines): they take their blocks here, from the instance's own buffer pool or the system, and not on
        // the audio thread as they fill.
        if (designsHere)
        {
            if (m_mainProcess)
                m_mainProcess->takeRingBlocks();
            if (m_outputProcess)
                m_outputProcess->takeRingBlocks();
            // The filters of the paths switched off design for the rate now, not on the audio thread when
            // a state or the editor switches their path on; their designs and spectra go to the store too.
            designAhead(m_env->sampleRate);
            m_spectraShare.pins = pinsBefore;
            m_spectraPins.takeFrom(pins);
            // The input history holds what the longest compensation line of the instance's paths holds: the
            // latency the set-up's pass reported.
            if (!m_inputHistory.reserve(layoutChannels(),
                                        CAudioProcessBase::historyLengthFor(m_env->latency)))
                CConsole::printLine("CAudioWrapper: no memory for the input history; the delay lines keep "
                                    "their own");
            if (newRate)
                m_context.pool0->giveBackUntaken();
            m_setUp = true;
        }
        m_passRate = passRate;
    }
    if (realtime)
        poolLeaveRealtime();
    else
        poolFlushThreadCache(); // what the designs gave back goes where the audio thread finds it
}

void CAudioWrapper::designAhead(double rate) noexcept
{
    if (m_mainProcess)
        m_mainProcess->designAhead(rate);
    if (m_outputProcess)
        m_outputProcess->designAhead(rate);
}

void CAudioWrapper::designForRate(double rate) noexcept
{
    if (!m_mainProcess)
        return;
    // The set-up's own work, even on a thread the host marked real-time: a design is made here or nowhere.
    int32_t marks = 0;
    for (; poolInRealtime(); ++marks)
        poolLeaveRealtime();
    CDenormalGuard ftz;
    CFFTSpectraPins pins;
    CFFTSpectraPins* const pinsBefore = m_spectraShare.pins;
    m_spectraShare.pins = &pins;
    designAhead(rate);
    m_spectraShare.pins = pinsBefore;
    m_spectraPins.takeFrom(pins);
    poolFlushThreadCache(); // what the designs gave back goes where the audio thread finds it
    for (; marks > 0; --marks)
        poolEnterRealtime();
}

void CAudioWrapper::stopProcessing() noexcept
{
    if (!m_env)
        return;
    CDenormalGuard ftz;
    CPoolRealtimeScope realtime;
    if (!m_env->active.exchange(0, std::memory_order_acq_rel))
        return;
    processIdle();
    if (m_mainProcess)
        m_mainProcess->reset();
    if (m_outputProcess)
        m_outputProcess->reset();
    if (m_viz)
        m_viz->flushVizData();
    noteProcessingMessages(m_vizAlwaysActive ? kUnsentClearClient : kUnsentStopViz);
}

void CAudioWrapper::noteProcessingMessages(uint32_t messages) noexcept
{
    if (!m_interface)
        return;
    // A start or stop supersedes the other's message still unsent.
    uint32_t unsent = m_processingUnsent.load(std::memory_order_acquire);
    while (!m_processingUnsent.compare_exchange_weak(
        unsent, (unsent & ~(kUnsentStartViz | kUnsentStopViz)) | messages, std::memory_order_acq_rel))
    {
    }
    sendProcessingMessages(!m_collector || m_collector->isMainThread());
}

void CAudioWrapper::sendProcessingMessages(bool mayWait) noexcept
{
    if (!m_interface || m_processingUnsent.load(std::memory_order_acquire) == 0)
        return;
    // The processing state's message first, then the clearing; off the main thread each is only tried and,
    // found busy, it goes with the next block (or the next call) with whatever follows it.
    const uint32_t unsent = m_processingUnsent.exchange(0, std::memory_order_acq_rel);
    uint32_t left = unsent;
    struct Unsent
    {
        uint32_t bit;
        CAudioInterfaceBase::ProcessingMessage message;
    };
    constexpr Unsent kOrder[] = {{kUnsentStartViz, CAudioInterfaceBase::kStartVizMessage},
                                 {kUnsentStopViz, CAudioInterfaceBase::kStopVizMessage},
                                 {kUnsentClearClient, CAudioInterfaceBase::kClearClientMessage}};
    for (const Unsent& u : kOrder)
    {
        if ((left & u.bit) == 0)
            continue;
        if (!m_interface->sendProcessingMessage(u.message, mayWait))
            break;
        left &= ~u.bit;
    }
    if (left)
        m_processingUnsent.fetch_or(left, std::memory_order_acq_rel);
}

void CAudioWrapper::refreshOfflineOversampling() noexcept
{
    // The only reads of the two settings: the host's calls (the rate's included) work from what is kept.
    m_oversamplingLevel.store(readSetting(appDataGroup(), "oversampling-level", "1").toInt(1),
                              std::memory_order_relaxed);
    m_forceOversampling.store(readSetting(appDataLocal(), "force-auto-oversampling", "0").toBool(false),
                              std::memory_order_relaxed);
}

int32_t CAudioWrapper::offlineOversampling() const noexcept
{
    int64_t level = m_oversamplingLevel.load(std::memory_order_relaxed);
    const double rate = m_env ? m_env->sampleRate.load(std::memory_order_relaxed) : 44100.0;
    if (rate < 72000.0)
        ++level;
    else if (rate >= 144000.0)
        --level;
    level = level < 0 ? 0 : (level > 3 ? 3 : level);
    return int32_t(m_forceOversampling.load(std::memory_order_relaxed) ? -level : level);
}

void CAudioWrapper::COversamplingSettingListener::onUpdate(CUpdateData*) noexcept
{
    if (m_owner)
        m_owner->refreshOfflineOversampling();
}

void CAudioWrapper::updateOversampling(bool offline) noexcept
{
    const int64_t mode = offline ? int64_t(offlineOversampling()) : int64_t(m_rtOversampling) - 1;
    const int32_t m = mode < INT32_MIN ? INT32_MIN : (mode > INT32_MAX ? INT32_MAX : int32_t(mode));
    if (m == m_oversamplingMode)
        return;
    m_oversamplingMode = m;
    postReport(m_reportOversampling, double(m));
}

double CAudioWrapper::readVisualScale() noexcept
{
    bool ok = false;
    const double scale = parseDouble(readSetting(appDataLocal(), "ui-scale", "1.0"), &ok);
    // A scale outside what an editor can be drawn at would give a 0-size editor or a division by zero
    // when the host resizes it: such a setting reads as the default.
    if (!ok || !std::isfinite(scale) || scale < 0.1 || scale > 10.0)
        return 1.0;
    return scale;
}

int32_t CAudioWrapper::scaled(double value) const noexcept
{
    return roundToI32(value * m_uiScale);
}

void CAudioWrapper::computeWindowSize(CAudioParam* size, int32_t& width, int32_t& height) noexcept
{
    double w = 400.0;
    double h = 300.0;
    if (size->values.hasLayout())
    {
        w = size->values.getValue(0, 0, 0);
        h = size->values.getValue(0, 1, 0);
    }
    width = scaled(w);
    height = scaled(h);
    const int32_t minWidth = m_project ? m_project->getAttrInt("min-window-width") : 0;
    const int32_t minHeight = m_project ? m_project->getAttrInt("min-window-height") : 0;
    if (minWidth >= 1 && minHeight >= 1)
    {
        const int32_t mw = scaled(minWidth);
        const int32_t mh = scaled(minHeight);
        width = width > mw ? width : mw;
        height = height > mh ? height : mh;
    }
}

void CAudioWrapper::updateWindowSize() noexcept
{
    m_uiScale = readVisualScale();
    if (!m_windowSize)
        return;
    CAudioParamLock guard(m_windowSize, nullptr);
    computeWindowSize(m_windowSize, m_editorWidth, m_editorHeight);
}

bool CAudioWrapper::refreshWindowSize() noexcept
{
    if (!m_useWindowResizing || !m_windowSize)
        return false;
    CAudioParamLock guard(m_windowSize, nullptr);
    bool result = false;
    if (m_windowSize->values.hasLayout())
    {
        int32_t w = 0;
        int32_t h = 0;
        computeWindowSize(m_windowSize, w, h);
        if (w == m_editorWidth && h == m_editorHeight)
            result = true;
        else
        {
            m_editorWidth = w;
            m_editorHeight = h;
            result = m_hostNotifications ? onEditorSizeChanged(w, h) : true;
        }
    }
    return result;
}

bool CAudioWrapper::constrainWindowSize(int32_t& width, int32_t& height) noexcept
{
    const int32_t minWidth = m_project ? m_project->getAttrInt("min-window-width") : 0;
    const int32_t minHeight = m_project ? m_project->getAttrInt("min-window-height") : 0;
    if (minWidth < 1 || minHeight < 1)
        return false;
    width = scaled(minWidth);
    height = scaled(minHeight);
    return true;
}

void CAudioWrapper::setWindowSize(int32_t width, int32_t height) noexcept
{
    if (!m_useWindowResizing || !m_windowSize)
        return;
    CAudioParamLock guard(m_windowSize, nullptr);
    if (m_windowSize->values.hasLayout() && m_windowSize->values.layout().dataType == 0)
    {
        const double values[2] = {double(roundToI32(double(width) / m_uiScale)),
                                  double(roundToI32(double(height) / m_uiScale))};
        m_windowSize->applyNumbersToGroup0(values, 2, this);
    }
}

CObject* CAudioWrapper::getInterfaceConnector() noexcept
{
    return m_interface ? static_cast<CObject*>(m_interface->connector()) : nullptr;
}

} // namespace zek
