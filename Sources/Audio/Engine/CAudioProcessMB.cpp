#include "CAudioProcessMB.h"

#include "CAudioParam.h"
#include "CAudioProcessDef.h"
#include "CConsoleQueue.h"
#include "CMemPool.h"
#include "CRounding.h"
#include "CStringList.h"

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

CAudioProcessMB::CAudioProcessMB() noexcept
{
    setOwnsOutputs(false);
}

CAudioProcessMB::~CAudioProcessMB()
{
    for (CAudioProcessMBBand* b : m_bands)
    {
        delete b->process;
        for (int p = b->highPass.count() - 1; p >= 0; --p)
            delete b->highPass[p];
        for (int p = b->lowPass.count() - 1; p >= 0; --p)
            delete b->lowPass[p];
        for (int p = b->pre.count() - 1; p >= 0; --p)
            delete b->pre[p];
    }
    for (const Spare& s : m_spares)
        delete s.process;
    for (CAudioProcessMBBand* b : m_bandRecords)
        delete b;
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

int32_t CAudioProcessMB::readCount() const noexcept
{
    const CAudioParamStorage* s = m_countValues;
    if (!s || (s->groupCount() == 0 && s->defaultElementCount() == 0))
        return 1;
    const int32_t g = s->layout().singleGroup ? 0 : group();
    // The group's first element, else the default row's first.
    const double value = s->elementCount(g) > 0 ? s->getValue(g, 0, 0) : s->defaultValue(0, 0);
    return roundToI32(value, 1);
}

void CAudioProcessMB::readFrequencies() noexcept
{
    m_freqs.clear();
    const CAudioParamStorage* s = m_freqValues;
    if (!s)
        return;
    const int32_t g = s->layout().singleGroup ? 0 : group();
    // The group's stored elements, else the whole default row.
    const int32_t stored = s->elementCount(g);
    if (stored > 0)
    {
        for (int32_t e = 0; e < stored; ++e)
            m_freqs.add(s->getValue(g, e, 0));
        return;
    }
    for (int32_t e = 0; e < s->defaultElementCount(); ++e)
        m_freqs.add(s->defaultValue(e, 0));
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
                                            uint32_t band) noexcept
{
    for (int i = m_spares.count() - 1; i >= 0; --i)
    {
        const Spare s = m_spares[i];
        if (s.def == def && s.name == &subName && s.band == band)
        {
            m_spares.removeAt(i);
            return s.process;
        }
    }
    return instantiateSub(def, subName, band);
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

void CAudioProcessMB::retireSub(CAudioProcessBase*& process, uint32_t band) noexcept
{
    if (!process)
        return;
    process->connectLinks();
    process->reset();
    if (!m_spares.add(Spare{process, process->definition(), process->name(), band}))
        delete process;
    process = nullptr;
}

void CAudioProcessMB::makeBandsAhead() noexcept
{
    m_madeAhead = true;
    int32_t filtered = 0;
    for (int p = 0; p < m_portsPresent.count(); ++p)
        filtered += m_portsPresent[p] && !isPassThrough(uint32_t(p)) ? 1 : 0;
    const int32_t perBand = 1 + filtered * (1 + (m_hpDef ? 1 : 0) + (m_preDef ? 1 : 0));
    if (!m_spares.reserve(m_spares.count() + kBandsAhead * perBand) || !m_bands.reserve(kBandsAhead) ||
        !m_bandRecords.reserve(kBandsAhead) || !m_sequence.reserve(kBandsAhead * perBand + 1))
        return;
    const int ports = m_portsPresent.count();
    for (uint32_t band = 0; band < uint32_t(kBandsAhead); ++band)
    {
        auto* b = new CAudioProcessMBBand();
        if (!b)
            return;
        b->index = band;
        if (!m_bandRecords.add(b))
        {
            delete b;
            return;
        }
        if (!b->portFlags.reserve(ports) || !b->pre.reserve(ports) || !b->lowPass.reserve(ports) ||
            !b->highPass.reserve(ports))
            return;
        auto keep = [&](CAudioProcessDefBase* def, const CString& subName)
        {
            CAudioProcessBase* process = def ? instantiateSub(def, subName, band) : nullptr;
            retireSub(process, band);
        };
        keep(definition(), m_bandName);
        for (int p = 0; p < ports; ++p)
        {
            if (!m_portsPresent[p] || isPassThrough(uint32_t(p)))
                continue;
            keep(m_lpDef, m_lpName);
            keep(m_hpDef, m_hpName);
            keep(m_preDef, m_preName);
        }
    }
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
    CAudioProcessBase* lp = makeSub(m_lpDef, m_lpName, b->index);
    b->lowPass[int(p)] = lp;
    if (m_hpDef)
    {
        CAudioProcessBase* hp = makeSub(m_hpDef, m_hpName, b->index);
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
        CAudioProcessBase* pre = m_preDef && lp ? makeSub(m_preDef, m_preName, b->index) : nullptr;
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
        retireSub(b->pre[int(p)], b->index);
    if (int(p) < b->highPass.count())
        retireSub(b->highPass[int(p)], b->index);
    if (int(p) < b->lowPass.count())
        retireSub(b->lowPass[int(p)], b->index);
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
    CAudioProcessMBBand* b = index < uint32_t(m_bandRecords.count()) ? m_bandRecords[int(index)] : nullptr;
    if (!b)
    {
        b = new CAudioProcessMBBand();
        if (!b)
            return false;
        b->index = index;
        if (!m_bandRecords.add(b))
        {
            delete b;
            return false;
        }
    }
    if (!m_bands.add(b))
        return false;
    b->wiredLast = last;
    b->process = makeSub(definition(), m_bandName, b->index);
    syncBandPorts(b, last, m_portsPresent);
    if (b->process)
        addDelegate(b->process);
    return true;
}

void CAudioProcessMB::removeLastBand() noexcept
{
    CAudioProcessMBBand* b = m_bands[m_bands.count() - 1];
    const CArray<uint8_t> none{};
    syncBandPorts(b, b->wiredLast, none);
    if (b->process)
    {
        removeDelegate(b->process);
        retireSub(b->process, b->index);
    }
    for (CAudioProcessBase*& p : b->pre)
        retireSub(p, b->index);
    for (CAudioProcessBase*& p : b->highPass)
        retireSub(p, b->index);
    for (CAudioProcessBase*& p : b->lowPass)
        retireSub(p, b->index);
    // The record stays for the band's return, empty.
    b->portFlags.clear();
    b->pre.clear();
    b->lowPass.clear();
    b->highPass.clear();
    m_bands.removeAt(m_bands.count() - 1);
}

void CAudioProcessMB::setBandCount(int32_t n) noexcept
{
    const int32_t c = m_bands.count();
    if (c == n)
        return;
    // The last band is wired apart (the single band takes the input straight, with a high-pass chain the
    // last band takes the previous high-pass output): a band that stops or starts being last is rebuilt.
    const bool lastDiffers = m_hpDef != nullptr;
    if (c < n)
    {
        if (c == 1 || (lastDiffers && c >= 1))
            removeLastBand();
        // Without memory for a band record the count stays lower.
        bool added = true;
        while (added && m_bands.count() < n)
            added = addBand(m_bands.count() == n - 1);
        return;
    }
    const int32_t keep = n == 1 || lastDiffers ? n - 1 : n;
    while (m_bands.count() > keep)
        removeLastBand();
    if (n == 1 || lastDiffers)
        (void)addBand(true);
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
        return;
    readFrequencies();
    const int32_t bands = bandCountFor(readCount(), m_freqs.data(), m_freqs.count(), inputSampleRate());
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
    if (!m_madeAhead)
        makeBandsAhead();
    for (int i = m_bands.count() - 1; i >= 0; --i)
        syncBandPorts(m_bands[i], i == m_bands.count() - 1, m_portsPresent);
    setBandCount(bands);
    buildBandSequence();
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
        if ((*r)->descriptor >= env->channels &&
            (*r)->descriptor < env->channels + CAudioChannelEnv::kMaxChannels)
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
