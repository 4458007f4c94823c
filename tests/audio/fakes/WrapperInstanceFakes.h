// Stand-ins, under their real class names and creator tags, for what the plug-in wrapper finds in an
// instance tree of the live parameters and the visualisation: the collector ("audio:param-collector"), the
// visualisation collector ("audio:viz-collector"), the exported parameters ("audio:ext-param",
// "audio:ext-param-list"), the CC table ("audio:cctable") and the registry ("audio:param-registry"); the
// application's instance hooks; and the graph's output process ("audio:modOutput"). They define the
// application, parameter, registry and visualisation functions of CAudioWrapperSeam.h (and audioOutputNode)
// and record what the wrapper asks of them. Nothing here allocates, locks or writes on the audio thread
// after warm-up: records go into fixed arrays.
//
// The parameters themselves, the collector's base, report slots and undo steps are the real ones of the
// parameter library (which the engine links); the collector stand-in keeps its own change queue and skips the
// real collector's initialisation. The real definitions of the seam (Sources/Audio/Wrapper,
// zek_audio_wrapper_seam) replace this file pair once the wrapper tests run on a real instance tree. The
// interface base has stand-ins of its own (WrapperInterfaceFakes), which outlive these.
#pragma once

#include "CAudioParam.h"
#include "CAudioParamCollector.h"
#include "CAudioParamRegistry.h"
#include "CAudioParamUndoStep.h"
#include "CAudioProcessBase.h"
#include "CAudioProcessDef.h"
#include "CClassInfo.h"
#include "CObject.h"
#include "CUpdateNotifier.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace zek
{

class CAudioEnv;
class CAudioExtParamHostBridge;
class CAudioRoutingInfoProvider;

// The collector in the tree: the real collector (parameters by name, allocations, and the update notifier
// whose listeners, keyed by a parameter's address, hear that parameter's changes) with a change queue of its
// own that records what the wrapper takes and applies.
class CAudioParamCollectorObject : public CAudioParamCollector
{
public:
    static CObject* create() noexcept { return new CAudioParamCollectorObject(); }
    // Finds its "env" (the instance's audio environment), whose spin lock guards the queue; the real
    // collector's initialisation (replay timer, main thread) is left out.
    CErrorRecord* init() noexcept override;

    // A change queued for the audio thread (test side: make it under the audio environment's spin lock).
    struct QueuedChange
    {
        CAudioParam* param;
        int32_t element;
        double value;
        QueuedChange* next;
    };
    // Test side: queues a change the way the user interface does (allocates; not on the audio thread).
    void queueChange(CAudioParam* param, int32_t element, double value) noexcept;

    QueuedChange* queued = nullptr;
    std::atomic<int32_t> appliedChanges{0};
    std::atomic<int32_t> takes{0};
    int32_t startRegistriesCalls = 0;
    CAudioEnv* env = nullptr;
};

class CAudioVizCollector : public CObject
{
public:
    static CObject* create() noexcept { return new CAudioVizCollector(); }
    CErrorRecord* init() noexcept override;

    // Test side: a pending listener change and reset request, as a client's request leaves them (under the
    // environment's spin lock).
    bool pendingChange = false;
    bool pendingReset = false;
    bool hasExportSlots = true;
    std::atomic<int32_t> listeningUpdates{0};
    std::atomic<int32_t> resetsTaken{0};
    int32_t flushes = 0;
    CAudioEnv* env = nullptr;
};

class CAudioExtParam : public CObject
{
public:
    static CObject* create() noexcept { return new CAudioExtParam(); }
    CErrorRecord* init() noexcept override;

    CString paramName;
    int32_t group = 0;
    int32_t element = 0;
    int32_t index = -1;
    CAudioExtParamHostBridge* bridge = nullptr;
    CAudioParam* param = nullptr;
    double normalized = 0.0;
    std::atomic<int32_t> hostSets{0};
};

class CAudioExtParamList : public CObject
{
public:
    static CObject* create() noexcept { return new CAudioExtParamList(); }
    CErrorRecord* onChildAdded(CObject* child) noexcept override;

    CArray<CAudioExtParam*> params;
};

class CAudioCCTable : public CObject
{
public:
    static CObject* create() noexcept { return new CAudioCCTable(); }
};

// The registry in the tree: the real class (the parameters' own code links it and calls it), left
// uninitialised: its attributes and children are read by the glue's stand-ins; it records the routing
// provider that the wrapper hands it.
class CFakeParamRegistry : public CAudioParamRegistry
{
public:
    static CObject* create() noexcept { return new CFakeParamRegistry(); }
    // The real registry's initialisation is skipped on purpose.
    CErrorRecord* init() noexcept override { return CObject::init(); } // NOLINT(bugprone-parent-virtual-call)
    CErrorRecord* initChilds() noexcept override
    {
        return CObject::initChilds(); // NOLINT(bugprone-parent-virtual-call)
    }

    CAudioRoutingInfoProvider* routingProvider = nullptr;
};

// The graph's output process: gathers like every process; its update writes its input latency into the
// audio environment, which the wrapper reports to the host. With wrapper_fake::outputsOnChannel0 its update
// maps every gathered channel to host channel 0, so that one host channel is fed by several node channels.
class CWrapperOutputProcess : public CAudioProcessBase
{
public:
    void update() noexcept override;
};

class CWrapperOutputDef : public CAudioProcessDefBase
{
public:
    static CObject* create() noexcept { return new CWrapperOutputDef(); }
    CAudioProcessBase* createProcess() noexcept override { return new CWrapperOutputProcess(); }
};

// The fakes' creator rows, with the real parameter, allocation and remap definitions and the real-number
// converter (the parameter library's own table would bring its real collector, exported parameters and
// registry, which these stand-ins replace).
extern const CCreatorEntry kWrapperFakeCreatorTable[];

// --- test controls and records

namespace wrapper_fake
{
// Whether the application object "exists" (default true), and the instance hooks' calls.
extern bool appExists;
// Whether the output process maps all its gathered channels to host channel 0 (default false).
extern bool outputsOnChannel0;
extern int32_t instancesCreated;
extern int32_t instancesDestroyed;

// Values posted through report slots, per parameter (up to 64 parameters are tracked).
int32_t postCount(const CAudioParam* param) noexcept;
double lastPosted(const CAudioParam* param) noexcept;
void clearPosts() noexcept;
// Guards taken on parameters (paramLock) in all, and changes applied by paramApplyNumbers.
extern std::atomic<int32_t> guardsTaken;
extern int32_t numberChanges;
// The changes applied with that undo step (up to 16 steps are tracked).
int32_t undoChangeCount(const CAudioParamUndoStep* step) noexcept;
extern int32_t textSets;
// Test side: gives a parameter numbers in group 0 and default values (layout and data on).
void setNumbers(CAudioParam* param, std::initializer_list<double> values) noexcept;
void setDefaults(CAudioParam* param, std::initializer_list<double> values) noexcept;
double stored(CAudioParam* param, int32_t group, int32_t element) noexcept;
// Text parameters: a text item's id, and the text at (group 0, element) ("" when there is none). The
// stand-in's text table only grows; the real parameters free every temporary item. A parameter given texts
// holds the ids as numbers and reads as a text parameter.
double textId(const char* text) noexcept;
std::string textAt(CAudioParam* param, int32_t element) noexcept;
void setTexts(CAudioParam* param, std::initializer_list<const char*> texts, bool asDefaults) noexcept;
} // namespace wrapper_fake

} // namespace zek
