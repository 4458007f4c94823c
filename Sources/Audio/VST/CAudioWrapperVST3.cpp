// The instance's life, the controller and unit operations, the host slots and the host state.
#include "CAudioWrapperVST3.h"

#include "Base/UString.h"
#include "CAudioExtParam.h"
#include "CAudioParamRegistry.h"
#include "CAudioPreset.h"
#include "CAudioStreamVST.h"
#include "CAudioWrapperVST3Editor.h"
#include "CAudioWrapperVST3Parameter.h"
#include "CMemPool.h"
#include "CMemoryReader.h"
#include "CObject.h"
#include "CSystem.h"
#include "CWriteSeqBuffer.h"
#include "PresetBlocks.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

namespace zek
{

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{

// The host state block's id: "aprs" in file order.
constexpr uint32_t kHostStateId = 0x73727061u;
// The largest raw state written and read, a preset file's: the instance writes a few KiB; a state that claims
// more is refused before it is inflated, and one that would be larger is not written.
constexpr int32_t kMaxHostStateBytes = kMaxPresetBytes;

std::atomic<bool> g_editorEnabled{false};

} // namespace

// --- creation

void* CAudioWrapperVST3::operator new(size_t size) noexcept
{
    return poolAlloc(size);
}

void CAudioWrapperVST3::operator delete(void* block) noexcept
{
    poolFree(block);
}

FUnknown* CAudioWrapperVST3::createInstance(void*)
{
    auto* instance = new CAudioWrapperVST3();
    if (!instance)
        return nullptr;
    return static_cast<IAudioProcessor*>(instance);
}

CAudioWrapperVST3::CAudioWrapperVST3() noexcept
{
    m_rootUnit.id = kRootUnitId;
    m_rootUnit.parentUnitId = kNoParentUnitId;
    str8ToStr16(m_rootUnit.name, "Root", 128);
    m_rootUnit.programListId = kProgramListId;
}

CAudioWrapperVST3::~CAudioWrapperVST3()
{
    // The finisher makes set-ups on the graph: it ends before anything of the instance goes.
    m_setupFinisher.stop();
}

void CAudioWrapperVST3::setEditorEnabled(bool enabled) noexcept
{
    g_editorEnabled.store(enabled);
}

tresult PLUGIN_API CAudioWrapperVST3::queryInterface(const TUID iid, void** obj)
{
    if (obj && iidEqual(iid, IUnitInfo::iid))
    {
        addRef();
        *obj = static_cast<IUnitInfo*>(this);
        return kResultOk;
    }
    if (obj && iidEqual(iid, ChannelContext::IInfoListener::iid))
    {
        addRef();
        *obj = static_cast<ChannelContext::IInfoListener*>(this);
        return kResultOk;
    }
    return SingleComponentEffect::queryInterface(iid, obj);
}

// --- life

tresult PLUGIN_API CAudioWrapperVST3::initialize(FUnknown* context)
{
    const tresult result = SingleComponentEffect::initialize(context);
    if (result != kResultOk)
        return result;
    if (!m_initialisedOnce)
    {
        CErrorRecord* err = init();
        if (!err)
            err = findGlueObjects();
        if (err)
        {
            CSystem::handleError(err);
            // Drop the host context again, so that a later initialize can retry the start.
            SingleComponentEffect::terminate();
            return kResultFalse;
        }
        postInit();
        readProjectOptions();
        m_initialisedOnce = true;
    }
    publishBuses();
    publishParameters();
    return kResultOk;
}

tresult PLUGIN_API CAudioWrapperVST3::terminate()
{
    m_setupFinisher.stop();
    // The container releases the parameters; the program parameter goes with them.
    m_programParam = nullptr;
    m_hostParams.clear();
    m_takenWords.clear();
    return SingleComponentEffect::terminate();
}

CErrorRecord* CAudioWrapperVST3::findGlueObjects() noexcept
{
    if (CErrorRecord* err = rootObject()->findObjectChecked(m_extList, CString("plugin.ext-param-list")))
        return wrapError(err, ZEK_HERE);
    if (CErrorRecord* err = rootObject()->findObjectChecked(m_registry, CString("plugin.param-registry")))
        return wrapError(err, ZEK_HERE);
    m_exportedCount = m_extList->count();
    return nullptr;
}

void CAudioWrapperVST3::readProjectOptions() noexcept
{
    CObject* project = rootObject() ? rootObject()->findObject(CString("shared::project")) : nullptr;
    if (!project)
        return;
    m_useSidechain = project->getAttrBool("use-sidechain");
    m_symmetricIO = project->getAttrBool("is-symmetric-io");
    m_useHostTempo = project->getAttrBool("use-host-bpm");
}

void CAudioWrapperVST3::publishBuses() noexcept
{
    addAudioInput(u"Audio In", SpeakerArr::kStereo, kMain, BusInfo::kDefaultActive);
    addAudioOutput(u"Audio Out", SpeakerArr::kStereo, kMain, BusInfo::kDefaultActive);
    if (m_useSidechain)
        addAudioInput(u"Sidechain", SpeakerArr::kStereo, kAux, 0);
    addEventInput(u"MIDI In", 1, kMain, BusInfo::kDefaultActive);
    m_busInputs = 2;
    m_busSidechain = m_useSidechain ? 2 : 0;
    m_busOutputs = 2;
}

void CAudioWrapperVST3::publishParameters() noexcept
{
    // Out of memory leaves a parameter out; the host then sees fewer, never a broken one.
    for (int32_t i = 0; i < m_exportedCount; ++i)
        if (CAudioExtParam* ext = m_extList->at(i))
            if (auto* parameter = new (std::nothrow) CAudioWrapperVST3Parameter(ext, ParamID(i)))
                parameters.addParameter(parameter);
    // The audio thread's index of them; without room for it, the container is searched.
    if (!m_hostParams.setCount(m_exportedCount))
        m_hostParams.clear();
    for (int32_t i = 0; i < m_hostParams.count(); ++i)
        m_hostParams[i] = static_cast<CAudioWrapperVST3Parameter*>(parameters.getParameter(ParamID(i)));
    if (!m_takenWords.setCount((m_exportedCount + 63) / 64))
        m_takenWords.clear();
    auto* program = new (std::nothrow) CAudioWrapperVST3ProgramParameter(kProgramListId, m_registry, this);
    m_programParam = program && parameters.addParameter(program) ? program : nullptr;
}

// --- controller

tresult PLUGIN_API CAudioWrapperVST3::setParamNormalized(ParamID id, ParamValue value)
{
    if (std::isnan(value))
        return kResultFalse;
    if (id != ParamID(kProgramListId))
        return SingleComponentEffect::setParamNormalized(id, value);
    // The host's own program change: the program parameter is not echoed back as an edit. The program's
    // values still reach the host as changes of the exported parameters (a host such as Ardour 7 learns them
    // only that way: a restart from inside this call deadlocks it under its own process lock).
    ++m_hostSetDepth;
    const tresult result = SingleComponentEffect::setParamNormalized(id, value);
    --m_hostSetDepth;
    m_programEchoed.store(true, std::memory_order_relaxed);
    return result;
}

ParamValue PLUGIN_API CAudioWrapperVST3::normalizedParamToPlain(ParamID id, ParamValue value)
{
    if (std::isnan(value))
        value = getParamNormalized(id);
    value = value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value);
    return SingleComponentEffect::normalizedParamToPlain(id, value);
}

