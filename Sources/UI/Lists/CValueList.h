// A named list of texts for other objects to show and choose from ("ui:value-list-manual"): popup entries,
// knob labels, scale steps, undo lines. Readers find it by path, read values() and follow "values-changed".
//
// The texts come, in this order, from an optional empty value "---" ("add-empty-value"), the list's manual
// items (its compiled paragraph children) when "is-add-manual-items" is set, and the values the list builds
// (buildValues: here the manual items when "is-add-manual-items" is not set; subclasses build from
// elsewhere). "max-capacity" (> 0) limits the built values only. With a "separator-char" (a text of any
// length), values() holds each text cut before the last occurrence of the separator and fullValues() the
// uncut texts, index for index. setValues replaces the texts outright until the next rebuild.
//
// Events fired: "values-changed" (no arguments) whenever the texts change, "value-list-ready" once after
// the first build (in initChilds). Handled: "update-values" (rebuild), the attribute "max-capacity".
//
// Life cycle: init reads "add-empty-value", "is-add-manual-items" and "separator-char" once; initChilds
// builds; later rebuilds come from "update-values", a changed "max-capacity" or a subclass. A
// "max-capacity" set during initialisation is stored and applied by that first build.
//
// Failure: errors go up wrapped with "UI/CValueList" and the list's full name; a failing build leaves the
// texts as they were, a failing "values-changed" handler leaves them replaced.
//
// Threads: the user interface's main thread only; no locks.
#pragma once

#include "CObject.h"
#include "CString.h"
#include "CStringList.h"

#include <cstdint>

namespace zek
{

class CValueList : public CObject
{
public:
    static CObject* create() noexcept { return new CValueList(); }
    static void initClassInfo(CClassInfo* info) noexcept;

    CValueList() noexcept = default;
    ~CValueList() override = default;

    [[nodiscard]] CErrorRecord* init() noexcept override;
    // Builds the list for the first time, then fires "value-list-ready".
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;

    // Setter of "max-capacity" (not an integer: 0); an unchanged value does nothing, another rebuilds.
    [[nodiscard]] virtual CErrorRecord* attrMaxCapacity(CAttrValue* value) noexcept;
    // Handler of "update-values" (arguments ignored): rebuilds.
    [[nodiscard]] virtual CErrorRecord* onUpdateValues() noexcept;
    // Appends the built values to out.
    [[nodiscard]] virtual CErrorRecord* buildValues(CStringList& out) noexcept;

    // Rebuilds both lists and fires "values-changed" when either changed.
    [[nodiscard]] CErrorRecord* updateValues() noexcept;
    // Both lists become copies of texts (nothing cut, leadingCount kept); fires "values-changed" always.
    [[nodiscard]] CErrorRecord* setValues(const CStringList& texts) noexcept;
    // Appends the paragraph texts among the object's children: "content" runs ("value") and
    // "ui:textview-br" line breaks ("[BR]") build a paragraph; a "ui:textview-p" adds its "content", ends the
    // paragraph and makes its own children the next ones; other children add nothing.
    static void collectTextParagraphs(CObject* object, CStringList& out) noexcept;

    const CStringList& values() const noexcept { return m_values; }
    const CStringList& fullValues() const noexcept { return m_fullValues; }
    int32_t leadingCount() const noexcept { return m_leadingCount; }
    int32_t maxCapacity() const noexcept { return m_maxCapacity; }
    const CString& separator() const noexcept { return m_separator; }

protected:
    [[nodiscard]] CErrorRecord* fail(CErrorRecord* err, int line) noexcept;

private:
    static void collectInto(CObject* object, CString& paragraph, CStringList& out) noexcept;

    int32_t m_leadingCount = 0;
    bool m_addEmptyValue = false;
    bool m_isAddManualItems = false;
    int32_t m_maxCapacity = 0;
    CString m_separator;
    CStringList m_values;
    CStringList m_fullValues;
};

} // namespace zek
