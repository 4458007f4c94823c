// Stand-in for the views room's CView until it lands: an object ("test:view") that implements the style's
// view repaint interface and counts the whole-view repaint requests it receives.
#pragma once

#include "CObject.h"
#include "CStyleLinks.h"

namespace zek
{

class CView : public CObject, public CInvalidatableView
{
public:
    static constexpr const char* kHeaderPath = "tests/ui/support/fakes/CView";
    static CObject* create() noexcept { return new CView(); }

    void invalidateWhole() noexcept override { ++invalidations; }

    int invalidations = 0;
};

} // namespace zek
