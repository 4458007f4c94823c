#include "CX11Window.h"

// Internal header with the Xlib macros: last.
#include "CX11Library.h"

#include <new>

namespace zek
{

CX11Window::CX11Window() noexcept = default;

CX11Window::~CX11Window()
{
    destroy();
}

bool CX11Window::create(uint64_t parent, int32_t width, int32_t height) noexcept
{
    destroy();
    if (parent == 0 || width < 1 || height < 1)
        return false;
    m_connection.reset(new (std::nothrow) CX11Connection());
    if (!m_connection || !m_connection->open())
    {
        m_connection.reset();
        return false;
    }
    const CX11Functions& x = m_connection->x();
    Display* display = m_connection->display();
    const Window window =
        x.createSimpleWindow(display, Window(parent), 0, 0, unsigned(width), unsigned(height), 0, 0, 0);
    // Mapped, so that the host shows it; a bad parent only shows as an X error once the server has handled
    // the requests.
    if (window != 0)
        x.mapWindow(display, window);
    m_connection->sync();
    if (m_connection->takeError() != 0 || window == 0)
    {
        m_connection.reset();
        return false;
    }
    m_window = uint64_t(window);
    return true;
}

void CX11Window::destroy() noexcept
{
    if (m_connection && m_window != 0 && m_connection->isAlive())
    {
        m_connection->x().destroyWindow(m_connection->display(), Window(m_window));
        m_connection->sync();
        (void)m_connection->takeError();
    }
    m_window = 0;
    m_connection.reset();
}

} // namespace zek
