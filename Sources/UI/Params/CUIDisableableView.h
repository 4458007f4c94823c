// The one operation of a view that parameter-bound controls need: disabling it while its parameters are
// absent or inactive. A view class implements it beside its CObject line; the update-handler mixin of its
// control cross-casts itself to this interface to find the view.
//
// The view's configured state stays in its own attribute "is-disabled" (boolean), which setDisabled leaves
// as it is: the handler reads it to know what to return to.
#pragma once

#include "CErrorRecord.h"

namespace zek
{

class CUIDisableableView
{
public:
    virtual ~CUIDisableableView() = default;
    // Stores the view's effective disabled state; on a change the view redraws itself and its descendants.
    [[nodiscard]] virtual CErrorRecord* setDisabled(bool disabled) noexcept = 0;
};

} // namespace zek
