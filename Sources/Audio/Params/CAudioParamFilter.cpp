/*
 * Derives parameter values from other parameters and writes them to destination parameters. A
 * definition reads the source and destination names and creates the filter; init then binds names
 * to parameters, and apply registers the filter with its sources. processChange locks all the
 * parameters, gathers their states and calls the concrete filter's compute, which sends its
 * results through write. One filter yields a flag that is 0 as soon as one group reaches 0.5, the
 * other a list of band frequencies with two accompanying figures. Wherever both kinds are locked,
 * sources come before destinations.
 */
#include "CAudioParamFilter.h"

#include "CAudioParamCollector.h"
#include "CAudioParamInfo.h"
#include "CRounding.h"

#include <cmath>

namespace zek
{

namespace
{
// Band spacings in octaves, picked by the rounded band setting when iso is on; computeBands turns
// the chosen one into a frequency ratio, two to that power.
constexpr double kIsoOctaves[8] = {1.0 / 3.0, 0.5, 2.0 / 3.0, 0.75, 1.0, 1.5, 2.0, 2.5};
} // namespace

// --- definitions

CErrorRecord* CAudioParamFilterDef::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return wrapError(err, ZEK_HERE, getFullName());
    // The order of the names matters, because the compute methods address parameters by position:
    // the multiband filter takes the band setting from the first source and the frequency limits
    // from the next two.
    getAttrString("src").split(m_sources, ',', true, true);
    if (m_sources.isEmpty())
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CAudioParamFilterDef_init_NoSrcParams No source parameters defined.");
    getAttrString("dst").split(m_destinations, ',', true, true);
    if (m_destinations.isEmpty())
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CAudioParamFilterDef_init_NoDstParams No destination parameters defined.");
    return nullptr;
}

CAudioParamFilter* CAudioParamFilterMBDef::createFilter() noexcept
{
    return new CAudioParamFilterMB();
}

CAudioParamFilter* CAudioParamFilterBypassGroupSoloDef::createFilter() noexcept
{
    return new CAudioParamFilterBypassGroupSolo();
}

double CAudioParamFilterState::valueAt(int32_t g) const noexcept
{
    // A group without stored elements falls back to the first default of group 0, whichever g is
    // asked for.
    if (values->elementCount(g) > 0)
        return values->groupValues(g)[0];
    return values->defaultValue(0, 0);
}

// --- filter base

CAudioParamFilter::~CAudioParamFilter()
{
    // Only apply registers the filter, so one that was never applied has nothing to take back and
    // needs no locks.
    if (!m_applied)
        return;
    CAudioParamLock guards[kMaxParams];
    for (int i = 0; i < m_sources.count(); ++i)
        guards[i].acquire(m_sources[i], nullptr);
    for (int i = 0; i < m_sources.count(); ++i)
        m_sources[i]->removeFilter(this);
    for (int i = m_sources.count() - 1; i >= 0; --i)
        guards[i].release();
}

CErrorRecord* CAudioParamFilter::init(CAudioParamFilterDef* definition, CAudioParamCollector* collector,
                                      const CStringList& sourceNames,
                                      const CStringList& destinationNames) noexcept
{
    m_definition = definition;
    m_collector = collector;
    if (sourceNames.count() < getMinSrcParams())
        return makeError(
            nullptr, ZEK_HERE, CString::empty,
            "@zekstr_CAudioParamFilter_init_NotEnoughSrcParams Not enough source parameters %1 defined "
            "in the param filter (required %2).",
            CString::fromInt(sourceNames.count()), CString::fromInt(getMinSrcParams()));
    // The lock and state arrays in apply, processChange and the destructor have kMaxParams entries
    // and are indexed by list position, so this limit keeps them in bounds.
    if (sourceNames.count() > kMaxParams)
        return makeError(
            nullptr, ZEK_HERE, CString::empty,
            "@zekstr_CAudioParamFilter_init_TooManySrcParams Too many source parameters %1 defined in "
            "the param filter.",
            CString::fromInt(sourceNames.count()));
    if (destinationNames.count() < getMinDstParams())
        return makeError(
            nullptr, ZEK_HERE, CString::empty,
            "@zekstr_CAudioParamFilter_init_NotEnoughDstParams Not enough destination parameters %1 "
            "defined in the param filter (required %2).",
            CString::fromInt(destinationNames.count()), CString::fromInt(getMinDstParams()));
    if (destinationNames.count() > kMaxParams)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CAudioParamFilter_init_TooManyDstParams Too many destination parameters %1 "
                         "defined in the param filter.",
                         CString::fromInt(destinationNames.count()));
    if (!collector)
        return nullptr;
    for (int i = 0; i < sourceNames.count(); ++i)
        if (CAudioParam* p = collector->acquireParamRemapped(sourceNames[i]))
            m_sources.add(p);
    for (int i = 0; i < destinationNames.count(); ++i)
        if (CAudioParam* p = collector->acquireParamRemapped(destinationNames[i]))
            m_destinations.add(p);
    return nullptr;
}

