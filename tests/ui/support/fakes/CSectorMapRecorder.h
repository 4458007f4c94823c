// A sector map that notes, in order, the rectangles and views that views make dirty, move or remove, then
// hands each call on to Base: the views' interface (CViewSectorMap), whose calls are only noted, or the
// windows' real map (CSectorMap), which then takes them as ever.
//
// Life cycle: that of Base (a root view owns its map). Threads: the user interface's thread only. Failure:
// nothing here fails. Header only and free of the test framework.
#pragma once

#include "CLayoutRect.h"

#include <string>
#include <type_traits>
#include <vector>

namespace zek
{
class CView;
}

namespace zek::test
{

template<class Base>
class CSectorMapRecorder : public Base
{
public:
    struct Call
    {
        std::string what; // "invalidate-rect", "move-view", "remove-view"
        CLayoutRect rect; // the rectangle (a move's new one)
        CView* view = nullptr;
    };
    void invalidateRect(const CLayoutRect& rect, CView* view) noexcept override
    {
        calls.push_back({"invalidate-rect", rect, view});
        if constexpr (!std::is_abstract_v<Base>)
            Base::invalidateRect(rect, view);
    }
    void moveView(CView* view, const CLayoutRect& from, const CLayoutRect& to) noexcept override
    {
        calls.push_back({"move-view", to, view});
        if constexpr (!std::is_abstract_v<Base>)
            Base::moveView(view, from, to);
    }
    void removeView(CView* view, const CLayoutRect& rect) noexcept override
    {
        calls.push_back({"remove-view", rect, view});
        if constexpr (!std::is_abstract_v<Base>)
            Base::removeView(view, rect);
    }
    std::vector<Call> calls;
};

} // namespace zek::test
