// The wrapper's audio loop: events, chunks of at most 512 samples, input and output conversion with the
// anti-denormal noise, the idle pass and the host facts. Runs on the host's audio thread except where the
// header says otherwise.
#include "CAudioBufferPool.h"
#include "CAudioChannelEnv.h"
#include "CAudioEnv.h"
#include "CAudioExtParam.h"
#include "CAudioInterfaceBase.h"
#include "CAudioParam.h"
#include "CAudioParamCollector.h"
#include "CAudioProcessBase.h"
#include "CAudioVizCollector.h"
#include "CAudioWrapper.h"
#include "CDenormalGuard.h"
#include "CMemPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <immintrin.h>

namespace zek
{

namespace
{

constexpr double kNoiseScale = 0x1p-57;
constexpr double kNoiseOffset = 0x1p-42;

// A NaN or infinite sample from the host is silence here, and a finite one beyond kInputLimit is held at the
// limit: no stage's state takes in a value whose sums overflow (3.4e38 times a few taps is infinite in
// single precision, and a 64-bit host may send 1e308), so nothing infinite or NaN can form inside a filter
// or a delay line. The limit (+96 dB over full scale) is far beyond any signal, which passes bit for bit.
constexpr double kInputLimit = 65536.0;

inline double boundedOrZero(double v) noexcept
{
    if (!(v - v == 0.0))
        return 0.0;
    return v < -kInputLimit ? -kInputLimit : (v > kInputLimit ? kInputLimit : v);
}

// u x 2^-57 - 2^-42 of a u16 in two exact steps: u's bits under the exponent of 2^-5 (whose last place is
// 2^-57) make 2^-5 + u x 2^-57, and less 2^-5 + 2^-42 (both operands within a factor of two of each other,
// so the difference is exact) leave u x 2^-57 - 2^-42, the scalar form's value to the bit (+0 for u = 2^15,
// as there).
constexpr int64_t kNoiseBase = 0x3FA0000000000000; // 2^-5
constexpr double kNoiseBaseOffset = 0x1p-5 + kNoiseOffset;
static_assert(kNoiseScale == 0x1p-5 * 0x1p-52, "the noise's last place is the base's");

// Two noise values from the low 32 bits of a generator output, lowest 16 bits first.
inline __m128d noisePair(uint64_t bits) noexcept
{
    const __m128i u =
        _mm_and_si128(_mm_set_epi64x(int64_t(bits >> 16), int64_t(bits)), _mm_set1_epi64x(0xFFFF));
    return _mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(u, _mm_set1_epi64x(kNoiseBase))),
                      _mm_set1_pd(kNoiseBaseOffset));
}

// v where v is finite (held within kInputLimit), else 0.0, on two lanes.
inline __m128d boundedOrZero(__m128d v) noexcept
{
    const __m128d finite = _mm_and_pd(_mm_cmpeq_pd(_mm_sub_pd(v, v), _mm_setzero_pd()), v);
    return _mm_min_pd(_mm_max_pd(finite, _mm_set1_pd(-kInputLimit)), _mm_set1_pd(kInputLimit));
}

inline __m128d loadPair(const double* p) noexcept
{
    return _mm_loadu_pd(p);
}

inline __m128d loadPair(const float* p) noexcept
{
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

// out[i] = src[i] + noise (made finite), four noise values per generator step (lowest 16 bits first), as
// fillAntiDenormNoise draws them: the same state gives the same noise whichever of the three is used.
// The same four samples per generator step on one 256-bit vector, where the processor has AVX2: the same
// operations lane by lane (no fused multiply-add), so the same bits.
__attribute__((target("avx2"))) inline __m256d noiseQuad(uint64_t bits) noexcept
{
    const __m256i u = _mm256_cvtepu16_epi64(_mm_cvtsi64_si128(int64_t(bits)));
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(u, _mm256_set1_epi64x(kNoiseBase))),
                         _mm256_set1_pd(kNoiseBaseOffset));
}

