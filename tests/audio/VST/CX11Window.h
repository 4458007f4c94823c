// One plain X11 child window on a connection of its own: the editor's placeholder where the window
// renderer's content view will be. libX11 is reached through the platform's run-time loader, so a host
// without it still loads the module (the window then cannot be made).
#pragma once

#include <cstdint>
#include <memory>

namespace zek
{

class CX11Connection;

class CX11Window
{
public:
    CX11Window() noexcept;
    ~CX11Window();
    CX11Window(const CX11Window&) = delete;
    CX11Window& operator=(const CX11Window&) = delete;

    // Makes the child of parent (an X11 window id) at (0, 0) of that size; false without libX11, without a
    // display, or when the server refuses (a bad parent id).
    bool create(uint64_t parent, int32_t width, int32_t height) noexcept;
    void destroy() noexcept;
    bool isOpen() const noexcept { return m_window != 0; }
    uint64_t window() const noexcept { return m_window; }

private:
    std::unique_ptr<CX11Connection> m_connection;
    uint64_t m_window = 0;
};

} // namespace zek
