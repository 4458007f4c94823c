#include "CAudioProcessMB.h"

#include "CAudioBufferPool.h"
#include "CAudioParam.h"
#include "CAudioParamCollector.h"
#include "CAudioProcessContext.h"
#include "CAudioProcessDef.h"
#include "CAudioProcessTerminal.h"
#include "CConsoleQueue.h"
#include "CDCDAWContext.h"
#include "CMemPool.h"
#include "CRounding.h"
#include "CStringList.h"
#include "CUpdateNotifier.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

namespace zek
{

namespace
{

// Instantiation errors on the audio thread go to the console queue, line by line.
void logBandError(CErrorRecord* err) noexcept
{
    if (!err)
        return;
    for (int i = 0; i < err->lines.count(); ++i)
    {
        const CString line = err->lines[i].toNarrow();
        printAudioLine("%s", line.narrowText());
    }
    freeError(err);
}

CAudioProcessBase* at(const CArray<CAudioProcessBase*>& list, uint32_t port) noexcept
{
    return int(port) < list.count() ? list[int(port)] : nullptr;
}

} // namespace

void* CAudioProcessMBBand::operator new(size_t size) noexcept
{
    return poolAlloc(size);
}

void CAudioProcessMBBand::operator delete(void* block) noexcept
{
    poolFree(block);
}

// The main thread's side of a split: it hears the count and frequency parameters change there and, once
// the change's batch has ended (no parameter guard held), has the bands of the new count made.
class CAudioProcessMB::MainSide : public CAudioParamBatchHook
{
public:
    class Listener : public CUpdateListener
    {
    public:
        explicit Listener(MainSide& side) noexcept : m_side(side) {}
        ~Listener() override { setNotifier(nullptr, 0); }
        void onUpdate(CUpdateData*) noexcept override
        {
            if (CAudioParamCollector* c = m_side.collector())
                c->requestBatchEnd(&m_side);
        }

    private:
        MainSide& m_side;
    };

