// What the preset manager's source files share: the edits of the stored bank list and the helpers they
// use to find and place a bank or preset in it, and the item that holds the default preset. Private to the
// panels room (included by CPresetManager*.cpp only).
#pragma once

#include "CAudioPreset.h"
#include "CAudioPresetBank.h"
#include "CPresetManager.h"
#include "CWriteSeqBuffer.h"

#include <atomic>
#include <new>
#include <type_traits>
#include <utility>

namespace zek::presetmanager
{

inline const CString kDefaultPresetItem("default-preset");

// Where an add put its new bank in the list it wrote, and the name it gave it: set by the add's change each
// time it is made (on the thread that makes it), read by the change of the name typed into the new bank's
// box, which the store makes after it. The rows shown may move meanwhile (another process's bank saved
// before this one), so the name goes to the bank the add made, never to the row the box opened on. Counted:
// the add's change, the name's change and the window each hold it (CNewBankHold).
class CNewBankPlace
{
public:
    explicit CNewBankPlace(const CString& bankName) noexcept : name(bankName) {}
    void hold() noexcept { m_holds.fetch_add(1, std::memory_order_relaxed); }
    void release() noexcept
    {
        if (m_holds.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    const CString name;
    std::atomic<int32_t> at{-1};      // its index in the list written; -1 until the add was made
    std::atomic<int32_t> shownAt{-1}; // its index in the banks shown; -1 until the add showed

private:
    ~CNewBankPlace() = default;
    std::atomic<int32_t> m_holds{1};
};

// What a window's kept changes know of its banks shown, shared with the store's worker: the stored banks'
// stamp (storedStampOf) of the file the banks shown are, with the window's changes kept so far applied (0:
// not known), and whether one of them met another list (another process wrote meanwhile, or a change was
// refused): then the list a change writes is what the rows must show, else they show it already. Counted:
// the window and each change kept hold it.
class CShownBanks
{
public:
    CShownBanks() noexcept = default;
    void hold() noexcept { m_holds.fetch_add(1, std::memory_order_relaxed); }
    void release() noexcept
    {
        if (m_holds.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    std::atomic<int64_t> stamp{0};
    std::atomic<bool> diverged{false};

private:
    ~CShownBanks() = default;
    std::atomic<int32_t> m_holds{1};
};

// One hold of a place (or none), copied with the change that keeps it.
class CNewBankHold
{
public:
    CNewBankHold() noexcept = default;
    // Takes the first hold of a new place (null without memory).
    explicit CNewBankHold(CNewBankPlace* made) noexcept : m_place(made) {}
    CNewBankHold(const CNewBankHold& other) noexcept : m_place(other.m_place)
    {
        if (m_place)
            m_place->hold();
    }
    CNewBankHold(CNewBankHold&& other) noexcept : m_place(std::exchange(other.m_place, nullptr)) {}
    CNewBankHold& operator=(const CNewBankHold&) = delete;
    CNewBankHold& operator=(CNewBankHold&&) = delete;
    ~CNewBankHold()
    {
        if (m_place)
            m_place->release();
    }
    // Another hold of place (or none).
    static CNewBankHold of(CNewBankPlace* place) noexcept
    {
        if (place)
            place->hold();
        return CNewBankHold(place);
    }
    CNewBankPlace* get() const noexcept { return m_place; }
    CNewBankPlace* operator->() const noexcept { return m_place; }
    explicit operator bool() const noexcept { return m_place != nullptr; }

private:
    CNewBankPlace* m_place = nullptr;
};

// The bytes of an object's stream form; a write error is logged (the bytes so far are kept).
template<typename T>
inline void streamBytes(const T& object, CBuffer<uint8_t>& out) noexcept
{
    CWriteSeqBuffer buffer;
    logAndFreeError(object.save(buffer));
    logAndFreeError(buffer.detachData(out));
}

// A change given as a callable (bool(CArray<CAudioPresetBank*>&)), kept by value.
template<class F>
class CBankListChangeOf final : public CBankListChange
{
public:
    explicit CBankListChangeOf(F&& f) noexcept : m_f(std::move(f)) {}
    bool apply(CArray<CAudioPresetBank*>& banks) noexcept override { return m_f(banks); }

private:
    F m_f;
};

// Whether the change running on this thread is applied to the banks shown (CPresetManager::showChange),
// not to the list as stored.
bool& applyingToShown() noexcept;

// A change given as two callables: the change (bool(CArray<CAudioPresetBank*>&, CBankEditOutcome&)) and the
// steps after it (void(CBankEditStep, const CBankEditOutcome&): shown, then saved or refused).
template<class F, class G>
class CBankListChangeThen final : public CBankListChange
{
public:
    CBankListChangeThen(F&& f, G&& g) noexcept : m_f(std::move(f)), m_g(std::move(g)) {}
    bool apply(CArray<CAudioPresetBank*>& banks) noexcept override { return m_f(banks, outcome); }
    bool shown() noexcept override
    {
        m_g(CBankEditStep::kShown, outcome);
        return true;
    }
    void ended(bool saved) noexcept override
    {
        m_g(saved ? CBankEditStep::kSaved : CBankEditStep::kRefused, outcome);
    }

private:
    F m_f;
    G m_g;
};

// The index in banks of the bank shown at u under name: u itself while it still holds that name, else the
// first bank of that name; -1 when none. A bank kept unread is found only for its deletion (orKept): no other
// change reaches its bytes.
inline int32_t findBank(const CArray<CAudioPresetBank*>& banks, int32_t u, const CString& name,
                        bool orKept = false) noexcept
{
    auto fits = [&](int32_t i) { return banks[i]->name == name && (orKept || !banks[i]->isKept()); };
    if (u >= 0 && u < banks.count() && fits(u))
        return u;
    for (int32_t i = 0; i < banks.count(); ++i)
        if (fits(i))
            return i;
    return -1;
}

inline int32_t findPreset(const CAudioPresetBank& bank, int32_t p, const CString& name) noexcept
{
    if (p >= 0 && p < bank.count() && bank.presets[p]->name == name)
        return p;
    for (int32_t i = 0; i < bank.count(); ++i)
        if (bank.presets[i]->name == name)
            return i;
    return -1;
}

inline bool insertBank(CArray<CAudioPresetBank*>& banks, int32_t at, CAudioPresetBank* bank) noexcept
{
    if (!bank || !banks.add(bank))
    {
        delete bank;
        return false;
    }
    for (int32_t k = banks.count() - 1; k > at; --k)
        banks[k] = banks[k - 1];
    banks[at] = bank;
    return true;
}

inline bool insertPreset(CAudioPresetBank& bank, int32_t at, const CAudioPreset& preset) noexcept
{
    CAudioPreset* added = bank.addPreset();
    if (!added)
        return false;
    for (int32_t i = bank.count() - 1; i > at; --i)
        bank.presets[i] = bank.presets[i - 1];
    bank.presets[at] = added;
    return added->assign(preset);
}

} // namespace zek::presetmanager

namespace zek
{

template<class F>
bool CPresetManager::editBanksWith(F&& change) noexcept
{
    using Change = presetmanager::CBankListChangeOf<std::decay_t<F>>;
    return editBanks(new (std::nothrow) Change(std::decay_t<F>(std::forward<F>(change))));
}

template<class F, class G>
bool CPresetManager::editBanksWith(F&& change, G&& after) noexcept
{
    using Change = presetmanager::CBankListChangeThen<std::decay_t<F>, std::decay_t<G>>;
    return editBanks(new (std::nothrow) Change(std::decay_t<F>(std::forward<F>(change)),
                                               std::decay_t<G>(std::forward<G>(after))));
}

} // namespace zek
