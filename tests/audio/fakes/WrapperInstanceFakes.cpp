/*
 * Runs the plug-in wrapper against parameters, a collector and visualisation whose calls can be
 * counted. Writes end in a parameter's audio copy: whole runs through setRun, single elements
 * through test::setAudioParamValue. Texts take the same path as numbers, because textId first
 * turns each into an id that textAt reads back. Changes made with paramApplyNumbers gather in
 * g_changed and reach the collector's listeners at the outermost paramUnlock, so callers bracket
 * them with paramLock and paramUnlock. The counters and tables are process-wide and carry over
 * from one test to the next unless reset.
 */
#include "WrapperInstanceFakes.h"

#include "AudioEngineCreators.h"
#include "AudioParamTestAccess.h"
#include "CAudioEnv.h"
#include "CAudioParamAllocDef.h"
#include "CAudioParamConverterTypes.h"
#include "CAudioParamDef.h"
#include "CAudioParamRemapDef.h"
#include "CAudioWrapper.h"
#include "CAudioWrapperSeam.h"
#include "CEmbeddedResources.h"
#include "CMemPool.h"

#include <cmath>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace zek
{

namespace wrapper_fake
{
bool appExists = true;
bool outputsOnChannel0 = false;
int32_t instancesCreated = 0;
int32_t instancesDestroyed = 0;
std::atomic<int32_t> guardsTaken{0};
int32_t numberChanges = 0;
int32_t textSets = 0;

namespace
{
// The fields are atomic so that a test can read them while another thread is posting.
struct PostRecord
{
    std::atomic<const CAudioParam*> param{nullptr};
    std::atomic<int32_t> count{0};
    std::atomic<double> last{0.0};
};
PostRecord g_posts[64];

// Searches by address. With add set, the first empty record is claimed; records are handed out
// front to back and only clearPosts frees them, so a listed parameter is met before any empty
// record. Returns null when the parameter is not listed or, with add, when all 64 records are
// taken.
PostRecord* findPost(const CAudioParam* param, bool add) noexcept
{
    for (PostRecord& r : g_posts)
    {
        const CAudioParam* p = r.param.load();
        if (p == param)
            return &r;
        if (!p && add)
        {
            r.param.store(param);
            return &r;
        }
    }
    return nullptr;
}

// The undo steps' change counts.
struct UndoRecord
{
    const CAudioParamUndoStep* step = nullptr;
    int32_t count = 0;
};
UndoRecord g_undo[16];

// A parameter that holds text ids reads as a text parameter: the mark is its main-side layout, which these
// stand-ins never use otherwise (so it goes with the parameter).
void markText(CAudioParam* param) noexcept
{
    if (param->values.layout().dataType == 1)
        return;
    CAudioParamLayout layout;
    layout.elementSize = 1;
    layout.dataType = 1;
    param->values.setLayout(layout);
}

bool isText(const CAudioParam* param) noexcept
{
    // The layout test comes first: a parameter that was never marked may have no main-side layout
    // to read.
    return param->values.hasLayout() && param->values.layout().dataType == 1;
}

// Gives the audio copy a layout of one number per element when it has none.
CAudioParamStorage& numbersOf(CAudioParam* param) noexcept
{
    CAudioParamStorage& s = param->audioValues;
    if (!s.hasLayout())
    {
        CAudioParamLayout layout;
        layout.elementSize = 1;
        s.setLayout(layout);
    }
    return s;
}

// Group 0 of the audio copy becomes exactly values[0..n), and the bound processes are told.
void setRun(CAudioParam* param, const double* values, int32_t n) noexcept
{
    // Fetched through numbersOf so that a layout exists before it is copied into the change below.
    CAudioParamStorage& s = numbersOf(param);
    CAudioParamChange change;
    change.group = 0;
    change.first = 0;
    change.count = n;
    // Together with first = 0 this describes the run as the whole of group 0, not as an edit
    // inside it.
    change.toEnd = 1;
    change.layout = s.layout();
    change.values = values;
    applyAudioChange(s, param->allocHead, change);
}

// The guard of every parameter: one recursive mutex and a batch depth; notifications for the changed
// parameters go out when the outermost guard is released.
std::recursive_mutex g_guard;
// Touched only while g_guard is held: raised after locking and lowered before unlocking.
int32_t g_depth = 0;
CAudioParam* g_changed[8] = {};
int32_t g_changedCount = 0;
} // namespace

int32_t postCount(const CAudioParam* param) noexcept
{
    PostRecord* r = findPost(param, false);
    return r ? r->count.load() : 0;
}

double lastPosted(const CAudioParam* param) noexcept
{
    PostRecord* r = findPost(param, false);
    return r ? r->last.load() : 0.0;
}

// The last value needs no reset: lastPosted gives 0.0 for a parameter without a record, and
// paramPostValue stores a new value right after claiming one.
void clearPosts() noexcept
{
    for (PostRecord& r : g_posts)
    {
        r.param.store(nullptr);
        r.count.store(0);
    }
}

int32_t undoChangeCount(const CAudioParamUndoStep* step) noexcept
{
    for (const UndoRecord& r : g_undo)
        if (r.step == step)
            return r.count;
    return 0;
}

// Goes straight to setRun, so numberChanges stays as it was and no listener notification is
// queued; tests can prepare values without disturbing what they count later.
void setNumbers(CAudioParam* param, std::initializer_list<double> values) noexcept
{
    setRun(param, values.begin(), int32_t(values.size()));
}

void setDefaults(CAudioParam* param, std::initializer_list<double> values) noexcept
{
    // numbersOf creates the audio layout too, so paramHasData turns true even though no element
    // has been stored yet.
    numbersOf(param).setDefaultValues(values.begin(), int32_t(values.size()), nullptr);
}

namespace
{
std::mutex g_textMutex;
std::vector<std::string> g_texts;
} // namespace

// Ids are the table size after the append, so they start at 1 and 0.0 can mean "no text". The
// first text gets 1.0 and is kept at g_texts[0]. Equal texts are not merged: each call yields a
// new id.
double textId(const char* text) noexcept
{
    std::lock_guard<std::mutex> lock(g_textMutex);
    g_texts.emplace_back(text);
    return double(g_texts.size());
}

std::string textAt(CAudioParam* param, int32_t element) noexcept
{
    // Read through paramStorageValue, so an element that is not stored shows the text of the
    // default row.
    const double id = paramStorageValue(param, 0, element);
    std::lock_guard<std::mutex> lock(g_textMutex);
    const size_t k = size_t(id);
    // Id 3.0 reads g_texts[2]. An id below 1 or beyond the table gives an empty string.
    return id >= 1.0 && k <= g_texts.size() ? g_texts[k - 1] : std::string();
}

void setTexts(CAudioParam* param, std::initializer_list<const char*> texts, bool asDefaults) noexcept
{
    markText(param);
    std::vector<double> ids;
    for (const char* t : texts)
        ids.push_back(textId(t));
    if (asDefaults)
        numbersOf(param).setDefaultValues(ids.data(), int32_t(ids.size()), nullptr);
    else
        setRun(param, ids.data(), int32_t(ids.size()));
}

// Unlike paramStorageValue this does not fall back to the defaults: an element outside the stored
// ones gives -1.0, so a test can tell "not stored" from a default value. A stored -1.0 looks the
// same.
double stored(CAudioParam* param, int32_t group, int32_t element) noexcept
{
    const CAudioParamStorage& s = param->audioValues;
    if (element < 0 || element >= s.elementCount(group))
        return -1.0;
    return s.getValue(group, element, 0);
}
} // namespace wrapper_fake

// --- classes

void CAudioParamCollectorObject::queueChange(CAudioParam* param, int32_t element, double value) noexcept
{
    // The node belongs to the queue until collectorApplyQueuedChanges returns it to the pool. It
    // is linked at the tail so that changes are applied in the order in which they were queued.
    auto* c = static_cast<QueuedChange*>(poolAlloc(sizeof(QueuedChange)));
    *c = {param, element, value, nullptr};
    QueuedChange** tail = &queued;
    while (*tail)
        tail = &(*tail)->next;
    *tail = c;
}

CErrorRecord* CAudioParamCollectorObject::init() noexcept
{
    // The real collector's initialisation (replay timer) is skipped on purpose.
    if (CErrorRecord* err = CObject::init()) // NOLINT(bugprone-parent-virtual-call)
        return err;
    // collectorTakeQueuedChanges locks through env without testing it, so this lookup has to
    // succeed before the wrapper takes changes.
    return findObjectChecked(env, getAttrString("env"));
}

CErrorRecord* CAudioVizCollector::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return err;
    // The tree's environment when there is one; a collector without it takes no lock.
    CObject* r = root();
    CObject* found = r ? r->findObject(CString("plugin.audio-env")) : nullptr;
    // A missing environment is no error here. The cast of a null pointer stays null, and
    // vizUpdateListening then uses a lock of its own.
    env = dynamic_cast<CAudioEnv*>(found);
    return nullptr;
}

