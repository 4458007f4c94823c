/*
 * Keeps a row of child buttons in step with a list of texts and remembers which one is active.
 * Each button gets commands that send its mouse events, with its index, to the selector's full
 * name, so a click comes back as "button-released" and ends in setActiveButton, which writes
 * "is-active" to the buttons. A change of the list comes back as "rebuild-buttons"; buildButtons
 * then replaces the row and validateActiveButton checks that the active index still means the same
 * entry. The separator and the list must be set up before the first build, and the row must exist
 * before an index can be applied.
 */
#include "CSelector.h"

#include "CStringList.h"
#include "CValueList.h"
#include "EventArgs.h"

namespace zek
{

namespace
{
const CString kSelectorActive("is-active");
const CString kRealTitle("real-title");

// The seven commands of a button: name, "on-event", "run-event".
struct CommandRow
{
    const char* name;
    const char* onEvent;
    const char* runEvent;
};
// The third column must match the event names registered in initClassInfo, or the reports find no
// handler. The row order matters too, because kXbuttonCommand is an index into this table.
constexpr CommandRow kCommands[] = {
    {"cmd-release", "mouse-release", "button-released"},
    {"cmd-cancel", "mouse-cancel-r", "button-cancelled-r"},
    {"cmd-press-r", "mouse-press-r", "button-pressed-r"},
    {"cmd-release-r", "mouse-release-r", "button-released-r"},
    {"cmd-enter", "mouse-enter", "button-enter"},
    {"cmd-exit", "mouse-exit", "button-exit"},
    {"cmd-xbutton", "mouse-xbutton-release", "button-xbutton"},
};
// The extra-button command passes the mouse event's "xbutton" on.
constexpr int kXbuttonCommand = 6;
} // namespace

void CSelector::initClassInfo(CClassInfo* info) noexcept
{
    using C = CSelector;
    CView::initClassInfo(info);
    info->addAttribute("active-button", &attrThunk<C, &C::attrActiveButton>);
    info->addEventWithArgs("button-released", &eventArgsThunk<C, &C::onButtonSelect>);
    info->addEventWithArgs("button-enter", &eventArgsThunk<C, &C::onButtonEnter>);
    info->addEventWithArgs("button-exit", &eventArgsThunk<C, &C::onButtonExit>);
    info->addEventWithArgs("button-cancelled-r", &eventArgsThunk<C, &C::onButtonCancelledR>);
    info->addEventWithArgs("button-pressed-r", &eventArgsThunk<C, &C::onButtonPressedR>);
    info->addEventWithArgs("button-released-r", &eventArgsThunk<C, &C::onButtonReleasedR>);
    info->addEventWithArgs("button-xbutton", &eventArgsThunk<C, &C::onButtonXbutton>);
    info->addEvent("rebuild-buttons", &eventThunk<C, &C::onRebuildButtons>);
}

CErrorRecord* CSelector::initChilds() noexcept
{
    if (CErrorRecord* err = CView::initChilds())
        return wrapError(err, ZEK_HERE, getFullName());
    // Read once, ahead of the first build, since both the shown titles and entryKey depend on it.
    // A later change of the attribute is not picked up by a rebuild.
    m_separator = getAttrString("separator-char");
    m_titleList.init(this, CString(), CString(), this, CString("button-title-list"));
    m_titleList.listen(CString("values-changed"), CString("rebuild-buttons"));
    if (CErrorRecord* err = buildButtons())
        return wrapError(err, ZEK_HERE, getFullName());
    // This must follow the build: setActiveButton accepts an index only if it finds a button
    // there.
    if (CErrorRecord* err = setActiveButton(getAttrInt("active-button"), false))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CSelector::setActiveButton(int32_t index, bool) noexcept
{
    if (index == m_activeButton)
        return nullptr;
    // The index is cleared first and set again only when the loop meets it. With three buttons an
    // index of 5 writes 0 to all of them and leaves -1.
    m_activeButton = -1;
    for (int32_t i = 0; i < m_buttons.count(); ++i)
    {
        if (i == index)
            m_activeButton = i;
        if (CErrorRecord* err = m_buttons[i]->setAttrInt(kSelectorActive, i == index ? 1 : 0, true))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    return nullptr;
}

CErrorRecord* CSelector::updateActiveButton() noexcept
{
    // Passing the current index makes setActiveButton return at once. After a rebuild this is
    // enough, because buildButtons already gave each new button its "is-active" value.
    return setActiveButton(m_activeButton, false);
}

CErrorRecord* CSelector::attrActiveButton(CAttrValue* value) noexcept
{
    int32_t index = 0;
    // A missing or unreadable value selects the first button, unlike a click without a usable
    // index, which leaves none active.
    if (!value || !value->readInt(index))
        index = 0;
    return setActiveButton(index, false);
}

CErrorRecord* CSelector::onButtonSelect(CEventArgs* args) noexcept
{
    // The index comes from the button's parameter holder, where buildButton stored it, and is read
    // here as text.
    const CString* text = stringArg(args, "index");
    const int32_t index = text ? text->toInt(-1) : -1;
    return setActiveButton(index, true);
}

// Besides the click, the six other mouse reports do nothing here; their handlers are virtual, so a
// derived selector can react to them.
CErrorRecord* CSelector::onButtonEnter(CEventArgs*) noexcept
{
    return nullptr;
}

CErrorRecord* CSelector::onButtonExit(CEventArgs*) noexcept
{
    return nullptr;
}

CErrorRecord* CSelector::onButtonCancelledR(CEventArgs*) noexcept
{
    return nullptr;
}

CErrorRecord* CSelector::onButtonPressedR(CEventArgs*) noexcept
{
    return nullptr;
}

CErrorRecord* CSelector::onButtonReleasedR(CEventArgs*) noexcept
{
    return nullptr;
}

CErrorRecord* CSelector::onButtonXbutton(CEventArgs*) noexcept
{
    return nullptr;
}

CErrorRecord* CSelector::onRebuildButtons() noexcept
{
    return buildButtons();
}

// Gives the part of a title that identifies its entry. With the separator "|" the title "High|60"
// gives "60", and a title without a separator stands for itself.
CString CSelector::entryKey(const CString& title) const noexcept
{
    if (m_separator.isEmpty())
        return title;
    const int at = title.findLast(m_separator);
    return at < 0 ? title : title.substr(at + 1);
}

// Replaces the whole row: notes the active title, retires the old buttons, collects the titles and
// shared attributes, creates the new buttons and then checks the selection. The first failure
// stops it, so a row may be left partly built.
CErrorRecord* CSelector::buildButtons() noexcept
{
    CString saved;
    for (int32_t i = 0; i < m_buttons.count(); ++i)
    {
        CObject* old = m_buttons[i];
        // The title must be read before its button is released. With no active button the text
        // stays empty, and validateActiveButton then leaves the index alone.
        if (i == m_activeButton)
            saved = old->getAttrString("real-title");
        // The release takes effect later, so without hiding them the old buttons would still show
        // beside the new ones.
        if (CErrorRecord* err = old->setAttrInt(CString("is-hidden"), 1, true))
            return wrapError(err, ZEK_HERE, getFullName());
        old->releaseBridged();
    }
    m_buttons.clear();

    int32_t count = getAttrInt("button-count");
    CStringList titles;
    // A list that is found overrides "button-count", even when it is empty: the row then has no
    // buttons.
    if (CValueList* list = m_titleList.resolve())
    {
        for (int32_t i = 0; i < list->values().count(); ++i)
            titles.add(list->values()[i]);
        count = titles.count();
    }

    // Attributes that are the same for the whole row are gathered once and copied into each
    // button's own map below.
    CAttrMap common;
    common.findOrInsertChars("placement")->setString(CString("left"));
    common.findOrInsertChars("width")->setFromText(getAttrString("button-width"));
    for (const auto& [from, to] : {std::pair{"button-height", "height"}, std::pair{"button-color", "color"},
                                   std::pair{"button-inner-border", "inner-border"}})
    {
        const CString& text = readAttrString(from);
        // An empty attribute is left out rather than passed on as an empty text.
        if (!text.isEmpty())
            common.findOrInsertChars(to)->setFromText(text);
    }
    common.findOrInsertChars("is-right-click-allowed")->setInt(getAttrBool("is-right-click-allowed") ? 1 : 0);
    const CString tag = getAttrString("button-tag");

    for (int32_t i = 0; i < count; ++i)
    {
        CAttrMap attrs;
        if (!attrs.copyEntriesFrom(common))
            return makeError(nullptr, ZEK_HERE, getFullName(),
                             "@zekstr_CSelector_buildButtons_NoMemory Out of memory building the buttons.");
        // The old index is carried over by position for now; validateActiveButton decides
        // afterwards whether the entry there is still the same.
        attrs.findOrInsertChars("is-active")->setInt(i == m_activeButton ? 1 : 0);
        CString real("?");
        CString shown("?");
        if (i < titles.count())
        {
            real = titles[i];
            shown = real;
            // Only the last separator splits the title: "High|60" is shown as "High", while
            // "real-title" keeps the whole text for later comparison. Without a separator both are
            // the same.
            const int at = m_separator.isEmpty() ? -1 : real.findLast(m_separator);
            if (at >= 0)
                shown = real.substr(0, at);
        }
        attrs.findOrInsertChars("real-title")->setString(real);
        attrs.findOrInsertChars("title")->setString(shown);
        if (CErrorRecord* err = buildButton(i, tag, attrs))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    if (CErrorRecord* err = updateViewArea())
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = updateActiveButton())
        return wrapError(err, ZEK_HERE, getFullName());
    // This comes last because it looks up the new button at the active index and may select
    // another one.
    if (CErrorRecord* err = validateActiveButton(saved))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// Creates the button, then a holder with its index, then the commands that refer to that holder by
// name. Errors are returned as they are, since buildButtons adds the location.
CErrorRecord* CSelector::buildButton(int32_t i, const CString& tag, CAttrMap& attrs) noexcept
{
    CString name("button");
    name.append(CString::fromInt(i));
    CObject* button = nullptr;
    if (CErrorRecord* err = createChild(button, tag, name, true, &attrs))
        return err;
    // The button joins the row before its children are made, so if one of them fails the next
    // rebuild still hides and releases it.
    if (!m_buttons.add(button))
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CSelector_buildButtons_NoMemory Out of memory building the buttons.");
    CObject* holder = nullptr;
    if (CErrorRecord* err = button->createChild(holder, getAttrString("run-event-params-tag"),
                                                CString("run-event-params"), true, nullptr))
        return err;
    CAttrMap paramAttrs;
    paramAttrs.findOrInsertChars("attr")->setString(CString("index"));
    // The index is fixed at creation. It stays right because a change of the list replaces the
    // buttons instead of moving them.
    paramAttrs.findOrInsertChars("value")->setInt(i);
    CObject* param = nullptr;
    if (CErrorRecord* err =
            holder->createChild(param, getAttrString("param-data-tag"), CString("param"), true, &paramAttrs))
        return err;
    const CString commandTag = getAttrString("view-command-tag");
    for (int k = 0; k < int(sizeof(kCommands) / sizeof(kCommands[0])); ++k)
    {
        const CommandRow& row = kCommands[k];
        CAttrMap c;
        c.findOrInsertChars("on-event")->setString(CString(row.onEvent));
        c.findOrInsertChars("run-event")->setString(CString(row.runEvent));
        c.findOrInsertChars("run-event-target")->setString(getFullName());
        // The commands of a button share one holder, so each report carries the same index.
        c.findOrInsertChars("run-event-params")->setString(holder->getFullName());
        if (k == kXbuttonCommand)
            c.findOrInsertChars("run-event-forward-params")->setString(CString("xbutton"));
        CObject* command = nullptr;
        if (CErrorRecord* err = button->createChild(command, commandTag, CString(row.name), true, &c))
            return err;
    }
    return nullptr;
}

// Compares entries by key and not by shown title. If "High|60" was active at index 1 and the new
// row has "Max|60" there, the selection stays; with "Mid|45" there, the first button is selected
// instead.
CErrorRecord* CSelector::validateActiveButton(const CString& savedTitle) noexcept
{
    if (m_activeButton < 0 || savedTitle.isEmpty())
        return nullptr;
    // A row without a button at the index has no title to compare: it counts as a different entry.
    CObject* now = button(m_activeButton);
    if (now && entryKey(now->getAttrString("real-title")) == entryKey(savedTitle))
        return nullptr;
    // Without this, setActiveButton(0) would return early when the index is already 0. If the new
    // row is empty, the call leaves -1.
    m_activeButton = kNotApplied;
    return setActiveButton(0, false);
}

} // namespace zek
