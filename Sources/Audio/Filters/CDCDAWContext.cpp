/*
 * Runs vector operations through reusable call records and owns the workspaces kept per id. A run
 * takes a record, fills its fields, calls the operation and puts the record back afterwards, so an
 * operation that starts another run gets a second record. Workspaces live until they are replaced
 * or the context is destroyed.
 */
#include "CDCDAWContext.h"

#include "CDCDAWFilterWorkspace.h"

#include <new>

namespace zek
{

CDCDAWContextWorkspace::~CDCDAWContextWorkspace() = default;

CDCDAWContext::~CDCDAWContext()
{
    // Destroy the workspaces in key order; the map then frees its nodes.
    for (auto* node = m_workspaces.first(); node; node = m_workspaces.next(node))
        delete node->value;
    m_workspaces.clear();
    while (CDCDAWCall* call = m_freeCalls)
    {
        // The link is read before the free, since it lies inside the record.
        m_freeCalls = call->nextFree;
        poolFree(call);
    }
}

CDCDAWCall* CDCDAWContext::takeCall() noexcept
{
    if (CDCDAWCall* call = m_freeCalls)
    {
        m_freeCalls = call->nextFree;
        return call;
    }
    return static_cast<CDCDAWCall*>(poolAlloc(sizeof(CDCDAWCall)));
}

void CDCDAWContext::giveBack(CDCDAWCall* call) noexcept
{
    call->nextFree = m_freeCalls;
    m_freeCalls = call;
}

void CDCDAWContext::run(const CDCDAWOp& op, int32_t count, double scalar, double* const* vectors) noexcept
{
    // A run never fails: without memory for a new record the call is made on a record of this frame.
    CDCDAWCall local;
    CDCDAWCall* pooled = takeCall();
    CDCDAWCall* call = pooled ? pooled : &local;
    call->operation = &op;
    call->count = count;
    call->scalar = scalar;
    const uint32_t used = op.vectorCount < uint32_t(CDCDAWCall::kMaxVectors)
                              ? op.vectorCount
                              : uint32_t(CDCDAWCall::kMaxVectors);
    // Slots past used become null and vectors is not read there, so a shorter array is enough.
    for (uint32_t i = 0; i < uint32_t(CDCDAWCall::kMaxVectors); ++i)
        call->operands[i] = i < used ? vectors[i] : nullptr;
    call->nextFree = nullptr;
    op.function(call);
    // Clears the borrowed pointers so that a record on the free list keeps none from its last run.
    for (double*& operand : call->operands)
        operand = nullptr;
    // The local record must stay off the list: it ends with this frame.
    if (pooled)
        giveBack(pooled);
}

void CDCDAWContext::run2(const CDCDAWOp& op, int32_t count, double* v0, double* v1, double scalar) noexcept
{
    double* vectors[CDCDAWCall::kMaxVectors] = {v0, v1, nullptr, nullptr, nullptr};
    run(op, count, scalar, vectors);
}

void CDCDAWContext::run3(const CDCDAWOp& op, int32_t count, double* v0, double* v1, double* v2) noexcept
{
    double* vectors[CDCDAWCall::kMaxVectors] = {v0, v1, v2, nullptr, nullptr};
    run(op, count, 0.0, vectors);
}

CDCDAWContextWorkspace* CDCDAWContext::findWorkspace(uint32_t id) const noexcept
{
    CDCDAWContextWorkspace* const* value = m_workspaces.findValue(id);
    return value ? *value : nullptr;
}

bool CDCDAWContext::setWorkspace(uint32_t id, CDCDAWContextWorkspace* workspace) noexcept
{
    bool inserted = false;
    auto* node = m_workspaces.findOrInsert(id, &inserted);
    if (!node)
    {
        // The context has taken ownership even when it fails, so the caller must not touch
        // workspace after false.
        delete workspace;
        return false;
    }
    CDCDAWContextWorkspace* old = inserted ? nullptr : node->value;
    node->value = workspace;
    // Storing the same pointer again must not destroy it.
    if (old != workspace)
        delete old;
    return true;
}

CDCDAWFilterWorkspace* CDCDAWContext::getFilterWorkspace() noexcept
{
    // The cast needs whatever is stored under this id to be a CDCDAWFilterWorkspace.
    if (CDCDAWContextWorkspace* found = findWorkspace(kFilterWorkspaceId))
        return static_cast<CDCDAWFilterWorkspace*>(found);
    auto* workspace = new CDCDAWFilterWorkspace(this);
    // After a failed setWorkspace the object is already deleted, so null is returned instead of
    // the pointer.
    if (!workspace || !setWorkspace(kFilterWorkspaceId, workspace))
        return nullptr;
    return workspace;
}

// Walks the list, so records held by running operations are not counted.
int CDCDAWContext::freeCallCount() const noexcept
{
    int n = 0;
    for (const CDCDAWCall* call = m_freeCalls; call; call = call->nextFree)
        ++n;
    return n;
}

} // namespace zek