void CAudioParamFilter::apply() noexcept
{
    CAudioParamLock sources[kMaxParams];
    CAudioParamLock destinations[kMaxParams];
    for (int i = 0; i < m_sources.count(); ++i)
        sources[i].acquire(m_sources[i], nullptr);
    for (int i = 0; i < m_destinations.count(); ++i)
        destinations[i].acquire(m_destinations[i], nullptr);
    for (int i = 0; i < m_sources.count(); ++i)
        m_sources[i]->addFilter(this, &sources[i]);
    m_applied = true;
    for (int i = m_destinations.count() - 1; i >= 0; --i)
        destinations[i].release();
    for (int i = m_sources.count() - 1; i >= 0; --i)
        sources[i].release();
}

void CAudioParamFilter::processChange(CAudioParamLock& guard, const CAudioParamChange& change,
                                      CAudioParamApplyContext* context) noexcept
{
    CAudioParamFilterState sources[kMaxParams];
    CAudioParamFilterState destinations[kMaxParams];
    int ns = 0;
    int nd = 0;
    // Releases in the reverse of the order taken. ns and nd count the states taken so far, so this
    // also works when only some parameters were reached.
    auto releaseAll = [&]
    {
        while (nd > 0)
            destinations[--nd].guard.release();
        while (ns > 0)
            sources[--ns].guard.release();
    };
    auto take = [&](CAudioParam* p, CAudioParamFilterState& state)
    {
        state.param = p;
        state.info = p->info();
        state.values = &p->values;
        // The caller's guard is passed along for the parameter it covers; the others are acquired
        // without one.
        state.guard.acquire(p, p == guard.param ? &guard : nullptr);
        return p->values.hasLayout();
    };
    // The index is raised before take runs, so a parameter found to have no layout is still
    // counted and its lock is released with the rest. Nothing is computed in that case.
    for (int i = 0; i < m_sources.count(); ++i)
        if (!take(m_sources[i], sources[ns++]))
        {
            releaseAll();
            return;
        }
    for (int i = 0; i < m_destinations.count(); ++i)
        if (!take(m_destinations[i], destinations[nd++]))
        {
            releaseAll();
            return;
        }
    // What a filter writes is derived, never an undo step of its own.
    CAudioParamApplyContext inner;
    // Only these two fields are carried over; the rest of inner keeps its defaults, as all of it
    // does when the caller gave no context.
    if (context)
    {
        inner.changeList = context->changeList;
        inner.immediate = context->immediate;
    }
    compute(sources, ns, destinations, nd, change, &inner);
    releaseAll();
}

void CAudioParamFilter::write(CAudioParamFilterState& destination, int32_t group, const double* values,
                              int32_t count, const CAudioParamChange& incoming,
                              CAudioParamApplyContext* context) noexcept
{
    CAudioParamChange change;
    change.group = group;
    change.count = count;
    change.toEnd = 1;
    change.source = incoming.source;
    change.layout = destination.info ? destination.info->layout() : destination.values->layout();
    // Only the pointer is set: the compute methods pass addresses of their own locals and of the
    // frequency array.
    change.values = values;
    // processChange already holds the destination's lock, so its guard goes along with the change.
    destination.param->applyChange(change, &destination.guard, context);
}

