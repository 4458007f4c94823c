// The label area of a ruler ("ui:ruler-area"): an overlay view that owns one text caption per ruler label
// and only lays them out and draws them. The ruler creates, removes, fills and positions the captions and
// sizes and places the area at their bounding rectangle.
//
// Attributes: the view's, and "text-color" (colour slot 0, the captions' text colour) read at init.
// Life cycle: empty until its ruler's first layout; captions are freed with the area.
// Threads: the user interface's thread, except paint (paint threads, several sectors at once, reading only
// the glyph lists preparePaint built). Failure: init's view errors, wrapped where they are passed on; a
// caption without a font makes the whole area paint nothing for that frame.
#pragma once

#include "CArray.h"
#include "CCaptionText.h"
#include "CView.h"

namespace zek
{

class CRulerArea : public CView
{
public:
    static CObject* create() noexcept { return new CRulerArea(); }

    CRulerArea() noexcept = default;
    ~CRulerArea() override;

    // The view's initialisation, then colour slot 0 named after "text-color".
    [[nodiscard]] CErrorRecord* init() noexcept override;
    // Lays every caption out; false (nothing painted) at the first caption without a font.
    bool preparePaint() noexcept override;
    // Draws every caption into the sector.
    void paint(CSector& sector) noexcept override;

    // --- the ruler's access to the captions
    int32_t captionCount() const noexcept { return m_captions.count(); }
    CCaptionText* caption(int32_t i) const noexcept { return m_captions[i]; }
    // Appends a new empty caption owned by the area; null when memory is short.
    CCaptionText* appendCaption() noexcept;
    // Removes and frees the caption at index (out of range: nothing).
    void removeCaption(int32_t index) noexcept;

private:
    CArray<CCaptionText*, 8> m_captions;
};

} // namespace zek
