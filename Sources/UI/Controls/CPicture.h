// The picture ("ui:picture"): the plain image view. It shows image 0 of its image set's current page,
// aligned inside its own area or inside another view's, optionally cropped by a border and tiled, and tells
// the layout its natural size (the unscaled image size as "compact-width" and "compact-height"). The knob
// labels view extends it.
//
// Attributes, read once at initialisation: "pic-alignment-h" ("center", "right", else left),
// "pic-alignment-v" ("center", "bottom", else top), "pic-alignment-target" (the view in whose area the image
// is aligned; the picture itself when none resolves), "crop" (a border text; "0" means no crop, anything
// else, an absent attribute included, gives the picture a crop region inset by the border amounts at the
// total scale of that moment), "is-tiling-x", "is-tiling-y".
//
// Life cycle: made by its creator with everything zero; init reads the attributes (and adds the crop
// region), the post-initialisation publishes the compact size once, every layout places the crop region and
// the image, every prepare pass prepares the image again.
// Threads: the user interface's thread, except paint (paint threads, several sectors at once, only reading
// the prepared image and its position). Failure: errors of the view's phases and of the compact-size writes
// come back with the passing call's location and the picture's full name; a malformed crop text is logged by
// the border parser; a missing image set or image draws nothing.
#pragma once

#include "CTarget.h"
#include "CView.h"

#include <cstdint>

namespace zek
{

class CPicture : public CView
{
public:
    static CObject* create() noexcept { return new CPicture(); }

    CPicture() noexcept = default;

    // The view's initialisation, then the alignment, crop and tiling attributes.
    [[nodiscard]] CErrorRecord* init() noexcept override;
    // The view's handling, then the crop region and the image's position.
    [[nodiscard]] CErrorRecord* handleViewAreaUpdate(const CLayoutRect& total,
                                                     const CLayoutRect& clip) noexcept override;
    // Draws the prepared image at its position, within the drawing region, tiled when asked.
    void paint(CSector& sector) noexcept override;
    // Prepares image 0 of the page, each layer in its own slot's colour; always true.
    bool preparePaint() noexcept override;
    // Sets "compact-width" and "compact-height" to the unscaled size of image 0 of the page.
    [[nodiscard]] CErrorRecord* updateCompactSize() noexcept override;

    CPixelPoint picturePos() const noexcept { return m_picturePos; }
    int32_t alignH() const noexcept { return m_alignH; }
    int32_t alignV() const noexcept { return m_alignV; }
    bool isCrop() const noexcept { return m_isCrop; }
    // 1 without a crop, else the index of the crop region.
    int32_t drawRegion() const noexcept { return m_drawRegion; }
    const CPreparedImage& preparedImage() const noexcept { return m_preparedImage; }

private:
    CPixelPoint m_picturePos{0, 0};
    CTarget<CView*> m_alignTarget;
    int32_t m_alignH = 0;
    int32_t m_alignV = 0;
    double m_cropBottom = 0.0;
    double m_cropLeft = 0.0;
    double m_cropRight = 0.0;
    double m_cropTop = 0.0;
    CPreparedImage m_preparedImage;
    bool m_isCrop = false;
    bool m_isTilingX = false;
    bool m_isTilingY = false;
    int32_t m_drawRegion = 1;
};

} // namespace zek