// --- bypass/group/solo

void CAudioParamFilterBypassGroupSolo::compute(CAudioParamFilterState* sources, int,
                                               CAudioParamFilterState* destinations, int,
                                               const CAudioParamChange& change,
                                               CAudioParamApplyContext* context) noexcept
{
    // The result starts at 1 and drops to 0 at the first group whose first element is at least
    // 0.5: groups 0, 0.7, 0 give 0, while 0, 0.4 give 1. Groups without stored elements are passed
    // over, so an empty storage gives 1.
    double result = 1.0;
    const CAudioParamStorage& solo = *sources[0].values;
    for (int32_t g = 0; g < solo.groupCount(); ++g)
        if (solo.elementCount(g) > 0 && solo.groupValues(g)[0] >= 0.5)
        {
            result = 0.0;
            break;
        }
    write(destinations[0], 0, &result, 1, change, context);
}

// --- multiband

bool CAudioParamFilterMB::computeBands(double bands, double fLow, double fHigh, int32_t type, bool iso,
                                       CArray<double>& freqs, double& q1, double& q2) noexcept
{
    freqs.setCount(0);
    // Equal limits are spread so that the range ratio is above 1: 1000 and 1000 become 1000 and
    // 1100. Limits given in reverse are sorted just below.
    if (fLow == fHigh)
        fHigh *= 1.1;
    const double lo = fLow < fHigh ? fLow : fHigh;
    const double hi = fLow < fHigh ? fHigh : fLow;
    // A range at or below 0 Hz would never end the octave walk; infinities and NaN mean nothing here.
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(lo > 0.0))
        return false;
    double r = 1.0;
    if (!iso)
    {
        int32_t n = roundToI32(bands, 0);
        if (n > kMaxBands)
            n = kMaxBands;
        if (n >= 3)
        {
            // Even steps on a logarithmic scale put the first band on lo and the last on hi. For 4
            // bands from 20 to 20000 the range ratio is 1000, step is ln(1000)/3 and r is 10,
            // hence 20, 200, 2000 and 20000.
            const double step = std::log(hi / lo) / double(n - 1);
            r = std::exp(std::log(lo) + step) / lo;
            double f = lo;
            for (int32_t k = 0; k < n; ++k, f *= r)
                freqs.add(f);
        }
        else
        {
            // Fewer than three bands, including zero or negative settings, give the lower limit
            // alone and leave r at 1.
            freqs.add(lo);
        }
    }
    else
    {
        // Here bands is an index into the spacing table, clamped to 0..7, not a count. Index 4 is
        // one octave, so r becomes 2.
        int32_t index = roundToI32(bands, 0);
        index = index < 0 ? 0 : (index > 7 ? 7 : index);
        r = std::exp(kIsoOctaves[index] * 0.6931471805599453);
        double down[kMaxBands];
        int nd = 0;
        // Walks down from 1000 and then adds the results backwards, so that the list rises. With r
        // = 2 and limits 100 and 5000 it finds 500, 250 and 125, and the upward walk adds 1000,
        // 2000 and 4000. kMaxBands bounds the array here and the whole list above.
        for (double f = 1000.0 / r; f >= lo && nd < kMaxBands; f /= r)
            down[nd++] = f;
        while (nd > 0)
            freqs.add(down[--nd]);
        if (hi >= 1000.0)
            for (double f = 1000.0; f <= hi && freqs.count() < kMaxBands; f *= r)
                freqs.add(f);
    }
    q1 = 1.0;
    q2 = 1.0;
    // A single band has no neighbour and so no ratio to work from; both figures stay 1.
    if (freqs.count() < 2)
        return true;
    // From here on only type, r and its logarithm count, so two ranges with the same band ratio
    // get the same q1 and q2.
    const double L = std::log(r);
    if (type == 3)
    {
        q1 = -0.577392687464498 * L * L + 0.00239079807572496 * L * std::cos(2.25678228916508 * r) +
             2.99519767853417 * L + 0.0927310650514028 * r + 1.4958929185312 / r - 1.58830782320843;
        q2 = -0.00244992537332259 * r * r - 0.282603526075515 / (r + 0.704517112907337) +
             4.35963672314632e-05 * r * r * r + 0.0434921061642127 * r + 0.656964420792687;
    }
    else if (type == 2)
    {
        q1 = -0.00419647492086598 * std::cos(r * L) - 0.498320677987422 * L * L - 0.714135812073918 * L / r +
             0.0945242584757125 * r + 2.3303070303688 * L - 0.0893876205335934;
        q2 = -0.0165169928368326 * r - 0.497479707815753 / (0.0673661348260785 * r + 0.530646937112114) +
             0.000244995221780623 * r * r - 0.0686831034673057 / r + 1.41602714132129;
    }
    else if (type == 1)
    {
        q1 = -0.448058803037938 * L * L * L - 0.241336340461374 * L * L - 0.00674756885675314 * r * r -
             0.000812222941262981 / (1.42984756445244 - L) + 0.97461260082424 * r + 0.941304900049249 * L -
             0.966815720909384;
        q2 = -0.00347980653016806 * r * r - 0.253589510130601 / (r + 0.633005243492075) +
             6.28824530266578e-05 * r * r * r + 0.0597163626655781 * r + 0.557386336165584;
    }
    else if (r < 1.19377664)
    {
        // Types other than 1, 2 and 3 end here or in the last branch, split by r. Three bands from
        // 1000 to 1100 give r = 1.0488 and land here; the iso spacings start at a third of an
        // octave, r about 1.26, and so never do.
        const double c = std::cos(r + 0.154419573948718);
        q1 = 1.46644322627053 * L +
             (13.6217425609302 * r * c - 8.17785634113693) * L /
                 (((r * r + 13.7986682898125) * c - 0.600353171010045 * r - 0.606408685673069) * r -
                  8.28407426350466);
        q2 = -0.110190045761 * r * r - 0.00343096565800587 * std::pow(r, 4) -
             3.58901557336234e-06 * std::pow(r, 6) + 0.000198542201276762 * std::pow(r, 5) +
             0.0266511784385581 * r * r * r + 0.306569854069164 * r + 0.180147752837076;
    }
    else
    {
        const double c = std::cos(r + 0.0936392);
        q1 = 1.46652 * L + 13.5476 * L / (-0.627139 * r / (c * r - 0.676112) + r * r + 13.643);
        q2 = -0.0979994 * r * r - 3.02098e-06 * std::pow(r, 6) - 0.00292178 * std::pow(r, 4) +
             0.0230334 * r * r * r + 0.000167729 * std::pow(r, 5) + 0.287591 * r + 0.190897;
    }
    return true;
}

