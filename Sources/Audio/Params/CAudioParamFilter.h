// Parameter filters: keep destination parameters computed from source parameters. Whenever a change reaches
// a source, the filter reads all sources and writes the destinations through the ordinary change path, so
// the results reach the audio side, the host, listeners and further filters like any change.
//
// Definitions are objects of the shared tree, children of a process definition ("src" and "dst": names
// relative to the process, separated by ','); the process creates, owns and deletes the filters.
// - "audio:param-filter-mb": band frequencies, bandwidth and gain correction for band filters of a spacing,
//   and the band count, from a band setting and a frequency range.
// - "audio:param-filter-bypass-group-solo": 1 when no group is soloed, else 0.
//
// Threads: filters run inside a source's change, on the main thread (guards are the main thread's), with
// the guards of every source and then every destination held, in list order.
#pragma once

#include "CArray.h"
#include "CAudioParam.h"
#include "CCheckedObject.h"
#include "CErrorRecord.h"
#include "CObject.h"
#include "CStringList.h"

#include <cstdint>

namespace zek
{

class CAudioParamCollector;
class CAudioParamFilter;
class CAudioParamInfo;

class CAudioParamFilterDef : public CObject
{
public:
    // Splits "src" and "dst" (empty pieces skipped); each must name at least one parameter.
    CErrorRecord* init() noexcept override;
    // A new filter with all fields empty; the caller owns it.
    virtual CAudioParamFilter* createFilter() noexcept = 0;

    const CStringList& sourceNames() const noexcept { return m_sources; }
    const CStringList& destinationNames() const noexcept { return m_destinations; }

private:
    CStringList m_sources;
    CStringList m_destinations;
};

class CAudioParamFilterMBDef : public CAudioParamFilterDef
{
public:
    static CObject* create() noexcept { return new CAudioParamFilterMBDef(); }
    CAudioParamFilter* createFilter() noexcept override;
};

class CAudioParamFilterBypassGroupSoloDef : public CAudioParamFilterDef
{
public:
    static CObject* create() noexcept { return new CAudioParamFilterBypassGroupSoloDef(); }
    CAudioParamFilter* createFilter() noexcept override;
};

// One source or destination while a filter computes.
struct CAudioParamFilterState
{
    CAudioParam* param = nullptr;
    const CAudioParamInfo* info = nullptr;
    CAudioParamStorage* values = nullptr;
    CAudioParamLock guard;

    // The first value of group g's first element, else the storage's first default.
    double valueAt(int32_t g) const noexcept;
};

class CAudioParamFilter : public CCheckedObject
{
public:
    static constexpr int kMaxParams = 9;

    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }

    CAudioParamFilter() noexcept = default;
    // An applied filter leaves its sources' filter lists.
    virtual ~CAudioParamFilter();
    CAudioParamFilter(const CAudioParamFilter&) = delete;
    CAudioParamFilter& operator=(const CAudioParamFilter&) = delete;

    // Full names; 1..9 sources and destinations (each at least the filter's minimum).
    [[nodiscard]] virtual CErrorRecord* init(CAudioParamFilterDef* definition,
                                             CAudioParamCollector* collector, const CStringList& sourceNames,
                                             const CStringList& destinationNames) noexcept;
    virtual int getMinSrcParams() const noexcept = 0;
    virtual int getMinDstParams() const noexcept = 0;
    virtual void compute(CAudioParamFilterState* sources, int sourceCount,
                         CAudioParamFilterState* destinations, int destinationCount,
                         const CAudioParamChange& change, CAudioParamApplyContext* context) noexcept = 0;

    // Attaches to every source and computes once.
    void apply() noexcept;
    // A source changed (its guard is `guard`): guards, layout checks, compute.
    void processChange(CAudioParamLock& guard, const CAudioParamChange& change,
                       CAudioParamApplyContext* context) noexcept;

    int sourceCount() const noexcept { return m_sources.count(); }
    int destinationCount() const noexcept { return m_destinations.count(); }

protected:
    // Writes {group, first 0, count, to-end} with the destination's layout and the change's source.
    static void write(CAudioParamFilterState& destination, int32_t group, const double* values, int32_t count,
                      const CAudioParamChange& change, CAudioParamApplyContext* context) noexcept;

    CAudioParamFilterDef* m_definition = nullptr;

private:
    bool m_applied = false;
    CAudioParamCollector* m_collector = nullptr;
    CArray<CAudioParam*> m_sources;
    CArray<CAudioParam*> m_destinations;
};

class CAudioParamFilterMB : public CAudioParamFilter
{
public:
    // Most band frequencies computed: bounds the list whatever the sources hold.
    static constexpr int kMaxBands = 256;

    int getMinSrcParams() const noexcept override { return 1; }
    int getMinDstParams() const noexcept override { return 1; }
    void compute(CAudioParamFilterState* sources, int sourceCount, CAudioParamFilterState* destinations,
                 int destinationCount, const CAudioParamChange& change,
                 CAudioParamApplyContext* context) noexcept override;

    // The computation alone: frequencies (ascending), Q1 and Q2; false when the range is not usable
    // (non-finite, or not above 0).
    static bool computeBands(double bands, double fLow, double fHigh, int32_t type, bool iso,
                             CArray<double>& freqs, double& q1, double& q2) noexcept;
};

class CAudioParamFilterBypassGroupSolo : public CAudioParamFilter
{
public:
    int getMinSrcParams() const noexcept override { return 1; }
    int getMinDstParams() const noexcept override { return 1; }
    void compute(CAudioParamFilterState* sources, int sourceCount, CAudioParamFilterState* destinations,
                 int destinationCount, const CAudioParamChange& change,
                 CAudioParamApplyContext* context) noexcept override;
};

} // namespace zek
