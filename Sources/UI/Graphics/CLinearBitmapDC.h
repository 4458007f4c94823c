// The window's bitmap device context: a CLinearBitmap covering an area of the window that puts the dirty part
// of what the views painted on the screen. The raster engine keeps its byte order and pooled pixels;
// drawToContext converts only the dirty rectangle, widened to whole pixel units, into a staging image of the
// area's size on the screen and puts it into the window.
//
// The owner (the window renderer) sets the scale, the pixel unit and the window area, resizes the context to
// the area and hands it the X connection, window and graphics context it draws into; the context never opens
// or looks up a display, and without a target it never touches X. The owner syncs the connection once per
// paint, after which the staging image may be written again.
//
// Geometry: the dirty rectangle (window pixels) is cut to the area and widened to multiples of the unit, then
// expressed as a source rectangle in the bitmap with its origin at the bottom left and a destination in
// points with the origin at the bottom left of the view's bounds (computeBlit, kept as pure arithmetic); on
// X11 both are flipped back to top-left rows. At scale 1 the pixels are copied, at scale 2 each 2 x 2 block
// is averaged, at other scales the nearest pixel is taken.
//
// Staging image: for a 24-bit TrueColor visual of 32 bits a pixel, the usual order (red in the high byte of a
// little-endian pixel) swaps red and blue, the engine's own order is copied and any other masks are composed
// per pixel; other depths are refused. It is an MIT-SHM image when libXext's extension answers and a synced,
// error-checked XShmAttach succeeds: the segment is marked for removal at once (the server and we keep it
// attached), so a killed host leaves none, and detached at release. Otherwise a plain XImage. When neither
// can be made the context keeps an error record (logged once) and drawToContext returns at once until the
// next resize or target.
//
// Threads: the main thread only (sector tasks that paint into the pixels finish before drawToContext).
#pragma once

#include "CLinearBitmap.h"

namespace zek
{

class CX11Connection;
struct CX11Staging;

// Where a dirty rectangle is put: the widened window rectangle (top-left origin), the source rectangle in
// the bitmap (bottom-left origin) and the destination in points (bottom-left origin of the view's bounds).
struct CDCBlit
{
    bool draw = false;
    CPixelRect widened;
    CPixelRect source;
    CPixelRect dest;
};

class CLinearBitmapDC : public CLinearBitmap
{
public:
    CLinearBitmapDC() noexcept = default;
    // Releases the staging image and the pixels.
    ~CLinearBitmapDC() override;

    // As CLinearBitmap::resize (with clear, new pixels are zero; without, not initialised). A new size drops
    // the staging image.
    [[nodiscard]] CErrorRecord* resize(int32_t width, int32_t height, bool clear) noexcept override;
    // Empties the context: pixels and staging image go (the segment is detached).
    void release() noexcept;

    // Pixels per point (1.0; 2.0 in "is-retina-mode").
    void setScale(double scale) noexcept { m_scale = scale; }
    double scale() const noexcept { return m_scale; }
    // The pixel unit that dirty areas are widened to (1 at scale 1, 2 at scale 2); below 1 counts as 1.
    void setUnit(int32_t unit) noexcept { m_unit = unit < 1 ? 1 : unit; }
    int32_t unit() const noexcept { return m_unit; }
    // The window area the bitmap covers, in window pixels.
    void setArea(const CPixelRect& area) noexcept;
    const CPixelRect& area() const noexcept { return m_area; }

    // The X connection, window and graphics context to draw into (null connection: none); drops the
    // staging image.
    void setTarget(CX11Connection* connection, unsigned long window, void* gc) noexcept;
    // Whether MIT-SHM may be tried (on by default; tests force the plain path).
    void setSharedMemoryAllowed(bool allowed) noexcept;

    // The pure geometry of a dirty rectangle (window pixels) for a view of boundsHeight points.
    CDCBlit computeBlit(const CPixelRect& dirty, int32_t boundsHeight) const noexcept;
    // Converts and puts the widened dirty part into the target window; nothing without a target, pixels or
    // staging image. True when an image was put (the server then holds the staging image until a sync).
    bool drawToContext(const CPixelRect& dirty) noexcept;

    // Whether the staging image in use is an MIT-SHM one (false before the first draw).
    bool usesSharedMemory() const noexcept;
    // The shared-memory segment's id, -1 without one (tests).
    int sharedMemoryId() const noexcept;
    // The reason the staging image could not be made, null while there is none.
    const CErrorRecord* stagingError() const noexcept { return m_stagingError; }

private:
    void dropStaging() noexcept;
    bool ensureStaging() noexcept;

    double m_scale = 1.0;
    int32_t m_unit = 1;
    CPixelRect m_area;
    CX11Connection* m_connection = nullptr;
    unsigned long m_window = 0;
    void* m_gc = nullptr;
    bool m_shmAllowed = true;
    CX11Staging* m_staging = nullptr;
    CErrorRecord* m_stagingError = nullptr;
};

} // namespace zek
