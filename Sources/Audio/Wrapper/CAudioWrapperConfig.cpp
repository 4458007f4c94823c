// The channel-facing side of the wrapper: the interface data provider's answers, host edit gestures through
// the exported-parameter index map, and the entries of the routing reconfiguration.
#include "CAudioEnv.h"
#include "CAudioInterfaceBase.h"
#include "CAudioParamCollector.h"
#include "CAudioParamUndoStep.h"
#include "CAudioWrapper.h"
#include "CRounding.h"

namespace zek
{

// Reports channel counts and sample rate, passes edit gestures to the host, and rewrites the
// routing parameters when labels or layout change. A reconfiguration takes the recursive wrapper
// mutex, then the parameter guards, and asks routingRecognised whether the stored values still
// follow an automatic pattern; only then does writeRouting replace them, so a routing edited by
// hand is left alone. requestReconfigure just raises a flag, which runPendingReconfigure consumes
// with a forced pass; unforced passes do nothing while m_layoutKnown is false.
int32_t CAudioWrapper::getInputChannelCount() noexcept
{
    return m_inputCount.load(std::memory_order_relaxed);
}

int32_t CAudioWrapper::getOutputChannelCount() noexcept
{
    return m_outputCount.load(std::memory_order_relaxed);
}

int32_t CAudioWrapper::getSidechainChannelCount() noexcept
{
    return m_sidechainCount.load(std::memory_order_relaxed);
}

double CAudioWrapper::getSampleRate() noexcept
{
    return m_env ? m_env->sampleRate.load(std::memory_order_relaxed) : 0.0;
}

void CAudioWrapper::beginParamEdit(CAudioParam* param, int32_t group, int32_t element) noexcept
{
    const int32_t index = findExportedIndex(param, group, element);
    // A negative index means there is no exported parameter to report, so the gesture is dropped.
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
    takeHostLabels();
    // The labels are copied under the wrapper mutex before any parameter guard is taken: the other holders
    // of both (reconfigure, the glue's label update) take the mutex first.
    CStringList mainLabels;
    CStringList sidechainLabels;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        mainLabels = m_mainLabels;
        sidechainLabels = m_sidechainLabels;
    }
    if (!m_collector)
        return;
    CAudioParam* names = m_collector->acquireParam(CString(kRoutingNames[kInChannelNames]));
    if (!names)
        return;
    CAudioParamLock guard(names, nullptr);
    const int32_t m = mainLabels.count();
    const int32_t total = m + sidechainLabels.count();
    // More than kMaxLabels labels are skipped as a whole here, which keeps labels[] in range;
    // writeRouting cuts the surplus instead.
    if (names->values.hasLayout() && names->values.layout().dataType == 1 && total > 0 && total <= kMaxLabels)
    {
        bool differ = false;
        CString stored;
        for (int32_t k = 0; k < total && !differ; ++k)
        {
            stored = names->getValueString(0, k);
            // Sidechain labels follow the main ones: with 2 main labels, k = 2 reads
            // sidechainLabels[0].
            const CString& label = k < m ? mainLabels[k] : sidechainLabels[k - m];
            differ = stored.length() != label.length() || stored.compare(label) != 0;
        }
        // Unchanged labels must not leave an undo step behind, hence the comparison first.
        if (differ)
        {
            CString labels[kMaxLabels];
            for (int32_t k = 0; k < total; ++k)
                labels[k] = k < m ? mainLabels[k] : sidechainLabels[k - m];
            auto* step = new CAudioParamUndoStep();
            if (step)
                step->name = CString("Channel label import");
            names->applyTextsToGroup0(labels, total, this, step, nullptr);
            // The interface base's undo history takes the step over.
            if (step && m_interface)
                m_interface->addStep(step);
            else
                delete step;
        }
    }
}

void CAudioWrapper::reconfigureLocked(CAudioParamUndoStep* undoStep,
                                      CAudioParamChangeList* changeList) noexcept
{
    takeHostLabels();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Locks m_mutex a second time, which works only because the mutex is recursive.
    reconfigure(false, undoStep, changeList);
}

void CAudioWrapper::applyRoutingInfo(CAudioParamUndoStep* undoStep,
                                     CAudioParamChangeList* changeList) noexcept
{
    reconfigureLocked(undoStep, changeList);
}

void CAudioWrapper::requestReconfigure() noexcept
{
    // Without routing parameters there is nothing to rewrite, so the layout counts as known at
    // once and no pass is queued.
    if (!m_useRouting)
    {
        m_layoutKnown = true;
        return;
    }
    m_reconfigurePending.store(true);
}

void CAudioWrapper::runPendingReconfigure() noexcept
{
    // The exchange clears the flag before the work starts, so a request that arrives meanwhile
    // stays raised for the next call. Several requests before one call collapse into a single
    // pass.
    if (m_reconfigurePending.exchange(false))
        reconfigure(true, nullptr, nullptr);
}