// Only the attributes are read here. The parameter itself is looked up by extParamParam on first
// use, when the whole tree, collector included, can be expected to exist.
CErrorRecord* CAudioExtParam::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return err;
    paramName = getAttrString("param-name");
    group = getAttrInt("group");
    element = getAttrInt("element-index");
    return nullptr;
}

// Children of other types are ignored. The order of arrival fixes the index by which extParamAt
// finds an exported parameter.
CErrorRecord* CAudioExtParamList::onChildAdded(CObject* child) noexcept
{
    if (auto* ext = dynamic_cast<CAudioExtParam*>(child))
        params.add(ext);
    return nullptr;
}

void CWrapperOutputProcess::update() noexcept
{
    // The latency is written only when the inputs have changed; the channel mapping below is
    // redone on every update while the switch is on.
    if (inputChanged() && context() && context()->env)
        context()->env->latency = inputLatency();
    if (wrapper_fake::outputsOnChannel0)
        if (CAudioProcessPort* port = findPort(0))
            for (uint32_t j = 0; j < port->channelCount; ++j)
                port->channels[j].channel = 0;
}

bool audioIsOutputNode(CAudioProcessBase* process) noexcept
{
    // A null process gives false, since dynamic_cast passes null through.
    return dynamic_cast<CWrapperOutputProcess*>(process) != nullptr;
}