__attribute__((target("avx2"))) inline __m256d loadQuad(const double* p) noexcept
{
    return _mm256_loadu_pd(p);
}

__attribute__((target("avx2"))) inline __m256d loadQuad(const float* p) noexcept
{
    return _mm256_cvtps_pd(_mm_loadu_ps(p));
}

// Four samples of out = src + noise (made finite), one generator step; with kKeep also into keep.
template<bool kKeep, class T>
__attribute__((target("avx2"))) inline void copyAddNoiseQuad(CAntiDenormNoiseState& state, const T* src,
                                                             double* out, double* keep) noexcept
{
    const __m256d v = _mm256_add_pd(loadQuad(src), noiseQuad(antiDenormNoiseStep(state)));
    const __m256d finite =
        _mm256_and_pd(_mm256_cmp_pd(_mm256_sub_pd(v, v), _mm256_setzero_pd(), _CMP_EQ_OQ), v);
    const __m256d r =
        _mm256_min_pd(_mm256_max_pd(finite, _mm256_set1_pd(-kInputLimit)), _mm256_set1_pd(kInputLimit));
    _mm256_storeu_pd(out, r);
    if constexpr (kKeep)
        _mm256_storeu_pd(keep, r);
}

template<bool kKeep, class T>
__attribute__((target("avx2"))) int32_t copyAddNoiseAvx2(CAntiDenormNoiseState& state, const T* src,
                                                         double* out, double* keep, int32_t n) noexcept
{
    // The generator's state stays in registers for the loop (the stores could alias it otherwise), and the
    // loop takes two steps a turn.
    CAntiDenormNoiseState local = state;
    int32_t i = 0;
    for (; i + 8 <= n; i += 8)
    {
        copyAddNoiseQuad<kKeep>(local, src + i, out + i, keep + i);
        copyAddNoiseQuad<kKeep>(local, src + i + 4, out + i + 4, keep + i + 4);
    }
    if (i + 4 <= n)
    {
        copyAddNoiseQuad<kKeep>(local, src + i, out + i, keep + i);
        i += 4;
    }
    state = local;
    return i;
}

const bool g_hasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);

// out[i] = src[i] + noise (made finite); keep (when not null) gets the same samples, the input history's
// copy written in the same pass.
template<class T>
void copyAddNoise(CAntiDenormNoiseState& state, const T* src, double* out, double* keep, int32_t n) noexcept
{
    int32_t i = 0;
    if (g_hasAvx2 && n >= 4)
        i = keep ? copyAddNoiseAvx2<true>(state, src, out, keep, n)
                 : copyAddNoiseAvx2<false>(state, src, out, out, n); // keep unused
    const int32_t kept = i;
    for (; i + 4 <= n; i += 4)
    {
        const uint64_t bits = antiDenormNoiseStep(state);
        _mm_storeu_pd(out + i, boundedOrZero(_mm_add_pd(loadPair(src + i), noisePair(bits))));
        _mm_storeu_pd(out + i + 2, boundedOrZero(_mm_add_pd(loadPair(src + i + 2), noisePair(bits >> 32))));
    }
    if (i < n)
    {
        uint64_t bits = antiDenormNoiseStep(state);
        for (; i < n; ++i, bits >>= 16)
            out[i] = boundedOrZero(double(src[i]) + (double(bits & 0xFFFFu) * kNoiseScale - kNoiseOffset));
    }
    if (keep && kept < n)
        std::memcpy(keep + kept, out + kept, size_t(n - kept) * sizeof(double));
}

// out[i] = float(src[i]), four at a time where the processor has AVX2 (the same rounding either way).
__attribute__((target("avx2"))) int32_t narrowAvx2(const double* src, float* out, int32_t n) noexcept
{
    int32_t i = 0;
    for (; i + 16 <= n; i += 16)
    {
        _mm_storeu_ps(out + i, _mm256_cvtpd_ps(_mm256_loadu_pd(src + i)));
        _mm_storeu_ps(out + i + 4, _mm256_cvtpd_ps(_mm256_loadu_pd(src + i + 4)));
        _mm_storeu_ps(out + i + 8, _mm256_cvtpd_ps(_mm256_loadu_pd(src + i + 8)));
        _mm_storeu_ps(out + i + 12, _mm256_cvtpd_ps(_mm256_loadu_pd(src + i + 12)));
    }
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(out + i, _mm256_cvtpd_ps(_mm256_loadu_pd(src + i)));
    return i;
}

