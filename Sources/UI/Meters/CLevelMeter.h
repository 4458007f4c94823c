// The drawn level meter ("ui:level-meter"): every display column (a channel of its first listener, or a band
// for a multiband display, or one column of the combined level when minimal) is a row of equal lamps along
// the meter's axis. In level mode a column is lit from its base (the zero lamp when zero-based) to the
// current level; in density mode each lamp is shaded by how often the level passed it within the persistence
// time ("ui-param-peaktime"). Lamp colours follow the three-zone gradient of the colour slots "Zone1" to
// "Zone3"; an optional peak lamp ("Peak", "PeakRed") and the threshold lines ("Threshold") are drawn on top.
// The range comes from a CMinMax ("min-max"); the value ruler ("ruler-scale") is given the lamps' pixel
// range, the channel and band rulers ("ruler-channels", "ruler-corr-freqs") the columns'.
//
// Frames are composed only of ready-made images: a grey lamp mask per column width (tinted when drawn) and a
// fully lit bar image in the zone colours, both rendered when the geometry or the colours change; each frame
// cuts spans out of them at an opacity that shows how lit they are.
//
// Attributes read at init: "is-vertical", "is-density-mode" (also a setter), "is-half-lamp-margin",
// "is-minimal", "is-mirrored-zones", "is-peak-shown", "is-update-ruler-scale", "ruler-label-size",
// "zone-red", "zone-yellow"; "is-flat" (setter only); "lamp-size" at each lamp layout; references "min-max",
// "ruler-scale", "ruler-channels", "ruler-corr-freqs"; the base's. Ui-params: "ui-param-zone-red",
// "ui-param-zone-yellow", "ui-param-peaktime" and the base's. Handled events: "min-max-update",
// "show-ruler-channels".
// Life cycle: init and initChilds as the base, then the range; each view-area update or layout change lays
// the lamps and rulers out (updateLamps, updateRulers); preparePaint builds the frame's paint list (or keeps
// the one before when nothing it follows changed), paint draws it. Threads: the user interface's thread,
// except paint (paint threads, several sectors at once, reading only the paint list and images that
// preparePaint left). Failure: error records located at
// the call's location; a lamp size under one pixel (or not a number) is "Invalid lamp height."; without a
// range, scale ruler, valid range or lamp mask nothing is drawn.
#pragma once

#include "CArray.h"
#include "CColor.h"
#include "CLevelMeterBase.h"
#include "CTarget.h"

#include <cstdint>

namespace zek
{

class CImageLayer;
class CMinMax;
class CRuler;
struct CImageLayerDrawSource;

// One lamp colour, 0..1 per component.
struct CLevelMeterLampColor
{
    double r;
    double g;
    double b;
};

// One item of a frame's paint list.
struct CLevelMeterPaintItem
{
    double opacity = 0.0;
    double regionRect[4] = {0.0, 0.0, 0.0, 0.0}; // x, y, width, height, view-local pixels
    int32_t imagePos[2] = {0, 0};                // window position of the image's top-left corner
    const CImageLayer* image = nullptr;          // a bar image, a lamp mask, or null
    const CColor* color = nullptr;               // the image's tint, or the fill without an image
    CImageLayerDrawSource* prepared = nullptr;   // the image as prepared for this frame
    uint8_t hasRegion = 0;                       // 1: its own view region; 0: the view's clip
};

class CLevelMeter : public CLevelMeterBase
{
public:
    static CObject* create() noexcept { return new CLevelMeter(); }
    // The base's entries plus "is-density-mode", "is-flat", "min-max-update" and "show-ruler-channels".
    static void registerHandlers(CClassInfo* info) noexcept;

    CLevelMeter() noexcept = default;
    ~CLevelMeter() override;

    [[nodiscard]] CErrorRecord* init() noexcept override;
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;
    // The view's handling, then the layout flag; with "is-update-ruler-scale" the lamps and rulers at once.
    [[nodiscard]] CErrorRecord* handleViewAreaUpdate(const CLayoutRect& total,
                                                     const CLayoutRect& clip) noexcept override;
    // Colours and layout when stale, then the frame's paint list; false when there is nothing to draw.
    bool preparePaint() noexcept override;
    // Draws the paint list into the sector.
    void paint(CSector& sector) noexcept override;

