/*
 * Ties one element of one group of a parameter to a host value, and keeps the two in step in both
 * directions. Setting up acquires the parameter, listens to it, hands the collector an audio slot
 * and fills the cached normalised value. A host set on the main thread becomes a change of the
 * parameter, while one on another thread goes through the collector's audio write. Changes from
 * elsewhere come back through onUpdate, which refreshes the cache and queues the host's
 * notification. The cached value is the state that both threads write, so it is atomic.
 */
#include "CAudioExtParam.h"

#include "CAudioParamConverter.h"
#include "CAudioParamInfo.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace zek
{

namespace
{
// NaN fails both comparisons and comes out unchanged, so callers test for it before clamping.
double clampUnit(double v) noexcept
{
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}
} // namespace

// Detaching here covers an object that ends without dropLinks; after dropLinks it finds
// m_slotAdded false and leaves the collector alone.
CAudioExtParam::~CAudioExtParam()
{
    detach();
}

void CAudioExtParam::detach() noexcept
{
    setNotifier(nullptr, 0);
    // A slot without parameter was let go by a collector that is gone already.
    if (m_slotAdded && m_collector && m_slot.param)
        m_collector->removeAudioSlot(&m_slot);
    m_slotAdded = false;
}

CErrorRecord* CAudioExtParam::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = findObjectByAttr(m_collector, "param-collector", true))
        return wrapError(err, ZEK_HERE, getFullName());
    const CString& name = getAttrString("ext-name");
    if (name.isEmpty() || name.length() > kMaxNameLength)
        return makeError(
            nullptr, ZEK_HERE, getFullName(),
            "@zekstr_CAudioExtParam_attrExtName_LongName Externalized parameter name '%1' is too long", name);
    m_element = getAttrInt("element-index");
    m_group = getAttrInt("group");
    m_param = m_collector->acquireParam(getAttrString("param-name"));
    if (!m_param)
        return makeError(nullptr, ZEK_HERE, getFullName(), "Out of memory.");
    // The key is the parameter's address, the same one that CAudioParam::handOn puts into its
    // update data, so the listener hears of this parameter only.
    setNotifier(m_collector, int64_t(reinterpret_cast<intptr_t>(m_param)));
    // The slot is filled in completely before the collector gets it, and it is a member, so detach
    // has to take it back before this object ends.
    m_slot.param = m_param;
    m_slot.source = this;
    m_slot.group = m_group;
    m_slot.element = m_element;
    m_slot.mode = CAudioParamAudioSlot::kElement;
    // Host points only: written into the audio copy, no record.
    m_collector->addAudioSlot(&m_slot, false);
    m_slotAdded = true;
    // The guard keeps the value still while it is read; without a host bridge this only fills the
    // cache.
    CAudioParamLock guard(m_param, nullptr);
    pushCurrentValue(&guard);
    return nullptr;
}

void CAudioExtParam::dropLinks() noexcept
{
    detach();
    CObject::dropLinks();
}

double CAudioExtParam::currentValue() const noexcept
{
    const CAudioParamStorage& v = m_param->values;
    if (!v.hasLayout())
        return 0.0;
    return v.getValue(m_group, m_element, 0);
}

// Needs m_param and should run under its guard. Without a converter the answer is the middle, 0.5;
// a result outside the range is clamped, so 1.2 becomes 1.0.
double CAudioExtParam::toNormalized(double value) const noexcept
{
    const CAudioParamInfo* info = m_param->info();
    CAudioParamConverter* cvt = info ? info->converter(0) : nullptr;
    if (!cvt)
        return 0.5;
    const double n = cvt->valueToNormalized(*info, 0, value);
    return std::isnan(n) ? 0.0 : clampUnit(n);
}

