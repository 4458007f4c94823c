#include "CModFilterFIR.h"

#include "CAudioFilterGenArray.h"
#include "CAudioParamReader.h"
#include "CConsoleQueue.h"
#include "CDSPBufferSource.h"
#include "CErrorRecord.h"
#include "CFFTConvolverBank.h"
#include "CFFTSpectraStore.h"
#include "CFIRDirectState.h"
#include "CMemPool.h"
#include "CObject.h"
#include "CRounding.h"
#include "CString.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <new>

namespace zek
{

namespace
{

// Console texts are narrowed (wide characters keep their low byte) into fixed buffers: the audio thread may
// not allocate a narrow copy.
template<size_t N>
void narrowInto(const CString& s, char (&out)[N]) noexcept
{
    const int n = std::min(s.length(), int(N - 1));
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<char>(s.charAt(i) & 0xFF);
    out[n] = 0;
}

// An error record's lines through the audio console queue (CErrorRecord::log prints, which the audio thread
// may not), then the record is freed.
void firLogAndFree(CErrorRecord* err) noexcept
{
    if (!err)
        return;
    for (const CString* s : err->lines)
    {
        char line[1024];
        narrowInto(*s, line);
        printAudioLine("%s", line);
    }
    freeError(err);
}

bool isFixedParamName(const CString& name) noexcept
{
    return name.equalsChars("count") || name.equalsChars("index") || name.equalsChars("latency") ||
           name.equalsChars("fixsr");
}

} // namespace

// The transient data of one rebuild.
struct CModFilterFIRModule::BuildState
{
    CAudioFilterData data;
    CArray<double, 8> values;        // the points' values, computed points last
    CArray<double, 8> elementBuffer; // concatenated elements once a second points parameter joins
    const double* elementData = nullptr;
    int64_t elementTotal = 0; // elements collected
    int64_t valueTotal = 0;   // doubles behind elementData
    int32_t calls = 0;        // points parameters collected so far
};

CModFilterFIRModule::~CModFilterFIRModule()
{
    giveBackBuffers();
}

void CModFilterFIRModule::giveBackBuffers() noexcept
{
    for (int32_t c = 0; c < m_banks.count(); ++c)
        destroyChannel(c);
    m_scratch.release();
}

const CFFTConvolverBank* CModFilterFIRModule::bank(int32_t c) const noexcept
{
    return c >= 0 && c < m_banks.count() ? m_banks[c] : nullptr;
}

const CFIRDirectState* CModFilterFIRModule::direct(int32_t c) const noexcept
{
    return c >= 0 && c < m_direct.count() ? m_direct[c] : nullptr;
}

int32_t CModFilterFIRModule::pointIndex(const char* name) const noexcept
{
    const CAudioFilterPointSlot* slot = m_pointNames.findValue(CString(name));
    return slot ? slot->index : -1;
}

void CModFilterFIRModule::regModuleParams() noexcept
{
    bindParam(kCount, m_count);
    bindParam(kIndex, m_index);
    bindParam(kLatency, m_latency);
    bindParam(kFixSr, m_fixSr);
}

void CModFilterFIRModule::printLine(const char* message) noexcept
{
    const CString& name = host->processName();
    char narrow[256] = {};
    if (!name.isEmpty())
        narrowInto(name, narrow);
    printAudioLine("%s%s%s", message, narrow[0] != 0 ? " // " : "", narrow);
}

void CModFilterFIRModule::init() noexcept
{
    if (!m_needsInit)
        return;
    m_needsInit = 0;
    CObject* def = host->processDefinition();
    m_isZeroLatency = def && def->getAttrBool("is-zero-latency") ? 1 : 0;
    m_genArray = nullptr;
    if (def)
        firLogAndFree(def->findObjectByAttr(m_genArray, CString("gen-array"), false));
    if (!m_genArray)
    {
        char text[1024];
        narrowInto(def ? def->getAttrString("gen-array") : CString::empty, text);
        const CString& name = host->processName();
        char narrow[256];
        narrowInto(name, narrow);
        if (name.isEmpty())
            printAudioLine("The 'gen-array' '%s' not found.", text);
        else
            printAudioLine("The 'gen-array' '%s' not found. // %s", text, narrow);
    }
    registerPoints();
}

void CModFilterFIRModule::registerPoints() noexcept
{
    m_pointsPos = m_points2Pos = m_points3Pos = -1;
    int32_t index = -1;
    for (;;)
    {
        const CString* name = nullptr;
        const int32_t next = host->nextModuleParam(index, &name);
        if (next <= index)
            break;
        index = next;
        if (!name || isFixedParamName(*name))
            continue;
        const int32_t p = m_pointStorages.count();
        if (!m_pointStorages.add(CAudioParamStorage::empty()))
            break;
        auto* node = m_pointNames.findOrInsert(*name);
        if (!node)
        {
            m_pointStorages.setCount(p);
            break;
        }
        node->value.index = p;
        if (name->equalsChars("points"))
            m_pointsPos = p;
        else if (name->equalsChars("points2"))
            m_points2Pos = p;
        else if (name->equalsChars("points3"))
            m_points3Pos = p;
        // Every point shares one update flag: any change rebuilds the whole filter anyway.
        if (index < updateFlagCount)
            updateFlags[index] = &m_pointsChanged;
        regModuleParam(host, index, &m_pointStorages[p]);
    }

    m_extraPoints = 0;
    if (m_pointsPos < 0)
        return;
    addComputedPoint("element-size", m_elementSizePoint);
    addComputedPoint("element-count", m_elementCountPoint);
    if (m_points2Pos >= 0)
        addComputedPoint("element-count2", m_elementCount2Point);
    if (m_points3Pos >= 0)
        addComputedPoint("element-count3", m_elementCount3Point);
}

void CModFilterFIRModule::addComputedPoint(const char* name, int32_t& field) noexcept
{
    // A parameter of that name keeps its own value: the computed point then has no slot.
    const CString key(name);
    if (m_pointNames.contains(key))
        return;
    auto* node = m_pointNames.findOrInsert(key);
    if (!node)
        return;
    field = m_pointStorages.count() + m_extraPoints;
    node->value.index = field;
    ++m_extraPoints;
}

void CModFilterFIRModule::destroyChannel(int32_t c) noexcept
{
    if (CFFTConvolverBank* b = m_banks[c])
    {
        b->~CFFTConvolverBank();
        m_bufferSource.releaseBuffer(b);
        m_banks[c] = nullptr;
    }
    if (c < m_direct.count() && m_direct[c])
    {
        delete m_direct[c];
        m_direct[c] = nullptr;
    }
}

void CModFilterFIRModule::resizeChannels(int32_t count) noexcept
{
    count = std::clamp(count, 0, int32_t(kMaxInputs));
    for (int32_t c = count; c < m_banks.count(); ++c)
        destroyChannel(c);
    if (!m_banks.setCount(count) || !m_direct.setCount(count))
    {
        // Out of memory while growing: the channels beyond the slots pass their input through.
        const int32_t n = std::min(m_banks.count(), m_direct.count());
        m_banks.setCount(n);
        m_direct.setCount(n);
    }
}

void CModFilterFIRModule::reset() noexcept
{
    for (CFFTConvolverBank* b : m_banks)
        if (b)
            b->reset();
    for (CFIRDirectState* d : m_direct)
        if (d)
            d->requestPrime();
}

void CModFilterFIRModule::update() noexcept
{
    if (fullUpdate)
    {
        resizeChannels(inputCount);
        reset();
    }
    const int32_t before = outputCount > 0 ? outputs[0].latency : 0;
    rebuild();
    if (!fullUpdate && outputCount > 0 && outputs[0].latency != before)
        host->raiseLayoutChanged();
}

void CModFilterFIRModule::designAhead(double rate) noexcept
{
    if (m_needsInit || !(rate > 0.0) || m_filterLatency == kNoFilter)
        return;
    sampleRate = rate;
    rebuild();
}

void CModFilterFIRModule::designFirst(double rate) noexcept
{
    init();
    if (!(rate > 0.0))
        return;
    // At the rate before too: the set-up pins the design and its spectra for the instance anew.
    sampleRate = rate;
    m_keyWords = -1;
    inputCount = 0;
    outputCount = 0;
    resizeChannels(0);
    m_spectraToStore = 1;
    rebuild();
    m_spectraToStore = 0;
}

int32_t CModFilterFIRModule::designKey(uint64_t (&key)[kKeyWords]) const noexcept
{
    // Multi-element points can be any length: such designs are not compared.
    if (m_pointsPos >= 0 || m_points2Pos >= 0 || m_points3Pos >= 0)
        return -1;
    int32_t n = 0;
    const auto put = [&](uint64_t word) noexcept
    {
        if (n >= 0 && n < kKeyWords)
            key[n++] = word;
        else
            n = -1;
    };
    // As rebuild and runGenerators read them.
    const int32_t order =
        m_isZeroLatency
            ? 0
            : roundToI32(paramValueClamped(m_latency, kDefaultOrder, kMinOrder, kMaxOrder), kDefaultOrder);
    put((uint64_t(m_isZeroLatency) << 32) | uint32_t(order));
    const int32_t count = roundToI32(paramValueClamped(m_count, 1.0, 0.0, double(kMaxCount)), 1);
    put(uint64_t(uint32_t(count)));
    for (int32_t k = 0; k < count && n >= 0; ++k)
    {
        const int32_t e = element + k;
        const CAudioFilterGen* gen = m_genArray->getGenerator(readRounded(m_index.storage, group, e, 0));
        put(uint64_t(reinterpret_cast<uintptr_t>(gen)));
        if (!gen)
            continue;
        const double rate = readSwitch(m_fixSr.storage, group, e, false) ? 44100.0 : sampleRate;
        put(std::bit_cast<uint64_t>(rate));
        for (int32_t j = 0; j < m_pointStorages.count(); ++j)
            put(std::bit_cast<uint64_t>(readParam(m_pointStorages[j], group, e, 0.0)));
    }
    return n;
}

bool CModFilterFIRModule::runsDesign(const uint64_t (&key)[kKeyWords], int32_t words,
                                     int32_t channels) const noexcept
{
    if (words < 0 || words != m_keyWords || m_filterLatency == kNoFilter || channels != m_keyChannels)
        return false;
    return std::equal(key, key + words, m_key);
}

bool CModFilterFIRModule::collectElements(BuildState& b, int32_t pos) noexcept
{
    if (pos < 0)
        return true;
    const CAudioParamRow row = m_pointStorages[pos]->groupRow(group);
    const int32_t s = std::max(row.elementSize, 0);
    const int32_t n = row.values && row.elementCount > 0 ? row.elementCount : 0;
    const int64_t added = int64_t(n) * s;
    if (b.calls == 0)
    {
        if (m_elementSizePoint >= 0)
            b.values[m_elementSizePoint] = double(s);
        b.elementData = n > 0 ? row.values : nullptr;
        b.valueTotal = n > 0 ? added : 0;
    }
    else
    {
        // The later parameters are appended to a copy; what is copied and appended is counted in doubles,
        // so parameters of different element sizes never read past their values.
        const int64_t total = b.valueTotal + added;
        if (total > INT32_MAX)
            return false;
        if (b.elementData != b.elementBuffer.data())
        {
            if (!b.elementBuffer.setCount(int(total)))
                return false;
            if (b.valueTotal > 0)
                std::memcpy(b.elementBuffer.data(), b.elementData, sizeof(double) * size_t(b.valueTotal));
        }
        else if (!b.elementBuffer.setCount(int(total)))
            return false;
        if (added > 0)
            std::memcpy(b.elementBuffer.data() + b.valueTotal, row.values, sizeof(double) * size_t(added));
        b.valueTotal = total;
        b.elementData = total > 0 ? b.elementBuffer.data() : nullptr;
    }
    const int32_t countPoint =
        b.calls == 0 ? m_elementCountPoint : (b.calls == 1 ? m_elementCount2Point : m_elementCount3Point);
    if (countPoint >= 0)
        b.values[countPoint] = double(n);
    b.elementTotal += n;
    ++b.calls;
    return true;
}

void CModFilterFIRModule::runGenerators(BuildState& b) noexcept
{
    // Infinities land on the bounds; NaN reads as the one call of a missing parameter.
    const int32_t count = roundToI32(paramValueClamped(m_count, 1.0, 0.0, double(kMaxCount)), 1);
    const CAudioFilterValues values{b.values.count(), b.values.data()};
    const CAudioFilterPoints points{&m_pointNames, &values, nullptr};
    for (int32_t k = 0; k < count; ++k)
    {
        const int32_t e = element + k;
        CAudioFilterGen* gen = m_genArray->getGenerator(readRounded(m_index.storage, group, e, 0));
        if (!gen)
            continue;
        for (int32_t j = 0; j < m_pointStorages.count(); ++j)
            b.values[j] = readParam(m_pointStorages[j], group, e, 0.0);
        const double rate = readSwitch(m_fixSr.storage, group, e, false) ? 44100.0 : sampleRate;
        CAudioFilterPoints call = points;
        call.elements = b.elementData;
        gen->generate(b.data, call, dcdawContext, rate);
    }
}

bool CModFilterFIRModule::buildChannel(int32_t c, int32_t firstBlock, const double* taps, int32_t L,
                                       int32_t offset) noexcept
{
    if (m_isZeroLatency)
    {
        auto* d = new CFIRDirectState();
        m_direct[c] = d;
        if (!d || !d->init(host, taps, offset))
        {
            destroyChannel(c);
            return false;
        }
    }
    if (L - offset > 0)
    {
        void* block = m_bufferSource.allocateBuffer(sizeof(CFFTConvolverBank));
        if (!block)
        {
            destroyChannel(c);
            return false;
        }
        auto* bank = new (block) CFFTConvolverBank();
        m_banks[c] = bank;
        // A failed build leaves an empty bank: the channel then passes through rather than running a part
        // of the response.
        if (!bank->buildEntry(m_bufferSource, firstBlock, taps + offset, L - offset, host->spectraShare(),
                              host->convolverScratch() ? host->convolverScratch() : &m_scratch))
        {
            destroyChannel(c);
            return false;
        }
    }
    return true;
}

void CModFilterFIRModule::dropFilter() noexcept
{
    m_keyWords = -1;
    for (int32_t c = 0; c < m_banks.count(); ++c)
        destroyChannel(c);
    m_filterLatency = kNoFilter;
    for (int32_t c = 0; c < outputCount; ++c)
        outputs[c].latency = inputLatency;
}

void CModFilterFIRModule::keepFilter() noexcept
{
    // The filter running stays, with its latency behind the current input's.
    const bool designed = m_filterLatency != kNoFilter;
    const int64_t latency = int64_t(inputLatency) + (designed ? m_filterLatency : 0);
    const int32_t kept = int32_t(std::clamp<int64_t>(latency, INT32_MIN, INT32_MAX));
    for (int32_t c = 0; c < outputCount; ++c)
    {
        const bool running = (c < m_banks.count() && m_banks[c]) || (c < m_direct.count() && m_direct[c]);
        outputs[c].latency = running && designed ? kept : inputLatency;
    }
}

void CModFilterFIRModule::rebuild() noexcept
{
    m_bufferSource.pool = host;
    const int32_t channels = std::min({m_banks.count(), m_direct.count(), outputCount});
    if (!m_genArray)
        return dropFilter();
    for (const CAudioParamStorage* s : m_pointStorages)
        if (!paramHasValues(s))
            return dropFilter();

    // The running filter was designed from what the parameters ask for now: it stays (a full update has
    // cleared its history), and nothing is designed.
    uint64_t key[kKeyWords];
    const int32_t keyWords = designKey(key);
    if (runsDesign(key, keyWords, channels))
    {
        m_designPending = 0;
        keepInStore(key, keyWords);
        return keepFilter();
    }
    // A design made before, off the audio thread, is taken as it was made.
    const CFFTSpectraShare* share = host->spectraShare();
    if (keyWords >= 0 && share && share->store)
        if (const CFFTSpectra* made = share->store->findDesign(key, keyWords))
        {
            if (share->pins)
                share->pins->pin(made);
            m_designPending = 0;
            dropFilter();
            install(made->taps, int32_t(made->tapCount), made->designLatency, key, keyWords, channels);
            CFFTSpectraStore::release(made);
            return;
        }
    // A block never designs: the running filter stays, with its latency, and the next block looks in the
    // store again, where a design made off the audio thread (a set-up's, another instance's) goes.
    if (poolInRealtime())
    {
        m_designPending = 1;
        return keepFilter();
    }
    design(key, keyWords, channels);
}

void CModFilterFIRModule::keepInStore(const uint64_t (&key)[kKeyWords], int32_t keyWords) noexcept
{
    const CFFTSpectraShare* share = host->spectraShare();
    if (keyWords < 0 || !share || !share->mayMake() || poolInRealtime())
        return;
    const CFFTSpectra* made = share->store->findDesign(key, keyWords);
    if (!made)
    {
        // Collected since it was made (another instance's end, once this instance's last set-up let it go):
        // made again for the stages that come in later; the running filter stays as it is.
        BuildState b;
        if (!b.values.setCount(pointCount()))
            return;
        ++m_designsMade;
        runGenerators(b);
        const CAudioFilterSection* fir = b.data.sections.count() == 1 ? b.data.sections[0] : nullptr;
        if (!fir || !fir->isFIR() || fir->tapCount() == 0)
            return;
        made = share->store->addDesign(key, keyWords, fir->b.data(), fir->tapCount(), b.data.latency);
    }
    share->pins->pin(made);
    CFFTSpectraStore::release(made);
}

void CModFilterFIRModule::design(const uint64_t (&key)[kKeyWords], int32_t keyWords,
                                 int32_t channels) noexcept
{
    // The design is made while the running filter still runs: a design that cannot be made leaves it
    // running rather than the stage passing its input.
    BuildState b;
    if (!b.values.setCount(pointCount()))
        return keepFilter();
    if (!collectElements(b, m_pointsPos) || !collectElements(b, m_points2Pos) ||
        !collectElements(b, m_points3Pos))
        return keepFilter();
    ++m_designsMade;
    runGenerators(b);
    m_designPending = 0;
    dropFilter();

    CAudioFilterSection* fir = nullptr;
    int32_t firCount = 0;
    for (CAudioFilterSection* s : b.data.sections)
        if (s->isFIR())
        {
            fir = fir ? fir : s;
            ++firCount;
        }
    if (firCount == 0)
        return;
    if (firCount > 1)
    {
        // Sections cannot be combined yet: the channels pass their input through and say so, with the
        // latency they really have.
        printLine("FIR filter combining was not implemented yet!");
        return;
    }
    // An empty FIR section is no response either.
    if (fir->tapCount() == 0)
        return;
    const double* taps = fir->taps();
    const int32_t L = fir->tapCount();
    install(taps, L, b.data.latency, key, keyWords, channels);
    // Kept for the stages that come into a graph later, and for this one's blocks.
    const CFFTSpectraShare* share = host->spectraShare();
    if (share && share->mayMake() && keyWords >= 0)
        if (const CFFTSpectra* made = share->store->addDesign(key, keyWords, taps, L, b.data.latency))
        {
            share->pins->pin(made);
            CFFTSpectraStore::release(made);
        }
}

void CModFilterFIRModule::install(const double* taps, int32_t L, int64_t designLatency,
                                  const uint64_t (&key)[kKeyWords], int32_t keyWords,
                                  int32_t channels) noexcept
{
    int32_t firstBlock = kDirectTaps;
    int32_t blockLatency = 0;
    int32_t offset = 0;
    if (m_isZeroLatency)
        offset = std::min(L, kDirectTaps);
    else
    {
        // The planner knows first blocks of 16 to 16384 samples only.
        const double order = paramValueClamped(m_latency, kDefaultOrder, kMinOrder, kMaxOrder);
        firstBlock = int32_t(1) << roundToI32(order, kDefaultOrder);
        blockLatency = firstBlock;
    }
    const int64_t filterLatency = designLatency + blockLatency;
    const int64_t latency = int64_t(inputLatency) + filterLatency;
    const int32_t outLatency = int32_t(std::clamp<int64_t>(latency, INT32_MIN, INT32_MAX));
    m_filterLatency = filterLatency;
    // A design made ahead for a path not in the graph puts its stages' spectra in the store as well, from a
    // bank on the system heap that goes at once: the instance's pool neither gives nor keeps anything for a
    // path that may never come in.
    const CFFTSpectraShare* share = host->spectraShare();
    if (m_spectraToStore && L - offset > 0 && share && share->mayMake())
    {
        CFFTConvolverScratch scratch;
        CFFTConvolverBank bank;
        (void)bank.build(dspHeapBufferSource(), firstBlock, taps + offset, L - offset, share, &scratch);
        bank.destroyStages();
        scratch.release();
    }
    int32_t built = 0;
    for (int32_t c = 0; c < channels; ++c)
        if (buildChannel(c, firstBlock, taps, L, offset))
        {
            outputs[c].latency = outLatency;
            ++built;
        }
    // A channel left without its filter (memory ran short) is built again by the next update.
    if (built == channels && keyWords >= 0)
    {
        std::copy(key, key + keyWords, m_key);
        m_keyWords = keyWords;
        m_keyChannels = channels;
    }
}

double* CModFilterFIRModule::process() noexcept
{
    // A design the last block could not find is looked up again (off the audio thread, made: a set-up's
    // idle pass).
    if (m_designPending)
    {
        const int32_t before = outputCount > 0 ? outputs[0].latency : 0;
        rebuild();
        if (outputCount > 0 && outputs[0].latency != before)
            host->raiseLayoutChanged();
    }
    const int32_t n = blockLength;
    // Nobody reads the output in this block (the phase rotation's mix passes its input through): the
    // convolvers take the input alone, which keeps their output exact for when it is read again, and the
    // output slot passes the input buffer on (no buffer is made or filled for samples nobody reads). A
    // direct-form part keeps its history only by running, so it always runs.
    const bool unread = !host->outputsRead();
    for (int32_t c = 0; c < outputCount; ++c)
    {
        const double* x = inputBuffer(c);
        CFFTConvolverBank* b = c < m_banks.count() ? m_banks[c] : nullptr;
        CFIRDirectState* d = c < m_direct.count() ? m_direct[c] : nullptr;
        if (!x || n < 1 || (!b && !d))
        {
            passInput(c);
            continue;
        }
        if (b && unread && !d)
        {
            b->process(x, nullptr, n, host->inputHistory());
            passInput(c);
            continue;
        }
        double* out = newOutput(c);
        if (!out)
        {
            passInput(c);
            continue;
        }
        if (b)
        {
            b->process(x, out, n);
            if (d)
                d->process(x, out, n, true);
        }
        else
            d->process(x, out, n, false);
    }
    return firstOutput();
}

} // namespace zek