    // --- the knob link: with thresholds and a "target-knob", mouse actions go to the knob
    [[nodiscard]] CErrorRecord* onMouseEnter() noexcept override;
    [[nodiscard]] CErrorRecord* onMouseExit() noexcept override;
    [[nodiscard]] CErrorRecord* onMouseMove(CEventArgs* args) noexcept override;
    [[nodiscard]] CErrorRecord* onMousePress(CEventArgs* args) noexcept override;
    [[nodiscard]] CErrorRecord* onMousePressR(CEventArgs* args) noexcept override;
    [[nodiscard]] CErrorRecord* onMouseRelease(CEventArgs* args) noexcept override;
    [[nodiscard]] CErrorRecord* onMouseReleaseR(CEventArgs* args) noexcept override;
    [[nodiscard]] CErrorRecord* onMouseWheel(CEventArgs* args) noexcept override;
    [[nodiscard]] CErrorRecord* onMouseXbuttonRelease(CEventArgs* args) noexcept override;
    // The knob's view ("<target-knob>.knob-base"), whose mouse operations the knob's are; null without
    // thresholds, without "target-knob" or when nothing is there.
    CView* getTargetKnob() noexcept;
    // Puts the pointer on the current threshold's line, moving it along the meter's axis only.
    void placeCursorOnThreshold() noexcept;

    // --- parameters and the owner's operations
    void onRegisterUIParam(CUIParam* param) noexcept override;
    [[nodiscard]] CErrorRecord* onUIParamUpdate(CUIParam* param, int32_t elementOffset,
                                                int32_t elementCount) noexcept override;
    // The base's, then a repaint.
    [[nodiscard]] CErrorRecord* refreshMeter() noexcept override;
    // Density input of a band (multiband display) or channel; -1 resets the density state.
    void updateBandLevel(int32_t listenerIndex, int32_t band, double time) noexcept override;
    void updateChannelLevel(int32_t listenerIndex, int32_t channel, double time) noexcept override;