ParamValue PLUGIN_API CAudioWrapperVST3::plainParamToNormalized(ParamID id, ParamValue value)
{
    if (std::isnan(value))
        return getParamNormalized(id);
    const ParamValue normalized = SingleComponentEffect::plainParamToNormalized(id, value);
    if (std::isnan(normalized))
        return getParamNormalized(id);
    return normalized < 0.0 ? 0.0 : (normalized > 1.0 ? 1.0 : normalized);
}

IPlugView* PLUGIN_API CAudioWrapperVST3::createView(FIDString name)
{
    if (!g_editorEnabled.load() || !CAudioWrapperVST3Editor::contentFactory() || !name ||
        std::strcmp(name, "editor") != 0 || !m_initialisedOnce)
        return nullptr;
    updateWindowSize();
    auto* view = new (std::nothrow)
        CAudioWrapperVST3Editor(this, rootObject(), uiScale(), editorWidth(), editorHeight());
    return view ? static_cast<IPlugView*>(view) : nullptr;
}

// --- units and programs

tresult PLUGIN_API CAudioWrapperVST3::getUnitInfo(int32 unitIndex, UnitInfo& info)
{
    if (unitIndex != 0)
        return kResultFalse;
    info = m_rootUnit;
    return kResultOk;
}

tresult PLUGIN_API CAudioWrapperVST3::getProgramListInfo(int32 listIndex, ProgramListInfo& info)
{
    if (listIndex != 0 || !m_programParam)
        return kResultFalse;
    info.id = kProgramListId;
    str8ToStr16(info.name, "Programs", 128);
    info.programCount = m_programParam->programCount();
    return kResultOk;
}

