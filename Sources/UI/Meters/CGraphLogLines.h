// The grid of a graph ("ui:graph-log-lines"): one-pixel vertical lines along the frequency axis and
// horizontal lines along the gain axis, in one colour, drawn by a decorative overlay view. Each axis takes
// its positions from a ruler's hairlines ("ruler-freq", "ruler-gain") or, without a ruler, from a range
// ("min-max-freq": the 1..9 x 10^k frequencies on its scale; "min-max-gain": a line every "gain-step").
//
// Attributes read at init: "gain-step", "is-hide-borderlines", "line-color" (colour slot 0); references
// from initChilds: "min-max-freq", "min-max-gain", "ruler-freq", "ruler-gain". Handled event:
// "hairlines-update" (from the rulers and the ranges' "min-max-update").
// Life cycle: positions are rebuilt after a "hairlines-update", line rectangles after an area change, both
// lazily in preparePaint. Threads: the user interface's thread, except paint (paint threads, reading only
// the region list preparePaint left). Failure: errors of the view's phases, wrapped where they are passed on;
// a missing ruler or range gives its axis no lines; a gain step whose line count rounds to 0, or exceeds
// 2^20, draws no gain line.
#pragma once

#include "CArray.h"
#include "CTarget.h"
#include "CView.h"

namespace zek
{

class CColor;
class CMinMax;
class CRuler;

class CGraphLogLines : public CView
{
public:
    // More computed gain lines than this draw none.
    static constexpr double kMaxGainLines = 1048576.0;

    static CObject* create() noexcept { return new CGraphLogLines(); }
    // The view's entries and "hairlines-update".
    static void initClassInfo(CClassInfo* info) noexcept;

    CGraphLogLines() noexcept = default;

    [[nodiscard]] CErrorRecord* init() noexcept override;
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;
    // The view's handling, then the line rectangles flagged stale.
    [[nodiscard]] CErrorRecord* handleViewAreaUpdate(const CLayoutRect& total,
                                                     const CLayoutRect& clip) noexcept override;
    // Rebuilds what is stale and resolves the colour; false when there is no line.
    bool preparePaint() noexcept override;
    // Fills every line region.
    void paint(CSector& sector) noexcept override;
    // Handler of "hairlines-update": the positions are stale.
    [[nodiscard]] virtual CErrorRecord* onHairlinesUpdate() noexcept;

    // Refills the position arrays from the rulers or ranges.
    void updateHairlines() noexcept;
    // Turns the positions into line regions and the paint list.
    void buildLineRegions() noexcept;

    const CArray<double>& freqPositions() const noexcept { return m_freqPositions; }
    const CArray<double>& gainPositions() const noexcept { return m_gainPositions; }
    const CArray<int32_t>& paintList() const noexcept { return m_paintList; }
    int32_t regionIdCount() const noexcept { return m_regionIds.count(); }

private:
    CArray<int32_t> m_regionIds;
    const CColor* m_lineColor = nullptr;
    double m_gainStep = 0.0;
    uint8_t m_isHideBorderlines = 0;
    CArray<int32_t> m_paintList;
    CArray<double> m_freqPositions;
    CArray<double> m_gainPositions;
    bool m_freqFromRuler = false;
    bool m_gainFromRuler = false;
    CTarget<CMinMax*> m_minMaxFreq;
    CTarget<CMinMax*> m_minMaxGain;
    CTarget<CRuler*> m_rulerFreq;
    CTarget<CRuler*> m_rulerGain;
    uint8_t m_isLinesDirty = 0;
    uint8_t m_isHairlinesDirty = 0;
};

} // namespace zek