    // --- setters and handlers
    [[nodiscard]] virtual CErrorRecord* attrIsDensityMode(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrIsFlat(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* onMinMaxUpdate() noexcept;
    [[nodiscard]] virtual CErrorRecord* onShowRulerChannels(CEventArgs* args) noexcept;
    // As "is-density-mode" for a plain flag.
    void setDensityMode(bool on) noexcept;

    // --- layout (lamps and rulers)
    void updateFromMinMax() noexcept;
    // The fraction of the range of a value (1 - it when inverted); -0.0001 with an invalid range.
    double convertFraction(double value) const noexcept;
    [[nodiscard]] CErrorRecord* updateRulers() noexcept;
    [[nodiscard]] CErrorRecord* relayout() noexcept;
    [[nodiscard]] CErrorRecord* updateLamps() noexcept;
    // Fills columnWideFlags; the column width in pixels.
    int32_t layoutColumns(double across) noexcept;
    [[nodiscard]] CErrorRecord* buildLampImage(int32_t columnWidth, int32_t lampSize,
                                               int32_t variant) noexcept;
    [[nodiscard]] CErrorRecord* updateLampColors() noexcept;
    [[nodiscard]] CErrorRecord* renderBarImage(int32_t variant) noexcept;
    // The top-left pixel of a lamp (lamp -999: the column's origin), view-local or in window pixels.
    void getLampPosition(int32_t column, int32_t lamp, bool absolute, int32_t& x, int32_t& y) noexcept;
    // The colour index of a lamp with zone colours mirrored around the zero lamp.
    static int32_t getZoneColorIndex(int32_t zeroLamp, int32_t lamp, int32_t colorCount) noexcept;

    // --- the frame
    void buildPaintItems() noexcept;
    void addColumnItems(int32_t column, bool fresh, int32_t channel, double value) noexcept;
    void addLevelItems(int32_t column, double value) noexcept;
    void addLampSpanItem(int32_t column, int32_t first, int32_t last, double intensity) noexcept;
    void addPeakItem(int32_t column, double peak) noexcept;
    void addThresholdItem(int32_t column) noexcept;
    void addHistogramItems(int32_t column, const CArray<double>& histogram) noexcept;
    // The lamps a span of two values covers: the first and last lamp and their partial weights.
    void valueSpanToLamps(double x1, double x2, int32_t& first, double& firstWeight, int32_t& last,
                          double& lastWeight) noexcept;
    void accumulateDensity(int32_t column, bool fresh, double level) noexcept;
    void updateDensityTime(int32_t column, double time) noexcept;

    int32_t paintItemCount() const noexcept { return m_itemCount; }
    const CLevelMeterPaintItem& paintItem(int32_t i) const noexcept { return paintItems[i]; }
    const CImageLayer* lampImage(int32_t v) const noexcept { return lampImages[v]; }
    const CImageLayer* barImage(int32_t v) const noexcept { return barImages[v]; }
    const CArray<double>* densityHistogram(int32_t column) const noexcept
    {
        return column >= 0 && column < densityHistograms.count() ? densityHistograms[column] : nullptr;
    }
    CMinMax* rangeObject() noexcept;
    CRuler* scaleRuler() noexcept;

    // --- state (read by tests and the rulers)
    CArray<double> densityTimeSteps;
    CArray<double> densityLastTimes;
    CArray<double> densityLastLevels;
    CArray<CArray<double>*> densityHistograms; // owned
    CArray<CLevelMeterPaintItem> paintItems;   // reused by index; m_itemCount are this frame's
    CArray<int32_t> paintRegions;              // view region per paint item
    bool isReversed = false;
    bool isDensityMode = false;
    bool isMovedSincePress = false;
    bool isMovedSincePressR = false;
    bool isFlat = false;
    bool isHalfLampMargin = false;
    bool isMinimal = false;
    bool isRangeValid = false;
    bool isMirroredZones = false;
    bool isPeakShown = false;
    bool isUpdateRulerScale = false;
    bool isVertical = false;
    int32_t zeroLampOffset = 0;
    CImageLayer* lampImages[2] = {nullptr, nullptr}; // owned
    CArray<int32_t> columnWideFlags;
    CImageLayer* barImages[2] = {nullptr, nullptr}; // owned
    int32_t lampImageWidth = 0;
    int32_t lampImageHeight = 0;
    double colorStamp = 0.0;
    double rangeMin = 0.0;
    double rangeSize = -1.0;
    double zeroPosition = 0.0;
    double redPosition = 0.0;
    double yellowPosition = 0.0;
    int32_t lampCount = 1;
    double peakTime = 1.0;
    int32_t partialLampSize = 0;
    double rulerLabelSize = 0.0;
    CColor tintColor;
    CUIParam* peakTimeParam = nullptr; // children, not owned
    CUIParam* zoneRedParam = nullptr;
    CUIParam* zoneYellowParam = nullptr;
    CArray<CLevelMeterLampColor> lampColors;
    double zoneRed = 0.0;
    double zoneYellow = 0.0;

private:
    // What every item of a frame shares: taken once while preparePaint builds the list, and on each call
    // outside it.
    struct FrameShared
    {
        CLayoutRect total;
        int32_t originAcross = 0; // the first column's edge across the axis, in window pixels
        int32_t originAlong = 0;  // the view's start along the axis, in window pixels
        int32_t lengthAlong = 0;  // the view's length along the axis, in pixels
        CRuler* ruler = nullptr;
        double disabled = 1.0;        // 0.25 when the meter or a view above it is disabled
        const CColor* fill = nullptr; // the palette's default colour, the lamp spans' tint
    };
    // The inputs a paint region was last set from: the region, its rectangle and the view's origin then.
    struct RegionInput
    {
        int32_t region;
        double rect[4];
        double originX;
        double originY;
        uint8_t isSet; // 0: never set (zero-filled when the array grows)
    };

    const FrameShared& frameShared() noexcept;
    void takeFrameShared(CRuler* ruler) noexcept;
    void takeFrameGeometry(FrameShared& f) noexcept;
    // Sets paint region i to an item's rectangle unless it holds that rectangle at the view's origin already.
    void setPaintRegion(int32_t i, const double* rect) noexcept;
    void lampPosition(const FrameShared& f, int32_t column, int32_t lamp, bool absolute, int32_t& x,
                      int32_t& y) const noexcept;
    CLevelMeterPaintItem* nextItem() noexcept;
    // Writes every input the paint list follows from (what the items share, the lamp, range and column
    // geometry, the value ruler's mapping, the colours the items name, the first listener's values); false
    // when the list is built every frame (density mode, thresholds) or the words did not fit.
    bool takeItemInputs(CArray<uint64_t>& out) noexcept;
    void resetDensity() noexcept;
    double lengthAlong() const noexcept;
    double lengthAcross() const noexcept;
    int32_t columnCount() noexcept;
    int32_t columnStart(int32_t column) const noexcept;
    // The value that stands for a level that is not a number.
    double floorLevel() noexcept { return isRawData() ? 0.0 : -300.0; }

    CTarget<CMinMax*> m_minMax;
    CTarget<CRuler*> m_rulerChannels;
    CTarget<CRuler*> m_rulerCorrFreqs;
    CTarget<CRuler*> m_rulerScale;
    int32_t m_itemCount = 0;
    FrameShared m_frame;
    bool m_inFrame = false;
    CArray<RegionInput> m_regionInputs; // per paint region
    // The inputs of the list in paintItems, and this frame's: the same inputs keep that list.
    CArray<uint64_t> m_itemInputs;
    CArray<uint64_t> m_nextInputs;
    int32_t m_keptItemCount = -1; // the kept list's items; -1: nothing to keep
    bool m_itemsComplete = true;  // false when an item could not be added
};

} // namespace zek
