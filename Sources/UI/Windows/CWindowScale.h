// The rules of a window's three scales: the visual scale the user chose (the tree root's "VisualScale", or
// the stored "ui-scale" when that is 0), the pixel scale of the screen (device pixels per point) and their
// product, the total scale (pixels per design unit), kept in the window's scale record {pixel, 1 / pixel,
// total, 1 / total} that every layout area of the window shares.
//
// A visual scale that is no finite number from 0.1 to 10 counts as 1.0 (a window cannot be drawn at it), and
// the refusal is logged; a backing scale factor not above 0.01 counts as 1.0; the main window's retina mode
// makes the pixel scale 2.0 in every window.
//
// Life cycle: stateless rules. Threads: any. Failure: a mode of "update-window-scale" other than 1 or 2 is
// an error record ("Invalid mode.").
#pragma once

#include "CErrorRecord.h"
#include "CString.h"
#include "CViewArea.h"

#include <cstdint>

namespace zek
{

class CAttrMap;

class CWindowScale
{
public:
    static constexpr double kMinVisualScale = 0.1;
    static constexpr double kMaxVisualScale = 10.0;

    // The visual scale: visualScale (the root's "VisualScale", 0 when absent) unless it is exactly 0, else
    // the stored "ui-scale" text (1.0 when empty). Anything that is no finite number from 0.1 to 10 gives
    // 1.0 and a log line naming the value and the object (owner, may be empty).
    static double visualScale(double visualScale, const CString& storedText, const CString& owner) noexcept;
    // The pixel scale: the backing scale factor when above 0.01 (else 1.0), or 2.0 in retina mode.
    static double pixelScale(double backingScale, bool retina) noexcept;
    // Fills the record from the two scales. Unless initial, a record that already holds (nearly) this pixel
    // and total scale is left alone and false is returned: nothing changed.
    static bool updateRecord(CViewAreaScale& record, double visual, double pixel, bool initial) noexcept;
    // The "mode" of "update-window-scale": 1 (store the position) or 2 (recompute the scales); any other
    // value, a missing one or one that does not convert is an error with the window's name.
    [[nodiscard]] static CErrorRecord* readUpdateMode(CAttrMap* args, const CString& owner,
                                                      int32_t& mode) noexcept;
};

} // namespace zek