void CAudioExtParam::setNormalizedValue(double value) noexcept
{
    if (!m_param || std::isnan(value))
        return;
    value = clampUnit(value);
    const CAudioParamInfo* info = m_param->info();
    CAudioParamConverter* cvt = info ? info->converter(0) : nullptr;
    if (!m_collector->isMainThread())
    {
        setNormalizedValueFromAudio(value);
        return;
    }
    // Points that the audio thread wrote earlier are applied first; replayed after this set, they
    // would overwrite the newer value.
    m_collector->replayAudioChanges();
    CAudioParamLock guard(m_param, nullptr);
    // Stored here because onUpdate skips changes whose source is this object, so nothing else
    // would refresh the cache. It is kept even when no converter or layout exists yet.
    m_cachedNormalized.store(value, std::memory_order_relaxed);
    if (!cvt || !m_param->values.hasLayout())
        return;
    const double v = cvt->normalizedToValue(*info, 0, value);
    // applyChange fills elements before the exported one with their defaults, in the same change.
    CAudioParamChange change;
    change.group = m_group;
    change.first = m_element;
    change.count = 1;
    change.source = this;
    change.layout = m_param->values.layout();
    change.values = &v;
    change.data = &m_param->values.items();
    CAudioParamApplyContext context;
    m_param->applyChange(change, &guard, &context);
}

// The slower half of the repeat test, reached when the write count has moved or the value is new.
// Say 0.5 was written and means 50, and then another element is written: the copy still holds 50,
// so the new count is noted and the next repeat ends in the inline test. Had the copy held 60, the
// answer would be false and the point would be written again.
bool CAudioExtParam::repeatsAudioPointHeld(double value) noexcept
{
    if (!m_param || !m_collector)
        return false;
    const CAudioParamStorage& audio = m_param->audioValues;
    if (!audio.hasLayout())
        return true;
    const double held = audio.getValue(m_group, m_element, 0);
    if (value == m_audioNormalized)
    {
        if (held != m_audioValue)
            return false;
        m_heldWrites = m_param->audioWrites;
        return true;
    }
    // Before this parameter's first write, a point that means what the audio copy holds: it is taken as
    // written.
    if (!std::isnan(m_audioNormalized))
        return false;
    // The comparison is exact on purpose of economy only: a tiny rounding difference merely costs
    // one more write, after which the remembered pair answers.
    const CAudioParamInfo* info = m_param->info();
    CAudioParamConverter* cvt = info ? info->converter(0) : nullptr;
    if (!cvt || held != cvt->normalizedToValue(*info, 0, value))
        return false;
    m_audioNormalized = value;
    m_audioValue = held;
    m_heldWrites = m_param->audioWrites;
    return true;
}

void CAudioExtParam::setNormalizedValueFromAudio(double value) noexcept
{
    if (!m_param || !m_collector || std::isnan(value))
        return;
    value = clampUnit(value);
    // No guard here: the converter is read as it was set up at init; the collector writes the value into
    // the audio copy and marks the slot for the main side.
    m_cachedNormalized.store(value, std::memory_order_relaxed);
    if (repeatsAudioPoint(value))
        return;
    const CAudioParamInfo* info = m_param->info();
    CAudioParamConverter* cvt = info ? info->converter(0) : nullptr;
    if (!cvt)
        return;
    const double plain = cvt->normalizedToValue(*info, 0, value);
    // The pair is remembered only when the collector took the write, so a refused point is tried
    // again when the host repeats it. The write count is left to that next repeat, which reads it
    // from the audio copy.
    if (m_collector->writeFromAudio(m_slot, plain))
    {
        m_audioNormalized = value;
        m_audioValue = plain;
    }
}

double CAudioExtParam::getDefaultNormalizedValue() noexcept
{
    if (!m_param)
        return 0.5;
    CAudioParamLock guard(m_param, nullptr);
    if (!m_param->info())
        return 0.5;
    return toNormalized(m_param->values.defaultValue(m_element, 0));
}

CString CAudioExtParam::getUnitLabel() noexcept
{
    if (!m_param)
        return CString();
    CAudioParamLock guard(m_param, nullptr);
    const CAudioParamInfo* info = m_param->info();
    CAudioParamConverter* cvt = info ? info->converter(0) : nullptr;
    return cvt ? cvt->label() : CString();
}