void narrow(const double* src, float* out, int32_t n) noexcept
{
    int32_t i = g_hasAvx2 ? narrowAvx2(src, out, n) : 0;
    for (; i < n; ++i)
        out[i] = float(src[i]);
}

template<class T>
void widen(const T* src, double* out, int32_t n) noexcept
{
    for (int32_t i = 0; i < n; ++i)
        out[i] = boundedOrZero(double(src[i]));
}

int32_t clampCount(int32_t n) noexcept
{
    return n < 0 ? 0 : (n > CAudioChannelEnv::kMaxChannels ? CAudioChannelEnv::kMaxChannels : n);
}

} // namespace

// --- events

bool CAudioWrapper::addEvent(int32_t offset, int32_t type, int32_t index, double value) noexcept
{
    if (m_events.count() >= m_events.capacity())
        reduceKeptEvents();
    if (m_events.count() >= m_events.capacity())
        return false;
    m_events.add(CAudioWrapperEvent{offset, type, index, value});
    return true;
}

void CAudioWrapper::reduceKeptEvents() noexcept
{
    // Events kept over from calls that processed nothing: only the last of each parameter still matters.
    // Walk backwards, keeping an event when no later kept event has its type and index; the kept ones move
    // to the end in their arrival order. Quadratic, but only ever run on a full reserve.
    CAudioWrapperEvent* e = m_events.data();
    const int32_t n = m_events.count();
    int32_t keep = n;
    for (int32_t i = n - 1; i >= 0; --i)
    {
        bool later = false;
        for (int32_t k = keep; k < n && !later; ++k)
            later = e[k].type == e[i].type && e[k].index == e[i].index;
        if (!later)
            e[--keep] = e[i];
    }
    if (keep > 0)
        std::memmove(e, e + keep, size_t(n - keep) * sizeof(CAudioWrapperEvent));
    m_events.setCount(n - keep);
}

namespace
{

// Stable merge of the offset-ordered runs e[lo, mid) and e[mid, hi) in place, by rotations (the symmetric
// merge): no scratch, O(n log n) moves per merge.
void mergeEventsInPlace(CAudioWrapperEvent* e, int32_t lo, int32_t mid, int32_t hi) noexcept
{
    while (lo < mid && mid < hi)
    {
        if (mid - lo == 1 || hi - mid == 1)
        {
            // One event joins the other run: where it belongs by a binary search, moved there by a rotation.
            if (mid - lo == 1)
            {
                int32_t a = mid, b = hi;
                while (a < b)
                {
                    const int32_t h = a + (b - a) / 2;
                    if (e[h].offset < e[lo].offset)
                        a = h + 1;
                    else
                        b = h;
                }
                std::rotate(e + lo, e + mid, e + a);
            }
            else
            {
                int32_t a = lo, b = mid;
                while (a < b)
                {
                    const int32_t h = a + (b - a) / 2;
                    if (e[mid].offset < e[h].offset)
                        b = h;
                    else
                        a = h + 1;
                }
                std::rotate(e + a, e + mid, e + hi);
            }
            return;
        }
        const int32_t m = lo + (hi - lo) / 2;
        const int32_t n = m + mid;
        int32_t start = mid > m ? n - hi : lo;
        int32_t r = mid > m ? m : mid;
        const int32_t p = n - 1;
        while (start < r)
        {
            const int32_t c = start + (r - start) / 2;
            if (e[p - c].offset < e[c].offset)
                r = c;
            else
                start = c + 1;
        }
        const int32_t end = n - start;
        if (start < mid && mid < end)
            std::rotate(e + start, e + mid, e + end);
        // The left part recursively (its depth is the log of the count), the right part in this loop.
        if (lo < start && start < m)
            mergeEventsInPlace(e, lo, start, m);
        lo = m;
        mid = end;
    }
}

} // namespace