void CAudioParamFilterMB::compute(CAudioParamFilterState* sources, int sourceCount,
                                  CAudioParamFilterState* destinations, int destinationCount,
                                  const CAudioParamChange& change, CAudioParamApplyContext* context) noexcept
{
    // A special change is computed from group 0, while the writes below still carry its own group
    // number.
    const int32_t g = change.isSpecial() ? 0 : change.group;
    const double bands = sources[0].valueAt(g);
    // Sources after the first are optional; 20, 20000 and type 0 take their place.
    const double fLow = sourceCount >= 2 ? sources[1].valueAt(g) : 20.0;
    const double fHigh = sourceCount >= 3 ? sources[2].valueAt(g) : 20000.0;
    const int32_t type = sourceCount >= 4 ? roundToI32(sources[3].valueAt(g), 0) : 0;
    const bool iso = m_definition && m_definition->getAttrBool("is-iso");
    CArray<double> freqs;
    double q1 = 1.0;
    double q2 = 1.0;
    // An unusable range leaves every destination as it was.
    if (!computeBands(bands, fLow, fHigh, type, iso, freqs, q1, q2))
        return;
    const double n = double(freqs.count());
    write(destinations[0], change.group, freqs.data(), freqs.count(), change, context);
    if (destinationCount >= 2)
        write(destinations[1], change.group, &q1, 1, change, context);
    if (destinationCount >= 3)
        write(destinations[2], change.group, &q2, 1, change, context);
    if (destinationCount >= 4)
        write(destinations[3], change.group, &n, 1, change, context);
}

} // namespace zek