// The row of null pointers marks the end of the table, so new rows go above it.
const CCreatorEntry kWrapperFakeCreatorTable[] = {
    {"audio:param-collector", &CAudioParamCollectorObject::create, &CObject::initClassInfo},
    {"audio:viz-collector", &CAudioVizCollector::create, &CObject::initClassInfo},
    {"audio:ext-param", &CAudioExtParam::create, &CObject::initClassInfo},
    {"audio:ext-param-list", &CAudioExtParamList::create, &CObject::initClassInfo},
    {"audio:cctable", &CAudioCCTable::create, &CObject::initClassInfo},
    {"audio:param-registry", &CFakeParamRegistry::create, &CObject::initClassInfo},
    {"audio:modOutput", &CWrapperOutputDef::create, &CObject::initClassInfo},
    // The real definitions the engine reads, and the converter their test definitions name.
    {"audio:param", &CAudioParamDef::create, &CObject::initClassInfo},
    {"audio:param-alloc", &CAudioParamAllocDef::create, &CObject::initClassInfo},
    {"audio:param-remap", &CAudioParamRemapDef::create, &CObject::initClassInfo},
    {"audio:cvt-real", &CAudioParamConverterReal::create, &CObject::initClassInfo},
    {nullptr, nullptr, nullptr},
};

// --- application

bool wrapperAppExists() noexcept
{
    return wrapper_fake::appExists;
}

CErrorRecord* wrapperAppInstanceCreated() noexcept
{
    ++wrapper_fake::instancesCreated;
    return nullptr;
}

void wrapperAppInstanceDestroyed() noexcept
{
    ++wrapper_fake::instancesDestroyed;
}

// --- lookups

namespace
{
// The type of out selects what findObjectChecked looks for, so each lookup below needs only its
// own pointer type.
template<class T>
CErrorRecord* findTyped(CObject* from, const CString& path, T*& out) noexcept
{
    return from->findObjectChecked(out, path);
}

// An unchecked downcast. It holds because wrapperFindParamCollector looks the collector up as a
// CAudioParamCollectorObject; a plain CAudioParamCollector must not be passed. Null stays null,
// which the queue functions below test for.
CAudioParamCollectorObject* collectorObject(CAudioParamCollector* c) noexcept
{
    return static_cast<CAudioParamCollectorObject*>(c);
}
} // namespace