void CAudioWrapper::sortEvents() noexcept
{
    // Stable, so that two changes of one parameter at one offset apply in the order they arrived: insertion
    // sorts of short runs, then runs merged pairwise in place (no scratch, no memory of its own).
    m_eventCursor = 0;
    m_chunkPosition = 0;
    const int32_t n = m_events.count();
    bool sorted = true;
    for (int32_t i = 1; i < n && sorted; ++i)
        sorted = m_events[i - 1].offset <= m_events[i].offset;
    if (sorted)
        return;
    constexpr int32_t kRun = 16;
    CAudioWrapperEvent* e = m_events.data();
    for (int32_t lo = 0; lo < n; lo += kRun)
    {
        const int32_t hi = lo + kRun < n ? lo + kRun : n;
        for (int32_t i = lo + 1; i < hi; ++i)
        {
            const CAudioWrapperEvent x = e[i];
            int32_t j = i;
            for (; j > lo && e[j - 1].offset > x.offset; --j)
                e[j] = e[j - 1];
            e[j] = x;
        }
    }
    for (int32_t width = kRun; width < n; width *= 2)
        for (int32_t lo = 0; lo + width < n; lo += 2 * width)
            mergeEventsInPlace(e, lo, lo + width, lo + 2 * width < n ? lo + 2 * width : n);
}

void CAudioWrapper::dispatchEvent(const CAudioWrapperEvent& event) noexcept
{
    if (event.type == CAudioWrapperEvent::kParam)
        applyParamEvent(event);
    else if (event.type == CAudioWrapperEvent::kMisc)
        onMiscEvent(event);
}

int32_t CAudioWrapper::applyDueEvents(int32_t& length) noexcept
{
    int32_t applied = 0;
    while (m_eventCursor < m_events.count())
    {
        const CAudioWrapperEvent& e = m_events[m_eventCursor];
        const int64_t ahead = int64_t(e.offset) - int64_t(m_chunkPosition);
        if (ahead > 0)
        {
            if (ahead < length)
                length = int32_t(ahead);
            break;
        }
        // Due now; an offset before the chunk position (a host that breaks its contract) applies at once
        // without touching the chunk.
        if (e.type == CAudioWrapperEvent::kParam || e.type == CAudioWrapperEvent::kMisc)
            ++applied;
        dispatchEvent(e);
        ++m_eventCursor;
    }
    return applied;
}

void CAudioWrapper::onMiscEvent(const CAudioWrapperEvent&) noexcept
{
}

void CAudioWrapper::applyParamEvent(const CAudioWrapperEvent& event) noexcept
{
    CAudioExtParam* ext = m_extParams ? m_extParams->at(event.index) : nullptr;
    if (!ext || std::isnan(event.value))
        return;
    const double value = event.value < 0.0 ? 0.0 : (event.value > 1.0 ? 1.0 : event.value);
    ext->setNormalizedValueFromAudio(value);
    onHostPointApplied(event.index, value);
}

void CAudioWrapper::onHostPointApplied(int32_t, double) noexcept
{
}

// --- the block

