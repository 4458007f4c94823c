/*
 * Changes a parameter's main-side values and passes each change on to the audio side, the preset
 * selector, the listeners and the filters. Setters, defaults, definitions and single-group loads
 * describe their work as a CAudioParamChange for applyChange, which fills gaps, notes undo data,
 * stores the values and calls handOn; a load of all groups stores directly and then calls handOn
 * itself. The outermost guard opens a change batch and locks the parameter, and inner guards lean
 * on it. Process bindings form a separate list under the collector's spin lock, because the audio
 * thread walks it.
 */
#include "CAudioParam.h"

#include "AudioParamStreams.h"
#include "CAudioParamAllocation.h"
#include "CAudioParamCollector.h"
#include "CAudioParamData.h"
#include "CAudioParamDef.h"
#include "CAudioParamFilter.h"
#include "CAudioParamInfo.h"
#include "CAudioParamRegistryListener.h"
#include "CAudioParamRemapDef.h"
#include "CAudioParamUndoStep.h"
#include "CConsole.h"
#include "CMemoryReader.h"
#include "CObject.h"
#include "CWriteSeqBuffer.h"
#include "Sanitizers.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <pthread.h>

namespace zek
{

namespace
{

// A change's own value block: inline up to 8 doubles, else pooled.
struct ValueBlock
{
    bool size(int64_t n) noexcept
    {
        // The limit keeps the byte size of the doubles within 32 bits. A request for 0 still
        // reserves one, so data() has storage behind it.
        return n >= 0 && n <= INT32_MAX / 8 && buffer.setCapacity(int(n > 0 ? n : 1));
    }
    double* data() noexcept { return buffer.data(); }
    CBuffer<double> buffer;
};

// Copies element `element` of a row (es components) into to; items are copied from `items` into `into`.
void copyElement(double* to, const double* from, int32_t es, bool holdsItems, const CAudioParamData& items,
                 CAudioParamData& into) noexcept
{
    // The pointer already stands at the element to copy; null gives zeros. An item id means
    // something only in its own table, so the item itself is copied and the id it gets in the
    // target table is stored instead.
    for (int32_t c = 0; c < es; ++c)
    {
        const double v = from ? from[c] : 0.0;
        to[c] = holdsItems ? double(into.copyItem(itemIdOf(v), items)) : v;
    }
}

} // namespace

// --- guard

void CAudioParamLock::acquire(CAudioParam* p, CAudioParamLock* outerLock) noexcept
{
    // An inner guard takes no mutex and opens no batch, so outerLock must already hold this same
    // parameter. The link goes to the outermost guard: if A encloses B and B encloses C, C points
    // at A.
    param = p;
    if (outerLock)
    {
        outer = outerLock->outer ? outerLock->outer : outerLock;
        return;
    }
    outer = nullptr;
    if (!p)
        return;
    if (CAudioParamCollector* owner = p->owner())
    {
        // Guards are the main thread's: the audio thread hands its changes over through slots instead.
        assert(owner->isMainThread());
        // The batch opens before the mutex is taken, and release goes the other way round.
        owner->beginChange(0);
    }
    p->mutex().lock();
}

void CAudioParamLock::release() noexcept
{
    // Clearing param first makes a second release do nothing. An inner guard only drops its link,
    // as the mutex and the batch belong to the outermost one.
    CAudioParam* p = param;
    param = nullptr;
    if (!p || outer)
    {
        outer = nullptr;
        return;
    }
    // Unlocked before the batch ends, because the end of the outermost batch delivers host
    // notifications, which must run without this lock.
    p->mutex().unlock();
    if (CAudioParamCollector* owner = p->owner())
        owner->endChange(0);
}

// --- parameter

CAudioParam::~CAudioParam()
{
    // The parameter lives in a pool block, whose end ThreadSanitizer never sees, and the library's recursive
    // mutex ends without pthread_mutex_destroy: a later parameter in the same block would inherit these
    // mutexes' lock-order history and be reported for orders it never took. Tell it that they are gone.
#if ZEK_TSAN_BUILD
    pthread_mutex_destroy(m_lock.native_handle());
    pthread_mutex_destroy(m_registriesLock.native_handle());
#endif
}

void CAudioParam::bind(CAudioParamCollector* owner, const CString* fullName) noexcept
{
    // The name is kept as a pointer, not copied, so the string must live as long as the parameter
    // uses it.
    m_owner = owner;
    m_fullName = fullName;
}

const CString& CAudioParam::fullName() const noexcept
{
    return m_fullName ? *m_fullName : CString::empty;
}

void CAudioParam::applyChange(const CAudioParamChange& change, CAudioParamLock* outerLock,
                              CAudioParamApplyContext* context) noexcept
{
    CAudioParamLock guard(this, outerLock);
    if (!change.isSpecial() && change.group >= 0)
    {
        // A change may not leave a hole: with 2 elements present, one that starts at element 5 is
        // widened to start at 2. One that starts at 2 simply appends.
        const int32_t have = values.elementCount(change.group);
        if (change.first > have)
        {
            applyWithGap(change, guard, context, have);
            return;
        }
    }
    // The step of the operation keeps the group as it was before its first change and as it is after the
    // last one, so that undo and redo restore whole groups.
    CAudioParamUndoStep* step = context ? context->undoStep : nullptr;
    // A parameter without a layout has no earlier values to keep, so its first change is not
    // recorded.
    const bool record = step && !change.isSpecial() && change.group >= 0 && values.hasLayout();
    if (record)
        step->recordBefore(fullName(), change.group, values, false);
    values.applyChange(change);
    if (record)
        step->recordAfter(fullName(), change.group, values, false);
    // Comes after the store, so listeners that read the parameter find the new values.
    handOn(change, guard, context, true);
}

void CAudioParam::applyWithGap(const CAudioParamChange& change, CAudioParamLock& guard,
                               CAudioParamApplyContext* context, int32_t have) noexcept
{
    const int32_t es = change.layout.elementSize;
    // With 2 elements present, first 5 and count 1, this gives 1 + (5 - 2) = 4 elements: defaults
    // for 2, 3 and 4, then the given value. The sum is 64-bit, and a size over the limit drops the
    // change.
    const int64_t elements = int64_t(change.count) + (change.first - have);
    if (es < 1 || elements * es > INT32_MAX / 8)
        return;
    ValueBlock block;
    if (!block.size(elements * es))
        return;
    CAudioParamData items;
    const bool holdsItems = change.layout.holdsItems();
    double* to = block.data();
    // The default row is used only when its layout is that of the change; otherwise its numbers
    // would be misread, and the gap gets zeros.
    for (int32_t k = have; k < change.first; ++k, to += es)
        copyElement(to, values.layout() == change.layout ? values.defaultElement(k) : nullptr, es, holdsItems,
                    values.items(), items);
    for (int32_t k = 0; k < change.count; ++k, to += es)
    {
        const double* from = change.values + int64_t(k) * es;
        // Items move into the local table together with those of the gap, because a change can
        // name only one table for all its values.
        if (holdsItems && change.data)
            copyElement(to, from, es, true, *change.data, items);
        else
            std::memcpy(to, from, sizeof(double) * size_t(es));
    }
    CAudioParamChange wide = change;
    wide.first = have;
    wide.count = int32_t(elements);
    wide.values = block.data();
    wide.data = holdsItems ? &items : change.data;
    // The widened change starts exactly at the group's end, so this call cannot come back here.
    // Passing the guard makes the inner one lean on it, and the local block and table live until
    // the call returns.
    applyChange(wide, &guard, context);
}

void CAudioParam::handOn(const CAudioParamChange& change, CAudioParamLock& guard,
                         CAudioParamApplyContext* context, bool tellSelector) noexcept
{
    // A caller with a change list collects the records itself, so they do not go to the
    // collector's queue as well. A change that came from the audio thread is not queued either,
    // since the audio copy already has it.
    if (context && context->changeList)
    {
        auto* record = new CAudioParamQueuedChange(this, change);
        if (record && record->isValid())
            context->changeList->append(record);
        else
            delete record;
    }
    else if (m_owner && !(context && context->fromAudio))
    {
        m_owner->queueChange(this, change, context && context->immediate);
    }
    if (tellSelector && m_selector)
        m_selector->applySelectorChange(this, change, context);
    if (m_owner)
    {
        // The listeners run under this guard and the collector's notifier mutex, in that order: one that
        // needs another parameter's guard defers that work to a batch hook (CAudioParamCollector.h).
        CAudioParamUpdateData data;
        // Listeners compare the source with themselves to skip their own changes; a change without
        // one counts as the parameter's.
        data.source = change.source ? change.source : this;
        data.key = int64_t(reinterpret_cast<intptr_t>(this));
        data.param = this;
        data.change = &change;
        // A listener can hand this guard on to methods of the same parameter, which then open
        // inner guards.
        data.lock = &guard;
        data.context = context;
        m_owner->notifyListeners(&data);
    }
    for (int i = 0; i < m_filters.count(); ++i)
        m_filters[i]->processChange(guard, change, context);
}

void CAudioParam::setValue(int32_t group, void* source, CAudioParamLock* outerLock, double value) noexcept
{
    CAudioParamLock guard(this, outerLock);
    // For a text or raw parameter a number would be taken as an item id, so the call does nothing.
    if (!values.hasLayout() || values.layout().holdsItems())
        return;
    CAudioParamChange change;
    change.group = group;
    change.count = 1;
    // The group ends after this one value: a group of three elements is left with one.
    change.toEnd = 1;
    change.source = source ? source : this;
    change.layout = values.layout();
    change.values = &value;
    CAudioParamApplyContext context;
    applyChange(change, &guard, &context);
}

void CAudioParam::setValueString(int32_t group, int32_t element, const CString& text, void* source,
                                 CAudioParamLock* outerLock, CAudioParamApplyContext* context) noexcept
{
    CAudioParamLock guard(this, outerLock);
    if (!values.hasLayout() || values.layout().dataType != kAudioParamText)
        return;
    CAudioParamData items;
    // The text travels as an item of a local table and the change carries its id as a double. The
    // table has to last until applyChange returns.
    const double id = double(items.addString(text));
    CAudioParamChange change;
    change.group = group;
    change.first = element;
    change.count = 1;
    change.source = source ? source : this;
    change.layout = values.layout();
    change.values = &id;
    change.data = &items;
    applyChange(change, &guard, context);
}

void CAudioParam::setValueRaw(int32_t group, int32_t element, CBuffer<uint8_t>& bytes, void* source,
                              CAudioParamLock* outerLock, CAudioParamApplyContext* context) noexcept
{
    CAudioParamLock guard(this, outerLock);
    // Bytes are accepted only by a raw parameter; the id would mean nothing under another layout.
    if (!values.hasLayout() || values.layout().dataType != kAudioParamRaw)
        return;
    CAudioParamData items;
    const double id = double(items.addRaw(bytes));
    CAudioParamChange change;
    change.group = group;
    change.first = element;
    change.count = 1;
    change.source = source ? source : this;
    change.layout = values.layout();
    change.values = &id;
    change.data = &items;
    applyChange(change, &guard, context);
}

const CString& CAudioParam::getValueString(int32_t group, int32_t element) const noexcept
{
    if (!values.hasLayout() || values.layout().dataType != kAudioParamText)
        return CString::empty;
    // The result is a reference into the parameter's items, so the guard should be held for as
    // long as it is used.
    return values.items().findString(itemIdOf(values.getValue(group, element, 0)));
}

// --- defaults

void CAudioParam::applyElementsToGroup(const CAudioParamStorage& from, int32_t fromGroup, int32_t group,
                                       CAudioParamLock& guard, CAudioParamApplyContext* context) noexcept
{
    // Replaces the whole target group. When the source group is empty the count stays 0, and with
    // toEnd set the target is emptied as well; the layout then comes from the parameter, as the
    // source may have none.
    CAudioParamChange change;
    change.group = group;
    change.toEnd = 1;
    change.source = this;
    change.layout = from.layout();
    change.data = &from.items();
    if (from.hasLayout() && from.elementCount(fromGroup) > 0)
    {
        change.count = from.elementCount(fromGroup);
        change.values = from.groupValues(fromGroup);
    }
    else
    {
        change.layout = values.layout();
    }
    applyChange(change, &guard, context);
}

void CAudioParam::resetToDefault(int32_t group, int32_t element, CAudioParamLock* outerLock,
                                 CAudioParamApplyContext* context, bool fromFirst) noexcept
{
    CAudioParamLock guard(this, outerLock);
    if (!m_info || group >= values.groupCount())
        return;
    if (group == -1)
    {
        // Covers the larger of the two counts: with 3 groups in use and 1 in the loaded defaults,
        // group 0 is restored and groups 1 and 2 are emptied.
        const int32_t n = values.groupCount() > loadedDefaults.groupCount() ? values.groupCount()
                                                                            : loadedDefaults.groupCount();
        for (int32_t g = 0; g < n; ++g)
            applyElementsToGroup(loadedDefaults, g, g, guard, context);
        return;
    }
    if (group < 0)
        return;
    if (element == -1)
    {
        applyElementsToGroup(loadedDefaults, group, group, guard, context);
        return;
    }
    if (element < 0)
        return;
    const int32_t es = values.layout().elementSize;
    const bool holdsItems = values.layout().holdsItems();
    const int32_t count = values.elementCount(group);
    // Elements between the group's end and the target get their own defaults first. With 2
    // elements present and element 4 asked for, 2 and 3 are added one by one; for an element that
    // exists the loop does not run.
    for (int32_t e = values.hasLayout() ? (element < count ? element : count) : count; e < element; ++e)
    {
        double one[CAudioParamQueuedChange::kInlineValues] = {};
        // One element must fit the array on the stack; a wider layout ends the reset here.
        if (es > CAudioParamQueuedChange::kInlineValues)
            return;
        CAudioParamData items;
        copyElement(one, values.defaultElement(e), es, holdsItems, values.items(), items);
        CAudioParamChange change;
        change.group = group;
        change.first = e;
        change.count = 1;
        change.source = this;
        change.layout = values.layout();
        change.values = one;
        change.data = &items;
        applyChange(change, &guard, context);
    }
    // With fromFirst the target takes the default of the very first element, while group and
    // element still say where it is written.
    const int32_t g2 = fromFirst ? 0 : group;
    const int32_t e2 = fromFirst ? 0 : element;
    CAudioParamChange change;
    change.group = group;
    change.first = element;
    change.count = 1;
    change.source = this;
    // Defaults loaded from a preset win over the parameter's default row; when neither has the
    // element, its value stays as it is.
    if (loadedDefaults.hasLayout() && e2 < loadedDefaults.elementCount(g2))
    {
        change.layout = loadedDefaults.layout();
        change.values = loadedDefaults.groupValues(g2) + int64_t(e2) * change.layout.elementSize;
        change.data = &loadedDefaults.items();
    }
    else
    {
        change.layout = values.layout();
        change.values = values.defaultElement(e2);
        change.data = &values.items();
        if (!change.values)
            return;
    }
    applyChange(change, &guard, context);
}

void CAudioParam::applyDefaultRowElement(int32_t element, const CAudioParamStorage& extra, int32_t extraGroup,
                                         int32_t extraElement, CAudioParamLock& guard,
                                         CAudioParamApplyContext* context, bool isLoad) noexcept
{
    const CAudioParamLayout layout = extra.hasLayout() ? extra.layout() : values.layout();
    const int32_t es = layout.elementSize;
    if (es < 1)
        return;
    // The row grows only at its end: with 3 defaults present, element 3 is accepted, while 2 or 4
    // is logged and dropped. Element 0 is accepted at any time and starts the row anew.
    const int32_t have = values.defaultElementCount();
    if (element > 0 && have != element)
    {
        char line[256];
        const CString name = fullName().toNarrow();
        if (isLoad)
            std::snprintf(line, sizeof line, "Unexpected LoadElement %i (expected %i).", element, have);
        else
            std::snprintf(line, sizeof line, "Unexpected Element %i (expected %i), param '%s'.", element,
                          have, name.narrowText());
        if (name.isEmpty())
            CConsole::printLine("%s", line);
        else
            CConsole::printLine("%s // %s", line, name.narrowText());
        return;
    }
    // A special change replaces the row as a whole, so the earlier defaults are copied out first
    // and the new one is put behind them.
    ValueBlock block;
    if (!block.size(int64_t(element + 1) * es))
        return;
    CAudioParamData items;
    const bool holdsItems = layout.holdsItems();
    for (int32_t k = 0; k < element; ++k)
        copyElement(block.data() + int64_t(k) * es, values.defaultElement(k), es, holdsItems, values.items(),
                    items);
    // An element beyond the source group falls back to the group's first; an empty group changes
    // nothing.
    const int32_t n = extra.elementCount(extraGroup);
    const double* from =
        n > 0 ? extra.groupValues(extraGroup) + int64_t(extraElement < n ? extraElement : 0) * es : nullptr;
    if (!from)
        return;
    copyElement(block.data() + int64_t(element) * es, from, es, holdsItems, extra.items(), items);
    CAudioParamChange change;
    change.group = CAudioParamChange::kSpecialGroup;
    change.count = element + 1;
    change.toEnd = 1;
    change.source = this;
    change.layout = layout;
    change.values = block.data();
    change.data = &items;
    applyChange(change, &guard, context);
}

// Unlike resetToDefault, this leaves the loaded defaults aside and works from the parameter's
// default row and the definition.
void CAudioParam::restoreDefaults(int32_t group, int32_t element, bool toEnd, CAudioParamLock* outerLock,
                                  CAudioParamApplyContext* context) noexcept
{
    CAudioParamLock guard(this, outerLock);
    if (!m_info)
        return;
    CAudioParamChange change;
    change.source = this;
    change.layout = values.layout();
    change.data = &values.items();
    change.toEnd = 1;
    // Group 0 alone receives the default row; other groups are brought back by emptying them,
    // after which they hold no elements of their own.
    auto restoreGroup0 = [&]
    {
        change.group = 0;
        change.count = values.defaultElementCount();
        change.values = values.defaultValues();
        applyChange(change, &guard, context);
    };
    auto empty = [&](int32_t g)
    {
        change.group = g;
        change.count = 0;
        change.values = nullptr;
        applyChange(change, &guard, context);
    };
    if (group < 0)
    {
        // At least one pass, so that group 0 is restored even when the parameter has no group yet.
        const int32_t n = values.groupCount() > 1 ? values.groupCount() : 1;
        for (int32_t g = 0; g < n; ++g)
            g == 0 ? restoreGroup0() : empty(g);
        return;
    }
    const CAudioParamStorage& defs = m_info->defaults();
    if (element == -1)
    {
        if (group == 0)
            restoreGroup0();
        else if (group != CAudioParamChange::kSpecialGroup)
            empty(group);
        else
        {
            // Here the default row itself is put back, so the values have to come from the
            // definition, not from the row that is being replaced.
            change.group = group;
            change.layout = defs.hasLayout() ? defs.layout() : values.layout();
            change.count = defs.elementCount(0);
            change.values = defs.groupValues(0);
            change.data = &defs.items();
            applyChange(change, &guard, context);
        }
        return;
    }
    if (element < 0)
        return;
    if (group == CAudioParamChange::kSpecialGroup)
    {
        applyDefaultRowElement(element, defs, 0, element, guard, context, false);
        return;
    }
    change.group = group;
    change.first = element;
    change.count = 1;
    change.toEnd = toEnd ? 1 : 0;
    // An element without a default keeps its value.
    change.values = values.defaultElement(element);
    if (change.values)
        applyChange(change, &guard, context);
}

// --- preset entries

void CAudioParam::save(CBuffer<uint8_t>& out, CAudioParamLock* outerLock, int32_t group) noexcept
{
    CAudioParamLock guard(this, outerLock);
    CWriteSeqBuffer buffer;
    // The definition's name goes first, in the order in which load reads it back. Each later step
    // runs only while no error is held, so the output is handed over only after everything was
    // written; an error is logged and freed here, and the caller does not learn of it.
    CErrorRecord* err = buffer.writeString(m_info ? m_info->fullName : CString::empty);
    if (!err)
        err = values.save(buffer, group);
    if (!err)
        err = buffer.detachData(out);
    if (err)
    {
        CErrorRecord::log(err);
        freeError(err);
    }
}

CErrorRecord* CAudioParam::load(const CBuffer<uint8_t>& in, CAudioParamLock* outerLock, bool asDefaults,
                                CAudioParamApplyContext* context, int32_t group, int32_t element,
                                bool toEnd) noexcept
{
    CAudioParamLock guard(this, outerLock);
    // The whole capacity is read as data, so the buffer must be sized exactly to the entry.
    CMemoryReader reader(in.data(), in.capacity());
    CString definitionName;
    // The name is read to get past it; it is not compared with the parameter's definition.
    if (CErrorRecord* err = reader.readString(definitionName))
        return wrapError(err, ZEK_HERE, fullName());
    if (asDefaults)
    {
        // Only the store behind resetToDefault changes, so no listener or audio record is needed.
        if (CErrorRecord* err = loadedDefaults.load(reader))
            return wrapError(err, ZEK_HERE, fullName());
        if (m_info)
            loadedDefaults.clampToRange(*m_info);
        return nullptr;
    }
    if (group == -1)
    {
        // Taken before the load replaces the groups; the steps below need both counts to find
        // groups that appeared or vanished.
        const int32_t before = values.groupCount();
        CAudioParamUndoStep* step = context ? context->undoStep : nullptr;
        const bool record = step && values.hasLayout();
        if (record)
            for (int32_t g = 0; g < before; ++g)
                step->recordBefore(fullName(), g, values, false);
        if (CErrorRecord* err = values.load(reader))
            return wrapError(err, ZEK_HERE, fullName());
        // Clamped before anything is handed on, so the audio side and the listeners get values
        // within the range.
        if (m_info)
            values.clampToRange(*m_info);
        const int32_t after = values.groupCount();
        if (record)
        {
            // Groups that the load creates were empty before it.
            for (int32_t g = before; g < after; ++g)
                step->recordBefore(fullName(), g, values, true);
            // Going from 3 groups to 1, groups 1 and 2 are recorded as empty afterwards; going
            // from 2 to 4, groups 2 and 3 were recorded above as empty before.
            const int32_t n = after > before ? after : before;
            for (int32_t g = 0; g < n; ++g)
                step->recordAfter(fullName(), g, values, g >= after);
        }
        // The values are already stored, so each group goes straight to handOn; applyChange would
        // store and record them a second time.
        for (int32_t g = 0; g < after; ++g)
        {
            CAudioParamChange change;
            change.group = g;
            change.count = values.elementCount(g);
            change.toEnd = 1;
            change.source = this;
            change.layout = values.layout();
            change.values = values.groupValues(g);
            change.data = &values.items();
            handOn(change, guard, context, true);
        }
        // Groups that vanished are announced as changes without elements, so that other copies
        // drop them too. The selector is not told, as there is no value to select by.
        for (int32_t g = after; g < before; ++g)
        {
            CAudioParamChange change;
            change.group = g;
            change.toEnd = 1;
            change.source = this;
            change.layout = values.layout();
            handOn(change, guard, context, false);
        }
        return nullptr;
    }
    // A single group is read into a store of its own first: a failed read leaves the parameter
    // untouched, and applyChange can do the gap filling and the undo record.
    CAudioParamStorage loaded;
    if (m_info)
        loaded.setLayout(m_info->layout());
    else if (values.hasLayout())
        loaded.setLayout(values.layout());
    if (CErrorRecord* err = loaded.load(reader))
        return wrapError(err, ZEK_HERE, fullName());
    if (m_info)
        loaded.clampToRange(*m_info);
    // An entry without elements stands for the default, not for an empty value.
    if (!loaded.hasLayout() || loaded.groupCount() == 0 || loaded.elementCount(0) == 0)
    {
        restoreDefaults(group, element, toEnd, &guard, context);
        return nullptr;
    }
    if (group == CAudioParamChange::kSpecialGroup && element >= 0)
    {
        applyDefaultRowElement(element, loaded, 0, 0, guard, context, true);
        return nullptr;
    }
    CAudioParamChange change;
    change.group = group;
    change.source = this;
    change.layout = loaded.layout();
    change.values = loaded.groupValues(0);
    change.data = &loaded.items();
    if (element == -1)
    {
        change.count = loaded.elementCount(0);
        change.toEnd = 1;
    }
    else
    {
        // Just the first loaded element is used, even when the entry holds more.
        change.first = element;
        change.count = 1;
        change.toEnd = toEnd ? 1 : 0;
    }
    applyChange(change, &guard, context);
    return nullptr;
}

// --- definitions

void CAudioParam::setDefinition(const CAudioParamInfo* info, CAudioParamLock* outerLock,
                                CAudioParamApplyContext* context) noexcept
{
    if (!info)
        return;
    CAudioParamLock guard(this, outerLock);
    // The same name and layout count as the same definition even from another object: the first
    // pointer stays, and the values are not touched. The definition is held by pointer and must
    // outlive its use here.
    if (m_info && m_info->fullName == info->fullName && m_info->layout() == info->layout())
        return;
    m_info = info;
    // The range goes with the definition, before a process binds the audio copy (a module that sizes its
    // memory for any value the parameter may take reads it there).
    audioValues.setValueRange(info->minValue(0), info->maxValue(0));
    // A real single-component parameter whose definition names a registry selects that registry's presets.
    if (m_owner && !info->registryName.isEmpty() && info->layout().elementSize == 1 &&
        info->layout().dataType == kAudioParamFloat)
        m_selector = m_owner->findSelectorSink(info->registryName);
    // The undo step is left out, so giving a parameter its definition does not become part of an
    // undoable edit.
    CAudioParamApplyContext inner;
    if (context)
    {
        inner.changeList = context->changeList;
        inner.immediate = context->immediate;
    }
    const CAudioParamStorage& defs = info->defaults();
    // One pass is made even for a definition without defaults, so that the default row still takes
    // on its layout.
    const int32_t groups = defs.groupCount() > 0 ? defs.groupCount() : 1;
    for (int32_t g = 0; g < groups; ++g)
    {
        CAudioParamChange change;
        // The definition's group 0 becomes the default row rather than values of group 0; with 3
        // groups, the changes go to the row, to group 1 and to group 2.
        change.group = g == 0 ? CAudioParamChange::kSpecialGroup : g;
        change.count = defs.elementCount(g);
        change.values = defs.groupValues(g);
        change.toEnd = 1;
        change.source = this;
        change.layout = info->layout();
        change.data = &defs.items();
        applyChange(change, &guard, &inner);
        // The loaded defaults start out equal to the definition's, so a reset works before any
        // preset was loaded as defaults.
        loadedDefaults.applyChange(change);
    }
}

bool CAudioParam::resolveDefinition(const CAudioParamRemapDef* remapList, CAudioParamLock* outerLock,
                                    CAudioParamApplyContext* context) noexcept
{
    // An existing definition wins, and the remap list is not consulted.
    if (m_info)
        return true;
    const CAudioParamDef* def = findRemappedDefinition(remapList, fullName());
    if (!def)
        return false;
    setDefinition(&def->info(), outerLock, context);
    return true;
}

namespace
{
// Compares characters, not path parts: "osc1" is also a prefix of "osc10". An empty prefix fits
// every name.
bool isPrefixOf(const CString& prefix, const CString& name) noexcept
{
    if (prefix.length() > name.length())
        return false;
    for (int i = 0; i < prefix.length(); ++i)
        if (prefix.charAt(i) != name.charAt(i))
            return false;
    return true;
}
} // namespace

const CAudioParamDef* CAudioParam::findRemappedDefinition(const CAudioParamRemapDef* remapList,
                                                          const CString& fullName) noexcept
{
    if (!remapList)
        return nullptr;
    CObject* shared = CObject::sharedObject();
    if (!shared)
        return nullptr;
    // The order of the list decides: the first pair that fits and leads to an existing definition
    // is taken, and a pair whose target is not found only passes the search on.
    for (int i = 0; i < remapList->count(); ++i)
    {
        const CAudioParamRemapPair& pair = remapList->pair(i);
        if (!isPrefixOf(pair.from, fullName))
            continue;
        // Only the prefix is exchanged: from "a/b" to "x" turns "a/b/gain" into "x/gain".
        CString path = pair.to;
        path.append(fullName.substr(pair.from.length()));
        if (auto* def = dynamic_cast<CAudioParamDef*>(shared->findObject(path)))
            return def;
    }
    return nullptr;
}

bool CAudioParam::matchRemapPrefix(const CString& entryText) const noexcept
{
    return isPrefixOf(entryText, fullName());
}

// --- filters

void CAudioParam::addFilter(CAudioParamFilter* filter, CAudioParamLock* lock) noexcept
{
    // The filter is brought up to date by showing it the default row and then each group as if
    // they had just changed. The lock is dereferenced, so the caller passes a guard it holds.
    // Without a definition there is nothing to show yet; later changes arrive through handOn.
    if (!filter || !m_filters.add(filter))
        return;
    if (!m_info)
        return;
    // Queued rather than immediate: this runs on the main thread, and the audio copy has one writer.
    CAudioParamApplyContext context;
    CAudioParamChange change;
    change.group = CAudioParamChange::kSpecialGroup;
    change.count = values.defaultElementCount();
    change.toEnd = 1;
    change.values = values.defaultValues();
    change.source = this;
    change.layout = m_info->layout();
    change.data = &m_info->items();
    filter->processChange(*lock, change, &context);
    for (int32_t g = 0; g < values.groupCount(); ++g)
    {
        change.group = g;
        change.count = values.elementCount(g);
        change.values = values.groupValues(g);
        change.data = &values.items();
        filter->processChange(*lock, change, &context);
    }
}

void CAudioParam::removeFilter(CAudioParamFilter* filter) noexcept
{
    for (int i = 0; i < m_filters.count(); ++i)
        if (m_filters[i] == filter)
        {
            m_filters.removeAt(i);
            return;
        }
}

// --- registries shown as "User" after an edit

void CAudioParam::addRegistry(CAudioParamRegistryListener* registry) noexcept
{
    std::lock_guard<std::recursive_mutex> locker(m_registriesLock);
    // A registry is listed once however often it is added, so a single removal takes it out.
    if (registry && m_registries.indexOf(registry) < 0)
        (void)m_registries.add(registry);
}

void CAudioParam::removeRegistry(CAudioParamRegistryListener* registry) noexcept
{
    std::lock_guard<std::recursive_mutex> locker(m_registriesLock);
    const int i = m_registries.indexOf(registry);
    if (i >= 0)
        m_registries.removeAt(i);
}

int32_t CAudioParam::registryCount() noexcept
{
    std::lock_guard<std::recursive_mutex> locker(m_registriesLock);
    return m_registries.count();
}

void CAudioParam::setPresetNamesToUser(CAudioParamLock* lock, int32_t group,
                                       CAudioParamUndoStep* undoStep) noexcept
{
    CAudioParamLock guard(this, lock);
    if (!m_info || group < 0 || group == CAudioParamChange::kSpecialGroup)
        return;
    // Held through the loop, so the list cannot change under it. The order is this parameter's
    // guard, then this mutex, then the name parameter's guard.
    std::lock_guard<std::recursive_mutex> locker(m_registriesLock);
    for (int i = 0; i < m_registries.count(); ++i)
    {
        CAudioParamRegistryListener* registry = m_registries[i];
        CAudioParam* name = registry->presetNameParam();
        // The name parameter does not mark itself. Other parameters count when they are storable,
        // or when they are global and the registry stores global ones, since only those edits make
        // the shown preset name untrue.
        if (!name || name == this ||
            !(m_info->isStorable || (registry->isGlobalParamStorable() && m_info->isGlobal)))
            continue;
        // A different parameter needs an outermost guard of its own; leaning on this one would
        // leave it unlocked.
        CAudioParamLock nameGuard(name, nullptr);
        // Only a text parameter can show the name; any other layout would ignore the item id anyway.
        if (!name->values.hasLayout() || name->values.layout().dataType != kAudioParamText ||
            name->getValueString(group, 0).equalsChars("User"))
            continue;
        CAudioParamApplyContext context;
        // The name change joins the step of the edit, so one undo brings back both the value and
        // the name.
        context.undoStep = undoStep;
        name->setValueString(group, 0, CString("User"), this, &nameGuard, &context);
    }
}

// --- process bindings

CAudioParamAllocation* CAudioParam::addAllocation(const CAudioParamStorage*& storageOut, uint8_t* updateFlag,
                                                  uint32_t* groupMask, int32_t group,
                                                  int32_t element) noexcept
{
    // Set before anything can fail, so the process can read the audio copy even when it gets no
    // binding.
    storageOut = &audioValues;
    if (!m_owner)
        return nullptr;
    // The audio thread only tries the lock; the main thread waits for it.
    bool busy = false;
    CSpinLockerOrTry locker(m_owner->allocLock(), m_owner->isMainThread() ? nullptr : &busy);
    // Without the lock the ordinary supply of records is left alone and one meant for deferred use
    // is taken.
    CAudioParamAllocation* a = locker.owns() ? m_owner->takeAllocation() : m_owner->takeDeferredAllocation();
    if (!a)
        return nullptr;
    a->param = this;
    a->updateFlag = updateFlag;
    a->groupMask = groupMask;
    a->groupFilter = group;
    a->elementFilter = element;
    // Every existing group that the filter covers starts out marked, so the process handles the
    // current values once before any change.
    if (groupMask)
        *groupMask = initialAllocationMask(group);
    if (!locker.owns())
    {
        // The record is not in the list yet and is handed to the collector for later;
        // removeAllocation recognises this state by the same mark.
        a->deferred = CAudioParamAllocation::kJoins;
        m_owner->deferBinding(a);
        return a;
    }
    linkAllocation(a);
    return a;
}

void CAudioParam::removeAllocation(CAudioParamAllocation* a) noexcept
{
    if (!a || !m_owner)
        return;
    // A binding that still waits to join was never linked, so it is dropped from the waiting ones
    // and the list is not touched.
    if (a->deferred == CAudioParamAllocation::kJoins)
    {
        m_owner->dropDeferredBinding(a);
        return;
    }
    bool busy = false;
    CSpinLockerOrTry locker(m_owner->allocLock(), m_owner->isMainThread() ? nullptr : &busy);
    if (!locker.owns())
    {
        // The record stays in the list until a later block takes it out; from now on no change reaches the
        // process, which is going.
        a->updateFlag = nullptr;
        a->groupMask = nullptr;
        a->deferred = CAudioParamAllocation::kLeaves;
        m_owner->deferBinding(a);
        return;
    }
    // Unlinked before it is given back, so a record that can be used again is no longer in this
    // list.
    unlinkAllocation(a);
    m_owner->returnAllocation(a);
}

uint32_t CAudioParam::initialAllocationMask(int32_t group) const noexcept
{
    if (!audioValues.hasLayout())
        return 0;
    const int32_t groups = audioValues.groupCount();
    // Three groups give binary 111. From 32 on all bits are set, because shifting a 32-bit value
    // by 32 is undefined.
    if (group == -1)
        return groups >= 32 ? 0xFFFFFFFFu : (1u << groups) - 1u;
    return group >= 0 && group < groups ? CAudioParamAllocation::maskOf(group) : 0;
}

void CAudioParam::linkAllocation(CAudioParamAllocation* a) noexcept
{
    // Called with the allocation lock held. The record's own links are complete before it can be
    // reached from the list.
    a->next = nullptr;
    a->prev = allocTail;
    // Published last: the audio thread walks the list without the lock.
    if (allocTail)
        allocTail->next = a;
    else
        allocHead = a;
    allocTail = a;
}

// Called with the allocation lock held. A missing neighbour means the record stood at that end, so
// the head or tail moves; for the only record both become null. The record's own links stay as
// they were.
void CAudioParam::unlinkAllocation(CAudioParamAllocation* a) noexcept
{
    (a->prev ? a->prev->next : allocHead) = a->next;
    (a->next ? a->next->prev : allocTail) = a->prev;
}

namespace
{

// One change of `count` single-component elements to group 0, from element 0 to the end, of a parameter of
// data type `dataType`.
void applyToGroup0(CAudioParam& param, int32_t dataType, const double* values, int32_t count,
                   const CAudioParamData* data, void* source, CAudioParamUndoStep* undoStep,
                   CAudioParamChangeList* changeList) noexcept
{
    // A count of 0 is allowed and empties the group. A parameter of another type or element size
    // is left alone, as the values would not fit its layout.
    if (count < 0 || !param.values.hasLayout())
        return;
    const CAudioParamLayout& layout = param.values.layout();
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
    // Without an outer guard, each call is an outermost change with a batch of its own unless the
    // caller has one open. With a change list the record goes there instead of into the
    // collector's queue.
    CAudioParamApplyContext context;
    context.undoStep = undoStep;
    context.changeList = changeList;
    param.applyChange(change, nullptr, &context);
}

} // namespace

void CAudioParam::applyNumbersToGroup0(const double* values, int32_t count, void* source,
                                       CAudioParamUndoStep* undoStep,
                                       CAudioParamChangeList* changeList) noexcept
{
    // Numbers refer to no items, so no table goes along.
    applyToGroup0(*this, 0, values, count, nullptr, source, undoStep, changeList);
}

void CAudioParam::applyTextsToGroup0(const CString* texts, int32_t count, void* source,
                                     CAudioParamUndoStep* undoStep,
                                     CAudioParamChangeList* changeList) noexcept
{
    if (count < 0 || !values.hasLayout() || values.layout().dataType != 1)
        return;
    // The texts travel as items of a table of the call's own: the change copies them into the parameter
    // (and into the audio thread's record), and the table frees its items when the call ends.
    CAudioParamData temporary;
    CArray<double> ids;
    // All the room is reserved before any text is added, so the ids can be appended without
    // growing the array.
    if (!ids.reserve(count > 0 ? count : 1))
        return;
    for (int32_t k = 0; k < count; ++k)
    {
        const uint32_t id = temporary.addString(texts[k]);
        // An id of 0 stands for a text that could not be stored. The call then gives up before
        // anything was applied, so the group never gets a partial list.
        if (id == 0)
            return;
        ids.add(double(id));
    }
    applyToGroup0(*this, 1, ids.data(), count, &temporary, source, undoStep, changeList);
}

} // namespace zek
