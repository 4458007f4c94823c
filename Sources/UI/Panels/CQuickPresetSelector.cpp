/*
 * Offers the presets of two stored lists on a button and hands the chosen one to the parameter
 * registry. Banks read through m_bankStore become two name lists in the same order, so a position
 * in a name list is also the position of its preset in that list's first bank. Popup picks and
 * single steps both end in onPopupResult, which turns such a position back into a preset and
 * activates it. The title parameter works the other way: its text sets the shown title, and the
 * title decides which item is marked. File loads and saves run in two halves, a dialog request and
 * a later event carrying the path. init must set up m_bankStore before initChilds opens it and
 * starts the first read.
 */
#include "CQuickPresetSelector.h"

#include "CAudioPreset.h"
#include "CAudioPresetBank.h"
#include "CClassInfo.h"
#include "CFileReader.h"
#include "CFileWriter.h"
#include "CPanelsFileDialogLink.h"
#include "CParamBridge.h"
#include "CPresetManager.h"
#include "CSystem.h"
#include "CUIParam.h"
#include "CWriteSeqBuffer.h"
#include "EventArgs.h"
#include "PresetBankList.h"

namespace zek
{

namespace
{
// These two texts are the values of "selected-list". getItemAttributes and selectNextItem write
// them, and onPopupResult compares with the user one alone, so an absent or different value means
// the main list.
const CString kPresetList("preset-list");
const CString kPresetListUser("preset-list-user");

// When no entry can be inserted the argument is left out without an error, so the receiver must
// cope with its absence; onPopupResult does nothing without a "selected-index".
void putQuickText(CEventArgs& args, const char* name, const CString& text) noexcept
{
    if (CAttrValue* v = args.findOrInsertChars(name))
        v->setString(text);
}

void putQuickInt(CEventArgs& args, const char* name, int32_t value) noexcept
{
    if (CAttrValue* v = args.findOrInsertChars(name))
        v->setInt(value);
}
} // namespace

void CQuickPresetSelector::initClassInfo(CClassInfo* info) noexcept
{
    CButton::initClassInfo(info);
    using C = CQuickPresetSelector;
    info->addAttribute("forced-title", &attrThunk<C, &C::attrForcedTitle>);
    info->addAttribute("forced-title-filter", &attrThunk<C, &C::attrForcedTitleFilter>);
    // The "load-preset" and "save-preset" events only open the dialog. The "perform-" pair does
    // the file work and takes arguments, because the chosen path arrives in them.
    info->addEvent("load-preset", &eventThunk<C, &C::onLoadPreset>);
    info->addEventWithArgs("perform-load-preset", &eventArgsThunk<C, &C::onPerformLoadPreset>);
    info->addEventWithArgs("perform-save-preset", &eventArgsThunk<C, &C::onPerformSavePreset>);
    info->addEvent("save-preset", &eventThunk<C, &C::onSavePreset>);
    info->addEvent("shared-banks-update", &eventThunk<C, &C::onSharedBanksUpdate>);
}

CQuickPresetSelector::~CQuickPresetSelector() = default;

// Adds this file, the given line and the control's full name to an error on its way up. The caller
// gives inner away and goes on with the returned record.
CErrorRecord* CQuickPresetSelector::error(CErrorRecord* inner, int line) noexcept
{
    return wrapError(inner, ZEK_FILE, line, getFullName());
}

CErrorRecord* CQuickPresetSelector::init() noexcept
{
    if (CErrorRecord* err = CButton::init())
        return error(err, __LINE__);
    m_bankStore.init(this, this);
    allowAbsent = true;
    // The id is kept because it is the key for finding the parameter in titleParam and for
    // recognising its updates in onRegisteredUIParamUpdate.
    m_titleParamId = registerUIParam(CString(".ui-param-title"), true);
    const CString self = getFullName();
    // The control listens to itself: showDialog names "on-load-preset" or "on-save-preset" as the
    // result event, and these links turn it into the matching "perform-" event. The names must
    // stay the same in both places.
    listenObject(self, CString("on-load-preset"), CString("perform-load-preset"));
    listenObject(self, CString("on-save-preset"), CString("perform-save-preset"));
    return nullptr;
}

CErrorRecord* CQuickPresetSelector::initChilds() noexcept
{
    if (CErrorRecord* err = CButton::initChilds())
        return error(err, __LINE__);
    // Saves of preset files that a kill cut short left their temporary files there.
    CPanelsFileDialogLink::sweepRememberedFolder(getAttrString("preset-file-defpath"));
    // The items must be open before reloadBanks asks for their content.
    m_bankStore.open(getAttrString("store-name"), getAttrString("store-name-user"));
    // The items are read on the worker thread: the button works at once, its names a moment later.
    reloadBanks(true);
    return nullptr;
}

void CQuickPresetSelector::dropLinks() noexcept
{
    // The store is left before the base class drops its own links.
    m_bankStore.close();
    CButton::dropLinks();
}

CErrorRecord* CQuickPresetSelector::onSharedBanksUpdate() noexcept
{
    reloadBanks(false);
    return nullptr;
}

// With a read under way the request is only noted, and bankListLoaded starts it again. Otherwise a
// worker read is tried first, and both lists are read on the spot if it cannot start.
void CQuickPresetSelector::reloadBanks(bool reload) noexcept
{
    // A write told during a read is read after it.
    if (m_bankStore.isLoading())
    {
        m_loadAgain = true;
        // The flag gathers requests: one with reload true followed by one with false still leads
        // to a repeat with true.
        m_reloadAgain = m_reloadAgain || reload;
        return;
    }
    // A true result means the read has started and its outcome comes to bankListLoaded.
    if (m_bankStore.startLoad(this, reload))
        return;
    // No main loop: nothing would take a read made on the worker thread.
    logAndFreeError(loadBanks(CBankStoreClient::kMain, reload));
    logAndFreeError(loadBanks(CBankStoreClient::kUser, reload));
}

void CQuickPresetSelector::bankListLoaded(CBankStoreClient::CRead& read) noexcept
{
    // Both flags are copied and cleared before the names are rebuilt, since rebuilding fires an
    // event. A request noted during that work then stays noted instead of being wiped afterwards.
    const bool again = m_loadAgain;
    const bool reload = m_reloadAgain;
    m_loadAgain = false;
    m_reloadAgain = false;
    for (CBankStoreClient::List list : {CBankStoreClient::kMain, CBankStoreClient::kUser})
    {
        bool changed = false;
        // A list can be both changed and damaged: the names are rebuilt from what was taken, then
        // the damage is logged. Trouble with one list does not keep the other from being handled.
        CErrorRecord* damage = m_bankStore.takeRead(list, read.lists[list], changed);
        if (changed)
            logAndFreeError(rebuildNames(list));
        if (damage)
            logAndFreeError(damagedError(damage, list));
    }
    // The repeat starts only after both lists of this read have been taken.
    if (again)
        reloadBanks(reload);
}

CErrorRecord* CQuickPresetSelector::damagedError(CErrorRecord* damage, CBankStoreClient::List list) noexcept
{
    return makeError(damage, ZEK_HERE, getFullName(),
                     "@zekstr_CQuickPresetSelector_load_Damaged The stored presets '%1' are damaged; the "
                     "presets read whole are kept.",
                     m_bankStore.item(list));
}

// Reads one list in the calling thread, the counterpart of what bankListLoaded does with a
// worker's result.
CErrorRecord* CQuickPresetSelector::loadBanks(CBankStoreClient::List list, bool reload) noexcept
{
    bool changed = false;
    CErrorRecord* damage = m_bankStore.load(list, reload, changed);
    CErrorRecord* err = changed ? rebuildNames(list) : nullptr;
    if (damage)
    {
        // Only one error can be returned. Damage goes first, so the rebuild error has to be freed
        // here or it would leak.
        freeError(err);
        return damagedError(damage, list);
    }
    return err ? error(err, __LINE__) : nullptr;
}

// Copies the display names of the first bank's presets, in order and without skipping any.
// onPopupResult uses a name's position as an index into the same bank, so filtering or sorting
// here would load the wrong preset.
CErrorRecord* CQuickPresetSelector::rebuildNames(CBankStoreClient::List list) noexcept
{
    const CArray<CAudioPresetBank*>& banks = m_bankStore.banks(list);
    CStringList& names = list == CBankStoreClient::kUser ? m_userStoreNames : m_storeNames;
    // A list without banks offers nothing: its names go too, so that no name stands for a preset that is
    // gone.
    names.clear();
    if (!banks.isEmpty())
        for (const CAudioPreset* preset : banks[0]->presets)
            names.add(CPresetManager::getDisplayName(preset->name));
    // The marked item is worked out again before the event goes out, because its index depends on
    // the list lengths. Listeners of "dynamic-list-updated" then find it matching the new names.
    if (CErrorRecord* err = updateSelectedItem())
        return error(err, __LINE__);
    if (CErrorRecord* err = fireEventNoArgs(CString("dynamic-list-updated")))
        return error(err, __LINE__);
    return nullptr;
}

// --- the list

void CQuickPresetSelector::getListItems(int32_t listId, CStringList& out) noexcept
{
    // List 0 is the only one served; another id adds nothing to out.
    if (listId != 0)
        return;
    // The order is main names, one separator, user names. With 3 main and 2 user names, items 0 to
    // 2 are main, 3 is the separator, and 4 and 5 are user. updateSelectedItem and
    // getItemAttributes count on this layout.
    for (int i = 0; i < m_storeNames.count(); ++i)
        out.add(m_storeNames[i]);
    // Without user names there is no separator either, so the list does not end in one.
    if (m_userStoreNames.isEmpty())
        return;
    out.add(CDynList::separatorText());
    for (int i = 0; i < m_userStoreNames.count(); ++i)
        out.add(m_userStoreNames[i]);
}

CErrorRecord* CQuickPresetSelector::getItemAttributes(int32_t listId, int32_t index,
                                                      CDynListItemAttrs& attrs) noexcept
{
    attrs.clear();
    // Another list or a negative index leaves the attributes empty, which is not an error.
    if (listId != 0 || index < 0)
        return nullptr;
    const int32_t s = m_storeNames.count();
    auto put = [&](const char* key, const CString& value)
    {
        if (auto* node = attrs.findOrInsert(CString(key)))
            node->value = value;
    };
    put("selected-list", index < s ? kPresetList : kPresetListUser);
    // Turns a popup index into an index within its own list. With 3 main names, item 4 becomes 4 -
    // 3 - 1 = 0, the first user preset. The separator, item 3, becomes -1, which onPopupResult
    // turns down.
    put("selected-index", CString::fromInt(index < s ? index : index - s - 1));
    return nullptr;
}

// --- title, choice and stepping

CUIParam* CQuickPresetSelector::titleParam() const noexcept
{
    // Null when the id has no registration or the registration has no parameter yet, so callers
    // test the result.
    const CUIParamRegistration* r = registrations().findValue(m_titleParamId);
    return r ? r->param : nullptr;
}

// Gives an empty text when there is no title parameter.
CString CQuickPresetSelector::titleText() noexcept
{
    CString text;
    if (CUIParam* p = titleParam())
        p->getValueText(0, text, -1, -1, 0);
    return text;
}

// The forced title stays in two cases: there is no title parameter, or a forced title is set and
// the parameter's text matches the filter. Otherwise the parameter's text wins.
CErrorRecord* CQuickPresetSelector::updateTitle() noexcept
{
    const CString& forced = getAttrString("forced-title");
    CString title = forced;
    if (titleParam())
    {
        const CString text = titleText();
        const CString& filter = getAttrString("forced-title-filter");
        if (forced.isEmpty() || !CSystem::matchWildcard(text, filter))
            title = text;
    }
    // The title is data (a preset's or a mode's name): braces in it are characters.
    if (CErrorRecord* err = setAttrFromLiteralText(CString("title"), title, true))
        return error(err, __LINE__);
    return updateSelectedItem();
}

// Looks up the "title" attribute, not the parameter's text, so while a forced title is shown the
// mark follows the forced one. A name found in both lists marks the main item.
CErrorRecord* CQuickPresetSelector::updateSelectedItem() noexcept
{
    const CString& title = getAttrString("title");
    int32_t selected = m_storeNames.indexOf(title);
    if (selected < 0 && !m_userStoreNames.isEmpty())
    {
        const int32_t user = m_userStoreNames.indexOf(title);
        // The extra 1 steps over the separator: with 3 main names, user name 0 is item 3 + 1 + 0 =
        // 4.
        selected = user < 0 ? -1 : m_storeNames.count() + 1 + user;
    }
    // An unchanged value is not set again. The presence test comes first so that a missing
    // attribute is written whatever getAttrInt gives for it.
    if (findAttrChars("selected-item") && getAttrInt("selected-item") == selected)
        return nullptr;
    if (CErrorRecord* err = setAttrInt(CString("selected-item"), selected, true))
        return error(err, __LINE__);
    return nullptr;
}

// The value passed in is not used, as updateTitle reads both title attributes itself.
CErrorRecord* CQuickPresetSelector::attrForcedTitle(CAttrValue*) noexcept
{
    return updateTitle();
}

CErrorRecord* CQuickPresetSelector::attrForcedTitleFilter(CAttrValue*) noexcept
{
    return updateTitle();
}

CErrorRecord* CQuickPresetSelector::onRegisteredUIParamUpdate(const CUIParamUpdate& update) noexcept
{
    if (CErrorRecord* err = CButton::onRegisteredUIParamUpdate(update))
        return error(err, __LINE__);
    // Updates of other registered parameters end with the base class; only the title's own id
    // refreshes the title.
    if (update.registrationId == m_titleParamId)
        if (CErrorRecord* err = updateTitle())
            return error(err, __LINE__);
    return nullptr;
}

CErrorRecord* CQuickPresetSelector::onPopupResult(CEventArgs* args) noexcept
{
    // Without a "popup-result-target" the view forwards the result to itself: that echo is no new choice.
    const CString* source = stringArg(args, "source");
    const bool echo = source && *source == getFullName();
    if (CErrorRecord* err = CView::onPopupResult(args))
        return error(err, __LINE__);
    // The base class has handled the echo by now; stopping here keeps one choice from activating
    // the preset twice.
    if (echo)
        return nullptr;
    CUIParam* title = titleParam();
    if (!title)
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CQuickPresetSelector_onPopupResult_NoParam No 'title' parameter.");
    const CString* list = stringArg(args, "selected-list");
    const bool user = list && *list == kPresetListUser;
    const CArray<CAudioPresetBank*>& banks =
        m_bankStore.banks(user ? CBankStoreClient::kUser : CBankStoreClient::kMain);
    CParamInterfaceClient* client = m_bankStore.registryClient();
    // With no registry client or no bank there is nothing to apply, and the choice is dropped
    // without a message.
    if (!client || banks.isEmpty())
        return nullptr;
    int32_t i = -1;
    const CString* index = stringArg(args, "selected-index");
    bool ok = false;
    if (index)
        i = index->toInt(-1, &ok);
    // Rejects a missing or unreadable index, the separator's -1, and a position beyond the end, as
    // when the bank has become shorter since the popup opened.
    if (!ok || i < 0 || i >= banks[0]->count())
        return nullptr;
    // The bridge is tested first because the last term dereferences it. When all three hold, -1 is
    // passed in place of the title's group.
    const bool ungrouped = title->bridge() && title->checkActive() && title->bridge()->isSingleGroup();
    CErrorRecord* reason = nullptr;
    if (!client->activatePreset(m_bankStore.listenId(), *banks[0]->presets[i],
                                ungrouped ? -1 : title->group(), &reason))
        showFailure(CString("Not loaded"), CString("The preset could not be loaded."), reason);
    return nullptr;
}

CErrorRecord* CQuickPresetSelector::selectNextItem(int32_t step, bool combine) noexcept
{
    // The names are joined without a separator, so a step cannot land on one. Positions here
    // therefore differ by 1 from popup indexes in the user part.
    CStringList names(m_storeNames);
    for (int i = 0; i < m_userStoreNames.count(); ++i)
        names.add(m_userStoreNames[i]);
    const int32_t n = names.count();
    const int32_t s = m_storeNames.count();
    if (!titleParam())
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CQuickPresetSelector_selectNextItem_NoParam No 'title' parameter.");
    if (n == 0)
        return nullptr;
    const CString t = titleText();
    // The last position is kept while its name still equals the title, which matters for equal
    // names. In A, B, B, C a fresh search would find the first B each time and stepping forward
    // would never reach C. A title that matches no name starts from 0, so a step of +1 goes to the
    // second name.
    if (m_position < 0 || m_position >= n || !(names[m_position] == t))
    {
        m_position = 0;
        for (int32_t i = 0; i < n; ++i)
            if (names[i] == t)
            {
                m_position = i;
                break;
            }
    }
    // Passing an end lands on the opposite end, not on a remainder: with 5 names, 4 + 1 gives 0
    // and 0 - 1 gives 4.
    m_position += step;
    if (m_position < 0)
        m_position = n - 1;
    else if (m_position >= n)
        m_position = 0;
    CEventArgs args;
    putQuickInt(args, "index", m_position);
    putQuickInt(args, "combine-changes", combine ? 1 : 0);
    putQuickText(args, "selected-list", m_position < s ? kPresetList : kPresetListUser);
    // Only the main count is subtracted, as there is no separator here: with 3 main names,
    // position 4 is user preset 1.
    putQuickText(args, "selected-index", CString::fromInt(m_position < s ? m_position : m_position - s));
    // No "source" is put in, so onPopupResult does not take the step for its own echo.
    return runEvent(CString("popup-result"), &args);
}

// --- files

CErrorRecord* CQuickPresetSelector::showDialog(bool save) noexcept
{
    CPanelsFileRequest request;
    request.isSave = save;
    if (save)
        request.fileName = titleText();
    request.extension = getAttrString("preset-file-ext");
    request.description = getAttrString("preset-file-descr");
    request.resultEvent = CString(save ? "on-save-preset" : "on-load-preset");
    // The same key is used in initChilds to find the folder to sweep.
    request.folderKey = getAttrString("preset-file-defpath");
    // Refused (another dialog is open, no dialog program): said in the window, as the click asked for it.
    if (CErrorRecord* err = m_bankStore.showFileDialog(request))
        showFailure(CString(save ? "Not saved" : "Not loaded"), CString(CBankStoreClient::kDialogRefused),
                    error(err, __LINE__));
    return nullptr;
}

CErrorRecord* CQuickPresetSelector::onLoadPreset() noexcept
{
    return showDialog(false);
}

CErrorRecord* CQuickPresetSelector::onSavePreset() noexcept
{
    return showDialog(true);
}

CErrorRecord* CQuickPresetSelector::onPerformLoadPreset(CEventArgs* args) noexcept
{
    const CString path = chosenPath(args);
    // An empty path means there is no file to read, and nothing is reported.
    if (path.isEmpty())
        return nullptr;
    CAudioPreset preset;
    CFileReader reader;
    CErrorRecord* err = reader.open(path, false);
    if (!err)
        err = preset.loadCompressed(reader);
    // A preset that failed to open or to parse may be half filled, so it is shown as an error and
    // never activated.
    if (err)
    {
        showFailure(CString("Not loaded"), CString("The file could not be loaded."), error(err, __LINE__));
        return nullptr;
    }
    CParamInterfaceClient* client = m_bankStore.registryClient();
    CErrorRecord* reason = nullptr;
    if (!client)
        logAndFreeError(makeError(nullptr, ZEK_HERE, getFullName(),
                                  "@zekstr_CQuickPresetSelector_load_Send Error loading preset"));
    else if (!client->activatePreset(m_bankStore.listenId(), preset, -1, &reason))
        showFailure(CString("Not loaded"), CString("The file could not be loaded."), error(reason, __LINE__));
    return nullptr;
}

CErrorRecord* CQuickPresetSelector::onPerformSavePreset(CEventArgs* args) noexcept
{
    const CString path = chosenPath(args);
    if (path.isEmpty())
        return nullptr;
    // Saving needs the registry's state, which comes back through onPresetReceived. The tag ties
    // that answer to the path stored here, and each request gets its own.
    const int32_t tag = m_requestCounter++;
    auto* node = m_requests.findOrInsert(tag);
    if (!node)
        return nullptr;
    // The entry is filled before the registry is asked, so an answer given during that very call
    // would already find its path.
    node->value.path = path;
    node->value.isPresetToFile = true;
    if (CParamInterfaceClient* client = m_bankStore.registryClient())
        client->requestPreset(m_bankStore.listenId(), tag, false, -1, -1);
    return nullptr;
}

CErrorRecord* CQuickPresetSelector::onPresetReceived(int32_t requestTag, CAudioPreset& preset) noexcept
{
    CQuickPresetSelectorRequest* request = m_requests.findValue(requestTag);
    // An answer whose tag is not in the map belongs to no pending save and is ignored.
    if (!request)
        return nullptr;
    if (!request->isPresetToFile)
    {
        (void)m_requests.erase(requestTag);
        return nullptr;
    }
    CWriteSeqBuffer raw;
    CBuffer<uint8_t> bytes;
    // Each step runs only if the ones before it succeeded, so commitReplace is reached only with
    // all the data written, and err keeps the first failure.
    CErrorRecord* err = preset.save(raw);
    if (!err)
        err = raw.detachData(bytes);
    // Written beside the file and renamed over it once complete: a failure leaves the old file whole.
    CFileWriter writer;
    if (!err)
        err = writer.openReplace(request->path);
    if (!err)
        err = writer.writeCompressedData(bytes, kPresetBlockId);
    if (!err)
        err = writer.commitReplace();
    // The path is read from the map's own entry, so the sweep must come before the erase that ends
    // the entry's life.
    CPanelsFileDialogLink::sweepFolderOf(request->path);
    (void)m_requests.erase(requestTag);
    // Said in the window: the user asked for the file.
    if (err)
        showSaveError(CString("The file could not be saved; an old file of that name stays whole."), err);
    return nullptr;
}

} // namespace zek
