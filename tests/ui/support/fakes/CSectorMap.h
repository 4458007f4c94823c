// Stand-in for the window's paint-sector map until the windows room brings the real one: records the
// rectangles and views it is asked to make dirty, move or remove.
#pragma once

#include "CLayoutRect.h"

#include <string>
#include <vector>

namespace zek
{
class CViewBasePlacement;
}

namespace zek::test
{

class CSectorMap
{
public:
    struct Call
    {
        std::string what; // "invalidate-rect", "move-view", "remove-view"
        CLayoutRect rect;
        CViewBasePlacement* view = nullptr;
    };

    void invalidateRect(const CLayoutRect& rect, CViewBasePlacement* view) noexcept
    {
        calls.push_back({"invalidate-rect", rect, view});
    }
    void moveView(CViewBasePlacement* view, const CLayoutRect&, const CLayoutRect& to) noexcept
    {
        calls.push_back({"move-view", to, view});
    }
    void removeView(CViewBasePlacement* view, const CLayoutRect& rect) noexcept
    {
        calls.push_back({"remove-view", rect, view});
    }

    std::vector<Call> calls;
};

} // namespace zek::test
