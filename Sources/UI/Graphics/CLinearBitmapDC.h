// The window's bitmap device context: a CLinearBitmap covering an area of the window that puts the dirty part
// of what the views painted on the screen. The raster engine keeps its byte order and pooled pixels;
// drawToContext converts only the dirty rectangle, widened to whole pixel units, into a staging image and
// puts it into the window.
//
// The owner (the window renderer) sets the scale, the pixel unit and the window area, resizes the context to
// the area and hands it the X connection, window and graphics context it draws into; the context never opens
// or looks up a display, and without a target it never touches X. The owner syncs the connection once per
// paint, which frees the staging memory for the next paint without a wait.
//
// Geometry: the dirty rectangle (window pixels) is cut to the area and widened to multiples of the unit, then
// expressed as a source rectangle in the bitmap with its origin at the bottom left and a destination in
// points with the origin at the bottom left of the view's bounds (computeBlit, kept as pure arithmetic); on
// X11 both are flipped back to top-left rows. At scale 1 the pixels are copied, at scale 2 each 2 x 2 block
// is averaged, at other scales the nearest pixel is taken.
//
// Staging (CDCStaging): a fixed block of kBytes, not the area's size, that the contexts of one window may
// share (the sector map hands its one to every sector). A put takes the next free rows of it, packed to the
// put's width, and a put larger than the free part goes in bands; the block is written from its start again
// once the server has handled every put in it (any round trip since, such as the owner's sync after a paint),
// and a band that finds it full and not yet handled syncs first. So the window holds one small image however
// large it is, and a paint that puts more than the block waits for a round trip per block. For a 24-bit
// TrueColor visual of 32 bits a pixel, the usual order (red in the high byte of a little-endian pixel) swaps
// red and blue, the engine's own order is copied and any other masks are composed per pixel; other depths are
// refused. It is an MIT-SHM image when libXext's extension answers and a synced, error-checked XShmAttach
// succeeds: the segment is marked for removal at once (the server and we keep it attached), so a killed host
// leaves none, and detached at release. Otherwise a plain XImage (which Xlib copies as it is put, so it is
// never waited for). When neither can be made the staging keeps an error record (logged once) and
// drawToContext returns at once until the next resize or target.
//
// Threads: the main thread only (sector tasks that paint into the pixels finish before drawToContext).
#pragma once

#include "CLinearBitmap.h"

namespace zek
{

class CX11Connection;
struct CX11Staging;

// The staging memory that contexts put their pixels through (see above). A context uses its own unless its
// owner hands it one to share; the one who made it releases it (before the connection it was made on goes).
class CDCStaging
{
public:
    // The block's size; a put row wider than it gets a block of one row.
    static constexpr size_t kBytes = size_t(64) * 1024;

    CDCStaging() noexcept = default;
    ~CDCStaging() { release(); }
    CDCStaging(const CDCStaging&) = delete;
    CDCStaging& operator=(const CDCStaging&) = delete;

    // Drops the image (the segment is detached) and the error record.
    void release() noexcept;
    // Whether the image is an MIT-SHM one (false before the first put).
    bool usesSharedMemory() const noexcept;
    // The shared-memory segment's id, -1 without one (tests).
    int sharedMemoryId() const noexcept;
    // The reason the image could not be made, null while there is none.
    const CErrorRecord* error() const noexcept { return m_error; }
    // How many times a put found the block full and waited for the server (tests, benchmarks).
    uint64_t waits() const noexcept { return m_waits; }

private:
    friend class CLinearBitmapDC;

    CX11Staging* m_image = nullptr;
    CErrorRecord* m_error = nullptr;
    uint64_t m_waits = 0;
};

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
    // context's own staging image.
    void setTarget(CX11Connection* connection, unsigned long window, void* gc) noexcept;
    // The staging the owner shares among its contexts of one window (null: the context's own), kept alive
    // by the owner while the context draws.
    void setStaging(CDCStaging* shared) noexcept { m_shared = shared; }
    // Whether MIT-SHM may be tried (on by default; tests force the plain path).
    void setSharedMemoryAllowed(bool allowed) noexcept;

    // The pure geometry of a dirty rectangle (window pixels) for a view of boundsHeight points.
    CDCBlit computeBlit(const CPixelRect& dirty, int32_t boundsHeight) const noexcept;
    // Converts and puts the widened dirty part into the target window; nothing without a target, pixels or
    // staging image. True when an image was put (the server then holds the staging image until a sync).
    bool drawToContext(const CPixelRect& dirty) noexcept;

    // Whether the staging image in use is an MIT-SHM one (false before the first draw).
    bool usesSharedMemory() const noexcept { return staging().usesSharedMemory(); }
    // The shared-memory segment's id, -1 without one (tests).
    int sharedMemoryId() const noexcept { return staging().sharedMemoryId(); }
    // The reason the staging image could not be made, null while there is none.
    const CErrorRecord* stagingError() const noexcept { return staging().error(); }
    // The staging in use: the shared one, else the context's own.
    const CDCStaging& staging() const noexcept { return m_shared ? *m_shared : m_ownStaging; }

private:
    CDCStaging& staging() noexcept { return m_shared ? *m_shared : m_ownStaging; }
    // Drops the context's own staging (a shared one is its owner's to drop).
    void dropStaging() noexcept { m_ownStaging.release(); }
    // The staging image for this context's target, made when there is none or it was made for another
    // target; a block of at least rowBytes. False when it cannot be made (the error is kept and logged).
    bool ensureStaging(CDCStaging& staging, size_t rowBytes) noexcept;

    double m_scale = 1.0;
    int32_t m_unit = 1;
    CPixelRect m_area;
    CX11Connection* m_connection = nullptr;
    unsigned long m_window = 0;
    void* m_gc = nullptr;
    bool m_shmAllowed = true;
    CDCStaging* m_shared = nullptr;
    CDCStaging m_ownStaging;
};

} // namespace zek
