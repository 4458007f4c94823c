// The audio-specific messages of the parameter interface, on top of the generic ones
// (CParamInterfaceMessages.h) and framed the same way. Arguments, in order (i i32, d f64, s string):
//
// Requests, user interface to audio side (the client number names the reply's recipient):
//   "listen-viz" i export slot (-1: the instance's own source), s viz name, i listen id    (no reply)
//   "unlisten-viz" i listen id                                                             (no reply)
//   "request-viz-data" i client, d display rate (updates per second)                      -> "viz-data"
//   "request-export-slot-names" i client                                        -> "export-slot-names"
//   "request-internal-channel-count" i client               -> "update-internal-channel-count"
//   "request-group-count" i client                                         -> "update-group-count"
//   "request-io-channel-counts" i client                             -> "update-io-channel-counts"
//   "request-sample-rate" i client                                        -> "update-sample-rate"
//   "import-channel-labels" (none; no reply)
//
// Audio side to user interface:
//   "clear-client", "start-viz", "stop-viz" (none)
//   "update-internal-channel-count" i, "update-group-count" i
//   "update-io-channel-counts" i inputs (sidechain included), i outputs, i sidechain channels
//   "update-sample-rate" i update serial, d rate in Hz
//   "viz-data" the visualisation payload (CAudioVizPayload.h)
//   "export-slot-names" i n, then n times {i slot, s shown name}
// Threads: the names are constants, read from any thread; each message is written and read on the threads of
// the interface's ends (CAudioInterfaceBase.h, CParamInterfaceClient.h).
#pragma once

namespace zek::amsg
{
inline constexpr char kListenViz[] = "listen-viz";
inline constexpr char kUnlistenViz[] = "unlisten-viz";
inline constexpr char kRequestVizData[] = "request-viz-data";
inline constexpr char kRequestExportSlotNames[] = "request-export-slot-names";
inline constexpr char kRequestInternalChannelCount[] = "request-internal-channel-count";
inline constexpr char kRequestGroupCount[] = "request-group-count";
inline constexpr char kRequestIoChannelCounts[] = "request-io-channel-counts";
inline constexpr char kRequestSampleRate[] = "request-sample-rate";
inline constexpr char kImportChannelLabels[] = "import-channel-labels";

inline constexpr char kClearClient[] = "clear-client";
inline constexpr char kStartViz[] = "start-viz";
inline constexpr char kStopViz[] = "stop-viz";
inline constexpr char kUpdateInternalChannelCount[] = "update-internal-channel-count";
inline constexpr char kUpdateGroupCount[] = "update-group-count";
inline constexpr char kUpdateIoChannelCounts[] = "update-io-channel-counts";
inline constexpr char kUpdateSampleRate[] = "update-sample-rate";
inline constexpr char kVizData[] = "viz-data";
inline constexpr char kExportSlotNames[] = "export-slot-names";
} // namespace zek::amsg
