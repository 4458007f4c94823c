// The frame-rate selector ("ui:selector-fps"): a button row whose clicked button's title is written to a
// shared attribute ("shared-attribute", the global "frames-per-second"), and whose active button follows the
// integer "value" (which the data links to that shared attribute): the first button whose title reads as that
// number, none when no title does. A choice that cannot be saved is said in the window's message box; the
// row shows it, as the settings store keeps it for the session.
//
// Life cycle: as the selector's; initChilds then binds the shared attribute and selects from "value".
// Threads: the user interface's thread only. Failure: the selector's, with the passing call's location; a
// missing shared attribute is no error (the choice is only shown).
#pragma once

#include "CSelector.h"

namespace zek
{

class CSharedAttribute;

class CSelectorFPS : public CSelector
{
public:
    static CObject* create() noexcept { return new CSelectorFPS(); }
    // The selector's entries, then "value".
    static void initClassInfo(CClassInfo* info) noexcept;

    CSelectorFPS() noexcept = default;
    ~CSelectorFPS() override = default;

    [[nodiscard]] CErrorRecord* initChilds() noexcept override;
    // The selector's; a changed selection with notification writes the button's title to the shared
    // attribute.
    [[nodiscard]] CErrorRecord* setActiveButton(int32_t index, bool notify) noexcept override;
    [[nodiscard]] virtual CErrorRecord* attrValue(CAttrValue* value) noexcept;
    // "active-button" := the index of the first button whose title reads as "value", or -1.
    [[nodiscard]] CErrorRecord* updateActiveFromValue() noexcept;

private:
    CTarget<CSharedAttribute*> m_sharedAttribute;
};

} // namespace zek
