#include "CModFilterIIR.h"

#include "CAudioBufferPool.h"
#include "CAudioFilterGenArray.h"
#include "CAudioParamReader.h"
#include "CConsoleQueue.h"
#include "CDCDAWContext.h"
#include "CErrorRecord.h"
#include "CObject.h"
#include "CRounding.h"
#include "CString.h"
#include "CStringList.h"

#include <cmath>
#include <limits>

namespace zek
{

namespace
{

constexpr double kInf = std::numeric_limits<double>::infinity();

// Narrows a text (wide characters keep their low byte) into a fixed buffer: no allocation on the audio
// thread, and the console line is cut where the buffer ends.
void narrowInto(const CString& text, char* out, int capacity) noexcept
{
    const int n = text.length() < capacity - 1 ? text.length() : capacity - 1;
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<char>(text.charAt(i) & 0xFF);
    out[n] = 0;
}

// The lines of an error record on the audio console queue (CErrorRecord::log would print under the
// console's lock from the audio thread), then the record freed.
void logAndFree(CErrorRecord* err) noexcept
{
    if (!err)
        return;
    char line[1024];
    for (const CString* s : err->lines)
    {
        narrowInto(*s, line, int(sizeof(line)));
        printAudioLine("%s", line);
    }
    freeError(err);
}

// The parameter allocations of a definition are its "audio:param-alloc" children; their names and indexes
// are read from the attributes the allocation cached when it was initialised.
bool isAllocation(CObject* child) noexcept
{
    return child && child->tag().equalsChars("audio:param-alloc");
}

// Allocation names that belong to the module itself or to other filter modules, never points.
bool isReservedName(const CString& name) noexcept
{
    return name.equalsChars("count") || name.equalsChars("index") || name.equalsChars("points");
}

} // namespace

CModFilterIIRModule::~CModFilterIIRModule()
{
    releaseStages();
}

void CModFilterIIRModule::regModuleParams() noexcept
{
    bindParam(kIndexParam, m_index);
}

void CModFilterIIRModule::init() noexcept
{
    if (m_firstInit)
    {
        m_firstInit = false;
        resolveGeneratorArray();
        bindPoints();
    }
    // The held design stays for the full update that follows, which keeps it if its inputs still hold.
    m_next->clear();
    m_rebuild = true;
}

void CModFilterIIRModule::designNow(double rate) noexcept
{
    const int32_t before = m_generations;
    sampleRate = rate;
    discardFilter();
    m_rebuild = true;
    const uint8_t full = fullUpdate;
    fullUpdate = 0;
    update();
    fullUpdate = full;
    m_aheadGenerations += m_generations - before;
    // A design made again in a block (the points moved since: a band made on the main thread takes the
    // frequencies its count brings there) builds in the other data: it finds its sections' memory there.
    (void)m_next->keepSectionRoom(m_data->sectionCount());
}

void CModFilterIIRModule::designFirst(double rate) noexcept
{
    init();
    if (!(rate > 0.0) || (m_designRate == rate && m_data->sectionCount() > 0))
        return;
    designNow(rate);
}

void CModFilterIIRModule::designAhead(double rate) noexcept
{
    if (m_firstInit || !(rate > 0.0) || m_data->sectionCount() == 0 || m_designRate == rate)
        return;
    designNow(rate);
}

void CModFilterIIRModule::resolveGeneratorArray() noexcept
{
    CObject* def = host->processDefinition();
    CAudioFilterGenArray* array = nullptr;
    if (def)
    {
        // An empty attribute is no error; a path that names nothing, or an object of another class, is.
        if (CErrorRecord* err = def->findObjectByAttr(array, CString("gen-array"), false))
        {
            logAndFree(err);
            array = nullptr;
        }
    }
    m_array = array;
    if (array)
        return;

    char text[1024];
    narrowInto(def ? def->attrText(CString("gen-array")) : CString::empty, text, int(sizeof(text)));
    const CString& name = host->processName();
    if (name.isEmpty())
    {
        printAudioLine("The 'gen-array' '%s' not found.", text);
        return;
    }
    char process[256];
    narrowInto(name, process, int(sizeof(process)));
    printAudioLine("The 'gen-array' '%s' not found. // %s", text, process);
}

void CModFilterIIRModule::bindPoints() noexcept
{
    CObject* def = host->processDefinition();
    if (!def)
        return;
    const double gainLo = std::pow(10.0, -48.0 / 20.0);
    const double gainHi = std::pow(10.0, 48.0 / 20.0);

    // Ascending allocation index (ties in child order) without sorting into a buffer: definitions hold a
    // handful of allocations.
    const int n = def->childCount();
    int32_t lastIndex = -1;
    int lastChild = -1;
    for (;;)
    {
        int best = -1;
        int32_t bestIndex = 0;
        for (int c = 0; c < n; ++c)
        {
            CObject* child = def->childAt(c);
            if (!isAllocation(child))
                continue;
            const int32_t index = child->readAttrInt("index");
            if (index < 0)
                continue;
            const bool after = index > lastIndex || (index == lastIndex && c > lastChild);
            if (after && (best < 0 || index < bestIndex))
            {
                best = c;
                bestIndex = index;
            }
        }
        if (best < 0)
            break;
        lastIndex = bestIndex;
        lastChild = best;

        const CString& name = def->childAt(best)->readAttrString("param-name");
        if (isReservedName(name))
            continue;
        PointRange range{-kInf, kInf, 0.0};
        if (name.equalsChars("freq"))
            range = {20.0, kInf, 1000.0};
        else if (name.equalsChars("gain"))
            range = {gainLo, gainHi, 1.0};
        else if (name.equalsChars("bw"))
            range = {0.01, 7.0, 1.0};

        const int32_t slot = m_pointStorages.count();
        bool inserted = false;
        auto* entry = m_pointNames.findOrInsert(name, &inserted);
        if (!entry)
            break;
        if (!m_pointStorages.reserve(slot + 1) || !m_pointRanges.reserve(slot + 1))
        {
            // Out of memory: the points bound so far stay consistent (names, storages and ranges agree).
            if (inserted)
                m_pointNames.eraseNode(entry);
            break;
        }
        const CAudioParamStorage** storage = m_pointStorages.add(CAudioParamStorage::empty());
        m_pointRanges.add(range);
        entry->value.index = slot;
        if (bestIndex < updateFlagCount)
            updateFlags[bestIndex] = &m_pointsUpdateFlag;
        regModuleParam(host, bestIndex, storage);
    }
}

void CModFilterIIRModule::releaseStages() noexcept
{
    for (Stage& s : m_stages)
        CAudioBufferPool::releaseBuffer(s.state);
    m_stages.clear();
}

void CModFilterIIRModule::discardFilter() noexcept
{
    m_data->clear();
    m_next->clear();
    releaseStages();
}

bool CModFilterIIRModule::pointsReady() const noexcept
{
    for (const CAudioParamStorage* s : m_pointStorages)
        if (!paramHasValues(s))
            return false;
    return true;
}

double CModFilterIIRModule::readIndex() const noexcept
{
    // NaN reads as generator 0 like a storage without values; an infinity saturates to an index outside
    // every array (pass-through).
    return readParamClamped(m_index.storage, group, element, 0.0, -kInf, kInf);
}

double CModFilterIIRModule::readPoint(int32_t slot) const noexcept
{
    const PointRange& r = m_pointRanges[slot];
    const CAudioParamStorage* s = m_pointStorages[slot];
    if (r.lo == -kInf && r.hi == kInf)
        return readParam(s, group, element, 0.0);
    return readParamClamped(s, group, element, r.fallback, r.lo, r.hi);
}

bool CModFilterIIRModule::keepsDesign() const noexcept
{
    const int32_t sections = m_data->sectionCount();
    const int32_t points = m_pointStorages.count();
    if (!m_heldCurrent || sections == 0 || sections != m_stages.count() || sampleRate != m_designRate ||
        !dcdawContext || !m_array || !m_generator || !pointsReady() || m_pointValues.count() != points)
        return false;
    const int32_t index = roundToI32(readIndex(), 0);
    if (index != m_currentIndex || m_array->getGenerator(index) != m_generator)
        return false;
    for (int32_t k = 0; k < points; ++k)
        if (readPoint(k) != m_pointValues[k])
            return false;
    for (int32_t i = 0; i < sections; ++i)
    {
        const CDCDAWFilterOpSet* ops = m_data->section(i)->operation;
        if (!ops || ops->stateSize > m_stages[i].stateSamples * 8)
            return false;
    }
    return true;
}

void CModFilterIIRModule::update() noexcept
{
    if (fullUpdate || m_rebuild)
    {
        if (keepsDesign())
        {
            // The stages start over on their sections' sets, as newly made stages would.
            m_rebuild = false;
            for (int32_t i = 0; i < m_stages.count(); ++i)
            {
                m_stages[i].ops = *m_data->section(i)->operation;
                runInit(m_stages[i], *m_data->section(i));
            }
            return;
        }
        discardFilter();
        m_rebuild = true;
    }
    if (!pointsReady() || !m_array)
        return;

    const int32_t index = roundToI32(readIndex(), 0);
    const int32_t points = m_pointStorages.count();
    bool changed = false;
    if (m_rebuild)
    {
        if (!m_pointValues.setCount(points))
            return; // out of memory: still a pass-through, the next update tries again
        m_rebuild = false;
        m_currentIndex = index;
        m_generator = m_array->getGenerator(index);
        for (int32_t k = 0; k < points; ++k)
            m_pointValues[k] = readPoint(k);
        changed = true;
    }
    else
    {
        if (index != m_currentIndex)
        {
            // Another design: its stages start from cleared memories.
            m_currentIndex = index;
            m_generator = m_array->getGenerator(index);
            discardFilter();
            changed = true;
        }
        for (int32_t k = 0; k < points; ++k)
        {
            const double v = readPoint(k);
            if (v != m_pointValues[k])
            {
                m_pointValues[k] = v;
                changed = true;
            }
        }
    }

    if (!m_generator)
    {
        discardFilter();
        return;
    }
    if (changed)
        regenerate();
}

bool CModFilterIIRModule::packCoefficients(CAudioFilterData& d) noexcept
{
    for (int i = 0; i < d.sectionCount(); ++i)
    {
        CAudioFilterSection& s = *d.section(i);
        if (s.packed)
            continue;
        const int32_t count = s.b.count() + s.a.count();
        double* v = count > 0 ? host->allocateBuffer(count) : nullptr;
        if (!v)
            return false;
        for (int k = 0; k < s.b.count(); ++k)
            v[k] = s.b[k];
        for (int k = 0; k < s.a.count(); ++k)
            v[s.b.count() + k] = s.a[k];
        s.packed = v;
        s.packedCount = count;
        s.packedRelease = &CAudioBufferPool::releaseBuffer;
    }
    return true;
}

bool CModFilterIIRModule::appendStage(const CDCDAWFilterOpSet& ops) noexcept
{
    const int32_t samples = ops.stateSize > 0 ? (ops.stateSize + 7) / 8 : 1;
    double* state = host->allocateBuffer(samples);
    if (!state)
        return false;
    if (!m_stages.add(Stage{state, samples, ops}))
    {
        CAudioBufferPool::releaseBuffer(state);
        return false;
    }
    return true;
}

void CModFilterIIRModule::runInit(Stage& stage, const CAudioFilterSection& section) noexcept
{
    dcdawContext->run2(*stage.ops.init, section.packedCount, stage.state, section.packed, sampleRate);
}

void CModFilterIIRModule::regenerate() noexcept
{
    CAudioFilterData& next = *m_next;
    next.clear();
    m_values = CAudioFilterValues{m_pointValues.count(), m_pointValues.data()};
    const CAudioFilterPoints points{&m_pointNames, &m_values, nullptr};
    m_generator->generate(next, points, dcdawContext, sampleRate);
    next.latency = 0;

    const int32_t sections = next.sectionCount();
    const int32_t running = m_stages.count();
    for (int32_t i = 0; i < sections; ++i)
    {
        // A section the workspace cannot run (a design made without a context, a plain FIR section): the
        // whole cascade goes and the module passes audio through until the next generation.
        const CDCDAWFilterOpSet* ops = next.section(i)->operation;
        if (!dcdawContext || !ops)
        {
            discardFilter();
            return;
        }
        // A running stage's buffer was sized for the set it was made with; an update that needs more state
        // would write past it.
        if (i < running && ops->stateSize > m_stages[i].stateSamples * 8)
        {
            next.clear();
            ++m_refused;
            m_heldCurrent = false; // the points moved on without the sections
            return;
        }
    }
    // No section, or fewer than the stages running (a serial design one of whose items refused the points):
    // loading it would leave the surplus stages on old coefficients, a cascade that matches no design.
    // Every stage keeps its response instead, with the sections it runs.
    if (sections == 0 || sections < running || !packCoefficients(next))
    {
        next.clear();
        ++m_refused;
        m_heldCurrent = false; // the points moved on without the sections
        return;
    }
    // The new stages' buffers come first, so that running out of memory changes nothing either.
    for (int32_t i = running; i < sections; ++i)
    {
        if (!appendStage(*next.section(i)->operation))
        {
            while (m_stages.count() > running)
            {
                CAudioBufferPool::releaseBuffer(m_stages[m_stages.count() - 1].state);
                m_stages.setCount(m_stages.count() - 1);
            }
            next.clear();
            ++m_refused;
            m_heldCurrent = false; // the points moved on without the sections
            return;
        }
    }

    for (int32_t i = 0; i < sections; ++i)
    {
        const CAudioFilterSection& s = *next.section(i);
        Stage& stage = m_stages[i];
        if (i >= running)
            runInit(stage, s);
        else if (stage.ops.process->function != s.operation->process->function)
        {
            // The section needs another kernel than the stage runs (a serial design whose items shifted
            // position): the shaped kernels assume their numerator, so fading the stage to these coefficients
            // would give a response that matches no design. The stage starts over with the section's set.
            stage.ops = *s.operation;
            runInit(stage, s);
        }
        else
            // A running biquad fades to the new response (or queues it behind a running fade).
            dcdawContext->run2(*s.operation->update, s.packedCount, stage.state, s.packed, sampleRate);
    }
    CAudioFilterData* loaded = m_next;
    m_next = m_data;
    m_data = loaded;
    m_next->clear();
    m_designRate = sampleRate;
    m_heldCurrent = true;
    ++m_generations;
}

void CModFilterIIRModule::reset() noexcept
{
    if (!dcdawContext)
        return;
    // A stage's state buffer was sized for the operation set it keeps for life, so it always suffices.
    const int32_t n = m_data->sectionCount() < m_stages.count() ? m_data->sectionCount() : m_stages.count();
    for (int32_t i = 0; i < n; ++i)
        runInit(m_stages[i], *m_data->section(i));
}

double* CModFilterIIRModule::process() noexcept
{
    const int32_t outs = outputCount < channelRoom() ? outputCount : channelRoom();
    if (outs < 1)
        return nullptr;
    // The module filters its first channel; any further channel of a whole-mode layout passes unchanged.
    for (int32_t k = 1; k < outs; ++k)
        passInput(k);

    double* in = inputBuffer(0);
    if (m_stages.isEmpty() || !in || blockLength < 1 || !dcdawContext)
    {
        passInput(0);
        return firstOutput();
    }
    double* stageIn = in;
    for (Stage& stage : m_stages)
    {
        double* out = host->allocateBuffer(blockLength);
        if (!out)
        {
            // The pool is exhausted: this block passes the input (the stages run on with the next one).
            if (stageIn != in)
                CAudioBufferPool::releaseBuffer(stageIn);
            passInput(0);
            return firstOutput();
        }
        dcdawContext->run3(*stage.ops.process, blockLength, out, stage.state, stageIn);
        if (stageIn != in)
            CAudioBufferPool::releaseBuffer(stageIn);
        stageIn = out;
    }
    outputs[0].buffer = stageIn;
    return stageIn;
}

} // namespace zek
