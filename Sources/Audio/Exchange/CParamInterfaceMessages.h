// The generic messages of the parameter interface: their names and argument layouts in both directions,
// and a decoder that turns a packet into a line of text (transcripts, diagnostics, fuzzing).
//
// A message name is also the event name that the receiving end's class binds to its handler; the
// audio-specific messages of the audio interface use the same framing and are listed by that interface.
//
// Layout codes, one character per argument, in order:
//   i  i32                      f  flag (i32 0/1; any non-zero value reads as true)
//   s  string                   L  i32 count n, then n strings
//   V  value set                I  parameter information
//   P  preset                   K  i32 kind, then a preset (kind 1) or a bank (kind 0)
//   ?  a flag; the next argument follows only when it is set
// V, I, P and K are records of the parameter store with stream forms of their own: the decoder shows them
// as a byte count and ends there.
// Threads: the tables are constants and the decoder keeps no state: any thread.
#pragma once

#include "CParamInterfacePacket.h"
#include "CString.h"

namespace zek
{

class CErrorRecord;
class CParamInterfacePacketReader;

namespace msg
{
// --- requests: client to audio side
inline constexpr char kCreateUndoData[] = "create-undo-data";
inline constexpr char kRemoveUndoData[] = "remove-undo-data";
inline constexpr char kSubmitUndoData[] = "submit-undo-data";
inline constexpr char kRequestUndoHistory[] = "request-undo-history";
inline constexpr char kSetUndoHistoryPos[] = "set-undo-history-pos";
inline constexpr char kListenParam[] = "listen-param";
inline constexpr char kUnlistenParam[] = "unlisten-param";
inline constexpr char kChangeParam[] = "change-param";
inline constexpr char kResetParam[] = "reset-param";
inline constexpr char kListenRegistry[] = "listen-registry";
inline constexpr char kUnlistenRegistry[] = "unlisten-registry";
inline constexpr char kSetCurrentProgram[] = "set-current-program";
inline constexpr char kRenamePreset[] = "rename-preset";
inline constexpr char kActivateFactoryPreset[] = "activate-factory-preset";
inline constexpr char kActivatePreset[] = "activate-preset";
inline constexpr char kRequestPreset[] = "request-preset";
inline constexpr char kRequestBank[] = "request-bank";
inline constexpr char kSetDefaultPreset[] = "set-default-preset";
inline constexpr char kActivateDefaultPreset[] = "activate-default-preset";
inline constexpr char kExchangeShadowPreset[] = "exchange-shadow-preset";
inline constexpr char kUpdateShadowPreset[] = "update-shadow-preset";
// --- notifications and replies: audio side to client
inline constexpr char kUpdateUndoHistory[] = "update-undo-history";
inline constexpr char kUpdateParamInfo[] = "update-param-info";
inline constexpr char kUpdateParam[] = "update-param";
inline constexpr char kUpdateRegistry[] = "update-registry";
inline constexpr char kRegistryData[] = "registry-data";
} // namespace msg

// Kinds of "registry-data".
constexpr int32_t kRegistryDataBank = 0;
constexpr int32_t kRegistryDataPreset = 1;

struct CParamInterfaceMessageLayout
{
    const char* name;
    const char* arguments; // layout codes (see above)
};

constexpr int kParamInterfaceRequestCount = 21;
constexpr int kParamInterfaceNotificationCount = 5;
extern const CParamInterfaceMessageLayout kParamInterfaceRequests[kParamInterfaceRequestCount];
extern const CParamInterfaceMessageLayout kParamInterfaceNotifications[kParamInterfaceNotificationCount];

// The layout of a request / notification name; null for names of neither table.
const CParamInterfaceMessageLayout* findParamInterfaceRequest(const CString& name) noexcept;
const CParamInterfaceMessageLayout* findParamInterfaceNotification(const CString& name) noexcept;

// Decodes one packet sent to the audio side (toBase) or to a client into text: the name, then each
// argument separated by a blank (strings quoted with '"' and '\' escaped, lists in brackets, flags 0/1; a
// record as "<value set: n bytes>", after which nothing more is decoded). An unknown name, a truncated
// field, a string of 0xF001 bytes or more, or a count that the packet cannot hold is an error; text then
// holds what was decoded before it. Trailing bytes are ignored, as every receiver ignores them.
[[nodiscard]] CErrorRecord* describeParamInterfaceMessage(const CParamInterfacePacket& packet, bool toBase,
                                                          CString& text) noexcept;
// The same over a reader positioned at the start of a message.
[[nodiscard]] CErrorRecord* describeParamInterfaceMessage(CParamInterfacePacketReader& reader, bool toBase,
                                                          CString& text) noexcept;

} // namespace zek
