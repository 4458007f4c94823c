/*
 * Builds, starts and dismantles one plug-in instance. init makes the object tree, borrows pointers
 * to the objects it needs from it, fills the processing context, creates the main and output
 * processes, links them and maps exported parameters to host indexes. postInit then connects the
 * instance to its listeners and runs the graph's first build, so it must follow a successful init.
 * Reports posted between the two are kept and sent again, and a periodic tick on the main thread
 * later finishes what other threads left. teardown undoes all of this in dependency order, both
 * for the destructor and for a repeated init.
 */
#include "CAudioWrapper.h"

#include "CAppData.h"
#include "CApplication.h"
#include "CAudioBufferPool.h"
#include "CAudioCCTable.h"
#include "CAudioChannelEnv.h"
#include "CAudioEnv.h"
#include "CAudioExtParam.h"
#include "CAudioInterfaceBase.h"
#include "CAudioParamCollector.h"
#include "CAudioParamRegistry.h"
#include "CAudioProcessBase.h"
#include "CAudioProcessDef.h"
#include "CAudioRoutingNode.h"
#include "CAudioVizCollectorObject.h"
#include "CConsole.h"
#include "CConsoleQueue.h"
#include "CDCDAWContext.h"
#include "CLatencyDef.h"
#include "CMemPool.h"
#include "CModNode.h"
#include "CModuleClock.h"
#include "CObject.h"
#include "CWorkerThreadPool.h"

#include <new>

