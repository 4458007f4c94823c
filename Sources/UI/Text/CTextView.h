// The general text element ("ui:textview"): one or more paragraphs with inline mark-up, laid out by the
// CTextWrapper it owns, shown as a static label (its "title" or paragraphs written in the data), as a list
// whose items come from a text source (a value list or a dynamic list under "text-source") and can be
// hovered and selected, or as an editable field. Read-outs derive from it.
//
// Attributes (setters): "font-name", "is-paragraph-hoverable", "is-paragraph-selectable", "is-text-wrapped",
// "line-height-modifier", "max-text-height", "paragraph-hover-color" (colour slot 0),
// "paragraph-select-color" (1), "paragraph-select-text-color" (2), "paragraph-spacing", "text-alignment",
// "text-alignment-v", "text-color" (3), "text-color1" (4), "text-color2" (5), "title". Read by init: the
// field settings, "tab-group" (the view's full name joins the value list ".tab-group-value-list-" + the
// group with "." and "#" as "--", under the root view) and the remove-paragraph button; by initChilds: the
// text source, "max-item-count" and "selected-paragraph". Events fired: "title-changed",
// "selected-paragraph-changed", "text-changed", "text-source-updated"; handled: "text-source-update".
//
// Life cycle: made by its creator with no wrapper; init makes the wrapper and the six paint regions (caret,
// hover, selected paragraph, three selection rectangles), initChilds fills the paragraphs and the initial
// selection; detaching takes the view's name out of its tab group.
// Threads: the user interface's thread, except paint (paint threads, only reading what preparePaint
// prepared). Failure: error records located at their call with the view's full name; a view without a font
// paints nothing.
#pragma once

#include "CArray.h"
#include "CStringList.h"
#include "CTarget.h"
#include "CTextWrapper.h"
#include "CView.h"

namespace zek
{

class CDynList;
class CImage;
class CImageLayer;
class CValueList;
struct CImageLayerDrawSource;

// One laid-out glyph prepared for the sector paints.
struct CTextGlyphPaint
{
    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* p) noexcept { poolFree(p); }
    // The glyph's x extent in window pixels, unrounded.
    double left = 0.0;
    double right = 0.0;
    int32_t pixelX = 0;
    int32_t pixelY = 0;
    CImageLayerDrawSource* layers[8] = {};
    int32_t layerCount = 0;
};

// One visible line prepared for the sector paints.
struct CTextLinePaint
{
    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* p) noexcept { poolFree(p); }
    ~CTextLinePaint();
    // The line's key in the wrapper's line index.
    double keyY = 0.0;
    // The line holds a horizontal rule: never culled horizontally.
    bool hasRule = false;
    CArray<CTextGlyphPaint*> glyphs;
    // The line's item opens a sub-list: the arrow is drawn at its right end.
    bool hasArrow = false;
    int32_t arrowX = 0;
    int32_t arrowY = 0;
    CImageLayerDrawSource* arrowLayer = nullptr;
};

// The clipboard a text view reads and writes: the system's (CClipboard) unless the view is handed another.
class CTextClipboard
{
public:
    virtual ~CTextClipboard() = default;
    // At most maxChars characters (above 0) of the clipboard's text.
    virtual void getText(CString& out, int32_t maxChars) noexcept = 0;
    virtual void setText(const CString& text) noexcept = 0;
    // The system clipboard.
    static CTextClipboard& system() noexcept;
};

class CTextView : public CView, public CTextWrapperOwner
{
public:
    // The colour slots.
    enum ColorSlot : int32_t
    {
        kHoverSlot = 0,
        kSelectSlot = 1,
        kSelectTextSlot = 2,
        kTextSlot = 3,
    };

    static CObject* create() noexcept { return new CTextView(); }
    // The view's entries, then the sixteen attributes and the text-source event.
    static void initClassInfo(CClassInfo* info) noexcept;

    CTextView() noexcept = default;
    // Frees the paint records and the wrapper.
    ~CTextView() override;