CErrorRecord* wrapperFindParamCollector(CObject* from, const CString& path,
                                        CAudioParamCollector*& out) noexcept
{
    // Looked up by the derived type and then converted to the base, which is what makes the
    // downcast in collectorObject valid.
    CAudioParamCollectorObject* object = nullptr;
    CErrorRecord* err = findTyped(from, path, object);
    out = object;
    return err;
}

CErrorRecord* wrapperFindVizCollector(CObject* from, const CString& path, CAudioVizCollector*& out) noexcept
{
    return findTyped(from, path, out);
}

CErrorRecord* wrapperFindExtParamList(CObject* from, const CString& path, CAudioExtParamList*& out) noexcept
{
    return findTyped(from, path, out);
}

CErrorRecord* wrapperFindCCTable(CObject* from, const CString& path, CAudioCCTable*& out) noexcept
{
    return findTyped(from, path, out);
}

CErrorRecord* wrapperFindParamRegistry(CObject* from, const CString& path, CAudioParamRegistry*& out) noexcept
{
    return findTyped(from, path, out);
}

// --- collector

CAudioParam* collectorAcquireParam(CAudioParamCollector* collector, const CString& fullName) noexcept
{
    return collector->acquireParam(fullName);
}

CUpdateNotifier* collectorNotifier(CAudioParamCollector* collector) noexcept
{
    return collectorObject(collector);
}

void collectorStartRegistries(CAudioParamCollector* collector) noexcept
{
    ++collectorObject(collector)->startRegistriesCalls;
}

// Detaches the whole list in one step, so the spin lock is held only for two pointer moves and
// never while values are written or nodes are freed. The caller then owns the list and must hand
// it to collectorApplyQueuedChanges. An empty queue gives null but still counts as a take.
void* collectorTakeQueuedChanges(CAudioParamCollector* collector) noexcept
{
    CAudioParamCollectorObject* c = collectorObject(collector);
    if (!c)
        return nullptr;
    c->takes.fetch_add(1);
    CSpinLocker lock(c->env->lock);
    void* list = c->queued;
    c->queued = nullptr;
    return list;
}

// Takes no lock, because the list was already detached from the queue. A null list does nothing;
// with a null collector the changes are still applied and freed, only not counted.
void collectorApplyQueuedChanges(CAudioParamCollector* collector, void* list) noexcept
{
    auto* change = static_cast<CAudioParamCollectorObject::QueuedChange*>(list);
    while (change)
    {
        // Read before the node goes back to the pool, after which change may no longer be touched.
        auto* next = change->next;
        test::setAudioParamValue(change->param, 0, change->element, change->value);
        if (CAudioParamCollectorObject* c = collectorObject(collector))
            c->appliedChanges.fetch_add(1);
        poolFree(change);
        change = next;
    }
}

// --- parameters

CAudioParamAudioSlot* paramCreateReportSlot(CAudioParam* param, void* source) noexcept
{
    if (!param)
        return nullptr;
    auto* slot = new (std::nothrow) CAudioParamAudioSlot();
    if (slot)
    {
        slot->param = param;
        slot->source = source;
    }
    return slot;
}

void paramDestroyReportSlot(CAudioParamAudioSlot* slot) noexcept
{
    delete slot;
}

// Writes group 0, element 0. Once 64 other parameters have records, the value is still set but no
// longer recorded.
void paramPostValue(CAudioParamAudioSlot* slot, double value) noexcept
{
    if (!slot)
        return;
    test::setAudioParamValue(slot->param, 0, 0, value);
    if (auto* r = wrapper_fake::findPost(slot->param, true))
    {
        r->count.fetch_add(1);
        r->last.store(value);
    }
}

// The parameter is ignored: all parameters share one guard. The same thread may nest it, and each
// level counts in guardsTaken, so two nested locks add 2.
void paramLock(CAudioParam*) noexcept
{
    wrapper_fake::g_guard.lock();
    ++wrapper_fake::g_depth;
    wrapper_fake::guardsTaken.fetch_add(1);
}

