/*
 * Puts the changed part of a bitmap into an X11 window through a small block of staging memory. A
 * draw turns the dirty rectangle into window points, makes or reuses the staging image, then loops
 * over bands: sample the bitmap, pack each pixel into the visual's layout, put the band, advance
 * through the block. The staging records the connection and window it was made for, so a mismatch
 * is found at the next draw and the image is remade. Scale, unit, area and target must be set
 * before drawing, and staging must be released while its connection object still exists.
 */
#include "CLinearBitmapDC.h"

#include "CErrorRecord.h"
#include "CRounding.h"

#include <cmath>
#include <cstdlib>
#include <sys/ipc.h>
#include <sys/shm.h>

// Last: it brings in the Xlib macros.
#include "CX11Library.h"

namespace zek
{

namespace
{

// Chosen once when a staging image is made, from the image's byte order and channel masks; pack
// then switches on it for each pixel.
enum class PixelOrder
{
    swapRedBlue, // red in the high byte of a little-endian pixel: memory blue, green, red
    copy,        // the engine's own order
    masks,       // composed from the visual's masks
};

// Division rounded towards minus infinity, where C++ rounds towards zero: -3 / 2 gives q = -1 with
// a remainder and differing signs, so the result is -2. Window coordinates left of or above the
// origin thus widen outwards like the positive ones. The divisor must not be zero.
int32_t floorDiv(int32_t a, int32_t b) noexcept
{
    const int32_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Counts the zero bits below the mask's lowest set bit: 0xFF0000 gives 16. A zero mask gives 0,
// because the loop tests the mask itself first and so ends.
int32_t shiftOf(unsigned long mask) noexcept
{
    int32_t shift = 0;
    while (mask && !(mask & 1))
        mask >>= 1, ++shift;
    return shift;
}

} // namespace

// One X image header together with the block its puts are packed into. The header is reshaped for
// each band, while base and capacity keep describing the whole block.
struct CX11Staging
{
    XImage* image = nullptr;
    XShmSegmentInfo shm{};
    // Decides both how the block is given back (detached or freed) and whether a put has to be
    // waited for before its bytes are reused.
    bool shared = false;
    // What the image was made for: another target makes a new one.
    CX11Connection* connection = nullptr;
    unsigned long window = 0;
    bool shmAllowed = true;
    // The block: its start (the image's own data pointer, given back before the image is destroyed) and
    // size, the bytes the puts since it was last free have taken, and the request number of the last of them.
    char* base = nullptr;
    size_t capacity = 0;
    size_t used = 0;
    unsigned long lastRequest = 0;
    PixelOrder order = PixelOrder::copy;
    // Set for PixelOrder::masks alone; the other orders leave the shifts at zero and do not read
    // them.
    int32_t redShift = 0;
    int32_t greenShift = 0;
    int32_t blueShift = 0;
    bool bigEndian = false;

