// What the plug-in wrapper uses of the application, of the live parameters (collector, parameters,
// exported parameters, registry) and of the UI-audio exchange (interface base, visualisation collector), and
// nothing more. The wrapper never sees their layouts, so either side can change its insides without touching
// the other. The definitions live in this folder, one file per neighbour: CAudioWrapperSeamApp.cpp (the
// application), CAudioWrapperSeamParams.cpp (the live parameters), CAudioWrapperSeamViz.cpp (the
// visualisation collector), all in zek_audio_wrapper_seam, and CAudioWrapperSeamInterface.cpp (the interface
// base, beside its class in the exchange). The typed lookup of the visualisation collector comes with the
// tree object that holds it.
//
// Threads: functions marked "audio" are called on the host's audio thread and must not allocate from the
// system, lock a mutex, print or wait on the main thread. The others run on the main thread (or the thread
// that switches processing on and off while no block runs).
#pragma once

#include "CErrorRecord.h"

#include <cstdint>

namespace zek
{

class CAudioExtParam;
class CAudioExtParamHostBridge;
class CAudioExtParamList;
class CAudioCCTable;
class CAudioInterfaceBase;
class CAudioInterfaceDataProvider;
class CAudioParam;
struct CAudioParamAudioSlot;
class CAudioParamCollector;
class CAudioParamRegistry;
class CAudioParamUndoStep;
class CAudioRoutingInfoProvider;
class CAudioVizCollector;
class CObject;
class CString;
class CUpdateNotifier;

// --- application

// Whether the framework's application object exists (instances need its shared tree).
bool wrapperAppExists() noexcept;
// The application's instance hooks, run by the wrapper's constructor and destructor.
[[nodiscard]] CErrorRecord* wrapperAppInstanceCreated() noexcept;
void wrapperAppInstanceDestroyed() noexcept;

// --- typed lookups of the instance objects: the object model's typed lookup from `from` by path, with its
// messages ("Unable to find object ...", "Incompatible type of object ...").
[[nodiscard]] CErrorRecord* wrapperFindParamCollector(CObject* from, const CString& path,
                                                      CAudioParamCollector*& out) noexcept;
[[nodiscard]] CErrorRecord* wrapperFindVizCollector(CObject* from, const CString& path,
                                                    CAudioVizCollector*& out) noexcept;
[[nodiscard]] CErrorRecord* wrapperFindInterfaceBase(CObject* from, const CString& path,
                                                     CAudioInterfaceBase*& out) noexcept;
[[nodiscard]] CErrorRecord* wrapperFindExtParamList(CObject* from, const CString& path,
                                                    CAudioExtParamList*& out) noexcept;
[[nodiscard]] CErrorRecord* wrapperFindCCTable(CObject* from, const CString& path,
                                               CAudioCCTable*& out) noexcept;
[[nodiscard]] CErrorRecord* wrapperFindParamRegistry(CObject* from, const CString& path,
                                                     CAudioParamRegistry*& out) noexcept;

// --- parameter collector

// The parameter of that full name, created on first use; null only when memory runs out.
CAudioParam* collectorAcquireParam(CAudioParamCollector* collector, const CString& fullName) noexcept;
// The collector's update notifier: listeners keyed by a parameter (its address) hear its changes.
CUpdateNotifier* collectorNotifier(CAudioParamCollector* collector) noexcept;
// Offers every existing parameter to the registries; only the first call does anything.
void collectorStartRegistries(CAudioParamCollector* collector) noexcept;
// (audio; takes the audio environment's spin lock itself, so the caller must not hold it) Takes the list of
// changes queued for the audio thread and leaves it empty. Only pointer moves.
void* collectorTakeQueuedChanges(CAudioParamCollector* collector) noexcept;
// (audio; without the spin lock) Applies a taken list to the audio values and hands its records back to the
// main thread, which frees them.
void collectorApplyQueuedChanges(CAudioParamCollector* collector, void* list) noexcept;

// --- parameters

// A report slot: the mark through which the wrapper's own reports (latency change, offline, oversampling
// mode, host tempo) set a single-valued parameter from whichever thread makes them, without a guard. Made on
// the main thread before processing starts (null when memory runs out or param is null) and registered with
// the parameter's collector; destroyed on the main thread, before or after the collector.
CAudioParamAudioSlot* paramCreateReportSlot(CAudioParam* param, void* source) noexcept;
void paramDestroyReportSlot(CAudioParamAudioSlot* slot) noexcept;
// (audio) Group 0 of the slot's parameter becomes exactly `value`: the audio values at the next chunk start,
// the main side (listeners, the host) when the collector replays the slot on the main thread. Nothing for a
// null slot.
void paramPostValue(CAudioParamAudioSlot* slot, double value) noexcept;
// The parameter's guard (raises the collector's change batch, then locks the parameter): main thread only.
// Releasing it ends the batch, which may deliver notifications.
void paramLock(CAudioParam* param) noexcept;
void paramUnlock(CAudioParam* param) noexcept;
// Under the guard: whether the parameter holds a value storage with data, and the storage's data type
// (0 numbers, 1 text items).
bool paramHasData(CAudioParam* param) noexcept;
int32_t paramDataType(CAudioParam* param) noexcept;
// Under the guard: elements stored in a group (0 for a group that does not exist), the number of default
// values, and the value at (group, element): the stored one when the group exists and the element is
// stored, else the default of that element, else the first default (0.0 without defaults).
int32_t paramStoredCount(CAudioParam* param, int32_t group) noexcept;
int32_t paramDefaultCount(CAudioParam* param) noexcept;
double paramStorageValue(CAudioParam* param, int32_t group, int32_t element) noexcept;
// Under the guard: one change of `count` numbers to group 0 from element 0 on, to the end, with `source` as
// its source and no undo step or change list. Nothing for a parameter of another data type or element size.
void paramApplyNumbers(CAudioParam* param, const double* values, int32_t count, void* source) noexcept;
// Under the guard: the same with the change context {undo step or null, change list or null}.
void paramApplyChange(CAudioParam* param, const double* values, int32_t count, void* source,
                      CAudioParamUndoStep* undoStep, void* changeList) noexcept;
// Under the guard: one change of `count` texts to group 0 of a text parameter, from element 0 on, to the
// end, with the same context. The texts become the parameter's own items; the temporary items that carry
// them into the change are freed before the call returns. Nothing for a parameter that holds numbers.
void paramApplyTexts(CAudioParam* param, const CString* texts, int32_t count, void* source,
                     CAudioParamUndoStep* undoStep, void* changeList) noexcept;
// Under the guard: the text item at (group, element) of a text parameter (empty when there is none).
void paramGetText(CAudioParam* param, int32_t group, int32_t element, CString& out) noexcept;
// Under the guard: stores a text as the text item at (group, element).
void paramSetText(CAudioParam* param, int32_t group, int32_t element, const CString& text) noexcept;
// A new, empty undo step of that name (flag clear, position -1); null when memory runs out. The interface
// base's undo history takes it over with interfaceAddUndoStep; a step nobody took is freed with
// undoStepDestroy.
CAudioParamUndoStep* undoStepCreate(const CString& name) noexcept;
void undoStepDestroy(CAudioParamUndoStep* step) noexcept;

// --- exported parameters

int32_t extParamCount(CAudioExtParamList* list) noexcept;
CAudioExtParam* extParamAt(CAudioExtParamList* list, int32_t index) noexcept;
// Gives the exported parameter its host bridge and its index in the list.
void extParamBind(CAudioExtParam* ext, CAudioExtParamHostBridge* bridge, int32_t index) noexcept;
// The parameter it exports and the (group, element) it exports of it.
CAudioParam* extParamParam(CAudioExtParam* ext) noexcept;
int32_t extParamGroup(CAudioExtParam* ext) noexcept;
int32_t extParamElement(CAudioExtParam* ext) noexcept;
// A host change of the normalized value (clamped to 0..1; NaN changes nothing), not reported back to the
// host: on the main thread through the parameter's guard.
void extParamSetNormalized(CAudioExtParam* ext, double value) noexcept;
// (audio) The same for a host parameter point on the audio thread: the cached value and the audio-thread
// change path, never a guard, listener or host call.
void extParamSetNormalizedFromAudio(CAudioExtParam* ext, double value) noexcept;

// --- registry

void registrySetRoutingInfoProvider(CAudioParamRegistry* registry,
                                    CAudioRoutingInfoProvider* provider) noexcept;
// The registry's update notifier (program changes, key 0).
CUpdateNotifier* registryNotifier(CAudioParamRegistry* registry) noexcept;

// --- interface base (client -1 = every client)

void interfaceSetDataProvider(CAudioInterfaceBase* base, CAudioInterfaceDataProvider* provider) noexcept;
void interfaceSendIoChannelCounts(CAudioInterfaceBase* base, int32_t client) noexcept;
void interfaceSendSampleRate(CAudioInterfaceBase* base, int32_t client) noexcept;
void interfaceSendStartViz(CAudioInterfaceBase* base, int32_t client) noexcept;
void interfaceSendStopViz(CAudioInterfaceBase* base, int32_t client) noexcept;
void interfaceSendClearClient(CAudioInterfaceBase* base) noexcept;
// Hands an undo step to the base's undo history, which takes it over.
void interfaceAddUndoStep(CAudioInterfaceBase* base, CAudioParamUndoStep* step) noexcept;
// The base connector through which the user interface reaches the instance.
CObject* interfaceConnector(CAudioInterfaceBase* base) noexcept;

// --- visualisation collector

// (audio; at the first chunk of a block; takes the audio environment's spin lock itself, so the caller must
// not hold it) Takes the pending listener changes and, when the collector has its export-slot manager, its
// pending reset request, and merges them into the listening state.
void vizUpdateListening(CAudioVizCollector* viz) noexcept;
// Drops every queued visualisation record.
void vizFlushData(CAudioVizCollector* viz) noexcept;

} // namespace zek