tresult PLUGIN_API CAudioWrapperVST3::getProgramName(ProgramListID listId, int32 programIndex, String128 name)
{
    if (listId != kProgramListId || !m_programParam || !name)
        return kResultFalse;
    m_programParam->toString(m_programParam->toNormalized(programIndex), name);
    return kResultOk;
}

tresult PLUGIN_API CAudioWrapperVST3::getProgramInfo(ProgramListID, int32, Vst::CString, String128)
{
    return kResultFalse;
}

tresult PLUGIN_API CAudioWrapperVST3::hasProgramPitchNames(ProgramListID, int32)
{
    return kResultFalse;
}

tresult PLUGIN_API CAudioWrapperVST3::getProgramPitchName(ProgramListID, int32, int16, String128)
{
    return kResultFalse;
}

tresult PLUGIN_API CAudioWrapperVST3::selectUnit(UnitID unitId)
{
    if (unitId != kRootUnitId)
        return kResultFalse;
    m_selectedUnit = kRootUnitId;
    return kResultOk;
}

tresult PLUGIN_API CAudioWrapperVST3::getUnitByBus(MediaType, BusDirection, int32, int32, UnitID&)
{
    return kResultFalse;
}

tresult PLUGIN_API CAudioWrapperVST3::setUnitProgramData(int32, int32, IBStream*)
{
    return kResultFalse;
}

// --- host slots

void CAudioWrapperVST3::onExtParamChanged(uint32_t index, double normalized) noexcept
{
    if (index > uint32_t(INT32_MAX))
        return;
    if (auto* parameter = FCast<CAudioWrapperVST3Parameter>(parameters.getParameter(ParamID(index))))
        parameter->setCachedValue(normalized);
    if (hostNotificationsOn() && (!m_stateLoading || m_programEchoed.load(std::memory_order_relaxed)))
        SingleComponentEffect::performEdit(ParamID(index), normalized);
}

void CAudioWrapperVST3::onProgramChanged(CUpdateData*) noexcept
{
    if (!m_programParam)
        return;
    const double value = m_programParam->toNormalized(m_registry->getCurrentProgram());
    m_programParam->setCachedValue(value);
    if (m_hostSetDepth == 0)
    {
        SingleComponentEffect::beginEdit(kProgramListId);
        SingleComponentEffect::performEdit(kProgramListId, value);
        SingleComponentEffect::endEdit(kProgramListId);
    }
    if (componentHandler)
        if (FUnknownPtr<IUnitHandler> units(componentHandler.get()); units)
            units->notifyProgramListChange(kProgramListId, -1);
}

void CAudioWrapperVST3::beginEdit(int32_t index) noexcept
{
    SingleComponentEffect::beginEdit(ParamID(index));
}

void CAudioWrapperVST3::endEdit(int32_t index) noexcept
{
    SingleComponentEffect::endEdit(ParamID(index));
}

CAudioWrapperVST3Parameter* CAudioWrapperVST3::searchHostParam(int32_t index) const noexcept
{
    if (index < 0 || index >= m_exportedCount)
        return nullptr;
    return static_cast<CAudioWrapperVST3Parameter*>(parameters.getParameter(ParamID(index)));
}

void CAudioWrapperVST3::onHostPointApplied(int32_t index, double normalized) noexcept
{
    // Only the cached value: Parameter::changed (the main-thread path) is not run here.
    if (CAudioWrapperVST3Parameter* parameter = hostParam(index))
        parameter->setCachedValue(normalized);
}

// --- host state

tresult CAudioWrapperVST3::componentGetState(IBStream* state)
{
    COutputStreamVST out(state);
    if (CErrorRecord* err = saveState(out))
    {
        freeError(err);
        return kResultFalse;
    }
    return kResultOk;
}

