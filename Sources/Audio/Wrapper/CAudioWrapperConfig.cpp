// The channel-facing side of the wrapper: the interface data provider's answers, host edit gestures through
// the exported-parameter index map, and the entries of the routing reconfiguration.
#include "CAudioEnv.h"
#include "CAudioWrapper.h"

namespace zek
{

int32_t CAudioWrapper::getInputChannelCount() noexcept
{
    if (!m_env)
        return m_inputCount;
    CSpinLocker lock(m_env->lock);
    return m_inputCount;
}

int32_t CAudioWrapper::getOutputChannelCount() noexcept
{
    if (!m_env)
        return m_outputCount;
    CSpinLocker lock(m_env->lock);
    return m_outputCount;
}

int32_t CAudioWrapper::getSidechainChannelCount() noexcept
{
    if (!m_env)
        return m_sidechainCount;
    CSpinLocker lock(m_env->lock);
    return m_sidechainCount;
}

double CAudioWrapper::getSampleRate() noexcept
{
    if (!m_env)
        return 0.0;
    CSpinLocker lock(m_env->lock);
    return m_env->sampleRate;
}

void CAudioWrapper::beginParamEdit(CAudioParam* param, int32_t group, int32_t element) noexcept
{
    const int32_t index = findExportedIndex(param, group, element);
    if (index >= 0 && m_hostNotifications)
        beginEdit(index);
}

void CAudioWrapper::endParamEdit(CAudioParam* param, int32_t group, int32_t element) noexcept
{
    const int32_t index = findExportedIndex(param, group, element);
    if (index >= 0 && m_hostNotifications)
        endEdit(index);
}

void CAudioWrapper::importChannelLabels() noexcept
{
    // The labels are copied under the wrapper mutex before any parameter guard is taken: the other holders
    // of both (reconfigureLocked, applyRoutingInfo, the glue's label update) take the mutex first.
    CStringList mainLabels;
    CStringList sidechainLabels;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        mainLabels = m_mainLabels;
        sidechainLabels = m_sidechainLabels;
    }
    (void)mainLabels;
    (void)sidechainLabels;
}

void CAudioWrapper::reconfigureLocked(CAudioParamUndoStep*, void*) noexcept
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_layoutKnown || !m_useRouting)
        return;
}

void CAudioWrapper::applyRoutingInfo(CAudioParamUndoStep* undoStep, void* changeList) noexcept
{
    reconfigureLocked(undoStep, changeList);
}

} // namespace zek
