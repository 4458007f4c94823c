// A shared attribute ("core:shared-attribute") ties one attribute of its own to a text item of a settings
// store, so that a user setting is loaded when its tree is built, written when the user changes it, and seen
// by every tree of the process that holds an object for the same item and store.
//
// Attributes read at init: "storage-type" ("local", "group" or "global"), "attribute" (the carried
// attribute's name, required), "data-name" (the item; the object's short name when empty), "def-value" (the
// text used while the item is missing or empty), and for a number "min-value", "max-value" (its range, ends
// included) and "whole-number": a stored text that is no decimal number (hexadecimal, "nan", "inf" and
// trailing characters included), is not finite, lies outside the range or is not whole when it must be,
// reads as the default, logged once until a good text is read. Views follow the carried attribute with live
// links.
//
// A change travels: setValue writes the store (a refused write is returned, and the attribute shows the value
// the store keeps for the session); the store tells the listener of every such object (on the
// writer's thread); each posts "update" through its tree's event bridge; on the tree's own thread "update"
// reloads the text and sets the attribute. The writer's own attribute changes only then, too.
#pragma once

#include "CAppData.h"
#include "CClassInfo.h"
#include "CErrorRecord.h"
#include "CObject.h"
#include "CString.h"

#include <cmath>

namespace zek
{

class CSharedAttribute;

class CSharedAttributeListener : public CAppDataListener<CSharedAttribute>
{
public:
    explicit CSharedAttributeListener(CSharedAttribute* owner) noexcept
        : CAppDataListener<CSharedAttribute>(owner)
    {
    }
    // Runs on the thread that wrote the store: only posts.
    void onUpdate(CUpdateData* data) noexcept override;
};

class CSharedAttribute : public CObject
{
public:
    static CObject* create() noexcept { return new CSharedAttribute(); }
    static void initClassInfo(CClassInfo* info) noexcept;

    CSharedAttribute() noexcept : m_listener(this) {}
    // Leaves the store before anything else goes: a writer on another thread may be telling the listener.
    ~CSharedAttribute() override;

    [[nodiscard]] CErrorRecord* init() noexcept override;
    void dropLinks() noexcept override;

    // Reloads the text from the store (or the default) and sets the carried attribute at once.
    [[nodiscard]] virtual CErrorRecord* onUpdate() noexcept;
    // Writes a new value to the store; the attributes follow through "update". A failed write is logged,
    // sets the attribute back to the stored value at once and is returned ("The setting could not be
    // saved", the store's reason inside), for the editor to show.
    [[nodiscard]] CErrorRecord* setValue(const CString& text) noexcept;
    // Posts "update" to this object through its tree's event bridge (any thread).
    void requestUpdate() noexcept;

    // Whether a stored text is a number that the range takes: decimal, finite, within min..max (ends
    // included) and, with whole, without a fraction.
    static bool takesNumber(const CString& text, double min, double max, bool whole) noexcept;

    CAppData* store() const noexcept { return m_store; }
    const CString& itemName() const noexcept { return m_itemName; }

private:
    struct NumberRange
    {
        bool checked = false;
        bool whole = false;
        double min = -HUGE_VAL;
        double max = HUGE_VAL;
        bool takes(const CString& text) const noexcept;
    };

    CSharedAttributeListener m_listener;
    NumberRange m_range;
    bool m_damagedLogged = false;
    CAppData* m_store = nullptr;
    CString m_attribute;
    CString m_itemName;
    CString m_default;
    // Taken at init on the object's own thread, so that a post from another thread reads no attribute.
    CString m_fullName;
};

} // namespace zek
