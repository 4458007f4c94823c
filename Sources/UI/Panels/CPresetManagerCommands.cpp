// The preset manager's bank and preset commands: add, rename, delete, sort, activate, save the state as a
// preset, the default preset.
#include "CPresetManager.h"

#include "CAudioPreset.h"
#include "CAudioPresetBank.h"
#include "CClassInfo.h"
#include "CDynList.h"
#include "CFileReader.h"
#include "CFileWriter.h"
#include "CMemoryReader.h"
#include "CPanelsFileDialogLink.h"
#include "CParamGroupSelector.h"
#include "CPresetManagerEdits.h"
#include "CTextView.h"
#include "CTextWrapper.h"
#include "CValueList.h"
#include "CWriteSeqBuffer.h"
#include "EventArgs.h"
#include "PresetBankList.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

namespace zek
{

using namespace presetmanager;

CString CPresetManager::shownBankName(int32_t u) const noexcept
{
    return u >= 0 && u < m_bankStore.banks().count() ? m_bankStore.banks()[u]->name : CString();
}

CString CPresetManager::shownPresetName(int32_t u, int32_t p) const noexcept
{
    if (u < 0 || u >= m_bankStore.banks().count() || p < 0 || p >= m_bankStore.banks()[u]->count())
        return CString();
    return m_bankStore.banks()[u]->presets[p]->name;
}

CErrorRecord* CPresetManager::onBankAdd(CEventArgs* args) noexcept
{
    if (!m_bankList)
        return nullptr;
    const int32_t u = bankSelection() - 2;
    const bool insert = boolArg(args, "is-insert");
    const CString anchor = shownBankName(u);
    const CString name = getAttrString("defbankname");
    // The new bank's name is typed next: what the save has to say waits until the edit box closes.
    m_holdMessages = true;
    // Where the add puts the bank in the list it writes: the name typed goes there (onBankRename).
    forgetNewBank();
    const CNewBankHold made(new (std::nothrow) CNewBankPlace(name));
    if (made)
    {
        made->hold();
        m_newBank = made.get();
    }
    // Inserted before the selected bank (at the top without one), or added at the end.
    auto place = [=](const CArray<CAudioPresetBank*>& banks)
    { return insert ? std::max(findBank(banks, u, anchor), 0) : banks.count(); };
    (void)editBanksWith(
        [=](CArray<CAudioPresetBank*>& banks, CBankEditOutcome& out)
        {
            out.at = place(banks);
            auto* bank = new CAudioPresetBank();
            if (bank)
                bank->name = name;
            const bool added = insertBank(banks, out.at, bank);
            if (made)
                (applyingToShown() ? made->shownAt : made->at).store(added ? out.at : -1);
            return added;
        },
        [this](CBankEditStep step, const CBankEditOutcome& out)
        {
            // The bank is shown and its name box opens at once; the name typed is a change made after the
            // add, on the bank the add made.
            if (step == CBankEditStep::kShown)
            {
                selectAndShow(m_bankList, out.at + 2);
                m_isBankRenamePending = true;
            }
            // Refused: unless the name box is still open (its close says them), the messages are said now.
            else if (step == CBankEditStep::kRefused && !m_bankBoxOpen)
                releaseMessages();
        });
    return nullptr;
}

void CPresetManager::releaseMessages() noexcept
{
    m_holdMessages = false;
    if (m_heldMessage.isEmpty())
        return;
    const CString message = m_heldMessage;
    m_heldMessage = CString();
    showStoreMessage(message, nullptr);
}

CErrorRecord* CPresetManager::onBankRenameEnded() noexcept
{
    releaseMessages();
    return nullptr;
}

CErrorRecord* CPresetManager::onBankEditBoxShown() noexcept
{
    m_bankBoxOpen = true;
    // The first box shown after the add opened its own is the new bank's (the list makes it later); any
    // other is another row's.
    if (m_newBankBoxPending)
        m_newBankBoxPending = false;
    else
        forgetNewBank();
    return nullptr;
}

void CPresetManager::forgetNewBank() noexcept
{

    if (m_newBank)
        m_newBank->release();
    m_newBank = nullptr;
    m_newBankBoxPending = false;
}

CErrorRecord* CPresetManager::onBankEditBoxHidden() noexcept
{
    // The list closes any box before it opens one: a "hidden" without an open box is not the typing's end.
    if (!m_bankBoxOpen)
        return nullptr;
    m_bankBoxOpen = false;
    return onBankRenameEnded();
}

CErrorRecord* CPresetManager::onBankCanRename() noexcept
{
    // The user renames a row of their choice: no longer the new bank's name.
    if (!m_openingNewBankBox)
        forgetNewBank();
    // A bank kept unread keeps its name with its bytes.
    const int32_t u = bankSelection() - 2;
    if (!m_bankList || u < 0 || (u < m_bankStore.banks().count() && m_bankStore.banks()[u]->isKept()))
        return nullptr;
    if (CErrorRecord* err = m_bankList->startEditing(-1, false))
        return error(err, ZEK_HERE);
    return nullptr;
}

CErrorRecord* CPresetManager::onBankRename() noexcept
{
    const int32_t b = bankSelection();
    if (!m_bankList || b < 2 || b - 2 >= m_bankStore.banks().count())
        return nullptr;
    m_bankList->wrapper()->updateLayout();
    if (b >= m_bankList->wrapper()->paragraphCount())
        return nullptr;
    const CString text = m_bankList->wrapper()->paragraph(b).sourceText;
    // The name typed into a new bank's box goes to the bank its add made, wherever the list written put it
    // (the rows may have moved under the box); made after the add, it finds the place the add found.
    const CNewBankHold added = CNewBankHold::of(m_newBank);

    forgetNewBank();
    if (added)
    {
        (void)editBanksWith(
            [=](CArray<CAudioPresetBank*>& banks, CBankEditOutcome& out)
            {
                const int32_t at = (applyingToShown() ? added->shownAt : added->at).load();
                out.at = at < 0 ? -1 : findBank(banks, at, added->name);
                if (out.at < 0)
                    return false;
                banks[out.at]->name = text;
                return true;
            },
            [this](CBankEditStep step, const CBankEditOutcome& out)
            {
                if (step == CBankEditStep::kShown && m_bankList)
                    selectAndShow(m_bankList, out.at + 2);
            });
        return nullptr;
    }
    const CString old = shownBankName(b - 2);
    (void)editBanksWith(
        [=](CArray<CAudioPresetBank*>& banks)
        {
            const int32_t k = findBank(banks, b - 2, old);
            if (k < 0)
                return false;
            banks[k]->name = text;
            return true;
        });
    return nullptr;
}

CErrorRecord* CPresetManager::onBankDelete() noexcept
{
    const int32_t b = bankSelection();
    if (!m_bankList || b < 2 || b - 2 >= m_bankStore.banks().count())
        return nullptr;
    const CString name = shownBankName(b - 2);
    (void)editBanksWith(
        [=](CArray<CAudioPresetBank*>& banks)
        {
            const int32_t k = findBank(banks, b - 2, name, true);
            if (k < 0)
                return false;
            delete banks[k];
            banks.removeAt(k);
            return true;
        });
    return nullptr;
}

CErrorRecord* CPresetManager::onBankSort() noexcept
{
    const int32_t u = userBankIndex();
    if (u < 0 || u >= m_bankStore.banks().count())
        return nullptr;
    const CString name = shownBankName(u);
    (void)editBanksWith(
        [=](CArray<CAudioPresetBank*>& banks)
        {
            const int32_t k = findBank(banks, u, name);
            CAudioPresetBank sorted;
            if (k < 0 || !banks[k]->copySortedByName(sorted))
                return false;
            banks[k]->name = sorted.name;
            return banks[k]->assignFrom(sorted);
        });
    return nullptr;
}

// --- preset commands

int32_t CPresetManager::groupIndex() noexcept
{
    return m_groupSelector ? m_groupSelector->getGroupIndex() : -1;
}

CErrorRecord* CPresetManager::onPresetActivate() noexcept
{
    CParamInterfaceClient* client = m_bankStore.registryClient();
    if (!client)
        return nullptr;
    const int32_t p = presetSelection();
    int32_t u = 0;
    if (m_bankList)
    {
        const int32_t b = bankSelection();
        if (b == 1)
        {
            client->activateFactoryPreset(m_bankStore.listenId(), p);
            return nullptr;
        }
        if (b == 0)
        {
            client->setCurrentProgram(m_bankStore.listenId(), p);
            return nullptr;
        }
        if (b < 0)
            return nullptr;
        u = b - 2;
    }
    if (u >= m_bankStore.banks().count() || p < 0 || p >= m_bankStore.banks()[u]->count())
        return nullptr;
    // A stored preset the registry refuses (names this version does not have past their ceiling) is said at
    // once, with the registry's reason; nothing of it was applied.
    CErrorRecord* reason = nullptr;
    if (!client->activatePreset(m_bankStore.listenId(), *m_bankStore.banks()[u]->presets[p], groupIndex(),
                                &reason))
        showStoreMessage(CString("Not loaded."), reason);
    return nullptr;
}

void CPresetManager::requestState(bool insert, bool replace) noexcept
{
    CParamInterfaceClient* client = m_bankStore.registryClient();
    if (!client || (m_bankList && bankSelection() < 2) || m_registryId.isEmpty())
        return;
    const int32_t u = userBankIndex();
    // Without a bank list the presets are the first bank's, made with the first preset.
    const bool create = !m_bankList && m_bankStore.banks().isEmpty();
    if (u < 0 || (u >= m_bankStore.banks().count() && !create))
        return;
    int32_t id = 0;
    CPresetManagerRequest* request = newRequest(id);
    if (!request)
        return;
    request->isAddFromState = true;
    request->bankIndex = u;
    request->bankName = shownBankName(u);
    request->createBank = create;
    request->isInsert = insert;
    request->isReplace = replace;
    client->requestPreset(m_bankStore.listenId(), id, false, -1, groupIndex());
}

CErrorRecord* CPresetManager::onPresetAdd(CEventArgs* args) noexcept
{
    requestState(boolArg(args, "is-insert"), false);
    return nullptr;
}

CErrorRecord* CPresetManager::onPresetReplace() noexcept
{
    requestState(false, true);
    return nullptr;
}

void CPresetManager::completeAddFromState(const CPresetManagerRequest& request,
                                          const CAudioPreset& received) noexcept
{
    const int32_t p = presetSelection();
    const CString shown = shownPresetName(request.bankIndex, p);
    CString head(m_registryId);
    head.append(CString(":"));
    const CString display = getDisplayName(received.name);
    const CString fresh = display.isEmpty() ? getAttrString("defpresetname") : display;
    // The change may be applied later (the lock held): it keeps what it needs.
    std::unique_ptr<CAudioPreset> copy(new CAudioPreset());
    if (!copy || !copy->assign(received))
        return;
    const int32_t bankIndex = request.bankIndex;
    const CString bankName = request.bankName;
    const bool createBank = request.createBank;
    const bool isReplace = request.isReplace;
    const bool isInsert = request.isInsert;
    (void)editBanksWith(
        [=, copy = std::move(copy)](CArray<CAudioPresetBank*>& banks, CBankEditOutcome& out)
        {
            int32_t b = findBank(banks, bankIndex, bankName);
            if (b < 0 && createBank && banks.isEmpty())
            {
                b = 0;
                if (!insertBank(banks, 0, new CAudioPresetBank()))
                    return false;
            }
            // The bank may have been deleted since the request went out.
            out.gone = b < 0;
            if (out.gone)
                return false;
            CAudioPresetBank& bank = *banks[b];
            const int32_t at = shown.isEmpty() ? -1 : findPreset(bank, p, shown);
            out.replace = isReplace && at >= 0;
            CString name(head);
            int32_t k = -1;
            if (out.replace)
            {
                k = at;
                name.append(getDisplayName(bank.presets[k]->name));
                if (!bank.presets[k]->assign(*copy))
                    return false;
            }
            else
            {
                k = isInsert && at >= 0 ? at : bank.count();
                name.append(fresh);
                if (!insertPreset(bank, k, *copy))
                    return false;
            }
            bank.presets[k]->name = name;
            out.at = k;
            return true;
        },
        [this](CBankEditStep step, const CBankEditOutcome& out)
        {
            if (step == CBankEditStep::kRefused)
            {
                if (out.gone)
                    logAndFreeError(makeError(
                        nullptr, ZEK_HERE, getFullName(),
                        "@zekstr_CPresetManager_add_BankGone The bank of the preset received is gone; "
                        "the preset is dropped."));
                return;
            }
            if (step == CBankEditStep::kShown && m_presetList)
            {
                (void)m_presetList->wrapper()->setSelectedParagraph(out.at);
                if (!out.replace)
                {
                    selectAndShow(m_presetList, out.at);
                    m_isPresetRenamePending = true;
                }
            }
        });
}

CErrorRecord* CPresetManager::onPresetCanRename() noexcept
{
    if (m_bankList && bankSelection() == 1)
        return nullptr;
    if (CErrorRecord* err = m_presetList->startEditing(-1, false))
        return error(err, ZEK_HERE);
    return nullptr;
}

CErrorRecord* CPresetManager::onPresetRename(CEventArgs* args) noexcept
{
    const int32_t i = intArg(args, "paragraph-index", -1);
    if (i < 0 || !m_presetList)
        return nullptr;
    m_presetList->wrapper()->updateLayout();
    if (i >= m_presetList->wrapper()->paragraphCount())
        return nullptr;
    const CString text = m_presetList->wrapper()->paragraph(i).sourceText;
    const int32_t u = userBankIndex();
    if (u == -2)
    {
        if (CParamInterfaceClient* client = m_bankStore.registryClient())
            client->renamePreset(m_bankStore.listenId(), i, text);
        return nullptr;
    }
    if (u < 0 || u >= m_bankStore.banks().count() || i >= m_bankStore.banks()[u]->count())
        return nullptr;
    const CString bankName = shownBankName(u);
    const CString old = shownPresetName(u, i);
    (void)editBanksWith(
        [=](CArray<CAudioPresetBank*>& banks)
        {
            const int32_t b = findBank(banks, u, bankName);
            const int32_t k = b < 0 ? -1 : findPreset(*banks[b], i, old);
            if (k < 0)
                return false;
            CAudioPreset& preset = *banks[b]->presets[k];
            CString head;
            CString tail;
            preset.name.splitAtColon(head, tail);
            head.append(CString(":"));
            head.append(text);
            preset.name = head;
            return true;
        });
    return nullptr;
}

CErrorRecord* CPresetManager::onPresetDelete() noexcept
{
    if (m_bankList && bankSelection() < 2)
        return nullptr;
    const int32_t u = userBankIndex();
    const int32_t p = presetSelection();
    if (u >= 0 && u < m_bankStore.banks().count() && p >= 0 && p < m_bankStore.banks()[u]->count())
    {
        const CString bankName = shownBankName(u);
        const CString name = shownPresetName(u, p);
        (void)editBanksWith(
            [=](CArray<CAudioPresetBank*>& banks)
            {
                const int32_t b = findBank(banks, u, bankName);
                const int32_t k = b < 0 ? -1 : findPreset(*banks[b], p, name);
                if (k < 0)
                    return false;
                delete banks[b]->presets[k];
                banks[b]->presets.removeAt(k);
                return true;
            });
    }
    if (m_bankList)
        if (CErrorRecord* err = m_bankList->fixSelectedParagraph(true))
            return error(err, ZEK_HERE);
    return nullptr;
}

CErrorRecord* CPresetManager::onPresetSetDefault() noexcept
{
    const int32_t p = presetSelection();
    if (p < 0)
        return nullptr;
    const int32_t u = userBankIndex();
    if (u < 0)
    {
        CParamInterfaceClient* client = m_bankStore.registryClient();
        int32_t id = 0;
        CPresetManagerRequest* request = client ? newRequest(id) : nullptr;
        if (!request)
            return nullptr;
        request->isSetDefault = true;
        client->requestPreset(m_bankStore.listenId(), id, u == -1, p, -1);
        return nullptr;
    }
    if (u < m_bankStore.banks().count() && p < m_bankStore.banks()[u]->count())
    {
        CBuffer<uint8_t> bytes;
        streamBytes(*m_bankStore.banks()[u]->presets[p], bytes);
        storeDefaultPreset(bytes);
    }
    return nullptr;
}

void CPresetManager::storeDefaultPreset(const CBuffer<uint8_t>& bytes) noexcept
{
    // The plug-in's controller reads the default preset from the local store only.
    CAppData* local = appDataLocal();
    if (!local)
        return;
    if (CErrorRecord* err = local->writeItem(kDefaultPresetItem, bytes, this, kAppDataTagPreset))
    {
        CErrorRecord::log(err);
        // The store keeps it for the session (new instances start from it) and writes it with a later save.
        showStoreMessage(CString("The default preset could not be saved; it holds for this session only."),
                         err);
    }
}

} // namespace zek