// Only the release that brings the depth to 0 takes the list of changed parameters; inner releases
// leave it growing. With two nested guards and one change in each, both notifications go out at
// the second unlock.
void paramUnlock(CAudioParam*) noexcept
{
    using namespace wrapper_fake;
    CAudioParam* changed[8] = {};
    int32_t n = 0;
    if (--g_depth == 0)
    {
        n = g_changedCount;
        // Copied and emptied while the mutex is still held. Listeners then run without it, so they
        // do not block other threads and can lock, change and unlock again without disturbing the
        // loop below.
        for (int32_t i = 0; i < n; ++i)
            changed[i] = g_changed[i];
        g_changedCount = 0;
    }
    g_guard.unlock();
    for (int32_t i = 0; i < n; ++i)
    {
        CAudioParamCollector* collector = changed[i]->owner();
        // Listeners are keyed by the parameter's address, so the address travels as the integer of
        // the update data.
        CUpdateData data{nullptr, static_cast<int64_t>(reinterpret_cast<intptr_t>(changed[i]))};
        collector->notifyListeners(&data);
    }
}

bool paramHasData(CAudioParam* param) noexcept
{
    // Tells whether a layout exists, not whether elements are stored; defaults alone are enough.
    return param->audioValues.hasLayout();
}

int32_t paramDataType(CAudioParam* param) noexcept
{
    // The text mark sits on the main-side layout, so it is asked first; the audio copy holds only
    // the ids and has a number layout.
    return wrapper_fake::isText(param) ? 1 : param->audioValues.layout().dataType;
}

int32_t paramStoredCount(CAudioParam* param, int32_t group) noexcept
{
    return param->audioValues.elementCount(group);
}

int32_t paramDefaultCount(CAudioParam* param) noexcept
{
    return param->audioValues.defaultElementCount();
}

double paramStorageValue(CAudioParam* param, int32_t group, int32_t element) noexcept
{
    // Stored, else the default row's element (element 0 when the row is shorter), else 0.0.
    return param->audioValues.getValue(group, element, 0);
}

// Counts the change for its undo step, then applies it like any other. A step uses the record it
// already has or the first free one; with all 16 taken by other steps the change is applied but
// not counted. A null step is not counted.
void paramApplyChange(CAudioParam* param, const double* values, int32_t count, void* source,
                      CAudioParamUndoStep* undoStep, void*) noexcept
{
    if (undoStep)
        for (wrapper_fake::UndoRecord& r : wrapper_fake::g_undo)
            if (r.step == undoStep || !r.step)
            {
                r.step = undoStep;
                ++r.count;
                break;
            }
    paramApplyNumbers(param, values, count, source);
}

// The group is ignored: texts are read from group 0.
void paramGetText(CAudioParam* param, int32_t, int32_t element, CString& out) noexcept
{
    out = CString(wrapper_fake::textAt(param, element).c_str());
}

namespace
{
double addText(const CString& text) noexcept
{
    CString narrow = text.toNarrow();
    // The copy by explicit length guarantees a terminated string for textId, whatever follows the
    // narrow text in its buffer.
    return wrapper_fake::textId(std::string(narrow.narrowText(), size_t(narrow.length())).c_str());
}
} // namespace

void paramApplyTexts(CAudioParam* param, const CString* texts, int32_t count, void* source,
                     CAudioParamUndoStep* undoStep, void* changeList) noexcept
{
    // Texts sent to a parameter that was not marked as text are dropped, so its numbers are not
    // overwritten with ids.
    if (!wrapper_fake::isText(param))
        return;
    double ids[64];
    // The ids live in a fixed array on the stack, so of 70 texts only the first 64 are applied,
    // and the parameter then holds 64 elements.
    if (count > 64)
        count = 64;
    for (int32_t k = 0; k < count; ++k)
        ids[k] = addText(texts[k]);
    paramApplyChange(param, ids, count, source, undoStep, changeList);
}

// Sets one element without passing through paramApplyNumbers: textSets rises, numberChanges does
// not, and no notification is queued. The mark makes the parameter a text parameter from its first
// text on.
void paramSetText(CAudioParam* param, int32_t group, int32_t element, const CString& text) noexcept
{
    wrapper_fake::markText(param);
    test::setAudioParamValue(param, group, element, addText(text));
    ++wrapper_fake::textSets;
}

CAudioParamUndoStep* undoStepCreate(const CString& name) noexcept
{
    auto* step = new CAudioParamUndoStep();
    if (step)
        step->name = name;
    return step;
}