namespace zek
{

// The order must match the RoutingParam enum, because acquireOptionParams picks entries by
// position: 0 to 4 with routing, 5 with mid-side, 6 and 7 with the sidechain. A name moved here
// would load a different parameter into that slot of m_routing.
const char* const CAudioWrapper::kRoutingNames[8] = {
    "plugin.modMain.io-params.in-channel-names", "plugin.modMain.io-params.group-names",
    "plugin.modMain.io-params.in-routing",       "plugin.modMain.io-params.grouping",
    "plugin.modMain.io-params.out-routing",      "plugin.modMain.io-params.ms-pairs",
    "plugin.modMain.io-params.sidechain",        "plugin.modMain.io-params.sidechain-mute",
};

namespace
{

// Deletes a process after detaching it from its downstream neighbours, as the process base requires.
void deleteProcess(CAudioProcessBase*& slot) noexcept
{
    // The caller's pointer is cleared before the object goes, so code reached during the deletion
    // finds null in the member instead of a half-destroyed process. A null slot is accepted, which
    // lets teardown run on a partly built graph.
    CAudioProcessBase* p = slot;
    slot = nullptr;
    if (p)
    {
        p->connectLinks();
        delete p;
    }
}

} // namespace

void* CAudioWrapper::CWinSizeParamListener::operator new(size_t size) noexcept
{
    // Because this operator is noexcept, a null result makes the new expression yield null without
    // running the constructor. That is why acquireOptionParams tests the listener before using it.
    return poolAlloc(size);
}

void CAudioWrapper::CWinSizeParamListener::operator delete(void* block) noexcept
{
    poolFree(block);
}

void CAudioWrapper::CProgramChangeListener::onUpdate(CUpdateData* data) noexcept
{
    // A change whose source is the wrapper itself is not passed on, so the host is not told of its
    // own request again. Until postInit turns notifications on, changes made while the registries
    // start are dropped here too.
    CAudioWrapper* w = owner();
    if (w && data && data->source != static_cast<void*>(w) && w->m_hostNotifications)
        w->onProgramChanged(data);
}

void CAudioWrapper::CWinSizeParamListener::onUpdate(CUpdateData*) noexcept
{
    if (CAudioWrapper* w = owner())
        (void)w->refreshWindowSize();
}

CAudioWrapper::CAudioWrapper() noexcept : m_programListener(this)
{
    seedAntiDenormNoise(m_noise);
    CAudioWrapperAppHooks* hooks = appHooks();
    // A constructor cannot return an error record, so a failure of the hook is logged and freed
    // here and construction goes on. A null hook pointer counts as no error.
    if (CErrorRecord* err = hooks ? hooks->onInstanceCreated() : nullptr)
    {
        CErrorRecord::log(err);
        freeError(err);
    }
}

CAudioWrapper::~CAudioWrapper()
{
    // The graph and the tree go before the application hears of the instance's end, so the hook
    // runs when nothing of them is left.
    teardown();
    if (CAudioWrapperAppHooks* hooks = appHooks())
        hooks->onInstanceDestroyed();
    // Parked worker threads of the process-wide pool go with the instance, so that a host unloading the
    // module after its last instance finds no thread of ours left.
    CWorkerThreadPool::freeIdleThreads();
}

// Works on any state from untouched to fully built: pointers are tested or may be null, and
// members are reset once released, so a second run finds nothing to do. Listeners are detached
// first, while the collector and registry that notify them still exist in the tree.
void CAudioWrapper::teardown() noexcept
{
    // The hook goes before anything else, so that no tick enters onReplayTick while the members it
    // uses are being dismantled.
    if (m_collector)
        m_collector->setTickHook(nullptr);
    m_programListener.setNotifier(nullptr, 0);
    m_levelListener.setNotifier(nullptr, 0);
    m_forceListener.setNotifier(nullptr, 0);
    m_hostNotifications = false; // a rebuilt instance waits for its own postInit
    // The kept reports point at the slots destroyed below. Dropping the count stops a later
    // postInit from posting through those stale pointers.
    m_earlyReportCount = 0;
    // The listener's destructor detaches it from its notifier, the collector, so it has to be
    // deleted before the root is released further down.
    CWinSizeParamListener* listener = m_winSizeListener;
    m_winSizeListener = nullptr;
    delete listener;
    for (CAudioParamAudioSlot** slot :
         {&m_reportOversampling, &m_reportOffline, &m_reportLatencyChange, &m_reportBpm})
    {
        CAudioParamCollector::destroyReportSlot(*slot);
        *slot = nullptr;
    }
    // The graph first (it holds pool buffers and parameter bindings), then the tree with the collectors.
    deleteProcess(m_mainProcess);
    deleteProcess(m_outputProcess);
    // Size and count must equal those of the reservation. The count is zeroed afterwards, so a
    // repeated teardown does not give the same records back twice.
    if (m_channelEnvsReserved > 0)
        poolRelease(sizeof(CAudioChannelEnv), m_channelEnvsReserved);
    m_channelEnvsReserved = 0;
    if (m_channelSlotsReserved > 0)
        poolRelease(m_channelSlotBytes, m_channelSlotsReserved);
    m_channelSlotsReserved = 0;
    m_convolverScratch.release(); // before its pool goes
    // The pins are dropped before the store collects; in the other order the entries this instance
    // alone held would still count as used and stay behind.
    m_spectraPins.releaseAll();
    if (m_spectraShare.store)
        m_spectraShare.store->collect();
    m_spectraShare = CFFTSpectraShare();
    m_outputNode = nullptr;
    m_rootEnv = nullptr;
    if (m_root)
    {
        // Releasing the root ends this instance's hold on the tree. The pointers cleared below
        // were looked up in that tree and not owned, so they are set to null and not deleted.
        CObject* root = m_root;
        m_root = nullptr;
        root->release();
    }
    m_project = m_plugin = nullptr;
    m_extParams = nullptr;
    m_registry = nullptr;
    m_env = nullptr;
    m_interface = nullptr;
    m_collector = nullptr;
    m_viz = nullptr;
    m_ccTable = nullptr;
    // The map is keyed by parameter address. Entries left over from the old tree could match an
    // unrelated parameter that a rebuilt tree places at the same address.
    m_indexMap.clear();
    delete m_dcdaw;
    m_dcdaw = nullptr;
    delete m_poolSet;
    m_poolSet = nullptr;
    // The context holds plain pointers to the pools, the environment and the collectors that have
    // just gone, so it is replaced whole instead of field by field.
    m_context = CAudioProcessContext();
    m_events.clear();
    m_hostOversampling = m_hostOffline = m_hostLatencyChange = m_hostBpm = nullptr;
    m_hostRec = m_hostTrackName = m_bypassEnable = m_windowSize = nullptr;
    for (CAudioParam*& p : m_routing)
        p = nullptr;
}

// Wraps an inner error, if there is one, in a record carrying the caller's line. Steps that only
// pass an error upwards give an empty message, and a1 supplies the text for '%1' in messages that
// have it.
CErrorRecord* CAudioWrapper::fail(CErrorRecord* inner, int line, const CString& message,
                                  const CString& a1) noexcept
{
    return makeError(inner, ZEK_FILE, line, CString::empty, message, a1);
}

CErrorRecord* CAudioWrapper::init() noexcept
{
    const uint64_t start = monotonicRawNanos();
    // A host may retry a failed initialisation: start from nothing rather than leak the first attempt.
    if (m_root || m_poolSet || m_mainProcess || m_outputProcess)
        teardown();
    // The test also covers the later use of appHooks() for the spectra store, which dereferences
    // the result without looking again.
    if (!appHooks())
        return fail(nullptr, __LINE__, "@zekstr_CAudioWrapper_init_NoApp No application object created.");
    if (CErrorRecord* err = CApplication::initRootObject(m_root, CString::empty))
        return fail(err, __LINE__, CString::empty);
    CObject* audio = nullptr;
    if (CErrorRecord* err = m_root->findObjectChecked(audio, CString("shared::audio")))
        return fail(err, __LINE__, CString::empty);
    // The tag names the template from which the instance's own "plugin" branch is made. The
    // lookups of "plugin.…" paths in the later steps depend on this child, so it is created before
    // any of them.
    const CString pluginTag = audio->getAttrString("plugin-tag");
    CObject* made = nullptr;
    if (CErrorRecord* err = m_root->createChild(made, pluginTag, CString("plugin"), true, nullptr))
        return fail(err, __LINE__, CString::empty);
    if (CErrorRecord* err = m_root->findObjectChecked(m_plugin, CString("plugin")))
        return fail(err, __LINE__, CString::empty);
    if (CErrorRecord* err = m_root->findObjectChecked(m_project, CString("shared::project")))
        return fail(err, __LINE__, CString::empty);

    // Returned as it is, because readProjectSettings already wraps its errors with its own lines;
    // createProcesses below does the same. findInstanceObjects returns bare lookup errors, so its
    // result is wrapped here.
    if (CErrorRecord* err = readProjectSettings())
        return err;

    if (CErrorRecord* err = findInstanceObjects())
        return fail(err, __LINE__, CString::empty);

    // The context is completed before createProcesses, since both processes are instantiated with
    // its address.
    m_context.env = m_env;
    m_poolSet = new CAudioBufferPoolSet();
    m_dcdaw = new CDCDAWContext();
    if (!m_poolSet || !m_dcdaw)
        return fail(nullptr, __LINE__, "@zekstr_CAudioWrapper_init_NoMemory Out of memory.");
    m_context.poolSet = m_poolSet;
    // Pool 0 serves the general buffers and, through m_scratchSource, the convolver scratch as
    // well; pool 1 is kept for the rings. The scratch therefore has to give its block back before
    // the pool set is deleted.
    m_context.pool0 = m_poolSet->getPool(0);
    m_context.ringPool = m_poolSet->getPool(1);
    m_context.inputHistory = &m_inputHistory;
    m_scratchSource.pool = m_context.pool0;
    m_convolverScratch.home = &m_scratchSource;
    m_context.convolverScratch = &m_convolverScratch;
    m_context.paramCollector = m_collector;
    m_context.vizCollector = m_viz;
    // The share starts without pins. postInit lends it a set for the duration of the first build
    // and takes it away again.
    m_spectraShare = CFFTSpectraShare{appHooks()->spectraStore(), nullptr};
    m_context.spectraShare = &m_spectraShare;

    acquireHostParams();

    if (CErrorRecord* err = createProcesses())
        return err;

    acquireOptionParams();

    // Makes the graph's entry link at the main process. The output process is then attached behind
    // it, so the signal runs from the root record through main to output.
    m_rootEnv = m_mainProcess->createInputEnv(0, 0);
    if (!m_rootEnv)
        return fail(nullptr, __LINE__, "@zekstr_CAudioWrapper_init_NoMemory Out of memory.");
    m_mainProcess->addOutputLink(m_outputProcess, 0, 0);

    buildIndexMap();
    // The event array never grows on the audio thread: its whole reserve is taken here.
    const int32_t exported = m_extParams->count();
    // With 100 exported parameters this reserves 100 * 64 = 6400 events. With none it still
    // reserves 64, because the count is raised to at least 1.
    const int32_t reserve = (exported > 1 ? exported : 1) * kEventsPerParam;
    if (!m_events.reserve(reserve))
        return fail(nullptr, __LINE__, "@zekstr_CAudioWrapper_init_NoMemory Out of memory.");

    {
        // Starts from one input, one output and no sidechain until the host's counts arrive. The
        // flag is set under the same lock as the counts, and its release store pairs with the
        // acquire load in applyPendingLayout, so the first call there hands this layout to the
        // graph.
        CSpinLocker lock(m_env->lock);
        m_inputCount = 1;
        m_outputCount = 1;
        m_sidechainCount = 0;
        m_layoutChanged.store(true, std::memory_order_release);
    }
    // The settings of the offline mode are read here and whenever either changes, never by a host's call.
    CAppData::listenTo(m_levelListener, appDataGroup(), CString("oversampling-level"));
    CAppData::listenTo(m_forceListener, appDataLocal(), CString("force-auto-oversampling"));
    refreshOfflineOversampling();
    updateOversampling(false);

    const uint64_t now = monotonicRawNanos();
    CConsole::printLine("CAudioWrapper init time: %.4f s @ %.4f s", double(now - start) * 1e-9,
                        secondsSinceModuleStart());
    return nullptr;
}

CErrorRecord* CAudioWrapper::readProjectSettings() noexcept
{
    // Stops at the first invalid setting, leaving those read before it in their members. Names
    // must not be empty, and the ranges below include both ends: 1 to 16 internal channels and 1
    // to 8 groups.
    m_appName = m_project->getAttrString("app-name");
    m_vendorName = m_project->getAttrString("app-vendor");
    if (m_appName.isEmpty())
        return fail(nullptr, __LINE__, "@zekstr_CAudioWrapper_init_PluginNameEmpty Plug-in name is empty.");
    if (m_vendorName.isEmpty())
        return fail(nullptr, __LINE__, "@zekstr_CAudioWrapper_init_VendorNameEmpty Vendor name is empty.");
    m_intChannelCount = m_project->getAttrInt("plugin-intchannel-count");
    if (m_intChannelCount < 1 || m_intChannelCount > 16)
        return fail(nullptr, __LINE__,
                    "@zekstr_CAudioWrapper_init_InvalidIntChannelCount Invalid 'plugin-intchannel-count' "
                    "attribute value.");
    m_groupCount = m_project->getAttrInt("plugin-group-count");
    if (m_groupCount < 1 || m_groupCount > 8)
        return fail(nullptr, __LINE__,
                    "@zekstr_CAudioWrapper_init_InvalidGroupCount Invalid 'plugin-group-count' attribute "
                    "value.");
    if (CErrorRecord* err = acquirePluginCode())
        return fail(err, __LINE__, CString::empty);
    if (CErrorRecord* err = parseVersion())
        return fail(err, __LINE__, CString::empty);
    // Unlike the other settings, a bad tail is no error: an absent one gives 0.0, "2.5" gives 2.5,
    // and text that does not parse gives 0.4.
    const CString& tail = m_project->getAttrString("plugin-tail");
    if (tail.isEmpty())
        m_tail = 0.0;
    else
    {
        bool ok = false;
        const double v = parseDouble(tail, &ok);
        m_tail = ok ? v : 0.4;
    }
    return nullptr;
}

void CAudioWrapper::acquireHostParams() noexcept
{
    auto acquire = [this](const char* name) { return m_collector->acquireParam(CString(name)); };
    m_hostOversampling = acquire("plugin.modMain.host-oversampling-mode");
    m_hostOffline = acquire("plugin.modMain.host-offline");
    m_hostLatencyChange = acquire("plugin.modMain.host-latency-change");
    m_hostTrackName = acquire("plugin.modMain.host-track-name");
    m_bypassEnable = acquire("plugin.modMain.bypass-enable");

    m_rtOversampling = m_project->getAttrInt("auto-oversampling-rtmode");
    m_vizAlwaysActive = m_project->getAttrBool("is-viz-always-active");
    m_symmetricIO = m_project->getAttrBool("is-symmetric-io");
    m_useHostTempo = m_project->getAttrBool("use-host-bpm");
    if (m_useHostTempo)
    {
        // A negative tempo stands for none received yet, so the state is reset with each init that
        // uses the host's tempo.
        m_hostTempo = -1.0;
        m_hostBpm = acquire("plugin.modMain.host-bpm");
    }
    // The slots let the wrapper set these parameters from whichever thread it is on. Without
    // "use-host-bpm" m_hostBpm is still null when its slot is requested, so code using m_reportBpm
    // must allow for a null slot, as postReport does when keeping early values.
    m_reportOversampling = CAudioParamCollector::createReportSlot(m_hostOversampling, this);
    m_reportOffline = CAudioParamCollector::createReportSlot(m_hostOffline, this);
    m_reportLatencyChange = CAudioParamCollector::createReportSlot(m_hostLatencyChange, this);
    m_reportBpm = CAudioParamCollector::createReportSlot(m_hostBpm, this);
    m_useHostRecording = m_project->getAttrBool("use-host-recording");
    if (m_useHostRecording)
    {
        m_recording = false;
        m_hostRec = acquire("plugin.modMain.host-rec");
    }
}

void CAudioWrapper::acquireOptionParams() noexcept
{
    auto acquire = [this](const char* name) { return m_collector->acquireParam(CString(name)); };
    m_windowSize = acquire("plugin.modMain.main-window-size");
    updateWindowSize();
    m_useWindowResizing = m_project->getAttrBool("use-window-resizing");
    if (m_useWindowResizing)
    {
        (void)refreshWindowSize();
        // Registered with the collector under the window-size parameter's address as the key, so
        // m_windowSize must have been acquired before this point. If the pool gives no memory,
        // init carries on without the listener.
        m_winSizeListener = new CWinSizeParamListener(this);
        if (m_winSizeListener)
            m_winSizeListener->setNotifier(m_collector,
                                           static_cast<int64_t>(reinterpret_cast<intptr_t>(m_windowSize)));
    }
    m_useSidechain = m_project->getAttrBool("use-sidechain");
    if (m_useSidechain)
    {
        m_routing[6] = acquire(kRoutingNames[6]);
        m_routing[7] = acquire(kRoutingNames[7]);
    }
    m_useRouting = m_project->getAttrBool("use-routing");
    // Mid-side has a meaning only within routing, so it is cleared first and read from the project
    // only when routing is on. A repeated init thus keeps no earlier value.
    m_useMidSide = false;
    if (m_useRouting)
    {
        m_useMidSide = m_project->getAttrBool("use-mid-side");
        // The five parameters that routing needs in any case; the mid-side pairs at index 5 are
        // added only when the project uses them. Entries not acquired stay null, which readers of
        // m_routing must expect.
        for (int i = 0; i < 5; ++i)
            m_routing[i] = acquire(kRoutingNames[i]);
        if (m_useMidSide)
            m_routing[5] = acquire(kRoutingNames[5]);
    }
    m_useDenorm = m_project->getAttrBool("use-denorm");
    // The wrapper offers itself as routing provider after the switches and routing parameters are
    // in place, so a call from the registry finds them set.
    m_registry->setRoutingInfo(this);
}

CErrorRecord* CAudioWrapper::findInstanceObjects() noexcept
{
    // Ends at the first object that is missing or of the wrong type. The pointers found remain the
    // tree's property and are good until teardown releases the root.
    if (CErrorRecord* err = m_root->findObjectChecked(m_env, CString("plugin.audio-env")))
        return err;
    if (CErrorRecord* err = m_root->findObjectChecked(m_collector, CString("plugin.param-collector")))
        return err;
    CAudioVizCollectorObject* vizObject = nullptr;
    if (CErrorRecord* err = m_root->findObjectChecked(vizObject, CString("plugin.viz-collector")))
        return err;
    // The tree holds an object that carries the collector; the rest of the wrapper works with the
    // inner collector alone.
    m_viz = vizObject->collector();
    if (CErrorRecord* err = m_root->findObjectChecked(m_interface, CString("plugin.interface-base")))
        return err;
    if (CErrorRecord* err = m_root->findObjectChecked(m_extParams, CString("plugin.ext-param-list")))
        return err;
    if (CErrorRecord* err = m_root->findObjectChecked(m_ccTable, CString("plugin.cctable")))
        return err;
    return m_root->findObjectChecked(m_registry, CString("plugin.param-registry"));
}

namespace
{

// The latency table in a definition's tree (the latency uniformer's), depth first; null when there is none.
const CLatencyDef* findLatencyTable(const CObject* definition) noexcept
{
    if (!definition)
        return nullptr;
    // The node itself is tested before its children, and the first table found ends the search, so
    // with several tables the earliest in depth-first order counts.
    if (const auto* table = dynamic_cast<const CLatencyDef*>(definition))
        return table;
    for (int i = 0; i < definition->childCount(); ++i)
        if (const CLatencyDef* table = findLatencyTable(definition->childAt(i)))
            return table;
    return nullptr;
}

} // namespace

CErrorRecord* CAudioWrapper::createProcesses() noexcept
{
    CAudioProcessDefBase* mainDef = nullptr;
    if (CErrorRecord* err = m_root->findObjectChecked(mainDef, CString("shared::audio.modMain")))
        return fail(err, __LINE__, CString::empty);
    // Borrowed from the shared definition, not owned. It stays null when the definition has no
    // table, in which case no compensation delay is needed.
    m_latencyTable = findLatencyTable(mainDef);
    m_mainName = CString("plugin.modMain");
    // Each node makes the room of its input mirror for the layout's channels as it is made.
    m_context.setChannelsReserved(layoutChannels());
    if (CErrorRecord* err = mainDef->instantiate(m_mainProcess, m_mainName, &m_context, 0, 0, m_context.pool0,
                                                 false, false, m_dcdaw))
        return fail(err, __LINE__, CString::empty);
    CAudioProcessDefBase* outDef = nullptr;
    if (CErrorRecord* err = m_root->findObjectChecked(outDef, CString("shared::audio.modOutput")))
        return fail(err, __LINE__, CString::empty);
    m_outputName = CString("plugin.modOutput");
    if (CErrorRecord* err = outDef->instantiate(m_outputProcess, m_outputName, &m_context, 0, 0,
                                                m_context.pool0, false, false, m_dcdaw))
        return fail(err, __LINE__, CString::empty);
    // The output node is the engine's routing node hosting CModOutput, which the wrapper gathers and copies
    // to the host itself.
    m_outputNode = dynamic_cast<CAudioRoutingNode<CModOutput>*>(m_outputProcess) ? m_outputProcess : nullptr;
    // An output definition that instantiates another node type ends init here. The process already
    // made stays in m_outputProcess, where teardown finds and deletes it.
    if (!m_outputNode)
        return fail(nullptr, __LINE__,
                    "@zekstr_CAudioWrapper_init_InvalidOutProcessType Output process object "
                    "'shared::audio.modOutput' is not of required 'CModOutput' type.");
    return nullptr;
}

// Builds the reverse of the exported list: first by parameter, then by a key packed from element
// and group, giving the host index. findExportedIndex reads it.
void CAudioWrapper::buildIndexMap() noexcept
{
    const int32_t n = m_extParams->count();
    for (int32_t i = 0; i < n; ++i)
    {
        CAudioExtParam* ext = m_extParams->at(i);
        // An empty entry is skipped but still uses up its index, so the positions of the following
        // parameters match the host's numbering.
        if (!ext)
            continue;
        // The bridge is set before the map is touched, so a parameter whose map entry cannot be
        // made still knows its index; only the reverse lookup then answers -1.
        ext->setHostBridge(this, uint32_t(i));
        bool inserted = false;
        auto* outer = m_indexMap.findOrInsert(ext->param(), &inserted);
        if (!outer)
            continue;
        // Element 3 in group 2 gives 3 * 256 + 2 = 770. The group keeps its low 8 bits, ample for
        // the at most 8 groups allowed, and the shift is done unsigned so that a negative element
        // is well defined. If two entries share a key, the later index replaces the earlier.
        const int32_t key = int32_t(uint32_t(ext->element()) << 8) | (ext->group() & 0xFF);
        if (auto* inner = outer->value.findOrInsert(key, &inserted))
            inner->value = i;
    }
}

int32_t CAudioWrapper::findExportedIndex(CAudioParam* param, int32_t group, int32_t element) const noexcept
{
    const CTreeMap<int32_t, int32_t>* inner = m_indexMap.findValue(param);
    if (!inner)
        return -1;
    // The key must be packed exactly as in buildIndexMap. Both an unknown parameter and a known
    // one without this element and group give -1.
    const int32_t* index = inner->findValue(int32_t(uint32_t(element) << 8) | (group & 0xFF));
    return index ? *index : -1;
}

CErrorRecord* CAudioWrapper::acquirePluginCode() noexcept
{
    const CString& code = m_project->getAttrString("plugin-code");
    if (code.length() != 4)
        return fail(nullptr, __LINE__,
                    "@zekstr_CAudioWrapper_acquirePluginCode_PluginCodeError Invalid plug-in code in string "
                    "'%1'.",
                    code);
    // The first character lands in the highest byte: "ABCD" becomes 0x41424344. The length test
    // above guarantees that all four positions exist.
    m_pluginCode = (uint32_t(code.charAt(0)) << 24) | (uint32_t(code.charAt(1)) << 16) |
                   (uint32_t(code.charAt(2)) << 8) | uint32_t(code.charAt(3));
    return nullptr;
}

CErrorRecord* CAudioWrapper::parseVersion() noexcept
{
    const CString& text = m_project->getAttrString("app-version");
    CStringList pieces;
    text.split(pieces, U'.', true, true);
    const char* message = "@zekstr_CAudioWrapper_parseVersion_InvalidVersion Invalid version text in "
                          "string '%1'.";
    if (pieces.count() != 2 && pieces.count() != 3)
        return fail(nullptr, __LINE__, message, text);
    // The fallback of -1 marks a piece that is not a number, so one test for negative values below
    // catches both bad text and negative parts.
    m_version[0] = pieces[0].toInt(-1);
    m_version[1] = pieces[1].toInt(-1);
    m_version[2] = pieces.count() == 3 ? pieces[2].toInt(-1) : 0;
    if (m_version[0] < 0 || m_version[1] < 0 || m_version[2] < 0)
        return fail(nullptr, __LINE__, message, text);
    return nullptr;
}

// The order matters: the program listener is attached before the registries start, host
// notifications stay off until the first build is over, and the tick hook comes last, so no tick
// meets a half-started instance.
void CAudioWrapper::postInit() noexcept
{
    m_interface->setDataProvider(this);
    m_programListener.setNotifier(m_registry, 0);
    if (!m_collector->isStarted())
        m_collector->startRegistries();
    // The graph's first build runs here on the main thread: its convolvers may make the shared spectra they
    // do not find, and the instance keeps what they made or found.
    CFFTSpectraPins pins;
    // The share points at a local object here, so the pointer has to be cleared before this
    // function returns. The entries themselves move to m_spectraPins, which outlives the call.
    m_spectraShare.pins = &pins;
    startProcessing(false, false);
    stopProcessing();
    m_spectraShare.pins = nullptr;
    m_spectraPins.takeFrom(pins);
    // Whatever latency the first build reached, with or without a change seen by a pass.
    m_publishedLatency.store(m_env ? m_env->latency : 0, std::memory_order_relaxed);
    // Turned on before the kept reports go out, so that from here postReport no longer stores
    // values for a replay that has already happened.
    m_hostNotifications = true;
    repostReports();
    m_collector->setTickHook(this);
}

void CAudioWrapper::onReplayTick() noexcept
{
    runPendingReconfigure();
    takeHostLabels();
    // The flag is read and cleared in one step, so a rate set just afterwards raises it again and
    // is announced at the next tick.
    if (m_rateUnsent.exchange(false, std::memory_order_acq_rel) && m_interface)
        m_interface->sendSampleRate(-1);
    // The lines the audio threads printed (every instance's: the queue is the process's), into the log and
    // their notices into an open editor.
    drainAudioConsole();
    // The records the audio thread took from its reserves (meter records, packets, reports) and the editor
    // freed since went to the shared lists or this thread's cache: the reserves set aside for the audio
    // threads are filled back up here, off them. Only the classes an audio thread drew from are looked at;
    // with nothing taken this does no pool work.
    (void)poolTopUpAside();
}

void CAudioWrapper::takeHostLabels() noexcept
{
}

void CAudioWrapper::postReport(CAudioParamAudioSlot* slot, double value) noexcept
{
    // The report is posted at once in every case; before postInit it is also remembered, because
    // the early post may not have reached a ready parameter or a host.
    CAudioParamCollector::postReport(slot, value);
    if (m_hostNotifications || !slot)
        return;
    // Before postInit: kept (the latest value of each slot) to be posted again there.
    int32_t i = 0;
    // Looks for an earlier report of the same slot. If oversampling is reported as 1 and then as
    // 2, one entry remains, in its first position, with the value 2.
    while (i < m_earlyReportCount && m_earlyReports[i].slot != slot)
        ++i;
    if (i == m_earlyReportCount)
    {
        // There is room for four different slots, as many as acquireHostParams creates, so a
        // report through any of those finds a place.
        if (m_earlyReportCount == kReportSlots)
            return;
        ++m_earlyReportCount;
    }
    m_earlyReports[i] = {slot, value};
}

void CAudioWrapper::repostReports() noexcept
{
    // Reports made before postInit reached parameters that the registries had not set up yet and found no
    // host to tell: they are posted again now that both are there.
    const int32_t count = m_earlyReportCount;
    // Cleared before posting, so the same reports are not sent again by a later call.
    m_earlyReportCount = 0;
    for (int32_t i = 0; i < count; ++i)
        CAudioParamCollector::postReport(m_earlyReports[i].slot, m_earlyReports[i].value);
}

bool CAudioWrapper::onEditorSizeChanged(int32_t, int32_t) noexcept
{
    return false;
}

} // namespace zek