void CAudioWrapper::processBlock(void* const* inputs, void* const* outputs, int32_t frames) noexcept
{
    if (frames <= 0 || !m_env || !m_mainProcess || !m_outputNode || !m_rootEnv)
        return;
    CDenormalGuard ftz;
    CPoolRealtimeScope realtime;
    const int32_t latency = m_env->latency;
    const double rate = m_env->sampleRate.load(std::memory_order_relaxed);
    if (m_ioCountsUnsent)
        m_ioCountsUnsent = m_interface && !m_interface->trySendIoChannelCounts(-1);
    sendProcessingMessages(false);
    sortEvents();
    const int32_t mainCount = m_inputCount - m_sidechainCount;
    int32_t remaining = frames;
    int32_t hostOffset = 0;
    bool first = true;
    const int32_t chunk = m_chunkLimit.load(std::memory_order_relaxed);
    while (remaining > 0)
    {
        int32_t length = remaining < chunk ? remaining : chunk;
        // Bindings that a path switch made or dropped while another thread held the collector's allocation
        // lock join or leave their parameters now, before this chunk's changes (one try; cheap when none).
        if (m_collector)
            m_collector->linkDeferredBindings();
        const int32_t applied = applyDueEvents(length);
        if (applied > 0 || first)
        {
            beginChunk(first, length);
            first = false;
        }
        m_inputHistory.beginChunk(length);
        convertInputs(inputs, length, hostOffset, false, m_mainIs64, 0, mainCount);
        if (m_sidechainCount > 0)
            convertInputs(m_sidechainBuffers, length, hostOffset, false, m_sidechainIs64, mainCount,
                          m_sidechainCount);
        m_mainProcess->process();
        convertOutputs(outputs, length, hostOffset);
        m_inputHistory.endChunk();
        m_chunkPosition += length;
        m_env->time += double(length) / rate;
        hostOffset += length;
        remaining -= length;
    }
    if (m_env->latency != latency)
        onLatencyChanged();
    m_events.clear();
}

void CAudioWrapper::beginChunk(bool first, int32_t length) noexcept
{
    if (first)
    {
        const double rate = m_env->sampleRate.load(std::memory_order_relaxed);
        m_env->chunkEndTime.store(m_env->time + double(length) / rate, std::memory_order_relaxed);
        m_env->updateRate = m_env->requestedUpdateRate.load(std::memory_order_relaxed);
    }
    // The collectors try the environment's spin lock themselves to take their pending lists, each holding
    // it only to swap list heads; a list they find locked waits for the next chunk or block.
    if (first && m_viz)
        m_viz->updateListening();
    if (!m_collector)
        return;
    CAudioParamChangeList changes;
    m_collector->takeQueue(changes);
    if (changes.isEmpty())
        return;
    m_collector->applyQueuedChanges(changes);
    // The records go back to the main thread, which frees them.
    m_collector->freeChangeList(changes);
}

void CAudioWrapper::convertInputs(void* const* channels, int32_t length, int32_t offset, bool, bool is64,
                                  int32_t firstChannel, int32_t count) noexcept
{
    CAudioBufferPool* pool = m_context.pool0;
    for (int32_t c = 0; c < count; ++c)
    {
        const int32_t id = firstChannel + c;
        // Only channels of the current layout have a slot; others are not read at all.
        if (id < 0 || id >= m_rootEnv->channelCount)
            continue;
        double* buffer = pool->allocate(int32_t(size_t(length) * sizeof(double)));
        if (!buffer)
            continue;
        const void* source = channels ? channels[c] : nullptr;
        // The history's copy: written with the buffer where the conversion adds noise to a host channel.
        double* kept = nullptr;
        if (m_useDenorm)
        {
            if (source)
                kept = m_inputHistory.span(id);
            if (!source)
                fillAntiDenormNoise(m_noise, buffer, length);
            else if (is64)
                copyAddNoise(m_noise, static_cast<const double*>(source) + offset, buffer, kept, length);
            else
                copyAddNoise(m_noise, static_cast<const float*>(source) + offset, buffer, kept, length);
        }
        else if (!source)
            std::memset(buffer, 0, size_t(length) * sizeof(double));
        else if (is64)
            widen(static_cast<const double*>(source) + offset, buffer, length);
        else
            widen(static_cast<const float*>(source) + offset, buffer, length);
        if (kept)
            m_inputHistory.takeWritten(id, buffer);
        else
            m_inputHistory.take(id, buffer);
        m_rootEnv->publish(id, buffer);
        m_rootEnv->blockLength = uint32_t(length);
    }
}