void undoStepDestroy(CAudioParamUndoStep* step) noexcept
{
    delete step;
}

// Call it between paramLock and paramUnlock, since the notification goes out at the outermost
// unlock; a change made outside a guard waits for the next one.
void paramApplyNumbers(CAudioParam* param, const double* values, int32_t count, void*) noexcept
{
    using namespace wrapper_fake;
    setRun(param, values, count);
    ++numberChanges;
    // At most 8 entries are kept per batch; a later change is applied and counted but not
    // notified. A parameter changed twice is listed, and notified, twice.
    if (g_changedCount < 8)
        g_changed[g_changedCount++] = param;
}

// --- exported parameters

int32_t extParamCount(CAudioExtParamList* list) noexcept
{
    return list ? list->params.count() : 0;
}

CAudioExtParam* extParamAt(CAudioExtParamList* list, int32_t index) noexcept
{
    // The index must lie in 0 to extParamCount - 1, and the list must not be null.
    return list->params[index];
}

void extParamBind(CAudioExtParam* ext, CAudioExtParamHostBridge* bridge, int32_t index) noexcept
{
    ext->bridge = bridge;
    ext->index = index;
}

// Resolves the parameter on first use and keeps it. When no collector is found, the error is freed
// and null is returned, and the next call tries again.
CAudioParam* extParamParam(CAudioExtParam* ext) noexcept
{
    if (!ext->param)
    {
        CAudioParamCollector* collector = nullptr;
        CObject* root = ext->root();
        if (CErrorRecord* err = wrapperFindParamCollector(root, CString("plugin.param-collector"), collector))
            freeError(err);
        else
            ext->param = collector->acquireParam(ext->paramName);
    }
    return ext->param;
}

int32_t extParamGroup(CAudioExtParam* ext) noexcept
{
    return ext->group;
}

int32_t extParamElement(CAudioExtParam* ext) noexcept
{
    return ext->element;
}

void extParamSetNormalized(CAudioExtParam* ext, double value) noexcept
{
    // Clamps to 0..1: 1.4 becomes 1.0 and -0.2 becomes 0.0.
    ext->normalized = value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value);
    ext->hostSets.fetch_add(1);
    // The value reaches the parameter only after extParamParam has resolved it; before that it is
    // merely kept in normalized.
    if (ext->param)
        test::setAudioParamValue(ext->param, ext->group, ext->element, ext->normalized);
}

void extParamSetNormalizedFromAudio(CAudioExtParam* ext, double value) noexcept
{
    // NaN fails both comparisons of the clamp and would be stored unchanged, so it is dropped
    // here, before hostSets counts it.
    if (!std::isnan(value))
        extParamSetNormalized(ext, value);
}

// --- registry

void registrySetRoutingInfoProvider(CAudioParamRegistry* registry,
                                    CAudioRoutingInfoProvider* provider) noexcept
{
    // A null registry or one of another class is ignored.
    if (auto* fake = dynamic_cast<CFakeParamRegistry*>(registry))
        fake->routingProvider = provider;
}

CUpdateNotifier* registryNotifier(CAudioParamRegistry* registry) noexcept
{
    return registry;
}

// --- visualisation collector

void vizUpdateListening(CAudioVizCollector* viz) noexcept
{
    bool changes = false;
    bool reset = false;
    {
        // Stands in when there is no environment, so that the locker has something to lock; being
        // local, it is never contended.
        CSpinLock dummy;
        CSpinLocker lock(viz->env ? viz->env->lock : dummy);
        changes = viz->pendingChange;
        viz->pendingChange = false;
        // Without export slots a reset request stays pending and is taken by the first call after
        // hasExportSlots turns true.
        reset = viz->hasExportSlots && viz->pendingReset;
        if (viz->hasExportSlots)
            viz->pendingReset = false;
    }
    if (changes)
        viz->listeningUpdates.fetch_add(1);
    if (reset)
        viz->resetsTaken.fetch_add(1);
}

void vizFlushData(CAudioVizCollector* viz) noexcept
{
    ++viz->flushes;
}

} // namespace zek

// The application's library names the module's resource table; wrapper tests embed nothing.
extern const zek::CEmbeddedResourceEntry zekEmbeddedResources[] = {{nullptr, nullptr}};
