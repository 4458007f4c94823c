// Exported parameters: one element of one group of a plug-in parameter, visible to the host as an
// automatable value in 0..1 ("audio:ext-param"), and the instance's list of them in child order
// ("audio:ext-param-list"), whose positions are the host indexes.
//
// Host sets arrive on either thread. On the main thread they pass through the parameter's guard and
// applyChange. On the audio thread (host parameter points) the value goes into the audio copy at once and
// is replayed on the main side later (CAudioParamAudioSlot); no guard, no listener, no host call and no
// lock runs there. Changes made inside the plug-in reach the host as deferred
// notifications, delivered on the main thread when the outermost change batch ends; a change that this
// exported parameter made itself is never reported back.
//
// Conversions use the converter of component 0 (exported parameters are meant for element size 1).
#pragma once

#include "CArray.h"
#include "CAudioExtParamHostBridge.h"
#include "CAudioParam.h"
#include "CAudioParamCollector.h"
#include "CObject.h"
#include "CString.h"
#include "CUpdateNotifier.h"

#include <atomic>
#include <cstdint>
#include <limits>

namespace zek
{

class CAudioExtParam : public CObject, public CUpdateListener
{
public:
    static constexpr int kMaxNameLength = 7;

    static CObject* create() noexcept { return new CAudioExtParam(); }
    CAudioExtParam() noexcept = default;
    ~CAudioExtParam() override;

    // "param-collector" (required), "ext-name" (1 to 7 characters), "element-index", "group", "param-name".
    CErrorRecord* init() noexcept override;
    void dropLinks() noexcept override;

    // The host sets the value: NaN changes nothing, other values are clamped to 0..1. On the main thread
    // through the guard; on another thread as setNormalizedValueFromAudio.
    void setNormalizedValue(double value) noexcept;
    // (audio) A host parameter point: the cached value, and the collector's audio-thread write (into the
    // audio copy at once, replayed on the main side later); no guard, listener, host call or lock, nothing
    // allocated from the system. NaN changes nothing, other values are clamped to 0..1. A point that repeats
    // what the audio copy holds (repeatsAudioPoint) writes nothing: hosts repeat every automated value at
    // each block's start, and a write would start the bound processes' cross-fades for nothing.
    void setNormalizedValueFromAudio(double value) noexcept;
    // (audio) The one test of a repeated host point: whether the audio copy holds what value (in 0..1) means
    // by this parameter's own last write (or, before its first, at all), so that writing it would change
    // nothing. Never while changes queued on the main side wait for the audio side (the next take would put
    // them over the copy: the point is written, to stand after them). True for a parameter without a layout
    // (nothing to write); false for a detached one. Notes what it found held, so that the next repeat costs a
    // comparison.
    bool repeatsAudioPoint(double value) noexcept
    {
        if (m_collector && m_collector->changesWaiting())
            return false;
        // Nothing has been written into the audio copy since it was last found holding what value means.
        if (value == m_audioNormalized && m_param && m_param->audioWrites == m_heldWrites)
            return true;
        return repeatsAudioPointHeld(value);
    }
    double getNormalizedValue() const noexcept { return m_cachedNormalized.load(std::memory_order_relaxed); }
    double getDefaultNormalizedValue() noexcept;
    CString getUnitLabel() noexcept;
    // The number of states less one when the converter holds whole values (a switch gives 1), else 0: hosts
    // step such a value evenly, since the converter maps positions linearly onto its rounded range.
    int32_t getStepCount() noexcept;
    CString getValueText() noexcept;
    CString valueToText(double normalized) noexcept;
    // The normalised value of a typed text (the converter's typed-value reader); ok (when given) tells
    // whether it parsed (the default's position is answered when it did not).
    double textToValue(const CString& text, bool* ok = nullptr) noexcept;

    // Caches the current value's normalised form and, once bound to the host, queues its notification.
    void pushCurrentValue(CAudioParamLock* lock) noexcept;
    // The parameter listener.
    void onUpdate(CUpdateData* data) noexcept override;

    // Set by the host wrapper (main thread) in list order.
    void setHostBridge(CAudioExtParamHostBridge* bridge, uint32_t index) noexcept
    {
        m_hostBridge = bridge;
        m_hostIndex = index;
    }

    CAudioParam* param() const noexcept { return m_param; }
    const CString& extName() noexcept { return getAttrString("ext-name"); }
    int32_t group() const noexcept { return m_group; }
    int32_t element() const noexcept { return m_element; }

private:
    double currentValue() const noexcept;
    // (audio) repeatsAudioPoint's test of the audio copy itself; notes the audio copy's write count when the
    // copy holds what the parameter wrote last.
    bool repeatsAudioPointHeld(double value) noexcept;
    double toNormalized(double value) const noexcept;
    void detach() noexcept;

    CAudioParamCollector* m_collector = nullptr;
    CAudioParam* m_param = nullptr;
    CAudioExtParamHostBridge* m_hostBridge = nullptr;
    uint32_t m_hostIndex = 0;
    int32_t m_group = 0;
    int32_t m_element = 0;
    std::atomic<double> m_cachedNormalized{0.0};
    CAudioParamAudioSlot m_slot;
    // (audio) The normalised value this parameter wrote last (or found the audio copy holding before its
    // first), NaN before that, and what it means in the audio copy.
    double m_audioNormalized = std::numeric_limits<double>::quiet_NaN();
    double m_audioValue = 0.0;
    // (audio) The audio copy's write count when it was last found holding m_audioValue (none before that).
    uint64_t m_heldWrites = std::numeric_limits<uint64_t>::max();
    bool m_slotAdded = false;
};

class CAudioExtParamList : public CObject
{
public:
    static CObject* create() noexcept { return new CAudioExtParamList(); }

    CErrorRecord* onChildAdded(CObject* child) noexcept override;
    void removeChild(CObject* child) noexcept override;

    int count() const noexcept { return m_params.count(); }
    CAudioExtParam* at(int index) const noexcept
    {
        return index >= 0 && index < m_params.count() ? m_params[index] : nullptr;
    }

private:
    CArray<CAudioExtParam*> m_params;
};

} // namespace zek
