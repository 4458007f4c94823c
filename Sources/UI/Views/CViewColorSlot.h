// "ui:view-color-slot": puts a colour name into a numbered slot of its parent view's colour table (the
// shared one when the view shares another's). Attributes: "slot-index" (0 to kMaxSlotIndex, default 0),
// "color" (the name), "is-color-abs-path" (the name is absolute: "/" is put in front).
//
// Life cycle: its init writes the name; the name stays in the table when the object goes. Threads: the user
// interface's thread only. Failure: init fails (location "UI/CViewColorSlot") when the parent is no view or
// the slot index lies outside 0 to kMaxSlotIndex.
#pragma once

#include "CObject.h"

namespace zek
{

class CView;

class CViewColorSlot : public CObject
{
public:
    // The highest slot index data may name (the table grows to it).
    static constexpr int32_t kMaxSlotIndex = 1023;

    static CObject* create() noexcept { return new CViewColorSlot(); }

    [[nodiscard]] CErrorRecord* init() noexcept override;

    CView* view() const noexcept { return m_view; }

private:
    CView* m_view = nullptr;
};

} // namespace zek
