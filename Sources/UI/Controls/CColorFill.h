// The colour fill ("ui:color-fill"): fills the view with the full-intensity entry of a colour record its
// owner sets (the colour picker's swatch), at the colour's opacity and the view's draw opacity; a colour
// never filled paints white, and a disabled view paints its disabled colour as every view's fill does.
//
// Life cycle: made by its creator with an unfilled colour (opacity 1.0); the owner fills color() and then
// invalidates the view. Threads: the owner writes the colour on the user interface's thread; preparePaint
// there too; paint on any paint thread, only reading. Failure: nothing fails.
#pragma once

#include "CColor.h"
#include "CView.h"

namespace zek
{

class CColorFill : public CView
{
public:
    static CObject* create() noexcept { return new CColorFill(); }

    CColorFill() noexcept = default;
    ~CColorFill() override = default;

    // Makes the white stand-in ready while the colour has no table.
    bool preparePaint() noexcept override;
    void paint(CSector& sector) noexcept override;

    // The colour the view fills with; its owner writes it.
    CColor& color() noexcept { return m_color; }

private:
    CColor m_color;
    CColor m_white;
};

} // namespace zek
