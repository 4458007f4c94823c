// The one class the factory publishes: the host's VST3 component, audio processor and edit controller in
// one object (the VST3 layer's SingleComponentEffect), and at the same time the plug-in wrapper
// (CAudioWrapper), which holds the instance's tree, parameters, graph and block processing. This class
// translates between the two: the host's calls into the wrapper's terms, and the wrapper's host slots into
// calls towards the host.
//
// Threads. initialize, terminate, the controller and unit operations, state, bus arrangements, the channel
// context and createView run on the host's main thread; process (and onHostPointApplied, which the block
// processing calls) on the audio thread, where nothing allocates, locks a mutex or waits; setupProcessing and
// setProcessing on whichever thread the host chooses while no process call runs.
#pragma once

#include "CAudioSetupFinisher.h"
#include "CAudioWrapper.h"
#include "Vst/IChannelContext.h"
#include "Vst/IUnitInfo.h"
#include "Vst/SingleComponentEffect.h"

#include <atomic>
#include <cstdint>

namespace zek
{

class CAudioExtParam;
class CAudioWrapperVST3Parameter;
class CAudioWrapperVST3ProgramParameter;
class CInputStream;
class COutputStream;

class CAudioWrapperVST3 : public Steinberg::Vst::SingleComponentEffect,
                          public Steinberg::Vst::IUnitInfo,
                          public Steinberg::Vst::ChannelContext::IInfoListener,
                          public CAudioWrapper,
                          private CAudioSetupFinisher::Target
{
public:
    // The program list's id, also the program parameter's.
    static constexpr Steinberg::int32 kProgramListId = 999;

    // The factory's create function: the new instance's IAudioProcessor as FUnknown, or null.
    static Steinberg::FUnknown* createInstance(void* context);

    // Whether createView makes the editor view (off unless a module turns it on: the shipped module has no
    // user interface to show yet).
    static void setEditorEnabled(bool enabled) noexcept;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    CAudioWrapperVST3() noexcept;
    ~CAudioWrapperVST3() override;

    ZEK_VST3_OBJ_METHODS(CAudioWrapperVST3, SingleComponentEffect)

    // --- FUnknown
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return SingleComponentEffect::addRef(); }
    Steinberg::uint32 PLUGIN_API release() override { return SingleComponentEffect::release(); }

    // --- IPluginBase
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API terminate() override;