    // Takes a pixel with red in the low byte and returns the word to store in the image. With
    // swapRedBlue, 0xFF102030 keeps 0x2000, moves 0x10 down and 0x30 up, and becomes 0x00302010;
    // the top byte is dropped.
    uint32_t pack(uint32_t p) const noexcept
    {
        switch (order)
        {
            case PixelOrder::swapRedBlue:
                return (p & 0x0000FF00u) | (p >> 16 & 0xFFu) | (p & 0xFFu) << 16;
            case PixelOrder::copy:
                return p;
            case PixelOrder::masks:
                break;
        }
        const uint32_t v =
            (p & 0xFFu) << redShift | (p >> 8 & 0xFFu) << greenShift | (p >> 16 & 0xFFu) << blueShift;
        // The caller stores the word in the host's little-endian order, so an image whose high
        // byte comes first needs it reversed.
        return bigEndian ? __builtin_bswap32(v) : v;
    }
};

// Can be called repeatedly: the error goes first, even when no image was made, and both pointers
// end up null, which lets ensureStaging try again.
void CDCStaging::release() noexcept
{
    freeError(m_error);
    m_error = nullptr;
    if (!m_image)
        return;
    CX11Staging& s = *m_image;
    // Puts leave the data pointer somewhere inside the block. For a plain image XDestroyImage
    // frees that pointer, so it has to be the start that malloc returned.
    if (s.image)
        s.image->data = s.base;
    if (s.shared)
    {
        // The server keeps its own attachment until it handles the detach, after every put sent before it.
        const CXextFunctions* xext = CXextLibrary::get();
        // A dead connection is sent no detach, but our own mapping is still removed below.
        if (xext && s.connection && s.connection->isAlive())
            xext->shmDetach(s.connection->display(), &s.shm);
        shmdt(s.shm.shmaddr);
        // The mapping no longer exists, so the image must not carry a pointer into it when it is
        // destroyed.
        s.image->data = nullptr;
    }
    if (s.image)
        XDestroyImage(s.image);
    delete m_image;
    m_image = nullptr;
}

bool CDCStaging::usesSharedMemory() const noexcept
{
    return m_image && m_image->shared;
}

// Tests the flag and not the id, since 0 is a valid segment id.
int CDCStaging::sharedMemoryId() const noexcept
{
    return m_image && m_image->shared ? m_image->shm.shmid : -1;
}

CLinearBitmapDC::~CLinearBitmapDC()
{
    release();
}

void CLinearBitmapDC::release() noexcept
{
    dropStaging();
    freePixels();
}

CErrorRecord* CLinearBitmapDC::resize(int32_t width, int32_t height, bool clear) noexcept
{
    // An unchanged size keeps the pixels, the staging and any staging error, and clear has no
    // effect.
    if (width == m_width && height == m_height)
        return nullptr;
    // Also forgets an earlier failure of the context's own staging, so the next draw tries again.
    // A shared staging is left alone.
    dropStaging();
    return CLinearBitmap::resize(width, height, clear);
}

void CLinearBitmapDC::setArea(const CPixelRect& area) noexcept
{
    m_area = area;
}

void CLinearBitmapDC::setTarget(CX11Connection* connection, unsigned long window, void* gc) noexcept
{
    // The release may still send a detach over the connection the image was made on, so call this
    // before that connection is destroyed. A shared staging is not dropped here; ensureStaging
    // replaces it when the connection or window differs.
    dropStaging();
    m_connection = connection;
    m_window = window;
    m_gc = gc;
}

void CLinearBitmapDC::setSharedMemoryAllowed(bool allowed) noexcept
{
    // This covers the context's own staging; a shared one is remade at the next draw, because
    // ensureStaging compares the setting it was made with.
    if (allowed != m_shmAllowed)
        dropStaging();
    m_shmAllowed = allowed;
}

// With scale and unit 2, area {0, 0, 100, 50}, a bitmap 50 high and boundsHeight 25, dirty {3, 5,
// 4, 3} widens to {2, 4, 6, 4}. The source is then {2, 42, 6, 4} and the destination {1, 21, 3,
// 2}. An empty intersection returns with draw false.
CDCBlit CLinearBitmapDC::computeBlit(const CPixelRect& dirty, int32_t boundsHeight) const noexcept
{
    CDCBlit blit;
    // The edges are 64-bit so that a position plus a size cannot overflow before it is cut to the
    // area.
    const int64_t left = std::max<int64_t>(m_area.x, dirty.x);
    const int64_t right = std::min<int64_t>(int64_t(m_area.x) + m_area.width, int64_t(dirty.x) + dirty.width);
    const int64_t top = std::max<int64_t>(m_area.y, dirty.y);
    const int64_t bottom =
        std::min<int64_t>(int64_t(m_area.y) + m_area.height, int64_t(dirty.y) + dirty.height);
    if (right <= left || bottom <= top)
        return blit;
    const int32_t u = m_unit;
    const int32_t wl = floorDiv(int32_t(left), u) * u;
    const int32_t wt = floorDiv(int32_t(top), u) * u;
    // Negating before and after floorDiv rounds up: for 7 and unit 2, floorDiv(-7, 2) is -4, which
    // gives 8. The result can pass the area's edge, which drawToContext handles by cutting and
    // clamping.
    const int32_t wr = -floorDiv(-int32_t(right), u) * u;
    const int32_t wb = -floorDiv(-int32_t(bottom), u) * u;
    blit.draw = true;
    blit.widened = {wl, wt, wr - wl, wb - wt};
    blit.source = {wl - m_area.x, m_area.y + m_height - wb, wr - wl, wb - wt};
    if (m_scale == 1.0)
    {
        blit.dest = {wl, boundsHeight - wb, wr - wl, wb - wt};
        return blit;
    }
    const int32_t h = roundToI32((wb - wt) / m_scale);
    blit.dest = {roundToI32(wl / m_scale), boundsHeight - (roundToI32(wt / m_scale) + h),
                 roundToI32((wr - wl) / m_scale), h};
    return blit;
}

// Reuses the image when target, setting and capacity still fit, and otherwise builds a new one,
// shared memory first and a plain image second. A stored error stops further attempts until the
// staging is released.
bool CLinearBitmapDC::ensureStaging(CDCStaging& staging, size_t rowBytes) noexcept
{
    if (const CX11Staging* made = staging.m_image)
    {
        if (made->connection == m_connection && made->window == m_window &&
            made->shmAllowed == m_shmAllowed && made->capacity >= rowBytes)
            return true;
        staging.release();
    }
    else if (staging.m_error)
        return false;
    const CX11Functions& x = m_connection->x();
    Display* display = m_connection->display();
    // Stores the error and leaves m_image null; later calls see it and return early, which is why
    // a failure is logged once.
    auto fail = [&](int line, const char* message, int32_t a = 0)
    {
        staging.m_error = makeError(nullptr, ZEK_FILE, line, CString::empty, message, CString::fromInt(a));
        CErrorRecord::log(staging.m_error);
        return false;
    };
    XWindowAttributes attributes{};
    if (!x.getWindowAttributes(display, m_window, &attributes) || !attributes.visual)
        return fail(__LINE__, "@zekstr_CLinearBitmapDC_NoWindow The window's attributes could not be read.");
    Visual* visual = attributes.visual;
    if (attributes.depth != 24 || visual->c_class != TrueColor)
        return fail(__LINE__,
                    "@zekstr_CLinearBitmapDC_Depth Unsupported visual of depth %1: only 24-bit "
                    "TrueColor is drawn.",
                    attributes.depth);
    auto* s = new (std::nothrow) CX11Staging();
    if (!s)
        return fail(__LINE__, "@zekstr_CLinearBitmapDC_NoMemory No memory for the staging image.");
    s->connection = m_connection;
    s->window = m_window;
    s->shmAllowed = m_shmAllowed;
    // One row of the block's size: puts reshape the image to their own width and rows.
    s->capacity = std::max(CDCStaging::kBytes, rowBytes);
    // Normally 65536 / 4 = 16384 pixels in one row; a put 20000 pixels wide raises the block to
    // 80000 bytes.
    const auto w = unsigned(s->capacity / 4), h = 1u;

    const CXextFunctions* xext = m_shmAllowed ? CXextLibrary::get() : nullptr;
    if (xext && xext->shmQueryExtension(display))
    {
        XImage* image = xext->shmCreateImage(display, visual, 24, ZPixmap, nullptr, &s->shm, w, h);
        // pack produces 32-bit words, so an image with any other pixel size cannot be used.
        if (image && image->bits_per_pixel == 32)
        {
            s->shm.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * h, IPC_CREAT | 0600);
            void* address = s->shm.shmid >= 0 ? shmat(s->shm.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
            // Runs even when shmat failed, so no segment is left behind. The server attaches after
            // this mark, which Linux allows while our own mapping keeps the segment alive.
            if (s->shm.shmid >= 0)
                shmctl(s->shm.shmid, IPC_RMID, nullptr); // gone once the last process detaches
            if (address != reinterpret_cast<void*>(-1))
            {
                s->shm.shmaddr = image->data = static_cast<char*>(address);
                s->shm.readOnly = False;
                // Clears errors of earlier requests, so that the takeError after the attach
                // reports on the attach alone.
                m_connection->sync();
                (void)m_connection->takeError();
                // A server that cannot reach our segment (a forwarded display) refuses the attach: the
                // probe's answer, not an error of the connection's windows.
                m_connection->expectErrors(true);
                const bool attached = xext->shmAttach(display, &s->shm) != 0;
                // The attach is only queued until a round trip; its error arrives during this
                // sync, so expectErrors must stay on until it returns.
                m_connection->sync();
                m_connection->expectErrors(false);
                if (attached && m_connection->takeError() == 0 && m_connection->isAlive())
                {
                    s->image = image;
                    s->shared = true;
                }
                else
                {
                    shmdt(address);
                    image->data = nullptr;
                }
            }
        }
        // The probe failed after the image header was made: its data is not ours to free any more,
        // so the pointer is cleared before the header goes.
        if (!s->shared && image)
        {
            image->data = nullptr;
            XDestroyImage(image);
        }
    }
    if (!s->shared)
    {
        s->shm.shmid = -1;
        char* data = static_cast<char*>(std::malloc(size_t(w) * h * 4));
        XImage* image = data ? x.createImage(display, visual, 24, ZPixmap, 0, data, w, h, 32, 0) : nullptr;
        if (!image || image->bits_per_pixel != 32)
        {
            // XDestroyImage frees the pixel data along with the image, so the block is freed by
            // hand only when no image took it over.
            if (image)
                XDestroyImage(image);
            else
                std::free(data);
            delete s;
            return fail(__LINE__,
                        "@zekstr_CLinearBitmapDC_NoImage No staging image of %1 pixels could be made.",
                        int32_t(w * h));
        }
        s->image = image;
    }
    XImage* image = s->image;
    s->base = image->data;
    s->bigEndian = image->byte_order == MSBFirst;
    // The two quick orders hold for little-endian images; a big-endian one goes through the masks
    // whatever its channel layout.
    if (!s->bigEndian && image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 &&
        image->blue_mask == 0xFF)
        s->order = PixelOrder::swapRedBlue;
    else if (!s->bigEndian && image->red_mask == 0xFF && image->green_mask == 0xFF00 &&
             image->blue_mask == 0xFF0000)
        s->order = PixelOrder::copy;
    else
    {
        s->order = PixelOrder::masks;
        s->redShift = shiftOf(image->red_mask);
        s->greenShift = shiftOf(image->green_mask);
        s->blueShift = shiftOf(image->blue_mask);
    }
    // Assigned last, so a non-null m_image is a finished image whose block and pixel order are
    // set.
    staging.m_image = s;
    return true;
}

// Works from the top band down and returns true once all bands are put. The early returns before
// the loop put nothing.
bool CLinearBitmapDC::drawToContext(const CPixelRect& dirty) noexcept
{
    finishRestore();
    if (!m_connection || !m_pixels || !m_connection->isAlive())
        return false;
    CDCStaging& staging = this->staging();
    if (staging.m_error && !staging.m_image)
        return false;
    // A bounds height of 0 makes the bottom-left y negative, and negating it again gives the top
    // row: the destination {1, -4, 3, 2} becomes top 2 and bottom 4.
    const CDCBlit blit = computeBlit(dirty, 0);
    if (!blit.draw)
        return false;
    // Destination in window points, top-left origin, cut to the area in points.
    int32_t left = blit.dest.x, top = -(blit.dest.y + blit.dest.height);
    int32_t right = left + blit.dest.width, bottom = top + blit.dest.height;
    // Rounding outwards keeps points the area covers in part: an area starting at pixel 3 at scale
    // 2 starts at point 1.
    left = std::max(left, int32_t(std::floor(m_area.x / m_scale)));
    top = std::max(top, int32_t(std::floor(m_area.y / m_scale)));
    right = std::min(right, int32_t(std::ceil((m_area.x + m_area.width) / m_scale)));
    bottom = std::min(bottom, int32_t(std::ceil((m_area.y + m_area.height) / m_scale)));
    if (right <= left || bottom <= top)
        return false;
    const auto w = unsigned(right - left);
    const size_t rowBytes = size_t(w) * 4;
    if (!ensureStaging(staging, rowBytes))
        return false;
    CX11Staging& s = *staging.m_image;
    Display* display = m_connection->display();
    auto* gc = static_cast<GC>(m_gc);
    // Points partly outside the bitmap repeat its edge pixels. With the area at x 3 and scale 2,
    // point 1 reads columns -1 and 0, and both become 0.
    auto clampX = [&](int32_t v) { return v < 0 ? 0 : (v >= m_width ? m_width - 1 : v); };
    auto clampY = [&](int32_t v) { return v < 0 ? 0 : (v >= m_height ? m_height - 1 : v); };
    for (int32_t bandTop = top; bandTop < bottom;)
    {
        // Xlib copies a plain image as it is put; a shared one is free once the server handled its last put.
        if (s.used > 0 && (!s.shared || LastKnownRequestProcessed(display) >= s.lastRequest))
            s.used = 0;
        // What is left of the put goes at the block's start, after a round trip, when the free part cannot
        // hold it all (or all the block holds): one band more would only add a put.
        const size_t rest = size_t(bottom - bandTop) * rowBytes;
        // With rows of 4000 bytes the block holds 16 rows (64000 bytes). After a first full band
        // 1536 bytes are free, so the next band waits if the server has not caught up; 50 rows go
        // as 16, 16, 16 and 2.
        if (s.used > 0 && s.capacity - s.used < std::min(rest, s.capacity - s.capacity % rowBytes))
        {
            m_connection->sync();
            ++staging.m_waits;
            s.used = 0;
        }
        // At least 1, since the block holds a full row and the check above made room for one;
        // otherwise the loop would not advance.
        const int32_t rows =
            int32_t(std::min<size_t>(size_t(bottom - bandTop), (s.capacity - s.used) / rowBytes));
        char* data = s.base + s.used;
        for (int32_t y = bandTop; y < bandTop + rows; ++y)
        {
            uint32_t* out = reinterpret_cast<uint32_t*>(data + size_t(y - bandTop) * rowBytes);
            if (m_scale == 1.0)
            {
                const uint32_t* in = row(clampY(y - m_area.y));
                for (int32_t x = left; x < right; ++x)
                    out[x - left] = s.pack(in[clampX(x - m_area.x)]);
            }
            else if (m_scale == 2.0)
            {
                const uint32_t* r0 = row(clampY(2 * y - m_area.y));
                const uint32_t* r1 = row(clampY(2 * y + 1 - m_area.y));
                for (int32_t x = left; x < right; ++x)
                {
                    const int32_t c0 = clampX(2 * x - m_area.x), c1 = clampX(2 * x + 1 - m_area.x);
                    const uint32_t a = r0[c0], b = r0[c1], c = r1[c0], d = r1[c1];
                    uint32_t avg = 0;
                    for (int32_t k = 0; k < 32; k += 8)
                    {
                        const uint32_t sum =
                            (a >> k & 0xFF) + (b >> k & 0xFF) + (c >> k & 0xFF) + (d >> k & 0xFF);
                        // Adding 2 rounds to the nearest value: 1, 2, 2 and 2 sum to 7, and (7 +
                        // 2) >> 2 is 2. Each channel is summed on its own, so nothing carries into
                        // the next.
                        avg |= ((sum + 2) >> 2) << k;
                    }
                    out[x - left] = s.pack(avg);
                }
            }
            else
            {
                // Samples at the point's centre: at scale 1.5, points 0, 1 and 2 read pixel rows
                // 0, 2 and 3.
                const uint32_t* in = row(clampY(int32_t(std::floor((y + 0.5) * m_scale)) - m_area.y));
                for (int32_t x = left; x < right; ++x)
                    out[x - left] = s.pack(in[clampX(int32_t(std::floor((x + 0.5) * m_scale)) - m_area.x)]);
            }
        }
        // The image takes the band's shape: its rows packed at the band's place in the block.
        s.image->width = int(w);
        s.image->height = rows;
        s.image->bytes_per_line = int(rowBytes);
        s.image->data = data;
        // Read before the put, while it is still the number that put will get; the check at the
        // top of the loop compares the server's progress with it.
        s.lastRequest = NextRequest(display);
        // The final False asks for no completion event, so the request number is what tells when
        // the block's bytes may be overwritten.
        if (s.shared)
            CXextLibrary::get()->shmPutImage(display, m_window, gc, s.image, 0, 0, left, bandTop, w,
                                             unsigned(rows), False);
        else
            m_connection->x().putImage(display, m_window, gc, s.image, 0, 0, left, bandTop, w,
                                       unsigned(rows));
        s.used += size_t(rows) * rowBytes;
        bandTop += rows;
    }
    return true;
}

} // namespace zek