double CAudioWrapper::getStorageValue(CAudioParam* param, int32_t group, int32_t element) noexcept
{
    return param->values.getValue(group, element, 0);
}

void CAudioWrapper::reconfigure(bool force, CAudioParamUndoStep* undoStep,
                                CAudioParamChangeList* changeList) noexcept
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (force)
        m_layoutKnown = true;
    else if (!m_layoutKnown)
        return;
    if (!m_useRouting)
        return;
    CStringList mainLabels = m_mainLabels;
    CStringList sidechainLabels = m_sidechainLabels;

    // The guards, in a fixed order; each parameter is checked right after its guard is taken.
    int32_t order[8];
    // At most 5 + 1 + 2 = 8 entries, the exact size of order and guards; a further parameter needs
    // both arrays enlarged.
    int32_t count = 0;
    for (int32_t idx : {kInChannelNames, kGroupNames, kInRouting, kGrouping, kOutRouting})
        order[count++] = idx;
    if (m_useMidSide)
        order[count++] = kMsPairs;
    if (m_useSidechain)
    {
        order[count++] = kSidechain;
        order[count++] = kSidechainMute;
    }
    CAudioParamLock guards[8];
    int32_t taken = 0;
    bool usable = true;
    // On exit, taken equals the number of guards held: a null parameter breaks out before the
    // increment, while a wrong type ends the loop after it, so that guard is still released below.
    for (; taken < count && usable; ++taken)
    {
        CAudioParam* p = m_routing[order[taken]];
        if (!p)
        {
            usable = false;
            break;
        }
        guards[taken].acquire(p, nullptr);
        // Ids up to kGroupNames hold texts (type 1), the rest numbers (type 0); this depends on
        // the order of the ids.
        const int32_t type = order[taken] <= kGroupNames ? 1 : 0;
        usable = p->values.hasLayout() && p->values.layout().dataType == type;
    }
    // usable has to be tested first, since both calls dereference the m_routing entries unchecked.
    // With no main labels the routing stays as it is.
    if (usable && routingRecognised(mainLabels.count()) && mainLabels.count() > 0)
        writeRouting(mainLabels, sidechainLabels, undoStep, changeList);
    while (taken > 0)
        guards[--taken].release();
}

// Returns true only if every value checked fits what an automatic setup leaves, so one deviating
// value protects the whole routing. Needs the guards that reconfigure takes.
bool CAudioWrapper::routingRecognised(int32_t) noexcept
{
    const int32_t n = m_intChannelCount;
    auto value = [this](int32_t param, int32_t element)
    { return roundToI32(getStorageValue(m_routing[param], 0, element)); };
    if (m_useMidSide)
        for (int32_t i = 0; i < n; ++i)
            if (value(kMsPairs, i) != 0)
                return false;

    CString name;
    name = m_routing[kGroupNames]->getValueString(0, 0);
    bool known = false;
    for (const char* t : {"1", "G1", "G-1", "MONO", "STEREO", "ALL CH", "MULTI"})
        known = known || name.compare(CString(t)) == 0;
    if (!known)
        return false;
    // Name k may be the bare number or carry a prefix: for k = 1, "2", "G2" and "G-2" all pass.
    for (int32_t k = 1; k <= 7; ++k)
    {
        name = m_routing[kGroupNames]->getValueString(0, k);
        const CString number = CString::fromInt(k + 1);
        CString g("G");
        g.append(number);
        CString gd("G-");
        gd.append(number);
        if (name.compare(number) != 0 && name.compare(g) != 0 && name.compare(gd) != 0)
            return false;
    }

    int32_t muted = 0;
    int32_t first = -1;
    int32_t last = -1;
    if (m_useSidechain)
    {
        for (int32_t i = 0; i < n; ++i)
            if (value(kSidechainMute, i) != 0)
            {
                ++muted;
                if (first < 0)
                    first = i;
                last = i;
            }
        // The muted channels must form one unbroken run: channels 2 and 4 muted give 4 - 2 + 1 =
        // 3, not 2, and are refused.
        if (muted > 0 && (last - first + 1 != muted || !m_labelsKnown))
            return false;
        // With nothing muted, each channel must point to itself, as writeRouting leaves it without
        // a sidechain.
        if (muted == 0)
            for (int32_t i = 0; i < n; ++i)
                if (value(kSidechain, i) != i)
                    return false;
    }

    int32_t expected = 1;
    int32_t unrouted = n;
    for (int32_t i = 0; i < n; ++i)
    {
        const int32_t in = value(kInRouting, i);
        // Inputs must count 1, 2, 3 and then stay 0. The first 0 sets unrouted, so 1, 2, 0, 0
        // gives unrouted = 2, while 1, 0, 3 fails at the 3.
        if (in != expected)
        {
            if (in != 0)
                return false;
            unrouted = i;
            expected = 0;
        }
        const int32_t out = value(kOutRouting, i);
        // The output must mirror the input, except that a muted sidechain channel may have none.
        if (out != in && !(out == 0 && muted > 0 && first <= i && i <= last))
            return false;
        if (expected != 0)
            ++expected;
    }
    for (int32_t i = 0; i < n; ++i)
        if (value(kGrouping, i) != (i < unrouted ? 0 : i / 2))
            return false;

    if (m_useSidechain && muted > 0)
    {
        // The muted run has to end at the last routed channel, because sidechain channels come
        // directly after the main ones.
        if (first != unrouted - muted)
            return false;
        for (int32_t i = 0; i < n; ++i)
        {
            const int32_t sc = value(kSidechain, i);
            int32_t want = i;
            // Mirrors writeRouting with first as the main count and muted as the sidechain count.
            // Channels past last are not compared.
            if (i < first)
                want = muted == 1 ? first : (i < muted ? first + i : i);
            if (i <= last && sc != want)
                return false;
        }
    }
    return true;
}

