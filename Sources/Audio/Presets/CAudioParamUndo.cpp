/*
 * Keeps an undo history as a list of steps plus a position that counts how many of them are
 * currently applied. New steps either merge into the last applied one or cut off the redo part and
 * are appended; moving the position replays before or after values on the target. Whole histories
 * can be swapped, cloned or cleared through caller-owned slots. The undo object's operations on
 * its history run under the recursive undo lock, and changes to the list are announced while it is
 * held.
 */
#include "CAudioParamUndo.h"

#include "CStringList.h"

namespace zek
{

// --- history

CAudioParamUndoHistory* CAudioParamUndoHistory::clone() const noexcept
{
    auto* copy = new CAudioParamUndoHistory();
    if (!copy)
        return nullptr;
    copy->position = position;
    for (const CAudioParamUndoStep* step : steps)
    {
        // A step that could not be added belongs to nobody yet, so it is deleted separately from
        // the partial copy.
        CAudioParamUndoStep* stepCopy = step->clone();
        if (!stepCopy || !copy->steps.add(stepCopy))
        {
            delete stepCopy;
            delete copy;
            return nullptr;
        }
    }
    return copy;
}

void CAudioParamUndoHistory::dropFrom(int32_t index) noexcept
{
    if (index < 0)
        index = 0;
    for (int32_t i = steps.count() - 1; i >= index; --i)
        delete steps[i];
    if (index < steps.count())
        steps.setCount(index);
}

// --- the undo object

CAudioParamUndo::~CAudioParamUndo()
{
    delete m_history;
}

CErrorRecord* CAudioParamUndo::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return makeError(err, ZEK_HERE, getFullName(), CString::empty);
    // A limit below kMinSteps, including a negative one, selects the default and is not raised to
    // the minimum.
    const int32_t limit = getAttrInt("undo-count-max");
    m_maxSteps = limit >= kMinSteps ? limit : kDefaultSteps;
    return nullptr;
}

// Takes ownership of the step on every path: it is stored, or deleted once merged, empty or
// impossible to store.
void CAudioParamUndo::addStep(CAudioParamUndoStep* step) noexcept
{
    if (!step)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_undoLock);
    if (step->snapshotCount() == 0)
    {
        // An edit that changed nothing leaves no step and no notification.
        delete step;
        return;
    }
    if (!m_history)
    {
        m_history = new CAudioParamUndoHistory();
        if (!m_history)
        {
            delete step;
            return;
        }
    }
    CAudioParamUndoHistory& h = *m_history;
    // Merging needs both steps flagged with an equal position field. Only the last applied step,
    // at index position - 1, is a candidate.
    if (h.position >= 1 && step->flag)
    {
        CAudioParamUndoStep* previous = h.steps[h.position - 1];
        if (previous->flag && previous->position == step->position && previous->mergeAfterValues(*step))
        {
            delete step;
            if (h.position < h.steps.count())
            {
                // The redo part was recorded on the state before the merged edit: redoing it now would write
                // stale values.
                h.dropFrom(h.position);
                onUndoHistoryChanged();
            }
            return;
        }
    }
    h.dropFrom(h.position);
    if (h.steps.count() >= m_maxSteps && h.steps.count() > 0)
    {
        delete h.steps[0];
        h.steps.removeAt(0);
        // With a limit of 3 and three applied steps, removing the oldest leaves two, so position
        // falls from 3 to 2 before the new step makes it 3 again.
        if (h.position > h.steps.count())
            h.position = h.steps.count();
    }
    if (!h.steps.add(step))
    {
        delete step;
        return;
    }
    h.position = h.steps.count();
    onUndoHistoryChanged();
}

void CAudioParamUndo::getHistory(CStringList& names, int32_t& position) noexcept
{
    names.clear();
    // This row stands for position 0, so the returned position indexes the names directly.
    names.addChars("Undo history start");
    position = 0;
    std::lock_guard<std::recursive_mutex> lock(m_undoLock);
    if (!m_history)
        return;
    for (const CAudioParamUndoStep* step : m_history->steps)
        names.add(step->name);
    position = m_history->position;
}

void CAudioParamUndo::setHistoryPos(int32_t p, bool notify) noexcept
{
    std::lock_guard<std::recursive_mutex> lock(m_undoLock);
    if (p < 0 || !m_history || p > m_history->steps.count() || p == m_history->position)
        return;
    CAudioParamUndoHistory& h = *m_history;
    // Undo runs newest first: from 3 to 1 it applies the before values of steps[2], then steps[1].
    // Without a target only the position moves.
    while (h.position > p)
    {
        --h.position;
        if (m_target)
            h.steps[h.position]->applyBefore(*m_target);
    }
    while (h.position < p)
    {
        if (m_target)
            h.steps[h.position]->applyAfter(*m_target);
        ++h.position;
    }
    if (notify)
        onUndoHistoryChanged();
}

void CAudioParamUndo::exchangeHistory(CAudioParamUndoHistory** slotOut,
                                      CAudioParamUndoHistory** slotIn) noexcept
{
    std::lock_guard<std::recursive_mutex> lock(m_undoLock);
    CAudioParamUndoHistory* taken = m_history;
    m_history = nullptr;
    if (slotOut)
    {
        // A slot that already holds the current history must not have it deleted, as it is stored
        // back.
        if (*slotOut != taken)
            delete *slotOut;
        *slotOut = taken;
    }
    else
    {
        delete taken;
    }
    if (slotIn)
    {
        m_history = *slotIn;
        *slotIn = nullptr;
    }
    onUndoHistoryChanged();
}

void CAudioParamUndo::clearHistory() noexcept
{
    std::lock_guard<std::recursive_mutex> lock(m_undoLock);
    delete m_history;
    m_history = nullptr;
    onUndoHistoryChanged();
}

void CAudioParamUndo::snapshotHistory(CAudioParamUndoHistory** slot) noexcept
{
    if (!slot)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_undoLock);
    CAudioParamUndoHistory* copy = m_history ? m_history->clone() : nullptr;
    // The slot's old history is released even when there is none to copy, leaving the slot null.
    delete *slot;
    *slot = copy;
}

} // namespace zek
