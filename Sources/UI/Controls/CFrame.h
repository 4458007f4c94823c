// The frame view ("ui:frame-base", "ui:shadow"): a rectangular panel drawn from its image set's pieces, four
// corners (images 6, 7, 4, 5), four edges (3 top, 1 left, 2 right, 0 bottom) and, on request, a tiled centre
// texture (image 8) or a flat centre fill in the colour of image 5. Without borders the whole visible area is
// filled in that colour. The top edge leaves a gap around a caption view named by "path-caption", re-laid
// when the caption's title changes. A frame whose fill is opaque tells the renderer that it covers its
// rectangle. The base of the button and of the window-drag area, the status line and several panels.
//
// Attributes read once at init (later changes do nothing): "path-caption", "has-borders", "has-center",
// "has-corners-only", "is-fixed-frame" (lay out over the clip rectangle), "is-ignore-color-opacity",
// "is-textured-background", "textured-background-offset-x" (unscaled), "second-layer-color" (colour slot 1).
// Event handled: "caption-changed" (relayed from the caption's "title-changed").
//
// The grid: cells of four columns (0 left, 1 middle, 2 right, 3 the right part of a split top edge) by three
// rows, each with its own paint region; cell (c, r) is stored at index c * 3 + r.
//
// Life cycle: made by its creator with the cells dirty; init reads the attributes and adds the twelve
// regions; every area update and caption change marks the cells dirty, the next preparePaint lays them out.
// Threads: the user interface's thread, except paint (paint threads, only reading what preparePaint left).
// Failure: the view's errors passed on with the passing call's location and the frame's full name; missing
// images give zero sizes and no colour, so nothing is drawn; a frame whose pieces cannot be allocated paints
// nothing.
#pragma once

#include "CTarget.h"
#include "CView.h"

#include <cstdint>
#include <memory>

namespace zek
{

class CFrame : public CView
{
public:
    static constexpr int32_t kColumns = 4;
    static constexpr int32_t kRows = 3;
    static constexpr int32_t kCells = kColumns * kRows;
    // The gap on each side of the caption in the top edge, unscaled.
    static constexpr double kCaptionGap = 5.0;

    static CObject* create() noexcept { return new CFrame(); }
    // The view's entries, then the event "caption-changed".
    static void initClassInfo(CClassInfo* info) noexcept;

    CFrame() noexcept = default;
    ~CFrame() override = default;

    // The view's initialisation, the caption reference, the flags, the cells' regions and colour slot 1.
    [[nodiscard]] CErrorRecord* init() noexcept override;
    // 1.0 when the last preparation found an opaque fill (in the disabled colour when the frame is
    // effectively disabled and has one), else 0.0.
    double getOpaqueCoverage() noexcept override { return m_opaque ? 1.0 : 0.0; }
    // The view's handling, then the cells are marked dirty.
    [[nodiscard]] CErrorRecord* handleViewAreaUpdate(const CLayoutRect& total,
                                                     const CLayoutRect& clip) noexcept override;
    // Lays dirty cells out, picks the centre colour and prepares the pieces; false when nothing to paint.
    bool preparePaint() noexcept override;
    // The pieces follow the look, colours, area and caption, whose changes repaint the view.
    bool keepsPreparedPaint() const noexcept override;
    // The fill, then the pieces column by column.
    void paint(CSector& sector) noexcept override;

    // Marks the cells dirty and repaints the view.
    [[nodiscard]] virtual CErrorRecord* onCaptionChanged() noexcept;
    // Computes every cell's rectangle into its region.
    virtual void updateFramePieces() noexcept;
    // Computes the draw point of every used piece inside its region.
    virtual void measureFramePieces() noexcept;

    // --- the record (tests and subclasses read it)
    static constexpr int32_t cell(int32_t column, int32_t row) noexcept { return column * kRows + row; }
    bool arePiecesValid() const noexcept { return m_piecesValid; }
    // The paint region of a cell (-1 in a frame without borders).
    int32_t cellRegion(int32_t c) const noexcept { return m_regions[c]; }
    CPixelPoint cellPoint(int32_t c) const noexcept { return m_points[c]; }
    const CColor* centerColor() const noexcept { return m_centerColor; }
    uint32_t centerColorIndex() const noexcept { return m_centerIndex; }

private:
    bool isBordered() const noexcept { return m_hasBorders || m_hasCornersOnly; }
    // Whether a cell is laid out, prepared and drawn (corners only, the texture, the split part).
    bool isCellDrawn(int32_t column, int32_t row) const noexcept;
    // The centre colour from image 5; false without one.
    bool takeCenterColor() noexcept;

    // The prepared pieces, made from the framework's pool the first time a bordered frame prepares them: a
    // frame without borders never needs them.
    struct Pieces
    {
        static void* operator new(size_t size) noexcept { return poolAlloc(size); }
        static void operator delete(void* block) noexcept { poolFree(block); }
        CPreparedImage images[kCells];
    };

    CTarget<CView*> m_caption;
    const CColor* m_centerColor = nullptr;
    uint32_t m_centerIndex = 0;
    std::unique_ptr<Pieces> m_pieces;
    int32_t m_regions[kCells] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    CPixelPoint m_points[kCells];
    bool m_hasBorders = false;
    bool m_hasCenter = false;
    bool m_hasCornersOnly = false;
    bool m_fixedFrame = false;
    bool m_piecesValid = false;
    uint8_t m_ignoreColorOpacity = 0;
    bool m_texturedBackground = false;
    bool m_piecesDirty = true;
    int32_t m_textureOffsetX = 0;
    bool m_opaque = false;
};

} // namespace zek