    bool isTextView() const noexcept override { return true; }
    // The view's, then the settings, the tab group, the regions, the wrapper and the remove button.
    [[nodiscard]] CErrorRecord* init() noexcept override;
    // The view's, then the text colours, the paragraphs (text source or data), "max-item-count" and the
    // initial selection.
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;
    // Leaves the tab group (only this view's name), then the view's handling.
    void detachFromParent() noexcept override;
    // The wrapper's layout report before the view's lines.
    [[nodiscard]] CErrorRecord* dumpViewTree(CObject* object, int32_t depth,
                                             const CStringList* extra) noexcept override;
    // The view's handling, then the wrapper's width, insets and visual scale.
    [[nodiscard]] CErrorRecord* handleViewAreaUpdate(const CLayoutRect& total,
                                                     const CLayoutRect& clip) noexcept override;
    // Publishes the text's size as "compact-width" (unwrapped text only) and "compact-height", keeps the
    // scroll ratios in step and scrolls the initial selection into view during its first second.
    [[nodiscard]] CErrorRecord* updateCompactSize() noexcept override;
    // Colours, visible lines and glyph layers of this pass; always true.
    bool preparePaint() noexcept override;
    // Paragraph fills, the prepared glyphs and arrows, the highlights and the remove button.
    void paint(CSector& sector) noexcept override;

