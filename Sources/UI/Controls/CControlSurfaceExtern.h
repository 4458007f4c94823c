// A control surface outside the editor's own controls: a view class that the parameter controller asks,
// during a scale drag, which elements take part, and whose "update-fps" paces the controller's writes in
// place of the controller's own. This product creates none; a surface would derive from it and be named
// by a controller's "control-surface".
// Threads: the user interface's main thread only. Failure: none reported.
#pragma once

#include "CView.h"

#include <cstdint>

namespace zek
{

class CUIParam;

class CControlSurfaceExtern : public CView
{
public:
    // Whether element of param takes part in a scale drag.
    virtual bool acceptsElement(CUIParam* param, int32_t element) noexcept = 0;
};

} // namespace zek
