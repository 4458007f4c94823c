// The filter workspace of a DCDAW context: the operation sets that filter stages run, cached per key so
// that every stage of every module on the context shares one set per filter shape. Generators fill a set
// the first time they use its key (keys 11 to 15 are the biquad shapes, see CDCDAWBiquad.h); sets are never
// removed while the context lives.
// Threads: its context's: one thread at a time runs the context and fills its sets (CDCDAWContext.h); nothing
// here locks.
#pragma once

#include "CDCDAWContext.h"
#include "CDCDAWOp.h"
#include "CTreeMap.h"

#include <cstdint>

namespace zek
{

// The three operations of a filter stage and the bytes of state the stage must give them.
struct CDCDAWFilterOpSet
{
    const CDCDAWOp* init;
    const CDCDAWOp* update;
    const CDCDAWOp* process;
    int32_t stateSize;
};

class CDCDAWFilterWorkspace final : public CDCDAWContextWorkspace
{
public:
    explicit CDCDAWFilterWorkspace(CDCDAWContext* owner) noexcept : m_owner(owner) {}
    ~CDCDAWFilterWorkspace() override;

    // The set under key, inserting a zeroed one (inserted set true) that the caller then fills completely;
    // null when memory runs out. A set stays at its address as long as the workspace lives.
    CDCDAWFilterOpSet* findOrInsert(int32_t key, bool* inserted) noexcept;
    // The set under key, or null.
    const CDCDAWFilterOpSet* find(int32_t key) const noexcept { return m_sets.findValue(key); }
    int count() const noexcept { return m_sets.count(); }
    CDCDAWContext* owner() const noexcept { return m_owner; }

private:
    CTreeMap<int32_t, CDCDAWFilterOpSet> m_sets;
    CDCDAWContext* m_owner;
};

} // namespace zek