int32_t CAudioExtParam::getStepCount() noexcept
{
    if (!m_param)
        return 0;
    CAudioParamLock guard(m_param, nullptr);
    const CAudioParamInfo* info = m_param->info();
    // The cast of a null converter gives null, so a parameter without a definition ends at the
    // same test as one with a continuous range.
    const auto* rounding =
        dynamic_cast<const CAudioParamConverterRound*>(info ? info->converter(0) : nullptr);
    if (!rounding || !rounding->isDiscrete())
        return 0;
    // Bounds -2 and 3 give 5 steps, and reversed bounds 10 and 4 give 6. A bound of 0.5 differs
    // from its rounded form and gives 0. The 64-bit difference is checked before it is narrowed.
    const int64_t low = CAudioParamConverter::round64(info->minValue(0));
    const int64_t high = CAudioParamConverter::round64(info->maxValue(0));
    const int64_t steps = high > low ? high - low : low - high;
    // Only whole bounds put every state at an exact multiple of 1 / steps.
    if (double(low) != info->minValue(0) || double(high) != info->maxValue(0) ||
        steps > std::numeric_limits<int32_t>::max())
        return 0;
    return int32_t(steps);
}

CString CAudioExtParam::getValueText() noexcept
{
    return valueToText(getNormalizedValue());
}

CString CAudioExtParam::valueToText(double normalized) noexcept
{
    if (!m_param)
        return CString();
    CAudioParamLock guard(m_param, nullptr);
    const CAudioParamInfo* info = m_param->info();
    CAudioParamConverter* cvt = info ? info->converter(0) : nullptr;
    if (!cvt)
        return CString();
    // The position goes through the plain value, so the text is that of the value which setting
    // this position would give.
    const double n = std::isnan(normalized) ? 0.0 : clampUnit(normalized);
    return cvt->formatText(*info, 0, cvt->normalizedToValue(*info, 0, n), m_param->values.items(),
                           CAudioParamConverter::kTextHost);
}

double CAudioExtParam::textToValue(const CString& text, bool* ok) noexcept
{
    // Cleared first, so that the early returns below report failure too.
    if (ok)
        *ok = false;
    if (!m_param)
        return 0.5;
    CAudioParamLock guard(m_param, nullptr);
    const CAudioParamInfo* info = m_param->info();
    CAudioParamConverter* cvt = info ? info->converter(0) : nullptr;
    if (!cvt)
        return 0.5;
    bool parsed = false;
    const double v = cvt->parseTypedText(*info, 0, text, &parsed);
    if (ok)
        *ok = parsed;
    return toNormalized(parsed ? v : m_param->values.defaultValue(m_element, 0));
}

// The caller holds the parameter's guard. Without a definition the cache stays as it is, since no
// converter could place the value.
void CAudioExtParam::pushCurrentValue(CAudioParamLock*) noexcept
{
    if (!m_param || !m_param->info())
        return;
    const double n = toNormalized(currentValue());
    m_cachedNormalized.store(n, std::memory_order_relaxed);
    if (m_hostBridge)
        m_collector->queueNotification(m_hostBridge, m_hostIndex, n);
}

void CAudioExtParam::onUpdate(CUpdateData* data) noexcept
{
    auto* update = static_cast<CAudioParamUpdateData*>(data);
    if (!update || !update->change || update->param != m_param)
        return;
    const CAudioParamChange& c = *update->change;
    // A special change concerns the defaults, which the element may be showing, so it skips these
    // tests and always pushes. For element 2, an ordinary change of elements 0 and 1 is ignored
    // unless it runs to the end, and one that starts at element 3 is ignored in any case.
    if (!c.isSpecial())
    {
        if (update->source == this || c.group != m_group || c.first > m_element)
            return;
        // A change to the end (toEnd) that stops before the element (a group emptied or shortened, as a
        // restored state or preset may hold it) takes the element back to its default: the host hears of it
        // when that moved its value.
        if (int64_t(c.first) + c.count <= m_element &&
            (!c.toEnd || !m_param->info() ||
             toNormalized(currentValue()) == m_cachedNormalized.load(std::memory_order_relaxed)))
            return;
    }
    pushCurrentValue(update->lock);
}

// --- list

CErrorRecord* CAudioExtParamList::onChildAdded(CObject* child) noexcept
{
    // Children of another type are accepted but get no position, so they do not shift the host
    // indexes.
    if (auto* param = dynamic_cast<CAudioExtParam*>(child))
        m_params.add(param);
    return nullptr;
}

void CAudioExtParamList::removeChild(CObject* child) noexcept
{
    // The entry goes before the base class lets the child go; later entries move down by one
    // position.
    for (int i = 0; i < m_params.count(); ++i)
        if (m_params[i] == child)
        {
            m_params.removeAt(i);
            break;
        }
    CObject::removeChild(child);
}

} // namespace zek
