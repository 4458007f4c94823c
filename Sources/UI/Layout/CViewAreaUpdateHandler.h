// How the layout of a window talks back to its views: it tells a view the new rectangles of its area and
// asks it to work out its compact size.
//
// Implemented by the view class of the views room (CView, through its placement layer): every view is one,
// and every CViewArea points to its view's handler as its owner. This default writes a debug line for views
// whose "debug" attribute is set and does nothing else; views override the rectangle notification (to move
// in the window's sector map and repaint) and, when their natural size depends on their content (texts,
// images), the compact-size request.
//
// Life cycle: the handler lives inside its view; the view fills the debug flag and its full name at
// initialisation, before its area exists, and the area refers to the handler for the life of the area.
// Threads: called on the views' thread only, from inside the layout pass (CViewArea::update) or the view's
// own initialisation. A handler may call area setters and graph operations (the pass serves what they queue)
// and create or delete other views; it must not delete its own area, or an ancestor's, during the call.
// Failure: an error returned by an override stops the layout pass, which passes it up with its own location
// lines; the areas already brought up to date keep their rectangles.
#pragma once

#include "CCheckedObject.h"
#include "CErrorRecord.h"
#include "CLayoutRect.h"
#include "CString.h"

namespace zek
{

class CViewAreaUpdateHandler : public CCheckedObject
{
public:
    CViewAreaUpdateHandler() noexcept = default;
    CViewAreaUpdateHandler(const CViewAreaUpdateHandler&) = delete;
    CViewAreaUpdateHandler& operator=(const CViewAreaUpdateHandler&) = delete;
    virtual ~CViewAreaUpdateHandler() = default;

    // The area's new total rectangle (the whole extent, spread included) and clip rectangle (the part that
    // may be painted); a hidden area is told one all-zero rectangle as both. The default logs
    // "handleViewAreaUpdate \"<name>\" Total=<rect> Clip=<rect or no>" when the debug flag is set.
    [[nodiscard]] virtual CErrorRecord* handleViewAreaUpdate(const CLayoutRect& total,
                                                             const CLayoutRect& clip) noexcept;
    // Asks the view to set its compact size (CViewArea::setCompactWidth and setCompactHeight). The default
    // does nothing.
    [[nodiscard]] virtual CErrorRecord* updateCompactSize() noexcept;

    // Set once by the view's initialisation: the "debug" attribute and the view's full name (for the log).
    void setDebug(bool debug) noexcept { m_debug = debug; }
    void setDebugName(const CString& name) noexcept { m_name = name; }

private:
    bool m_debug = false;
    CString m_name;
};

// The text form of a rectangle in the debug lines: "(x y; w x h)", each number with two decimals (rounded
// half away from zero), as in "(10.00 20.00; 300.50 x 40.13)".
void rectToText(CString& out, const CLayoutRect& rect) noexcept;

} // namespace zek