void CAudioWrapper::convertOutputs(void* const* channels, int32_t length, int32_t offset) noexcept
{
    const int32_t hostCount = clampCount(m_outputCount);
    // Samples written per host channel (only the host's channels are counted).
    int32_t written[CAudioChannelEnv::kMaxChannels];
    for (int32_t h = 0; h < hostCount; ++h)
        written[h] = 0;
    CAudioProcessBase* node = m_outputNode;
    node->preProcess();
    const int32_t nodeLength = int32_t(node->blockLength());
    if (CAudioProcessPort* port = node->findPort(0))
    {
        for (uint32_t j = 0; j < port->channelCount; ++j)
        {
            const uint32_t h = port->channels[j].channel;
            if (h >= uint32_t(hostCount))
                continue;
            int32_t n = length - written[h];
            if (nodeLength < n)
                n = nodeLength;
            if (n <= 0)
                continue;
            void* target = channels ? channels[h] : nullptr;
            const double* src = port->channelPtrs[j] ? port->channelPtrs[j]->buffer : nullptr;
            const int32_t at = offset + written[h];
            if (target)
            {
                if (m_outputIs64)
                {
                    double* out = static_cast<double*>(target) + at;
                    if (src)
                        std::memcpy(out, src, size_t(n) * sizeof(double));
                    else
                        std::memset(out, 0, size_t(n) * sizeof(double));
                }
                else
                {
                    float* out = static_cast<float*>(target) + at;
                    if (src)
                        narrow(src, out, n);
                    else
                        std::memset(out, 0, size_t(n) * sizeof(float));
                }
            }
            written[h] += n;
        }
    }
    node->releaseBuffers();
    for (int32_t h = 0; h < hostCount; ++h)
    {
        void* target = channels ? channels[h] : nullptr;
        if (!target || written[h] >= length)
            continue;
        const size_t rest = size_t(length - written[h]);
        if (m_outputIs64)
            std::memset(static_cast<double*>(target) + offset + written[h], 0, rest * sizeof(double));
        else
            std::memset(static_cast<float*>(target) + offset + written[h], 0, rest * sizeof(float));
    }
}

void CAudioWrapper::processIdle() noexcept
{
    if (!m_env || !m_mainProcess || !m_outputNode || !m_rootEnv)
        return;
    applyPendingLayout();
    sortEvents();
    int32_t length = 1;
    (void)applyDueEvents(length);
    beginChunk(true, 1);
    for (int32_t i = 0; i < m_inputCount && i < m_rootEnv->channelCount; ++i)
    {
        double* buffer = m_context.pool0->allocate(CAudioBufferPool::kClassBytes);
        if (!buffer)
            continue;
        buffer[0] = 0.0;
        m_rootEnv->publish(i, buffer);
    }
    m_rootEnv->blockLength = 1;
    const int32_t latency = m_env->latency;
    m_mainProcess->process();
    m_outputNode->preProcess();
    m_outputNode->releaseBuffers();
    const double rate = m_env->sampleRate.load(std::memory_order_relaxed);
    m_env->time += 1.0 / rate;
    if (m_env->latency != latency)
        onLatencyChanged();
    m_events.clear();
}

// --- latency

void CAudioWrapper::onLatencyChanged() noexcept
{
    // The raised flag first, then the new latency and the count: a query that sees the count sees the
    // latency, and its lowered flag comes after the raised one.
    postReport(m_reportLatencyChange, 1.0);
    m_publishedLatency.store(m_env ? m_env->latency : 0, std::memory_order_relaxed);
    m_latencyChanges.fetch_add(1, std::memory_order_release);
}

void CAudioWrapper::takeLatencyChange() noexcept
{
    const uint32_t changes = m_latencyChanges.load(std::memory_order_acquire);
    if (changes == m_latencyTaken)
        return;
    m_latencyTaken = changes;
    postReport(m_reportLatencyChange, 0.0);
}

// --- host facts