    [[nodiscard]] virtual CErrorRecord* attrFontName(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrIsParagraphHoverable(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrIsParagraphSelectable(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrIsTextWrapped(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrLineHeightModifier(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrMaxTextHeight(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrParagraphHoverColor(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrParagraphSelectColor(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrParagraphSelectTextColor(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrParagraphSpacing(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrTextAlignment(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrTextAlignmentV(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrTextColor(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrTextColor1(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrTextColor2(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrTitle(CAttrValue* value) noexcept;
    // "text-source-update": re-reads the text source.
    [[nodiscard]] virtual CErrorRecord* onTextSourceUpdate() noexcept;
    // --- input (the window delivers the events)
    // The key focus arrives: caret lit, the whole text selected when reached by Tab or with
    // "is-select-all-on-focus", the cursor timer followed.
    [[nodiscard]] CErrorRecord* onFocus(CEventArgs* args) noexcept override;
    // The key focus goes: the text reported ("editbox-text-changed"), put back after Escape.
    [[nodiscard]] CErrorRecord* onBlur() noexcept override;
    // Return with "is-accept-enter" leaves, Tab walks the tab group, other keys edit.
    [[nodiscard]] CErrorRecord* onKeyPress(CEventArgs* args) noexcept override;
    [[nodiscard]] CErrorRecord* onMouseEnter() noexcept override;
    [[nodiscard]] CErrorRecord* onMouseExit() noexcept override;
    [[nodiscard]] CErrorRecord* onMouseTopExit() noexcept override;
    [[nodiscard]] CErrorRecord* onMouseMove(CEventArgs* args) noexcept override;
    [[nodiscard]] CErrorRecord* onMousePress(CEventArgs* args) noexcept override;
    // Paragraph selection, its result to "result-target" and the popup's opener, closing on a repeated
    // click with "is-selected-paragraph-click-cancels".
    [[nodiscard]] CErrorRecord* onMouseRelease(CEventArgs* args) noexcept override;
    [[nodiscard]] CErrorRecord* onMouseReleaseR(CEventArgs* args) noexcept override;
    // Scrolling ends editing.
    [[nodiscard]] CErrorRecord* onMouseWheel(CEventArgs* args) noexcept override;
    [[nodiscard]] virtual CErrorRecord* onAutoClick(CEventArgs* args) noexcept;
    [[nodiscard]] virtual CErrorRecord* onCursorTimer() noexcept;
    // Runs "change-key-focus" on the window ("key-focus-view", "is-tab").
    [[nodiscard]] CErrorRecord* changeKeyFocus(const CString& viewName, bool isTab) noexcept;
    // The next (previous) shown, enabled view of the tab group, wrapping, gets the focus.
    [[nodiscard]] CErrorRecord* focusNextInTabGroup(bool backwards) noexcept;

    // --- the edit box of a paragraph and the on-screen keyboard
    // Asks for an edit box for a paragraph (-1: the selected one), made by the next view-area update; with
    // check and "editbox-can-rename-event" the rename target decides instead.
    [[nodiscard]] CErrorRecord* startEditing(int32_t paragraph, bool check) noexcept;
    // Creates the edit box ("temp-editbox", from "editbox-popup-tag") over the paragraph and focuses its
    // text.
    [[nodiscard]] CErrorRecord* createEditBox() noexcept;
    // Releases the open edit box (after the current event) and fires "editbox-hidden".
    void closeEditBox() noexcept;
    [[nodiscard]] virtual CErrorRecord* onEditboxTimer() noexcept;
    // The edit box's result: the paragraph takes its text ("editbox-empty-value" for an empty one); an edit
    // ended without a change to the text the box showed (Escape, or nothing typed) changes nothing.
    [[nodiscard]] virtual CErrorRecord* onEditboxTextChanged(CEventArgs* args) noexcept;
    // A key of the on-screen keyboard, passed on as a typed key.
    [[nodiscard]] virtual CErrorRecord* onVirtualKeyboardPress(CEventArgs* args) noexcept;
    const CString& editBoxPath() const noexcept { return m_editBoxPath; }

    // "copy": the whole text to the clipboard (nothing for a password), whatever is selected.
    [[nodiscard]] virtual CErrorRecord* onCopy() noexcept;
    // "paste": the clipboard's text replaces the whole text, then "text-changed".
    [[nodiscard]] virtual CErrorRecord* onPaste() noexcept;
    // Fires "text-changed" (after the user changed the text).
    [[nodiscard]] virtual CErrorRecord* notifyTextChanged() noexcept;

    // Keeps the selection on an enabled paragraph inside the text (-1 only without paragraphs); with notify
    // "selected-paragraph-changed" is fired before a change.
    [[nodiscard]] CErrorRecord* fixSelectedParagraph(bool notify) noexcept;
    // Re-reads the text source into the paragraphs (only what differs is set again).
    [[nodiscard]] CErrorRecord* refreshTextSource() noexcept;
    // Asks for the child list of the selected item as a popup list beside the paragraph (an open popup of
    // the view is closed first); opened tells whether the item has one.
    [[nodiscard]] CErrorRecord* openSubListPopup(int32_t paragraph, bool& opened) noexcept;
    // Brings the hover, selected-paragraph and selection regions up to date.
    void updateTextRegions() noexcept;
    [[nodiscard]] CErrorRecord* updateScrollRatios() noexcept;
    [[nodiscard]] CErrorRecord* scrollToSelection(double factor) noexcept;

    // The wrapper's repaints: the highlight regions, then the rectangle (view coordinates).
    void invalidateTextRect(double x, double y, double width, double height) noexcept override;
    void invalidateAllText() noexcept override;
    void readClipboard(CString& out, int32_t maxChars) noexcept override;
    void writeClipboard(const CString& text) noexcept override;
    // Another clipboard (null: the system's); it must outlive the view.
    void setClipboard(CTextClipboard* clipboard) noexcept { m_clipboard = clipboard; }

    CTextWrapper* wrapper() const noexcept { return m_wrapper; }
    const CString& tabGroupPath() const noexcept { return m_tabGroupPath; }
    const CString& title() const noexcept { return m_title; }
    bool hasKeyFocus() const noexcept { return m_hasKeyFocus; }
    void setHasKeyFocus(bool on) noexcept { m_hasKeyFocus = on; }
    bool hasNoItems() const noexcept { return m_hasNoItems; }
    int32_t currentListId() const noexcept { return m_currentListId; }
    const CArray<CTextLinePaint*>& linePaint() const noexcept { return m_linePaint; }
    // The remove-paragraph button's rectangle (window pixels; width 0: not shown).
    const int32_t* removeButtonRect() const noexcept { return m_removeButtonRect; }
    bool isOverRemoveButton() const noexcept { return m_isOverRemoveButton; }
    // The window's visual scale (1 without an area).
    double visualScale() const noexcept;
    // The dynamic-list source, or null.
    CDynList* dynListSource() noexcept;

private:
    // The paragraphs made to read items: those that already match at the start and at the end stay.
    void updateParagraphs(const CStringList& items) noexcept;
    // Names colour slot i (growing the table); true when it grew or changed.
    bool nameSlot(int32_t i, const CString& name) noexcept;
    [[nodiscard]] CErrorRecord* joinTabGroup() noexcept;
    [[nodiscard]] CErrorRecord* findRemoveButton() noexcept;
    void placeRemoveButton(bool prepare) noexcept;
    // Tells the wrapper which rows the view's clip shows (nothing without an area).
    void showClipRows() noexcept;
    // A focused editable text scrolls sideways to keep its caret in the view; any other goes back to its
    // start (CTextWrapper::scrollCaretIntoView).
    void keepCaretShown() noexcept;
    // Resizes the line records to n (freeing those beyond).
    void resizeLinePaint(int32_t n) noexcept;
    // The pixel size of a layer at the window's scale.
    void layerPixelSize(const CImageLayer& layer, int32_t& width, int32_t& height) noexcept;

    int32_t m_paintRegion = 1;
    CTextWrapper* m_wrapper = nullptr;
    int32_t m_caretRegion = -1;
    double m_disabledParagraphOpacity = 0.0;
    bool m_doSendSameResult = false;
    bool m_doUpdateWhenFocused = false;
    CColor* m_hoverColor = nullptr;
    CColor* m_selectColor = nullptr;
    CColor* m_selectTextColor = nullptr;
    CImageLayerDrawSource* m_removeButtonLayer = nullptr;
    int32_t m_removeButtonRect[4] = {0, 0, 0, 0};
    CTarget<CDynList*> m_textSourceList;
    const CImageLayer* m_dynListArrow = nullptr;
    int32_t m_currentListId = -1;
    int32_t m_dynListParentId = 0;
    int32_t m_dynListParentItem = 0;
    double m_pendingHoverX = 0.0;
    double m_pendingHoverY = 0.0;
    CString m_fontName;
    bool m_regionsActive = false;
    int32_t m_hoverRegion = -1;
    bool m_isAcceptEnter = false;
    bool m_isEditboxOnClick = false;
    bool m_isEditboxOnDblclick = false;
    bool m_isEditboxOnSingleclick = false;
    bool m_hasKeyFocus = false;
    bool m_hasNoItems = false;
    bool m_isSelectAllOnFocus = false;
    bool m_isTextWrapped = false;
    bool m_isVirtualKeyboardAllowed = false;
    int32_t m_maxParagraphLength = 0;
    double m_maxTextHeight = 0.0;
    const CImage* m_removeButton = nullptr;
    int32_t m_initialSelection = -1;
    double m_initialScrollUntil = 0.0;
    int32_t m_selectedRegion = -1;
    int32_t m_selectionRegions[3] = {-1, -1, -1};
    CString m_separator;
    CString m_tabGroupPath;
    CTarget<CValueList*> m_textSourceValues;
    CStringList m_textSourceItems;
    CString m_title;
    CArray<CTextLinePaint*> m_linePaint;
    // The window renderer object, or null.
    CObject* windowObject() noexcept;
    [[nodiscard]] CErrorRecord* deliverResult() noexcept;
    [[nodiscard]] CErrorRecord* openVirtualKeyboard() noexcept;
    // The edit box and the on-screen keyboard asked for since the last layout update.
    [[nodiscard]] CErrorRecord* runPendingWork() noexcept;
    // "is-virtual-keyboard-allowed" and the global setting "show-virtual-keyboard" on.
    bool showsVirtualKeyboard() noexcept;
    CString m_editBoxPath;
    // The open edit box's paragraph and the text it was given (or took from the row since): the text a
    // result must differ from to rename anything.
    int32_t m_editBoxParagraph = -1;
    CString m_editBoxGivenText;
    // The open edit box takes the row's new text while nothing was typed into it.
    void followEditedRow() noexcept;
    // The text of the open edit box and of its text view.
    [[nodiscard]] CErrorRecord* showInEditBox(const CString& text) noexcept;
    int32_t m_editBoxRequestParagraph = -1;
    CObject* m_editBoxTimer = nullptr;
    bool m_pendingEditBox = false;
    bool m_pendingVirtualKeyboard = false;
    double m_lastTextHeight = 0.0;
    // Tracks whether the pointer (view coordinates) is over the remove-paragraph button.
    void updateRemoveButtonHover(double x, double y) noexcept;
    // Removes the hovered paragraph from the value-list source, keeping the scroll position.
    [[nodiscard]] CErrorRecord* removeHoveredParagraph(double x, double y) noexcept;
    bool m_isOverRemoveButton = false;
    bool m_isPressOnRemoveButton = false;
    bool m_isPressed = false;
    bool m_isReleaseHandled = false;
    CString m_focusText;
    CTextClipboard* m_clipboard = nullptr;
};

} // namespace zek
