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

enum class PixelOrder
{
    swapRedBlue, // red in the high byte of a little-endian pixel: memory blue, green, red
    copy,        // the engine's own order
    masks,       // composed from the visual's masks
};

int32_t floorDiv(int32_t a, int32_t b) noexcept
{
    const int32_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int32_t shiftOf(unsigned long mask) noexcept
{
    int32_t shift = 0;
    while (mask && !(mask & 1))
        mask >>= 1, ++shift;
    return shift;
}

} // namespace

struct CX11Staging
{
    XImage* image = nullptr;
    XShmSegmentInfo shm{};
    bool shared = false;
    // The staging image's top-left corner in window points, and its size.
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t width = 0;
    int32_t height = 0;
    PixelOrder order = PixelOrder::copy;
    int32_t redShift = 0;
    int32_t greenShift = 0;
    int32_t blueShift = 0;
    bool bigEndian = false;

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
        return bigEndian ? __builtin_bswap32(v) : v;
    }
    uint32_t* row(int32_t y) const noexcept
    {
        return reinterpret_cast<uint32_t*>(image->data + int64_t(y) * image->bytes_per_line);
    }
};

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
    if (width == m_width && height == m_height)
        return nullptr;
    dropStaging();
    return CLinearBitmap::resize(width, height, clear);
}

void CLinearBitmapDC::setArea(const CPixelRect& area) noexcept
{
    if (area.x != m_area.x || area.y != m_area.y || area.width != m_area.width ||
        area.height != m_area.height)
        dropStaging();
    m_area = area;
}

void CLinearBitmapDC::setTarget(CX11Connection* connection, unsigned long window, void* gc) noexcept
{
    dropStaging();
    m_connection = connection;
    m_window = window;
    m_gc = gc;
}

void CLinearBitmapDC::setSharedMemoryAllowed(bool allowed) noexcept
{
    if (allowed != m_shmAllowed)
        dropStaging();
    m_shmAllowed = allowed;
}

bool CLinearBitmapDC::usesSharedMemory() const noexcept
{
    return m_staging && m_staging->shared;
}

int CLinearBitmapDC::sharedMemoryId() const noexcept
{
    return m_staging && m_staging->shared ? m_staging->shm.shmid : -1;
}

CDCBlit CLinearBitmapDC::computeBlit(const CPixelRect& dirty, int32_t boundsHeight) const noexcept
{
    CDCBlit blit;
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

void CLinearBitmapDC::dropStaging() noexcept
{
    freeError(m_stagingError);
    m_stagingError = nullptr;
    if (!m_staging)
        return;
    CX11Staging& s = *m_staging;
    if (s.shared)
    {
        const CXextFunctions* xext = CXextLibrary::get();
        if (xext && m_connection && m_connection->isAlive())
            xext->shmDetach(m_connection->display(), &s.shm);
        shmdt(s.shm.shmaddr);
        s.image->data = nullptr;
    }
    if (s.image)
        XDestroyImage(s.image);
    delete m_staging;
    m_staging = nullptr;
}

bool CLinearBitmapDC::ensureStaging() noexcept
{
    if (m_staging)
        return true;
    if (m_stagingError)
        return false;
    const CX11Functions& x = m_connection->x();
    Display* display = m_connection->display();
    auto fail = [&](int line, const char* message, int32_t a = 0)
    {
        m_stagingError = makeError(nullptr, ZEK_FILE, line, CString::empty, message, CString::fromInt(a));
        CErrorRecord::log(m_stagingError);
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
    s->x0 = int32_t(std::floor(m_area.x / m_scale));
    s->y0 = int32_t(std::floor(m_area.y / m_scale));
    s->width = int32_t(std::ceil((m_area.x + m_area.width) / m_scale)) - s->x0;
    s->height = int32_t(std::ceil((m_area.y + m_area.height) / m_scale)) - s->y0;
    const auto w = unsigned(s->width), h = unsigned(s->height);

    const CXextFunctions* xext = m_shmAllowed ? CXextLibrary::get() : nullptr;
    if (xext && xext->shmQueryExtension(display))
    {
        XImage* image = xext->shmCreateImage(display, visual, 24, ZPixmap, nullptr, &s->shm, w, h);
        if (image && image->bits_per_pixel == 32)
        {
            s->shm.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * h, IPC_CREAT | 0600);
            void* address = s->shm.shmid >= 0 ? shmat(s->shm.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
            if (s->shm.shmid >= 0)
                shmctl(s->shm.shmid, IPC_RMID, nullptr); // gone once the last process detaches
            if (address != reinterpret_cast<void*>(-1))
            {
                s->shm.shmaddr = image->data = static_cast<char*>(address);
                s->shm.readOnly = False;
                m_connection->sync();
                (void)m_connection->takeError();
                // A server that cannot reach our segment (a forwarded display) refuses the attach: the
                // probe's answer, not an error of the connection's windows.
                m_connection->expectErrors(true);
                const bool attached = xext->shmAttach(display, &s->shm) != 0;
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
    s->bigEndian = image->byte_order == MSBFirst;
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
    m_staging = s;
    return true;
}

bool CLinearBitmapDC::drawToContext(const CPixelRect& dirty) noexcept
{
    finishRestore();
    if (!m_connection || !m_pixels || m_stagingError || !m_connection->isAlive())
        return false;
    const CDCBlit blit = computeBlit(dirty, 0);
    if (!blit.draw || !ensureStaging())
        return false;
    const CX11Staging& s = *m_staging;
    // Destination in window points, top-left origin, cut to the staging image.
    int32_t left = blit.dest.x, top = -(blit.dest.y + blit.dest.height);
    int32_t right = left + blit.dest.width, bottom = top + blit.dest.height;
    left = std::max(left, s.x0), top = std::max(top, s.y0);
    right = std::min(right, s.x0 + s.width), bottom = std::min(bottom, s.y0 + s.height);
    if (right <= left || bottom <= top)
        return false;
    auto clampX = [&](int32_t v) { return v < 0 ? 0 : (v >= m_width ? m_width - 1 : v); };
    auto clampY = [&](int32_t v) { return v < 0 ? 0 : (v >= m_height ? m_height - 1 : v); };
    for (int32_t y = top; y < bottom; ++y)
    {
        uint32_t* out = s.row(y - s.y0);
        if (m_scale == 1.0)
        {
            const uint32_t* in = row(clampY(y - m_area.y));
            for (int32_t x = left; x < right; ++x)
                out[x - s.x0] = s.pack(in[clampX(x - m_area.x)]);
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
                    avg |= ((sum + 2) >> 2) << k;
                }
                out[x - s.x0] = s.pack(avg);
            }
        }
        else
        {
            const uint32_t* in = row(clampY(int32_t(std::floor((y + 0.5) * m_scale)) - m_area.y));
            for (int32_t x = left; x < right; ++x)
                out[x - s.x0] = s.pack(in[clampX(int32_t(std::floor((x + 0.5) * m_scale)) - m_area.x)]);
        }
    }
    Display* display = m_connection->display();
    auto* gc = static_cast<GC>(m_gc);
    const auto w = unsigned(right - left), h = unsigned(bottom - top);
    if (s.shared)
        CXextLibrary::get()->shmPutImage(display, m_window, gc, s.image, left - s.x0, top - s.y0, left, top,
                                         w, h, False);
    else
        m_connection->x().putImage(display, m_window, gc, s.image, left - s.x0, top - s.y0, left, top, w, h);
    return true;
}

} // namespace zek
