// What an instance's editor remembers of its dialogs from one opening to the next: the place a dialog stood
// when it closed (so that it opens there again rather than centred), and which dialogs were open when the
// editor closed (so that the next opening shows them again). Keyed by the plug-in instance (the object
// environment of the instance's root, which the tree root's "BaseConnectorRootPtr" points at: its id is never
// reused in the process) and the dialog's opener (its full name).
//
// Life cycle: a process-wide table of at most kMaxEntries places and kMaxEntries open dialogs, the oldest
// dropped first; an instance that goes leaves its entries until they are dropped. Threads: the user
// interface's thread. Failure: none; a full or unallocatable table remembers less.
#pragma once

#include "CString.h"

#include <cstdint>

namespace zek
{

class CObject;

class CDialogMemory
{
public:
    static constexpr int32_t kMaxEntries = 64;

    // The instance of a tree: the object its root's "BaseConnectorRootPtr" points at; null without one.
    static uint64_t instanceOf(CObject* treeRoot) noexcept;

    static void rememberPlace(uint64_t instance, const CString& opener, int32_t x, int32_t y) noexcept;
    // The place remembered for the dialog; false when there is none.
    static bool findPlace(uint64_t instance, const CString& opener, int32_t& x, int32_t& y) noexcept;

    // The dialog of that opener was open when the instance's editor closed.
    static void rememberOpen(uint64_t instance, const CString& opener) noexcept;
    // Takes the openers of the dialogs open when the instance's editor last closed (oldest first) and
    // forgets them.
    static void takeOpen(uint64_t instance, CString* out, int32_t capacity, int32_t& count) noexcept;
};

} // namespace zek