    // --- IEditController
    // A NaN is refused (kResultFalse); other values are clamped to 0..1 by the parameter.
    Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID id,
                                                     Steinberg::Vst::ParamValue value) override;
    // Conversions clamp to the parameter's range; NaN stands for the parameter's current value.
    Steinberg::Vst::ParamValue PLUGIN_API normalizedParamToPlain(Steinberg::Vst::ParamID id,
                                                                 Steinberg::Vst::ParamValue value) override;
    Steinberg::Vst::ParamValue PLUGIN_API plainParamToNormalized(Steinberg::Vst::ParamID id,
                                                                 Steinberg::Vst::ParamValue value) override;
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;
    // The host hands the controller the component's state after setState: the controller holds the
    // component's values already, so a state that reads as ours answers kResultOk (the host then reads the
    // values again) and anything else kResultFalse; nothing is applied here.
    Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) override;

    // --- IComponent state: the current program as one 'aprs' block
    Steinberg::tresult componentSetState(Steinberg::IBStream* state) override;
    Steinberg::tresult componentGetState(Steinberg::IBStream* state) override;
    // The host's activation (whatever thread): on, the nodes make what the active buses need (sizePools);
    // off, a layout the blocks brought beyond them is logged (noteUnsizedLayout).
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) override;

    // --- IAudioProcessor
    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                                     Steinberg::int32 numIns,
                                                     Steinberg::Vst::SpeakerArrangement* outputs,
                                                     Steinberg::int32 numOuts) override;
    Steinberg::tresult PLUGIN_API canProcessSampleSize(Steinberg::int32 symbolicSampleSize) override;
    Steinberg::uint32 PLUGIN_API getLatencySamples() override;
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;
    Steinberg::uint32 PLUGIN_API getTailSamples() override;

    // --- IUnitInfo
    Steinberg::int32 PLUGIN_API getUnitCount() override { return 1; }
    Steinberg::tresult PLUGIN_API getUnitInfo(Steinberg::int32 unitIndex,
                                              Steinberg::Vst::UnitInfo& info) override;
    Steinberg::int32 PLUGIN_API getProgramListCount() override { return 1; }
    Steinberg::tresult PLUGIN_API getProgramListInfo(Steinberg::int32 listIndex,
                                                     Steinberg::Vst::ProgramListInfo& info) override;
    Steinberg::tresult PLUGIN_API getProgramName(Steinberg::Vst::ProgramListID listId,
                                                 Steinberg::int32 programIndex,
                                                 Steinberg::Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API getProgramInfo(Steinberg::Vst::ProgramListID, Steinberg::int32,
                                                 Steinberg::Vst::CString, Steinberg::Vst::String128) override;
    Steinberg::tresult PLUGIN_API hasProgramPitchNames(Steinberg::Vst::ProgramListID,
                                                       Steinberg::int32) override;
    Steinberg::tresult PLUGIN_API getProgramPitchName(Steinberg::Vst::ProgramListID, Steinberg::int32,
                                                      Steinberg::int16, Steinberg::Vst::String128) override;
    Steinberg::Vst::UnitID PLUGIN_API getSelectedUnit() override { return m_selectedUnit; }
    Steinberg::tresult PLUGIN_API selectUnit(Steinberg::Vst::UnitID unitId) override;
    Steinberg::tresult PLUGIN_API getUnitByBus(Steinberg::Vst::MediaType, Steinberg::Vst::BusDirection,
                                               Steinberg::int32, Steinberg::int32,
                                               Steinberg::Vst::UnitID&) override;
    Steinberg::tresult PLUGIN_API setUnitProgramData(Steinberg::int32, Steinberg::int32,
                                                     Steinberg::IBStream*) override;

    // --- ChannelContext::IInfoListener
    Steinberg::tresult PLUGIN_API setChannelContextInfos(Steinberg::Vst::IAttributeList* list) override;

    // --- CAudioWrapper host slots
    void onExtParamChanged(uint32_t index, double normalized) noexcept override;
    void onProgramChanged(CUpdateData* data) noexcept override;
    void beginEdit(int32_t index) noexcept override;
    void endEdit(int32_t index) noexcept override;
    // (audio) The host parameter's cached value follows a point the block processing applied.
    void onHostPointApplied(int32_t index, double normalized) noexcept override;
    // The buses' channels (the sidechain's while its bus is active): the process calls bring the layout
    // only with the first block.
    void sizingLayout(int32_t& main, int32_t& sidechain) noexcept override;

    // --- host state (main thread): the current program as one compressed 'aprs' block
    [[nodiscard]] CErrorRecord* saveState(COutputStream& out) noexcept;
    [[nodiscard]] CErrorRecord* loadState(CInputStream& in) noexcept;
    // Reads a host state's preset bytes and checks that they hold one preset and nothing after it; applies
    // nothing.
    [[nodiscard]] CErrorRecord* readState(CInputStream& in, CBuffer<uint8_t>& bytes) noexcept;
    // Within the raw ceiling: the reader's word on a state's raw bytes (one whole preset under a preset's
    // ceilings, nothing after it), for the reader and for the writer before it writes.
    [[nodiscard]] static CErrorRecord* checkStateBytes(const CBuffer<uint8_t>& bytes) noexcept;

    // Rebuilds the host channel labels from the arrangements and reconfigures (main thread).
    void setChannelLabels(Steinberg::Vst::SpeakerArrangement input,
                          Steinberg::Vst::SpeakerArrangement sidechain) noexcept;
    // (main thread) The labels of the arrangements setBusArrangements kept last, when they are not taken yet.
    void takeHostLabels() noexcept override;

    // --- reading
    bool initialisedOnce() const noexcept { return m_initialisedOnce; }
    // Set-ups left to the finisher so far, and those it has made (a test's view).
    uint32_t deferredSetups() const noexcept { return m_setupFinisher.requests(); }
    uint32_t finishedSetups() const noexcept { return m_setupFinisher.finished(); }
    // The default arrangement for a channel count, and the speaker name of a mask bit ("" above bit 27).
    static Steinberg::Vst::SpeakerArrangement defaultArrangement(int32_t channels) noexcept;
    static const char* speakerName(int32_t bit) noexcept;

private:
    // The exported-parameter list and the registry of the started instance.
    [[nodiscard]] CErrorRecord* findGlueObjects() noexcept;
    // Reads the project options the glue itself needs.
    void readProjectOptions() noexcept;
    void publishBuses() noexcept;
    void publishParameters() noexcept;
    // Audio thread: the parameter queues of a block of frames into pending events, each point at its own
    // offset (a point at or past the end at the last frame; frames 0: no frames to play, the points wait for
    // the next block). Whether a point changes anything is the exported parameter's to decide: a lone point
    // at the block's start that it finds repeated takes no event.
    void takeParameterChanges(Steinberg::Vst::IParameterChanges* changes, Steinberg::int32 frames) noexcept;
    // The host's parameter object of an exported index; null outside the list or where none was made.
    CAudioWrapperVST3Parameter* hostParam(int32_t index) const noexcept
    {
        return index >= 0 && index < m_hostParams.count() ? m_hostParams[index] : searchHostParam(index);
    }
    // The same from the container's map: the index could not be made, or the index is outside it.
    CAudioWrapperVST3Parameter* searchHostParam(int32_t index) const noexcept;
    // (audio) Whether a lone point at the block's start repeats what the instance holds (see
    // takeParameterChanges).
    bool repeatsHeldValue(int32_t id, double value) const noexcept;
    // (audio) One host point into an event; a NaN value is no point.
    void takePoint(int32_t id, Steinberg::int32 offset, Steinberg::Vst::ParamValue value,
                   Steinberg::int32 frames) noexcept;
    void takeBusLayout(Steinberg::Vst::ProcessData& data, bool is64) noexcept;
    // The graph for this set-up: false while a block or another set-up runs it (nothing waits). A claim
    // taken is given back by the caller (m_setupRunning).
    bool claimGraphForSetup() noexcept;
    // (audio) The graph for this block: false while a set-up runs it. A claim taken is given back by the
    // caller (m_blockRunning).
    bool claimGraphForBlock() noexcept;
    // Stops processing, takes the rate, mode and largest block, sizes the pools (main thread) and starts
    // processing again with the new rate's filters designed on this thread. The graph claimed.
    void applySetup(const Steinberg::Vst::ProcessSetup& setup) noexcept;
    // The finisher's try: the pending set-up, applied when the graph can be claimed.
    bool tryPendingSetup() noexcept override;
    // (audio) One block with the graph claimed.
    void processClaimed(Steinberg::Vst::ProcessData& data) noexcept;
    // (audio) Silence in the main output's channels, flagged so.
    void silenceOutputs(Steinberg::Vst::ProcessData& data) noexcept;

    CAudioWrapperVST3ProgramParameter* m_programParam = nullptr;
    bool m_initialisedOnce = false;
    // Main thread: above zero while the host itself sets a state or the program; the program parameter's
    // change is then not reported back to the host as an edit of its own.
    int32_t m_hostSetDepth = 0;
    // Main thread: while the host's state loads, the values it changes are not reported as edits (the host
    // learns them through setComponentState), unless m_programEchoed.
    bool m_stateLoading = false;
    // Set when the host's own program change reached it as value edits; cleared by the next block and by a
    // state load. A state loaded meanwhile reports its values the same way, so that the host's controls do
    // not keep the program's values (Ardour 7 restores a session's program right before its state).
    std::atomic<bool> m_programEchoed{false};
    Steinberg::Vst::UnitInfo m_rootUnit{};
    Steinberg::Vst::UnitID m_selectedUnit = 0;
    CAudioExtParamList* m_extList = nullptr;
    // The host's parameter objects by exported index, filled as the parameters are published: the audio
    // thread reads them here instead of the container's map. Empty where there was no room for them (the
    // container is then searched).
    CArray<CAudioWrapperVST3Parameter*> m_hostParams;
    // (audio) A bit per exported index: a point of it was met in the current process call. Sized with the
    // parameters; empty where there was no room (no point is left out then).
    CArray<uint64_t> m_takenWords;
    CAudioParamRegistry* m_registry = nullptr;
    int32_t m_exportedCount = 0;
    bool m_useSidechain = false;
    bool m_symmetricIO = false;
    bool m_useHostTempo = false;
    // Whether a block (process) or a set-up (setupProcessing) runs the graph now; each is set before the
    // other is looked at (claimGraphForSetup, claimGraphForBlock).
    std::atomic<bool> m_blockRunning{false};
    std::atomic<bool> m_setupRunning{false};
    // Every set-up call takes the next serial; the graph's claimant records the one it applied, so that a
    // pending set-up older than one applied since is dropped.
    std::atomic<uint32_t> m_setupSerial{0};
    uint32_t m_appliedSerial = 0; // written and read with the graph claimed for a set-up
    // The latest set-up that met a running block, and the thread that makes it (tryPendingSetup).
    std::atomic<uint32_t> m_pendingSerial{0};
    std::atomic<double> m_pendingRate{0.0};
    std::atomic<int32_t> m_pendingMode{0};
    std::atomic<int32_t> m_pendingSampleSize{0};
    std::atomic<int32_t> m_pendingMaxBlock{0};
    CAudioSetupFinisher m_setupFinisher{*this};
    // Channel counts of the negotiated arrangements: a process call never carries more than these.
    int32_t m_busInputs = 2;
    int32_t m_busSidechain = 2;
    int32_t m_busOutputs = 2;
    // The main and sidechain arrangements of the last setBusArrangements, and whether their labels wait for
    // the main thread (the call waits for no lock: the labels and the routing are the main thread's).
    std::atomic<uint64_t> m_labelInput{0};
    std::atomic<uint64_t> m_labelSidechain{0};
    std::atomic<bool> m_labelsPending{false};
    // The counts last handed to the wrapper from a process call.
    int32_t m_lastInputs = -1;
    int32_t m_lastSidechain = -1;
    int32_t m_lastOutputs = -1;
};

} // namespace zek