    MainSide(CAudioProcessMB& split, CAudioParamCollector& params, CAudioParam* count,
             CAudioParam* freqs) noexcept
        : m_split(split), m_count(*this), m_freqs(*this), countParam(count), freqParam(freqs)
    {
        params.addBatchHook(this);
        if (count)
            m_count.setNotifier(&params, int64_t(reinterpret_cast<intptr_t>(count)));
        if (freqs)
            m_freqs.setNotifier(&params, int64_t(reinterpret_cast<intptr_t>(freqs)));
    }
    ~MainSide() override
    {
        m_count.setNotifier(nullptr, 0);
        m_freqs.setNotifier(nullptr, 0);
        if (CAudioParamCollector* c = collector())
            c->removeBatchHook(this);
    }
    void onBatchEnd() noexcept override { m_split.prepareBands(); }

private:
    CAudioProcessMB& m_split;
    Listener m_count;
    Listener m_freqs;

public:
    CAudioParam* const countParam;
    CAudioParam* const freqParam;
};

CAudioProcessMB::CAudioProcessMB() noexcept
{
    setOwnsOutputs(false);
}

CAudioProcessMB::~CAudioProcessMB()
{
    // Nothing makes bands any more once this returns.
    delete m_main;
    m_main = nullptr;
    for (BandSlot& slot : m_slots)
    {
        freeBand(slot.band);
        slot.band = nullptr;
    }
    freeBand(m_firstFilters.band);
    m_firstFilters.band = nullptr;
}

void CAudioProcessMB::freeBand(CAudioProcessMBBand* b) noexcept
{
    if (!b)
        return;
    delete b->process;
    for (int p = b->highPass.count() - 1; p >= 0; --p)
        delete b->highPass[p];
    for (int p = b->lowPass.count() - 1; p >= 0; --p)
        delete b->lowPass[p];
    for (int p = b->pre.count() - 1; p >= 0; --p)
        delete b->pre[p];
    for (const CAudioProcessMBSpare& spare : b->spares)
        delete spare.process;
    delete b->designContext;
    delete b->designs;
    delete b;
}

int CAudioProcessMB::spareCount() const noexcept
{
    int n = 0;
    for (const BandSlot& slot : m_slots)
        n += slot.band ? slot.band->spares.count() : 0;
    return n;
}

int CAudioProcessMB::madeBandCount() const noexcept
{
    int n = 0;
    for (const BandSlot& slot : m_slots)
        n += slot.band ? 1 : 0;
    return n;
}

// --- set-up

CErrorRecord* CAudioProcessMB::init() noexcept
{
    CAudioProcessDefBase* def = definition();
    const CString& own = name() ? *name() : CString::empty;
    if (!def || def->multibandFreqParam().isEmpty())
        return makeError(
            nullptr, ZEK_HERE, own,
            "@zekstr_CAudioProcessMB_init_NoMBFreqParamDefined No 'multiband-freq-param' attribute "
            "defined.");
    if (def->multibandCountParam().isEmpty())
        return makeError(
            nullptr, ZEK_HERE, own,
            "@zekstr_CAudioProcessMB_init_NoMBCountParamDefined No 'multiband-count-param' attribute "
            "defined.");
    allocParamByName(CAudioProcessDefBaseInit::resolvePath(def->multibandFreqParam(), own), &m_freqValues,
                     &m_freqMask, false, true);
    allocParamByName(CAudioProcessDefBaseInit::resolvePath(def->multibandCountParam(), own), &m_countValues,
                     &m_countMask, false, false);
    m_sequence.clear();
    m_sequence.add(nullptr);

    CAudioProcessDefBase* found = nullptr;
    freeError(def->findObjectByAttr(found, CString("multiband-pre"), false));
    m_preDef = found;
    found = nullptr;
    if (CErrorRecord* err = def->findObjectByAttr(found, CString("multiband-lp"), true))
        return makeError(err, ZEK_HERE, own, CString::empty);
    m_lpDef = found;
    if (!m_lpDef)
        return makeError(
            nullptr, ZEK_HERE, own,
            "@zekstr_CAudioProcessMB_init_NoLowPass No 'multiband-lp' process definition found.");
    found = nullptr;
    freeError(def->findObjectByAttr(found, CString("multiband-hp"), false));
    m_hpDef = found;

    m_lpName = CString(own, ".lp");
    m_hpName = CString(own, ".hp");
    m_preName = CString(own, ".pre");
    m_bandName = CString(own, ".mod");

    m_passThrough.clear();
    CStringList pieces;
    def->getAttrString("multiband-pt-ports").split(pieces, ',', true, true);
    for (const CString* piece : pieces)
    {
        bool ok = false;
        const int32_t port = piece->trimmed().toInt(-1, &ok);
        if (ok && port >= 0)
            m_passThrough.add(port);
    }
    if (!m_bands.reserve(kMaxBands) || !reserveTimedFlags())
        return makeError(nullptr, ZEK_HERE, own, "@zekstr_CAudioProcessMB_init_NoMemory Out of memory.");
    // The split's own lists have room for every band it may run: the input's forwards to each band's first
    // filter (or its band process) and a delegate per band.
    reserveForwards(0, kMaxBands, kMaxBands);
    // The main side follows the two parameters where the editor and a state change them.
    CAudioParamCollector* collector = context() ? context()->paramCollector : nullptr;
    if (collector && collector->isMainThread())
    {
        CAudioParam* count = collector->acquireParamRemapped(
            CAudioProcessDefBaseInit::resolvePath(def->multibandCountParam(), own));
        CAudioParam* freqs = collector->acquireParamRemapped(
            CAudioProcessDefBaseInit::resolvePath(def->multibandFreqParam(), own));
        m_main = new (std::nothrow) MainSide(*this, *collector, count, freqs);
    }
    if (!poolInRealtime())
        prepareBands();
    return nullptr;
}

bool CAudioProcessMB::isPassThrough(uint32_t port) const noexcept
{
    for (int32_t p : m_passThrough)
    {
        if (uint32_t(p) == port)
            return true;
    }
    return false;
}

// --- parameters

int32_t CAudioProcessMB::readCount(const CAudioParamStorage* s, int32_t group) noexcept
{
    if (!s || (s->groupCount() == 0 && s->defaultElementCount() == 0))
        return 1;
    const int32_t g = s->layout().singleGroup ? 0 : group;
    // The group's first element, else the default row's first.
    const double value = s->elementCount(g) > 0 ? s->getValue(g, 0, 0) : s->defaultValue(0, 0);
    return roundToI32(value, 1);
}

void CAudioProcessMB::readFrequencies(const CAudioParamStorage* s, int32_t group,
                                      CArray<double>& out) noexcept
{
    out.clear();
    if (!s)
        return;
    const int32_t g = s->layout().singleGroup ? 0 : group;
    // The group's stored elements, else the whole default row.
    const int32_t stored = s->elementCount(g);
    if (stored > 0)
    {
        for (int32_t e = 0; e < stored; ++e)
            out.add(s->getValue(g, e, 0));
        return;
    }
    for (int32_t e = 0; e < s->defaultElementCount(); ++e)
        out.add(s->defaultValue(e, 0));
}

int32_t CAudioProcessMB::bandCountFor(int32_t count, const double* freqs, int32_t freqCount,
                                      double sampleRate) noexcept
{
    int32_t bands = 1;
    double previous = 0.0;
    for (int32_t i = 0; i < freqCount && i < count - 1; ++i)
    {
        const double f = freqs[i];
        // NaN fails both tests and ends the count like any frequency out of order.
        if (!(f < sampleRate / 2.0) || !(f >= previous))
            break;
        previous = f;
        ++bands;
    }
    return bands;
}

// --- sub-processes

CAudioProcessBase* CAudioProcessMB::makeSub(CAudioProcessDefBase* def, const CString& subName,
                                            CAudioProcessMBBand* b) noexcept
{
    for (int i = b->spares.count() - 1; i >= 0; --i)
    {
        const CAudioProcessMBSpare s = b->spares[i];
        if (s.def == def && s.name == &subName)
        {
            b->spares.removeAt(i);
            return s.process;
        }
    }
    return instantiateSub(def, subName, b->index);
}

CAudioProcessBase* CAudioProcessMB::instantiateSub(CAudioProcessDefBase* def, const CString& subName,
                                                   uint32_t band) noexcept
{
    CAudioProcessBase* process = nullptr;
    if (!def)
        return nullptr;
    CErrorRecord* err = def->instantiate(process, subName, context(), group(), int32_t(band), pool(), true,
                                         true, dcdawContext());
    if (err)
    {
        // A sub-process whose set-up failed is not used: its band port stays empty.
        logBandError(err);
        delete process;
        return nullptr;
    }
    return process;
}

void CAudioProcessMB::retireSub(CAudioProcessBase*& process, CAudioProcessMBBand* b) noexcept
{
    if (!process)
        return;
    process->connectLinks();
    process->reset();
    if (!b->spares.add(CAudioProcessMBSpare{process, process->definition(), process->name()}))
        delete process;
    process = nullptr;
}

CAudioProcessMBBand* CAudioProcessMB::makeBand(uint32_t index, uint64_t filteredPorts, Made made) noexcept
{
    auto* b = new CAudioProcessMBBand();
    if (!b)
        return nullptr;
    b->index = index;
    int ports = 1;
    int filtered = 0;
    for (int p = 0; p < 64; ++p)
        if ((filteredPorts >> p) & 1u)
        {
            ports = p + 1;
            ++filtered;
        }
    const int perPort = 1 + (m_hpDef ? 1 : 0) + (m_preDef ? 1 : 0);
    if (!b->portFlags.reserve(ports) || !b->pre.reserve(ports) || !b->lowPass.reserve(ports) ||
        !b->highPass.reserve(ports) || !b->spares.reserve(1 + filtered * perPort))
    {
        delete b;
        return nullptr;
    }
    // Each process also takes now what its first block would take for the channels the split carries (its
    // modules, its compensation records), so that the band's first block on the audio thread makes nothing.
    const int32_t channels = m_channels.load(std::memory_order_relaxed);
    b->filtersMade = made != Made::bandProcess;
    // And the records of the links that wire it in: each filter reads one link on port 0 and feeds the next
    // process of its band (a high-pass: the next band's two filters or its band process); the band process
    // reads one link on each filtered port (a port passed through, which may not be there, takes its record
    // when it comes).
    // The filters' designs take their buffers from a pool of the band's and run on a DSP call context of the
    // band's: the split's are the audio thread's.
    const double rate = m_rate.load(std::memory_order_relaxed);
    if (b->filtersMade && rate > 0.0 && channels > 0)
    {
        b->designs = new CAudioBufferPool();
        b->designContext = b->designs ? new CDCDAWContext() : nullptr;
        if (!b->designContext)
        {
            delete b->designs;
            b->designs = nullptr;
        }
    }
    auto keep = [&](CAudioProcessDefBase* def, const CString& subName, int32_t outputs)
    {
        CAudioProcessBase* process = def ? instantiateSub(def, subName, index) : nullptr;
        if (!process)
            return;
        // Its first block's modules, designed for the rate, so that the block only takes them.
        if (b->designs)
            process->useDCDAWContext(b->designContext);
        if (auto* terminal = dynamic_cast<CAudioProcessTerminalBase*>(process))
            terminal->makeModulesAhead(channels);
        reserveBand(process, channels);
        if (b->designs)
        {
            process->usePool(b->designs);
            process->designAhead(rate);
            process->usePool(pool());
            process->useDCDAWContext(dcdawContext());
        }
        if (outputs > 0)
        {
            process->reserveInputLinks(0, 1);
            process->reserveOutputLinks(outputs);
        }
        else
        {
            for (int p = 0; p < 64; ++p)
                if (((filteredPorts >> p) & 1u) != 0)
                    process->reserveInputLinks(uint32_t(p), 1);
        }
        (void)b->spares.add(CAudioProcessMBSpare{process, process->definition(), process->name()});
    };
    if (made != Made::filters)
        keep(definition(), m_bandName, 0);
    for (int p = 0; p < ports && b->filtersMade; ++p)
    {
        if (!((filteredPorts >> p) & 1u))
            continue;
        keep(m_lpDef, m_lpName, 1);
        keep(m_hpDef, m_hpName, 2);
        keep(m_preDef, m_preName, 1);
    }
    return b;
}

void CAudioProcessMB::reserveBand(CAudioProcessBase* process, int32_t channels) noexcept
{
    if (!process || channels <= 0)
        return;
    // As a container's set-up does for the children it runs (CAudioProcessBase::reserveForChannels).
    process->reserveCompensation(2 * channels);
    process->reserveForChannels(channels);
}

void CAudioProcessMB::reserveForChannels(int32_t channels) noexcept
{
    // The bands the sequence runs now, as any container.
    CAudioProcessBase::reserveForChannels(channels);
    // And every band made beside them (handed over, or in use with processes it keeps out of the graph): a
    // set-up's layout that grows reaches them too; a band handed back is only freed. A band the main thread
    // is making now is made for the channels the set-up allowed before these (the wrapper raises them first).
    auto reach = [channels](BandSlot& slot)
    {
        const uint8_t state = slot.state.load(std::memory_order_acquire);
        if (state == kSlotEmpty || state == kSlotMaking || state == kSlotRetired || !slot.band)
            return;
        for (const CAudioProcessMBSpare& spare : slot.band->spares)
            reserveBand(spare.process, channels);
    };
    for (BandSlot& slot : m_slots)
        reach(slot);
    reach(m_firstFilters);
}

void CAudioProcessMB::designAhead(double rate) noexcept
{
    CAudioProcessBase::designAhead(rate);
    // As reserveForChannels reaches them.
    auto reach = [rate](BandSlot& slot)
    {
        const uint8_t state = slot.state.load(std::memory_order_acquire);
        if (state == kSlotEmpty || state == kSlotMaking || state == kSlotRetired || !slot.band)
            return;
        for (const CAudioProcessMBSpare& spare : slot.band->spares)
            if (spare.process)
                spare.process->designAhead(rate);
    };
    for (BandSlot& slot : m_slots)
        reach(slot);
    reach(m_firstFilters);
    m_rate.store(rate, std::memory_order_relaxed);
}

int32_t CAudioProcessMB::mainBandCount() noexcept
{
    if (!m_main)
        return 1;
    int32_t count = 1;
    if (CAudioParam* param = m_main->countParam)
    {
        CAudioParamLock guard(param, nullptr);
        count = readCount(&param->values, group());
    }
    CArray<double> freqs;
    if (CAudioParam* param = m_main->freqParam)
    {
        CAudioParamLock guard(param, nullptr);
        readFrequencies(&param->values, group(), freqs);
    }
    // Whatever the rate: a rate only ever runs fewer of them.
    const int32_t bands =
        bandCountFor(count, freqs.data(), freqs.count(), std::numeric_limits<double>::infinity());
    return bands < kMaxBands ? bands : kMaxBands;
}

void CAudioProcessMB::prepareBands() noexcept
{
    const int32_t wanted = mainBandCount();
    m_mainWanted.store(wanted, std::memory_order_release);
    const uint64_t ports = m_filteredPorts.load(std::memory_order_acquire);
    // The first band's filters, for a count of more than one when the first band was made without them.
    uint8_t first = m_firstFilters.state.load(std::memory_order_acquire);
    if (first == kSlotRetired)
    {
        // Handed back emptied: the first band holds them now.
        freeBand(m_firstFilters.band);
        m_firstFilters.band = nullptr;
        m_firstWithoutFilters = false;
        m_firstFilters.state.store(kSlotEmpty, std::memory_order_release);
    }
    else if (first == kSlotEmpty && wanted > 1 && m_firstWithoutFilters)
    {
        m_firstFilters.band = makeBand(0, ports, Made::filters);
        m_firstFilters.state.store(m_firstFilters.band ? kSlotReady : kSlotEmpty, std::memory_order_release);
    }
    for (int32_t i = 0; i < kMaxBands; ++i)
    {
        BandSlot& slot = m_slots[i];
        uint8_t state = slot.state.load(std::memory_order_acquire);
        // A band the audio side handed back holds nothing of its thread's any more: it is freed here, and one
        // the count holds is made anew.
        const bool due = state == kSlotRetired || (state == kSlotEmpty && i < wanted);
        if (!due || !slot.state.compare_exchange_strong(state, kSlotMaking, std::memory_order_acq_rel))
            continue;
        freeBand(slot.band);
        slot.band = nullptr;
        if (i < wanted)
        {
            // Before the split's first block the channels are not known: the first band, which runs alone
            // then, is made without the filters it needs only among others.
            const bool alone = i == 0 && wanted == 1 && m_channels.load(std::memory_order_relaxed) <= 0;
            slot.band = makeBand(uint32_t(i), ports, alone ? Made::bandProcess : Made::whole);
            m_firstWithoutFilters = m_firstWithoutFilters || (alone && slot.band);
        }
        slot.state.store(slot.band ? kSlotReady : kSlotEmpty, std::memory_order_release);
    }
}

CAudioProcessMBBand* CAudioProcessMB::takeBand(uint32_t index) noexcept
{
    if (index >= uint32_t(kMaxBands))
        return nullptr;
    BandSlot& slot = m_slots[index];
    uint8_t state = slot.state.load(std::memory_order_acquire);
    if (state == kSlotReady &&
        slot.state.compare_exchange_strong(state, kSlotInUse, std::memory_order_acq_rel))
        return slot.band;
    // Off the audio thread (the graph's first build, a set-up) the band is made in place, in place of one
    // handed back too.
    if ((state != kSlotEmpty && state != kSlotRetired) || poolInRealtime() ||
        !slot.state.compare_exchange_strong(state, kSlotInUse, std::memory_order_acq_rel))
        return nullptr;
    freeBand(slot.band);
    slot.band = makeBand(index, m_filteredPorts.load(std::memory_order_relaxed), Made::whole);
    if (!slot.band)
        slot.state.store(kSlotEmpty, std::memory_order_release);
    return slot.band;
}

void CAudioProcessMB::addBandPort(CAudioProcessMBBand* b, uint32_t p, bool last) noexcept
{
    CAudioProcessBase* bp = b->process;
    if (!bp)
        return;
    if (isPassThrough(p) || (b->index == 0 && last))
    {
        forwardPort(p, bp, p);
        return;
    }
    CAudioProcessMBBand* prev = b->index > 0 ? m_bands[int(b->index) - 1] : nullptr;
    if (m_hpDef && last)
    {
        if (CAudioProcessBase* prevHp = prev ? at(prev->highPass, p) : nullptr)
            prevHp->addOutputLink(bp, p, 0);
        return;
    }
    CAudioProcessBase* lp = makeSub(m_lpDef, m_lpName, b);
    b->lowPass[int(p)] = lp;
    if (m_hpDef)
    {
        CAudioProcessBase* hp = makeSub(m_hpDef, m_hpName, b);
        b->highPass[int(p)] = hp;
        CAudioProcessBase* prevHp = prev ? at(prev->highPass, p) : nullptr;
        for (CAudioProcessBase* filter : {lp, hp})
        {
            if (!filter)
                continue;
            if (b->index == 0)
                forwardPort(p, filter, 0);
            else if (prevHp)
                prevHp->addOutputLink(filter, 0, 0);
        }
        CAudioProcessBase* pre = m_preDef && lp ? makeSub(m_preDef, m_preName, b) : nullptr;
        b->pre[int(p)] = pre;
        if (pre)
        {
            lp->addOutputLink(pre, 0, 0);
            pre->addOutputLink(bp, p, 0);
        }
        else if (lp && !m_preDef)
            lp->addOutputLink(bp, p, 0);
        return;
    }
    if (lp)
    {
        forwardPort(p, lp, 0);
        lp->addOutputLink(bp, p, 0);
    }
}

void CAudioProcessMB::removeBandPort(CAudioProcessMBBand* b, uint32_t p, bool last) noexcept
{
    CAudioProcessBase* bp = b->process;
    if (!bp)
        return;
    if (isPassThrough(p) || (b->index == 0 && last))
    {
        unforwardPort(p, bp, p);
        return;
    }
    CAudioProcessMBBand* prev = b->index > 0 ? m_bands[int(b->index) - 1] : nullptr;
    CAudioProcessBase* prevHp = prev ? at(prev->highPass, p) : nullptr;
    if (m_hpDef && last)
    {
        if (prevHp)
            prevHp->removeOutputLink(bp, p, 0);
        return;
    }
    CAudioProcessBase* lp = at(b->lowPass, p);
    CAudioProcessBase* hp = at(b->highPass, p);
    for (CAudioProcessBase* filter : {lp, hp})
    {
        if (!filter)
            continue;
        if (b->index == 0 || !m_hpDef)
            unforwardPort(p, filter, 0);
        else if (prevHp)
            prevHp->removeOutputLink(filter, 0, 0);
    }
    if (int(p) < b->pre.count())
        retireSub(b->pre[int(p)], b);
    if (int(p) < b->highPass.count())
        retireSub(b->highPass[int(p)], b);
    if (int(p) < b->lowPass.count())
        retireSub(b->lowPass[int(p)], b);
}

void CAudioProcessMB::syncBandPorts(CAudioProcessMBBand* b, bool last, const CArray<uint8_t>& ports) noexcept
{
    const int n = ports.count() > b->portFlags.count() ? ports.count() : b->portFlags.count();
    for (int p = 0; p < n; ++p)
    {
        if (p >= ports.count())
        {
            if (b->portFlags[p])
                removeBandPort(b, uint32_t(p), last);
            b->portFlags[p] = 0;
            continue;
        }
        if (p >= b->portFlags.count())
        {
            if (!b->portFlags.add(ports[p]) || !b->pre.add(nullptr) || !b->lowPass.add(nullptr) ||
                !b->highPass.add(nullptr))
                return;
            if (ports[p])
                addBandPort(b, uint32_t(p), last);
            continue;
        }
        if (b->portFlags[p] == ports[p])
            continue;
        b->portFlags[p] = ports[p];
        if (ports[p])
            addBandPort(b, uint32_t(p), last);
        else
            removeBandPort(b, uint32_t(p), last);
    }
    int keep = 0;
    for (int p = 0; p < b->portFlags.count(); ++p)
    {
        if (b->portFlags[p])
            keep = p + 1;
    }
    b->portFlags.setCount(keep);
    b->pre.setCount(keep);
    b->lowPass.setCount(keep);
    b->highPass.setCount(keep);
}

bool CAudioProcessMB::addBand(bool last) noexcept
{
    const uint32_t index = uint32_t(m_bands.count());
    CAudioProcessMBBand* b = takeBand(index);
    if (!b)
        return false;
    if (!m_bands.add(b))
    {
        m_slots[index].state.store(kSlotReady, std::memory_order_release);
        return false;
    }
    b->wiredLast = last;
    if (!last && !b->filtersMade)
        takeFirstFilters(b);
    b->process = makeSub(definition(), m_bandName, b);
    syncBandPorts(b, last, m_portsPresent);
    if (b->process)
        addDelegate(b->process);
    return true;
}

void CAudioProcessMB::removeLastBand(bool leaves) noexcept
{
    CAudioProcessMBBand* b = m_bands[m_bands.count() - 1];
    const CArray<uint8_t> none{};
    syncBandPorts(b, b->wiredLast, none);
    if (b->process)
    {
        removeDelegate(b->process);
        retireSub(b->process, b);
    }
    for (CAudioProcessBase*& p : b->pre)
        retireSub(p, b);
    for (CAudioProcessBase*& p : b->highPass)
        retireSub(p, b);
    for (CAudioProcessBase*& p : b->lowPass)
        retireSub(p, b);
    b->portFlags.clear();
    b->pre.clear();
    b->lowPass.clear();
    b->highPass.clear();
    m_bands.removeAt(m_bands.count() - 1);
    if (leaves)
    {
        handBackBand(b);
        return;
    }
    // Wired anew at once (it stops or starts being last): the audio side takes it straight back.
    m_slots[b->index].state.store(kSlotReady, std::memory_order_release);
}

void CAudioProcessMB::handBackBand(CAudioProcessMBBand* b) noexcept
{
    // Every process of the band is a spare now: what each holds of this thread's goes back here, and the
    // record goes to the main thread, which frees it (prepareBands).
    for (const CAudioProcessMBSpare& spare : b->spares)
        if (spare.process)
            spare.process->handBack();
    m_slots[b->index].state.store(kSlotRetired, std::memory_order_release);
    m_handedBack = true;
}

void CAudioProcessMB::handBackUntaken(int32_t n) noexcept
{
    // Bands handed over for a count the blocks never took (lowered again before they did) go back too, once
    // the main side no longer wants them.
    const int32_t mainWanted = m_mainWanted.load(std::memory_order_acquire);
    for (int32_t i = std::max(n, mainWanted); i < kMaxBands; ++i)
    {
        BandSlot& slot = m_slots[i];
        uint8_t state = slot.state.load(std::memory_order_acquire);
        if (state == kSlotReady &&
            slot.state.compare_exchange_strong(state, kSlotInUse, std::memory_order_acq_rel))
            handBackBand(slot.band);
    }
    if (!m_handedBack)
        return;
    m_handedBack = false;
    CAudioParamCollector* collector = context() ? context()->paramCollector : nullptr;
    if (collector && m_main)
        collector->requestBatchEndFromAudio(m_main);
}

void CAudioProcessMB::setBandCount(int32_t n) noexcept
{
    m_wantedBands = n;
    const int32_t c = m_bands.count();
    m_bandsShort = false;
    if (c == n)
        return;
    // The last band is wired apart (the single band takes the input straight, with a high-pass chain the
    // last band takes the previous high-pass output): a band that stops or starts being last is rebuilt.
    const bool lastDiffers = m_hpDef != nullptr;
    if (c < n)
    {
        // On the audio thread the bands run now stay as they are, wired as they are, until every band of the
        // new count has been handed over (the main thread makes them at the change's batch end, or at its
        // next tick for a change made on another thread).
        if (poolInRealtime() && !bandsHandedOver(c, n))
        {
            m_bandsShort = true;
            return;
        }
        if (c == 1 || (lastDiffers && c >= 1))
            removeLastBand(false);
        // A band whose record is not there (out of memory) keeps the count lower.
        bool added = true;
        while (added && m_bands.count() < n)
            added = addBand(m_bands.count() == n - 1);
        m_bandsShort = m_bands.count() < n;
        return;
    }
    // The bands beyond the count leave; the new last one is wired anew.
    const int32_t keep = n == 1 || lastDiffers ? n - 1 : n;
    while (m_bands.count() > keep)
        removeLastBand(m_bands.count() > n);
    if (n == 1 || lastDiffers)
        m_bandsShort = !addBand(true);
}

void CAudioProcessMB::takeFirstFilters(CAudioProcessMBBand* b) noexcept
{
    uint8_t state = m_firstFilters.state.load(std::memory_order_acquire);
    if (state != kSlotReady ||
        !m_firstFilters.state.compare_exchange_strong(state, kSlotInUse, std::memory_order_acq_rel))
        return; // off the audio thread makeSub makes them in place
    CAudioProcessMBBand* filters = m_firstFilters.band;
    // The band's spare list has room for every process of the band.
    for (const CAudioProcessMBSpare& spare : filters->spares)
        if (!b->spares.add(spare))
            delete spare.process;
    filters->spares.clear();
    // Their designs' buffers and context go with them (the lone band's record, made without filters, has
    // none).
    std::swap(b->designs, filters->designs);
    std::swap(b->designContext, filters->designContext);
    b->filtersMade = true;
    m_firstFilters.state.store(kSlotRetired, std::memory_order_release);
    m_handedBack = true;
}

bool CAudioProcessMB::bandsHandedOver(int32_t from, int32_t to) const noexcept
{
    // From the lone band to more: the first band is wired anew with its filters.
    if (from <= 1 && to > 1 && !m_bands.isEmpty() && !m_bands[0]->filtersMade &&
        m_firstFilters.state.load(std::memory_order_acquire) != kSlotReady)
        return false;
    for (int32_t i = from; i < to; ++i)
        if (i >= kMaxBands || m_slots[i].state.load(std::memory_order_acquire) != kSlotReady)
            return false;
    return true;
}

bool CAudioProcessMB::takeLateBands() noexcept
{
    m_lateFlag = 0;
    if (!bandsHandedOver(m_bands.count(), m_wantedBands))
    {
        // Asked again at the next block's update pass.
        (void)addTimedFlag(0.0, &m_lateFlag);
        return false;
    }
    setBandCount(m_wantedBands);
    handBackUntaken(m_wantedBands);
    buildBandSequence();
    return true;
}

void CAudioProcessMB::buildBandSequence() noexcept
{
    raiseGraphVersion();
    m_sequence.clear();
    for (CAudioProcessMBBand* b : m_bands)
    {
        for (CAudioProcessBase* p : b->lowPass)
        {
            if (p)
                m_sequence.add(p);
        }
        for (CAudioProcessBase* p : b->pre)
        {
            if (p)
                m_sequence.add(p);
        }
        for (CAudioProcessBase* p : b->highPass)
        {
            if (p)
                m_sequence.add(p);
        }
        if (b->process)
            m_sequence.add(b->process);
    }
    m_sequence.add(nullptr);
}

// --- slots

void CAudioProcessMB::update() noexcept
{
    if (!inputChanged() && m_freqMask == 0 && m_countMask == 0)
    {
        // A block that found a band's processes not handed over yet looks for them at each update pass,
        // which the timed flag keeps coming while they are missing.
        if (m_lateFlag && m_bandsShort)
            (void)takeLateBands();
        return;
    }
    readFrequencies(m_freqValues, group(), m_freqs);
    int32_t bands =
        bandCountFor(readCount(m_countValues, group()), m_freqs.data(), m_freqs.count(), inputSampleRate());
    bands = bands < kMaxBands ? bands : kMaxBands;
    m_portsPresent.clear();
    for (int i = 0; i < portCount(); ++i)
    {
        const CAudioProcessPort* port = portAt(i);
        const uint32_t id = port->id;
        if (id > 255)
            continue; // port ids come from link names; beyond these no data set wires anything
        // A port whose last source went is kept only by the forwards to this split's own filters: it counts
        // as removed, so that its filters go (and with them the port, at the next reconfiguration).
        if (id != 0 && port->envs.isEmpty())
            continue;
        while (m_portsPresent.count() <= int(id))
            m_portsPresent.add(0);
        m_portsPresent[int(id)] = 1;
    }
    if (m_portsPresent.isEmpty())
        m_portsPresent.add(1);
    uint64_t filtered = 0;
    for (int p = 0; p < m_portsPresent.count() && p < 64; ++p)
        if (m_portsPresent[p] && !isPassThrough(uint32_t(p)))
            filtered |= uint64_t(1) << p;
    int32_t channels = 0;
    for (int i = 0; i < portCount(); ++i)
        channels = std::max(channels, int32_t(portAt(i)->channelCount));
    m_channels.store(channels, std::memory_order_relaxed);
    m_rate.store(inputSampleRate(), std::memory_order_relaxed);
    m_filteredPorts.store(filtered, std::memory_order_release);
    for (int i = m_bands.count() - 1; i >= 0; --i)
        syncBandPorts(m_bands[i], i == m_bands.count() - 1, m_portsPresent);
    setBandCount(bands);
    handBackUntaken(bands);
    buildBandSequence();
    m_lateFlag = 0;
    if (m_bandsShort)
        (void)addTimedFlag(0.0, &m_lateFlag);
}

void CAudioProcessMB::processHead() noexcept
{
    preProcess();
    releaseBuffers();
}

void CAudioProcessMB::process() noexcept
{
    processHead();
    for (CAudioProcessBase* const* p = m_sequence.data(); p && *p; ++p)
        (*p)->process();
}

bool CAudioProcessMB::readsInputEnv(uint32_t port, const CAudioChannelEnv* env,
                                    CAudioReadGuards* guards) const noexcept
{
    if (guards)
        guards->add(this);
    if (!env || pending())
        return true;
    const CAudioProcessPort* p = findPort(port);
    if (!p || p->forwards.isEmpty())
        return true;
    for (uint32_t j = 0; j < p->channelCount; ++j)
        if (p->channels[j].outputPort > 1)
            return true;
    for (CAudioLinkCompensation* const* r = compensationList(); r && *r; ++r)
        if ((*r)->descriptor >= env->channels && (*r)->descriptor < env->channels + env->room())
            return true;
    for (const CAudioForwardLink& f : p->forwards)
        if (!f.destination || f.destination->readsInputEnv(f.port, f.env, guards))
            return true;
    return false;
}

void CAudioProcessMB::reset() noexcept
{
    CAudioProcessBase::reset();
    for (CAudioProcessBase* const* p = m_sequence.data(); p && *p; ++p)
        (*p)->reset();
}

void CAudioProcessMB::connectLinks() noexcept
{
    for (CAudioProcessBase* const* p = m_sequence.data(); p && *p; ++p)
        (*p)->connectLinks();
    CAudioProcessBase::connectLinks();
}

} // namespace zek
