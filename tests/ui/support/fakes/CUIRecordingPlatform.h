// A recording stand-in of the windowing platform for tests of the rooms above it (no display): surfaces are
// records, the screens a CUIScreenList the test fills, the pointer a value the test sets; every call is
// appended to a log. Also a listener that records window events as text, one line each:
// "mouse-button button=76 is-alt=0 ... x=10 y=20" (keys in order, ints plain, doubles with %g).
#pragma once

#include "CBuffer.h"
#include "CUIPlatform.h"
#include "CUIScreens.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace zek::test
{

// Lets code that talks to a windowing platform run without a display, keeping what it asks for in
// plain fields a test can read. The platform creates and owns the surfaces and hands out bare
// pointers to them, which stay valid until closeSurface destroys the surface. Pointer queries are
// answered from the input state and work area queries from the screen list, so a test fills these
// before the code under test asks. The listener works apart from the platform and turns each event
// it is handed into one line of text.
class CUIRecordingListener : public CUISurfaceListener
{
public:
    void handleSurfaceEvent(const char* event, CEventArgs* args) noexcept override
    {
        std::string line = event;
        if (args)
        {
            for (auto& node : *args)
            {
                line += ' ';
                CBuffer<uint8_t> key;
                if (node.key.toUTF8(key))
                    line += reinterpret_cast<const char*>(key.data());
                line += '=';
                CAttrValue& v = node.value;
                int32_t i = 0;
                double d = 0.0;
                char buffer[512];
                // The kind is checked before the read, so ints and doubles keep their own format.
                // A double of 1.0 still prints as "1", the same as an int 1. Text is cut to fit
                // the buffer, and a value that none of the branches can read becomes "?".
                std::string text;
                if (v.kind() == CAttrValue::kInt && v.readInt(i))
                    std::snprintf(buffer, sizeof buffer, "%d", int(i));
                else if (v.kind() == CAttrValue::kDouble && v.readDouble(d))
                    std::snprintf(buffer, sizeof buffer, "%g", d);
                else if (const CString* s = v.readString(); s && utf8(*s, text))
                    std::snprintf(buffer, sizeof buffer, "'%s'", text.c_str());
                else
                    std::snprintf(buffer, sizeof buffer, "?");
                line += buffer;
            }
        }
        events.push_back(line);
    }
    std::vector<std::string> events;

private:
    // Returns false and leaves out untouched when the conversion fails. The bytes are read as a C
    // string, so out ends at the first zero byte.
    static bool utf8(const CString& s, std::string& out)
    {
        CBuffer<uint8_t> bytes;
        if (!s.toUTF8(bytes))
            return false;
        out = reinterpret_cast<const char*>(bytes.data());
        return true;
    }
};

class CUIRecordingSurface : public CUISurface
{
public:
    uint64_t windowId() const noexcept override { return id; }
    bool isAlive() const noexcept override { return alive; }
    void setRect(const CUIRect& r) noexcept override { rect = r; }
    void requestRedraw(const CUIRect& r) noexcept override { damage.push_back(r); }
    // Forgets the pending rectangles, so damage holds just the requests made since the last flush.
    void flushRedraw() noexcept override { damage.clear(); }
    double backingScale() const noexcept override { return 1.0; }
    bool originOnScreen(int32_t& x, int32_t& y) const noexcept override
    {
        x = rect.x;
        y = rect.y;
        return true;
    }
    uint64_t id = 0;
    bool alive = true;
    CUIRect rect;
    std::vector<CUIRect> damage;
    // The request as it was opened; setRect changes rect but not this copy.
    CUISurfaceRequest request;
};

class CUIRecordingPlatform : public CUIPlatform
{
public:
    CErrorRecord* openSurface(const CUISurfaceRequest& request, CUISurface*& out) noexcept override
    {
        auto surface = std::make_unique<CUIRecordingSurface>();
        // Ids start at 1 and are not reused after a close: open, close, open gives 1 and then 2.
        surface->id = ++lastId;
        surface->rect = request.rect;
        surface->request = request;
        // Taken before the move below empties the unique_ptr; the surface itself stays at this
        // address when the vector grows or shifts.
        out = surface.get();
        surfaces.push_back(std::move(surface));
        log.push_back("open " + std::to_string(lastId));
        return nullptr;
    }
    void closeSurface(CUISurface* surface) noexcept override
    {
        for (size_t i = 0; i < surfaces.size(); ++i)
            if (surfaces[i].get() == surface)
            {
                // Logged before the erase, which destroys the surface and with it the id. A
                // pointer that is not in the list changes nothing and logs nothing.
                log.push_back("close " + std::to_string(surface->windowId()));
                surfaces.erase(surfaces.begin() + long(i));
                return;
            }
    }
    bool queryInput(CUIInputState& state) noexcept override
    {
        state = input;
        return true;
    }
    void warpPointer(double x, double y) noexcept override
    {
        // Written into the state that queryInput returns, so the next query sees the pointer at
        // its new place.
        input.x = x;
        input.y = y;
        log.push_back("warp");
    }
    void setCursorHidden(bool hidden) noexcept override { cursorHidden = hidden; }
    bool monitorWorkAreaAt(double x, double y, CUIRect& out) noexcept override
    {
        return screens.workAreaAt(x, y, out);
    }
    CUIRect mainWorkArea() noexcept override { return screens.mainWorkArea(); }
    void keyFocusSet(CUISurface* surface) noexcept override { keyFocus = surface; }
    void keyFocusRelease(CUISurface* surface) noexcept override
    {
        // A surface that has already lost the focus to another one cannot clear it by a late
        // release.
        if (keyFocus == surface)
            keyFocus = nullptr;
    }

    CUIScreenList screens;
    CUIInputState input;
    bool cursorHidden = false;
    CUISurface* keyFocus = nullptr;
    uint64_t lastId = 0;
    std::vector<std::unique_ptr<CUIRecordingSurface>> surfaces;
    // Takes "open <id>", "close <id>" and "warp" in call order; focus and cursor changes show in
    // their fields instead.
    std::vector<std::string> log;
};

} // namespace zek::test
