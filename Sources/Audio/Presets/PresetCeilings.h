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

// A bank (a bank file, the factory bank, each bank of a stored list).
constexpr int32_t kMaxBankPresets = 4096;
// The entries of all its presets together.
constexpr int32_t kMaxBankEntries = kMaxBankPresets * kProductPresetEntries;
// The raw size of its stream form (its compressed block's raw size in a bank file).
constexpr int32_t kMaxBankBytes = kMaxBankPresets * kProductPresetBytes;

static_assert(kMaxBankEntries >= kMaxPresetEntries, "a bank holds any one preset a preset file may hold");
static_assert(kMaxBankBytes >= kMaxPresetBytes, "a bank holds any one preset a preset file may hold");
// One full bank and the list's own words fit in the settings item that stores the user's banks.
static_assert(int64_t(kMaxBankBytes) + 64 * 1024 <= kMaxAppDataItemBytes, "a full bank fits a stored list");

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
