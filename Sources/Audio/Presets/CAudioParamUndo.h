// The undo history of the parameter changes of one plug-in instance: a list of named steps and a position
// that says how many of them are applied. Steps are built elsewhere (the parameter interface for edits, the
// registry for preset activation, renames and the master reset) and handed in whole; the history is moved
// between programs and the A/B shadow slot, so that each keeps its own.
//
// No creator tag of its own: the parameter interface derives from it and a registry finds it through its
// "param-undo" attribute. Attribute: "undo-count-max" (the step limit; values below 5 and a missing
// attribute give 4). The deriving interface sets the undo target (the parameter collector) at its
// initialisation and overrides onUndoHistoryChanged to tell its clients.
//
// Threads: main thread. undoLock is recursive and held while steps are applied, so parameter guards and the
// collector's batch are taken inside it; a registry calls in while holding its own lock (registry lock, then
// undo lock, then guards).
#pragma once

#include "CArray.h"
#include "CAudioParamUndoStep.h"
#include "CObject.h"

#include <mutex>

namespace zek
{

class CStringList;

// The steps, oldest first, and how many of them are applied; the steps from position on are the redo part.
struct CAudioParamUndoHistory
{
    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }

    CAudioParamUndoHistory() noexcept = default;
    // Destroys the steps from the last to the first.
    ~CAudioParamUndoHistory() { dropFrom(0); }
    CAudioParamUndoHistory(const CAudioParamUndoHistory&) = delete;
    CAudioParamUndoHistory& operator=(const CAudioParamUndoHistory&) = delete;

    // A deep copy (every step, the same position); null when memory is short.
    CAudioParamUndoHistory* clone() const noexcept;
    // Destroys the steps from the last down to index.
    void dropFrom(int32_t index) noexcept;

    CArray<CAudioParamUndoStep*> steps;
    int32_t position = 0;
};

class CAudioParamUndo : public CObject
{
public:
    static constexpr int32_t kMinSteps = 5;
    static constexpr int32_t kDefaultSteps = 4;

    CAudioParamUndo() noexcept = default;
    ~CAudioParamUndo() override;

    // CObject::init, then the step limit from "undo-count-max".
    CErrorRecord* init() noexcept override;

    void setUndoTarget(CAudioParamUndoTarget* target) noexcept { m_target = target; }
    int32_t maxSteps() const noexcept { return m_maxSteps; }
    std::recursive_mutex& undoLock() noexcept { return m_undoLock; }

    // Takes ownership of the step and adds it, merges it into the previous one, or destroys it when it holds
    // no snapshot. A merge first drops the redo part: its after-values were recorded on another state.
    void addStep(CAudioParamUndoStep* step) noexcept;
    // "Undo history start" followed by the step names; position 0 without a history.
    void getHistory(CStringList& names, int32_t& position) noexcept;
    // Undoes or redoes steps, one after another, until the position is p; nothing for p outside 0..count.
    void setHistoryPos(int32_t p, bool notify) noexcept;
    // The current history goes to *slotOut (whose history is destroyed), *slotIn's becomes current (the slot
    // is left null); notifies.
    void exchangeHistory(CAudioParamUndoHistory** slotOut, CAudioParamUndoHistory** slotIn) noexcept;
    // Destroys the current history; notifies.
    void clearHistory() noexcept;
    // Stores a deep copy of the current history in *slot (null without one), destroying what was there.
    void snapshotHistory(CAudioParamUndoHistory** slot) noexcept;

    // For tests and the interface: the current history or null. Only under undoLock.
    const CAudioParamUndoHistory* history() const noexcept { return m_history; }

protected:
    // Called with undoLock held when a step was added (not merged or dropped), by setHistoryPos with notify,
    // and by exchangeHistory and clearHistory.
    virtual void onUndoHistoryChanged() noexcept {}

private:
    std::recursive_mutex m_undoLock;
    CAudioParamUndoTarget* m_target = nullptr;
    int32_t m_maxSteps = kDefaultSteps;
    CAudioParamUndoHistory* m_history = nullptr;
};

} // namespace zek