// Expects the guards held and at least one main label. All writes go to the same undoStep and
// changeList, either of which may be null.
void CAudioWrapper::writeRouting(const CStringList& mainLabels, const CStringList& sidechainLabels,
                                 CAudioParamUndoStep* undoStep, CAudioParamChangeList* changeList) noexcept
{
    const int32_t n = m_intChannelCount;
    const int32_t m = mainLabels.count();
    const int32_t s = sidechainLabels.count();
    int32_t total = m + s;
    if (total > kMaxLabels)
        total = kMaxLabels;
    // Both buffers are refilled for each parameter, so the order of fill and apply matters. The
    // channel count n must not exceed 16, the size of mute.
    double values[kMaxLabels > 16 ? kMaxLabels : 16];
    CString texts[kMaxLabels > 8 ? kMaxLabels : 8];

    for (int32_t k = 0; k < total; ++k)
        texts[k] = k < m ? mainLabels[k] : sidechainLabels[k - m];
    m_routing[kInChannelNames]->applyTextsToGroup0(texts, total, this, undoStep, changeList);

    texts[0] = CString(m == 1 ? "MONO" : (m == 2 ? "STEREO" : "MULTI"));
    for (int32_t k = 1; k < 8; ++k)
    {
        texts[k] = CString("G-");
        texts[k].append(CString::fromInt(k + 1));
    }
    m_routing[kGroupNames]->applyTextsToGroup0(texts, 8, this, undoStep, changeList);

    // Input and output routing count from 1, with 0 for none; the sidechain values below are
    // channel indices from 0.
    for (int32_t i = 0; i < n; ++i)
        values[i] = i < total ? double(i + 1) : 0.0;
    m_routing[kInRouting]->applyNumbersToGroup0(values, n, this, undoStep, changeList);

    int32_t used = 0; // K: sidechain channels in use
    int32_t routed = total < n ? total : n;
    if (m_useSidechain)
    {
        // If this is false, used stays 0 and the output routing below keeps the sidechain channels
        // audible.
        const bool sidechained = m_labelsKnown && s > 0 && m < n;
        used = sidechained ? routed - m : 0;
        double mute[16];
        for (int32_t i = 0; i < n; ++i)
        {
            if (!sidechained)
            {
                values[i] = double(i);
                mute[i] = 0.0;
            }
            else if (i < m)
            {
                // A single sidechain channel feeds all main channels; several are matched one to
                // one, and main channels beyond them use themselves. With m = 2 and s = 2,
                // channels 0 and 1 get 2 and 3; with s = 1 both get 2.
                values[i] = double(used == 1 ? m : (i < used ? m + i : i));
                mute[i] = 0.0;
            }
            else
            {
                values[i] = i < routed ? double(i) : 0.0;
                mute[i] = i < routed ? 1.0 : 0.0;
            }
        }
        m_routing[kSidechain]->applyNumbersToGroup0(values, n, this, undoStep, changeList);
        m_routing[kSidechainMute]->applyNumbersToGroup0(mute, n, this, undoStep, changeList);
    }

    // Sidechain channels m to routed - 1 get no output: m = 2, s = 2, n = 6 gives 1, 2, 0, 0, 0,
    // 0.
    for (int32_t i = 0; i < n; ++i)
        values[i] = i >= total || (used > 0 && m <= i && i <= routed - 1) ? 0.0 : double(i + 1);
    m_routing[kOutRouting]->applyNumbersToGroup0(values, n, this, undoStep, changeList);

    for (int32_t i = 0; i < n; ++i)
    {
        const int32_t pair = i / 2; // channels past the labelled ones go to groups in pairs
        // With total = 3 and n = 8 the groups are 0, 0, 0, 1, 2, 2, 3, 3.
        values[i] = i < total ? 0.0 : double(pair);
    }
    m_routing[kGrouping]->applyNumbersToGroup0(values, n, this, undoStep, changeList);
}

} // namespace zek