tresult CAudioWrapperVST3::componentSetState(IBStream* state)
{
    // The host restores its own state: it learns the values through setComponentState, not as edits.
    CInputStreamVST in(state);
    ++m_hostSetDepth;
    m_stateLoading = true;
    CErrorRecord* err = loadState(in);
    m_stateLoading = false;
    --m_hostSetDepth;
    if (err)
    {
        freeError(err);
        return kResultFalse;
    }
    m_programEchoed.store(false, std::memory_order_relaxed);
    return kResultOk;
}

tresult PLUGIN_API CAudioWrapperVST3::setComponentState(IBStream* state)
{
    if (!state || !m_registry)
        return kResultFalse;
    CInputStreamVST in(state);
    CBuffer<uint8_t> bytes;
    if (CErrorRecord* err = readState(in, bytes))
    {
        freeError(err);
        return kResultFalse;
    }
    return kResultOk;
}

CErrorRecord* CAudioWrapperVST3::saveState(COutputStream& out) noexcept
{
    if (!m_registry)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CAudioWrapperVST3_saveState_NotStarted The instance has not been started.");
    CWriteSeqBuffer raw;
    // The current session program (index -1), refreshed from the live state, every group (the registry first
    // catches up with the host points the audio thread applied).
    if (CErrorRecord* err = m_registry->acquirePreset(false, -1, -1, raw))
        return wrapError(err, ZEK_HERE);
    CBuffer<uint8_t> bytes;
    if (CErrorRecord* err = raw.detachData(bytes))
        return wrapError(err, ZEK_HERE);
    // A state its reader would refuse is not written: the same checks, in the reader's order, so that the
    // reason is the reader's and the stream is left as it was.
    if (bytes.capacity() > kMaxHostStateBytes)
        return rawCeilingError("preset", bytes.capacity(), kMaxHostStateBytes, ZEK_HERE);
    if (CErrorRecord* err = checkStateBytes(bytes))
        return wrapError(err, ZEK_HERE);
    if (CErrorRecord* err = out.writeCompressedData(bytes, kHostStateId))
        return wrapError(err, ZEK_HERE);
    return nullptr;
}

CErrorRecord* CAudioWrapperVST3::loadState(CInputStream& in) noexcept
{
    if (!m_registry)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CAudioWrapperVST3_saveState_NotStarted The instance has not been started.");
    CBuffer<uint8_t> bytes;
    if (CErrorRecord* err = readState(in, bytes))
        return wrapError(err, ZEK_HERE);
    CMemoryReader reader(bytes.data(), bytes.capacity());
    // A host state restores the persistent parameters too: it is the whole instance.
    if (CErrorRecord* err = m_registry->activatePreset(reader, true, -1))
        return wrapError(err, ZEK_HERE);
    return nullptr;
}

CErrorRecord* CAudioWrapperVST3::readState(CInputStream& in, CBuffer<uint8_t>& bytes) noexcept
{
    int32_t claimed = -1;
    if (CErrorRecord* err = in.readCompressedData(bytes, kHostStateId, true, kMaxHostStateBytes, &claimed))
    {
        if (claimed <= kMaxHostStateBytes)
            return wrapError(err, ZEK_HERE);
        freeError(err);
        return rawCeilingError("preset", claimed, kMaxHostStateBytes, ZEK_HERE);
    }
    if (CErrorRecord* err = checkStateBytes(bytes))
        return wrapError(err, ZEK_HERE);
    return nullptr;
}

CErrorRecord* CAudioWrapperVST3::checkStateBytes(const CBuffer<uint8_t>& bytes) noexcept
{
    // The preset must end exactly where the raw bytes do: anything after it means the state is not ours.
    CMemoryReader probe(bytes.data(), bytes.capacity());
    CAudioPreset preset;
    if (CErrorRecord* err = preset.load(probe))
        return wrapError(err, ZEK_HERE);
    int64_t end = 0;
    if (CErrorRecord* err = probe.getPosition(end))
        return wrapError(err, ZEK_HERE);
    if (end != int64_t(bytes.capacity()))
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CAudioWrapperVST3_loadState_Trailing The state holds %1 bytes after its "
                         "preset.",
                         CString::fromInt64(int64_t(bytes.capacity()) - end));
    return nullptr;
}

} // namespace zek
