// The ceilings of presets and banks: one table, read by every reader and every writer of them (preset and
// bank files, the embedded factory bank, the host state, the stored bank lists and the preset manager's
// edits), so that what the product writes it reads back, and the reasons of a refusal, the same words for a
// writer and a reader.
//
// A count or size past a ceiling is refused before the work it claims; below them a reader's time is linear
// in the bytes it reads (a key read in ascending order is linked with one comparison), which is what bounds a
// hostile file. The figures agree: a bank holds the product's largest preset as many times as it holds
// presets, so that a bank of kMaxBankPresets of the product's own presets always reads back, and a bank at
// its raw ceiling still fits in a settings item (the stored bank list).
// Threads: constants and stateless helpers: any thread.
#pragma once

#include "CAppData.h"
#include "CErrorRecord.h"
#include "CString.h"

#include <cstdint>

namespace zek
{

// The largest preset this product writes: its master registry's program holds twenty entries, in about
// 1.9 KiB as the factory programs fill their groups, about 2.9 KiB with every one of the eight channel groups
// of each grouped parameter filled and a long name. The figures keep room above that for a later version's
// few more parameters (checked against the factory bank by its tests).
constexpr int32_t kProductPresetEntries = 32;
constexpr int32_t kProductPresetBytes = 3584;

// A preset file, and a host's saved state: far above the product's preset (a preset of another version may
// hold names this one does not know, each skipped), far below what would stall the reader.
constexpr int32_t kMaxPresetEntries = 16384;
constexpr int32_t kMaxPresetBytes = 1024 * 1024;

// The names one preset may hold that no parameter of this product can take (a later version's, each
// skipped): more and it is not from any version of the product, and it is not loaded (see the registry).
constexpr int32_t kMaxPresetUnknownNames = 4096;

// A bank (a bank file, the factory bank, each bank of a stored list).
constexpr int32_t kMaxBankPresets = 4096;
// The entries of all its presets together.
constexpr int32_t kMaxBankEntries = kMaxBankPresets * kProductPresetEntries;
// The raw size of its stream form (its compressed block's raw size in a bank file).
constexpr int32_t kMaxBankBytes = kMaxBankPresets * kProductPresetBytes;

// The stored list of the user's banks (one settings item, every bank's stream form in it): its raw size.
// Every read and write of the list is of the whole list (inflated, parsed, packed again), and a process that
// edits it holds the folder's lock meanwhile: the ceiling keeps one edit near a fifth of a second of a
// current machine (the ceilings benchmark measures the list at this ceiling), while a bank at its own raw
// ceiling, and three banks of 4,096 of the factory's programs, still fit. An edit that would pass it is
// refused with this reason before anything is written, so the list the product writes is always one its
// readers take (the item's reader, the journal's, this version's own list beside another version's). A larger
// list that an earlier version wrote (up to the settings item's ceiling) still reads; an edit of it may make
// it smaller, never larger. The bank count is bounded by this size alone: a list of many small banks and one
// of a few full ones are both the user's.
constexpr int32_t kMaxBankListBytes = 16 * 1024 * 1024;

static_assert(kMaxBankEntries >= kMaxPresetEntries, "a bank holds any one preset a preset file may hold");
static_assert(kMaxBankBytes >= kMaxPresetBytes, "a bank holds any one preset a preset file may hold");
static_assert(kMaxBankListBytes <= kMaxAppDataItemBytes, "the stored list is read back as one settings item");
// A bank at its raw ceiling, and the list's own words, fit in the stored list: any bank a bank file brings
// may be kept.
static_assert(int64_t(kMaxBankBytes) + 64 * 1024 <= kMaxBankListBytes, "a full bank fits a stored list");
// Three banks of 4,096 of the factory's programs (about 1,360 bytes each) fit in the stored list, and so do
// twenty banks of 4,096 small presets (a name and one of the product's entries, up to 160 bytes each).
static_assert(3 * (64 + int64_t(kMaxBankPresets) * 1360) + 4 <= kMaxBankListBytes,
              "three banks of 4,096 of the factory's programs fit a stored list");
static_assert(20 * int64_t(kMaxBankPresets) * 160 + 20 * 64 <= kMaxBankListBytes,
              "twenty banks of 4,096 one-entry presets fit a stored list");

// A count as the user reads it: digits in groups of three ("4,096").
inline CString ceilingText(int64_t value) noexcept
{
    const CString digits = CString::fromInt64(value < 0 ? -value : value);
    CString out(value < 0 ? "-" : "");
    for (int i = 0; i < digits.length(); ++i)
    {
        if (i > 0 && (digits.length() - i) % 3 == 0)
            out.appendChar(',');
        out.appendCodePoint(digits.charAt(i));
    }
    return out;
}

} // namespace zek
