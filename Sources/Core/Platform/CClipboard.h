// Plain text on the system clipboard: the X11 CLIPBOARD selection.
//
// getText asks the selection's owner for its targets and takes the first UTF-16, UTF-8 or plain-text target
// in the owner's order. setText makes the process the selection's owner: a thread of its own answers the
// requests of other clients (TARGETS, UTF8_STRING and STRING) for as long as the process owns it. Without
// libX11 or a display, getText gives the empty text and setText does nothing. Every wait for another
// client is bounded.
#pragma once

#include "CString.h"

#include <cstdint>

namespace zek
{

class CClipboard
{
public:
    // How long to wait for each answer of another client, and for an incremental transfer as a whole.
    static constexpr int kAnswerWaitMs = 1000;
    static constexpr int kTransferWaitMs = 10000;
    // Texts are read up to this many bytes at most.
    static constexpr int kMaxTextBytes = 64 << 20;

    // The clipboard's first plain-text item; empty when there is none or the clipboard cannot be reached.
    // With maxChars above 0 at most that many characters: the transfer stops once the bytes they can take
    // are read (the rest is never asked for).
    static void getText(CString& out, int32_t maxChars = 0) noexcept;
    // The text kinds an owner may offer, and the decoding of the bytes of one (what getText does with an
    // answer): UTF-16 with or without a byte-order mark, UTF-8 with every ill-formed piece as U+FFFD (a zero
    // character ends it), plain text as Latin-1; trailing zero characters dropped; at most maxChars
    // characters (above 0).
    enum class TextKind
    {
        kNone,
        kUtf16,
        kUtf8,
        kPlain,
    };
    static void decodeText(TextKind kind, const uint8_t* bytes, int32_t count, int32_t maxChars,
                           CString& out) noexcept;
    // Replaces the clipboard's contents by the text; returns once the process owns the selection (or the
    // wait for that ran out).
    static void setText(const CString& text) noexcept;
    // Tests only: the waits the process keeps in place of kAnswerWaitMs and kTransferWaitMs (0 puts a
    // constant back), so that a case that needs another client's answer waits for it on a loaded machine;
    // the bounds themselves are tested with the constants.
    static void setWaitsForTests(int answerMs, int transferMs) noexcept;
    // Ends the owner thread and closes its connection (the process no longer owns the clipboard). Module
    // shut-down; also done at process exit. Safe to call more than once, and setText may start it again.
    static void shutdown() noexcept;
};

} // namespace zek