void CAudioWrapper::applyLayoutChange() noexcept
{
    if (!m_env || !m_rootEnv)
        return;
    int32_t n = 0;
    double rate = 0.0;
    {
        // Found locked, the change waits for the next block (the flag stays set).
        CSpinTryLocker lock(m_env->lock);
        if (!lock.owns() || !m_layoutChanged.exchange(false, std::memory_order_acq_rel))
            return;
        n = clampCount(m_inputCount);
        rate = m_env->sampleRate.load(std::memory_order_acquire);
    }
    // The editors' queues are only tried: held by another thread, the report goes with a later block.
    m_ioCountsUnsent = m_interface && !m_interface->trySendIoChannelCounts(-1);
    CAudioLayoutEntry entries[CAudioChannelEnv::kMaxChannels] = {};
    for (int32_t i = 0; i < n; ++i)
        entries[i].id = i;
    m_rootEnv->setLayout(entries, n, rate);
}

void CAudioWrapper::setSampleRate(double rate) noexcept
{
    // A rate the graph cannot run at (not a positive finite number) is refused: the last one stays.
    if (!m_env || !std::isfinite(rate) || rate <= 0.0)
        return;
    // Without the environment's lock (a host may set up processing on a thread it cares about, while the
    // main thread queues changes under it): the rate first, then the flag that announces it, which
    // applyLayoutChange swaps back before it reads the rate, so that no rate is left unapplied.
    if (m_env->sampleRate.exchange(rate, std::memory_order_acq_rel) == rate)
        return;
    m_layoutChanged.store(true, std::memory_order_release);
    // A block never designs: the filters take the rate's designs here, so that an instance whose host only
    // starts processing after this (no set-up pass) runs them as a set-up one does.
    designForRate(rate);
    // The editors' message takes their request lock: off the main thread it waits for the main thread's next
    // replay tick (an editor that registers later asks for the rate itself).
    if (!m_collector || m_collector->isMainThread())
    {
        m_rateUnsent.store(false, std::memory_order_relaxed);
        if (m_interface)
            m_interface->sendSampleRate(-1);
    }
    else
        m_rateUnsent.store(true, std::memory_order_release);
}

void CAudioWrapper::setHostTempo(double bpm) noexcept
{
    if (!m_useHostTempo || bpm == m_hostTempo)
        return;
    m_hostTempo = bpm;
    postReport(m_reportBpm, bpm);
}

void CAudioWrapper::changeOffline(bool offline) noexcept
{
    m_offline = offline;
    postReport(m_reportOffline, offline ? 1.0 : 0.0);
    updateOversampling(offline);
}

void CAudioWrapper::setTrackName(const CString& name) noexcept
{
    if (!m_hostTrackName)
        return;
    CAudioParamLock guard(m_hostTrackName, nullptr);
    const CString current = m_hostTrackName->getValueString(0, 0);
    if (current.length() != name.length() || current.compare(name) != 0)
        m_hostTrackName->setValueString(0, 0, name, nullptr, nullptr, nullptr);
}

bool CAudioWrapper::setChannelCounts(int32_t inputs, int32_t sidechain, int32_t outputs) noexcept
{
    if (!m_env)
        return true;
    inputs = clampCount(inputs);
    sidechain = clampCount(sidechain);
    if (sidechain > inputs)
        sidechain = inputs;
    outputs = clampCount(outputs);
    CSpinTryLocker lock(m_env->lock);
    if (!lock.owns())
        return false;
    if (inputs != m_inputCount || sidechain != m_sidechainCount || outputs != m_outputCount)
    {
        m_inputCount = inputs;
        m_sidechainCount = sidechain;
        m_outputCount = outputs;
        m_layoutChanged.store(true, std::memory_order_release);
        // Beyond what the set-up made for: noted here (no log on the audio thread), logged later.
        if (inputs - sidechain > m_sizedMain.load(std::memory_order_relaxed) ||
            sidechain > m_sizedSidechain.load(std::memory_order_relaxed))
            m_unsizedLayout.store(true, std::memory_order_relaxed);
    }
    return true;
}

} // namespace zek
