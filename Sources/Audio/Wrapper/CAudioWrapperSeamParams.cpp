// The wrapper's seam on the live parameters (zek_params): the typed lookups of the collector, the exported
// parameters, the CC table and the registry, and the collector, parameter, undo-step, exported-parameter and
// registry functions of CAudioWrapperSeam.h, on the real classes.
//
// Guards: paramLock and paramUnlock are a CAudioParamLock split in two (the batch level first, then the
// parameter's mutex; released the other way round), so that a change made between them runs nested in the
// wrapper's guard and its notifications wait for the outermost release.

#include "CAudioCCTable.h"
#include "CAudioExtParam.h"
#include "CAudioParam.h"
#include "CAudioParamChange.h"
#include "CAudioParamCollector.h"
#include "CAudioParamData.h"
#include "CAudioParamRegistry.h"
#include "CAudioParamUndoStep.h"
#include "CAudioWrapperSeam.h"
#include "CObject.h"

#include <new>

namespace zek
{

// --- typed lookups

CErrorRecord* wrapperFindParamCollector(CObject* from, const CString& path,
                                        CAudioParamCollector*& out) noexcept
{
    return from->findObjectChecked(out, path);
}

CErrorRecord* wrapperFindExtParamList(CObject* from, const CString& path, CAudioExtParamList*& out) noexcept
{
    return from->findObjectChecked(out, path);
}

CErrorRecord* wrapperFindCCTable(CObject* from, const CString& path, CAudioCCTable*& out) noexcept
{
    return from->findObjectChecked(out, path);
}

CErrorRecord* wrapperFindParamRegistry(CObject* from, const CString& path, CAudioParamRegistry*& out) noexcept
{
    return from->findObjectChecked(out, path);
}

// --- parameter collector

CAudioParam* collectorAcquireParam(CAudioParamCollector* collector, const CString& fullName) noexcept
{
    return collector->acquireParam(fullName);
}

CUpdateNotifier* collectorNotifier(CAudioParamCollector* collector) noexcept
{
    return collector;
}

void collectorStartRegistries(CAudioParamCollector* collector) noexcept
{
    if (!collector->isStarted())
        collector->startRegistries();
}

void* collectorTakeQueuedChanges(CAudioParamCollector* collector) noexcept
{
    if (!collector)
        return nullptr;
    CAudioParamChangeList taken;
    collector->takeQueue(taken);
    // The records travel as their chain: the head is enough to rebuild the list on the other side.
    CAudioParamQueuedChange* head = taken.head;
    taken.head = taken.tail = nullptr;
    return head;
}

void collectorApplyQueuedChanges(CAudioParamCollector* collector, void* list) noexcept
{
    if (!collector || !list)
        return;
    CAudioParamChangeList taken;
    taken.head = static_cast<CAudioParamQueuedChange*>(list);
    taken.tail = taken.head;
    while (taken.tail->next)
        taken.tail = taken.tail->next;
    collector->applyQueuedChanges(taken);
    collector->freeChangeList(taken);
}

// --- parameters

CAudioParamAudioSlot* paramCreateReportSlot(CAudioParam* param, void* source) noexcept
{
    CAudioParamCollector* owner = param ? param->owner() : nullptr;
    if (!owner)
        return nullptr;
    auto* slot = new (std::nothrow) CAudioParamAudioSlot();
    if (!slot)
        return nullptr;
    slot->param = param;
    slot->source = source;
    slot->mode = CAudioParamAudioSlot::kWholeGroup;
    owner->addAudioSlot(slot);
    return slot;
}

void paramDestroyReportSlot(CAudioParamAudioSlot* slot) noexcept
{
    if (!slot)
        return;
    // A collector destroyed first has let the slot go already (its parameter is null then).
    if (CAudioParamCollector* owner = slot->param ? slot->param->owner() : nullptr)
        owner->removeAudioSlot(slot);
    delete slot;
}

void paramPostValue(CAudioParamAudioSlot* slot, double value) noexcept
{
    if (!slot || !slot->param)
        return;
    CAudioParamCollector* owner = slot->param->owner();
    // On the main thread the change takes the ordinary way through the guard: the main side at once (its
    // listeners and the host hear it), the audio copy at the next chunk; it also reaches a parameter whose
    // audio copy has not received its layout yet, which the audio thread's way drops.
    if (owner->isMainThread())
        slot->param->setValue(slot->group, slot->source, nullptr, value);
    else
        owner->applyFromAudio(*slot, value);
}

void paramLock(CAudioParam* param) noexcept
{
    if (CAudioParamCollector* owner = param->owner())
        owner->beginChange(0);
    param->mutex().lock();
}

void paramUnlock(CAudioParam* param) noexcept
{
    param->mutex().unlock();
    if (CAudioParamCollector* owner = param->owner())
        owner->endChange(0);
}

bool paramHasData(CAudioParam* param) noexcept
{
    return param->values.hasLayout();
}

int32_t paramDataType(CAudioParam* param) noexcept
{
    return param->values.layout().dataType;
}

int32_t paramStoredCount(CAudioParam* param, int32_t group) noexcept
{
    return param->values.elementCount(group);
}

int32_t paramDefaultCount(CAudioParam* param) noexcept
{
    return param->values.defaultElementCount();
}

double paramStorageValue(CAudioParam* param, int32_t group, int32_t element) noexcept
{
    return param->values.getValue(group, element, 0);
}

namespace
{

// One change of `count` single-component elements to group 0, from element 0 to the end. Refused (nothing
// happens) without a layout, for a data type other than `dataType` or for elements of several components,
// whose values the wrapper never writes.
void applyToGroup0(CAudioParam* param, int32_t dataType, const double* values, int32_t count,
                   const CAudioParamData* data, void* source, CAudioParamUndoStep* undoStep,
                   void* changeList) noexcept
{
    if (!param || count < 0 || !param->values.hasLayout())
        return;
    const CAudioParamLayout& layout = param->values.layout();
    if (layout.dataType != dataType || layout.elementSize != 1)
        return;
    CAudioParamChange change;
    change.group = 0;
    change.first = 0;
    change.count = count;
    change.toEnd = 1;
    change.source = source;
    change.layout = layout;
    change.values = values;
    change.data = data;
    CAudioParamApplyContext context;
    context.undoStep = undoStep;
    context.changeList = static_cast<CAudioParamChangeList*>(changeList);
    param->applyChange(change, nullptr, &context);
}

} // namespace

void paramApplyNumbers(CAudioParam* param, const double* values, int32_t count, void* source) noexcept
{
    applyToGroup0(param, 0, values, count, nullptr, source, nullptr, nullptr);
}

void paramApplyChange(CAudioParam* param, const double* values, int32_t count, void* source,
                      CAudioParamUndoStep* undoStep, void* changeList) noexcept
{
    applyToGroup0(param, 0, values, count, nullptr, source, undoStep, changeList);
}

void paramApplyTexts(CAudioParam* param, const CString* texts, int32_t count, void* source,
                     CAudioParamUndoStep* undoStep, void* changeList) noexcept
{
    if (!param || count < 0 || !param->values.hasLayout() || param->values.layout().dataType != 1)
        return;
    // The texts travel as items of a table of the call's own: the change copies them into the parameter
    // (and into the audio thread's record), and the table frees its items when the call ends.
    CAudioParamData temporary;
    CArray<double> ids;
    if (!ids.reserve(count > 0 ? count : 1))
        return;
    for (int32_t k = 0; k < count; ++k)
    {
        const uint32_t id = temporary.addString(texts[k]);
        if (id == 0)
            return; // out of memory: no partial change
        ids.add(double(id));
    }
    applyToGroup0(param, 1, ids.data(), count, &temporary, source, undoStep, changeList);
}

void paramGetText(CAudioParam* param, int32_t group, int32_t element, CString& out) noexcept
{
    out = param->getValueString(group, element);
}

void paramSetText(CAudioParam* param, int32_t group, int32_t element, const CString& text) noexcept
{
    param->setValueString(group, element, text, nullptr, nullptr, nullptr);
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

// --- exported parameters

int32_t extParamCount(CAudioExtParamList* list) noexcept
{
    return list ? int32_t(list->count()) : 0;
}

CAudioExtParam* extParamAt(CAudioExtParamList* list, int32_t index) noexcept
{
    return list && index >= 0 && index < list->count() ? list->at(index) : nullptr;
}

void extParamBind(CAudioExtParam* ext, CAudioExtParamHostBridge* bridge, int32_t index) noexcept
{
    ext->setHostBridge(bridge, uint32_t(index));
}

CAudioParam* extParamParam(CAudioExtParam* ext) noexcept
{
    return ext->param();
}

int32_t extParamGroup(CAudioExtParam* ext) noexcept
{
    return ext->group();
}

int32_t extParamElement(CAudioExtParam* ext) noexcept
{
    return ext->element();
}

void extParamSetNormalized(CAudioExtParam* ext, double value) noexcept
{
    ext->setNormalizedValue(value);
}

void extParamSetNormalizedFromAudio(CAudioExtParam* ext, double value) noexcept
{
    ext->setNormalizedValueFromAudio(value);
}

// --- registry

void registrySetRoutingInfoProvider(CAudioParamRegistry* registry,
                                    CAudioRoutingInfoProvider* provider) noexcept
{
    registry->setRoutingInfo(provider);
}

CUpdateNotifier* registryNotifier(CAudioParamRegistry* registry) noexcept
{
    return registry;
}

} // namespace zek
