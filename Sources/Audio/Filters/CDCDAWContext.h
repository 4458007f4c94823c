// The DCDAW context of one audio process: it runs operations through recycled call records and keeps the
// workspaces that code running on the process's audio thread shares between calls (the filter workspace,
// CDCDAWFilterWorkspace, under kFilterWorkspaceId).
//
// One audio thread at a time uses a context; nothing here locks. After the first call of each depth, running
// an operation allocates nothing: records go back to the free list. The vectors an operation gets are
// borrowed for the call: the caller keeps its own references to them, so the runner does not count them.
#pragma once

#include "CCheckedObject.h"
#include "CDCDAWOp.h"
#include "CMemPool.h"
#include "CTreeMap.h"

#include <cstddef>
#include <cstdint>

namespace zek
{

class CDCDAWFilterWorkspace;

// Abstract base of the objects a context keeps per id; the context owns and destroys them.
class CDCDAWContextWorkspace : public CCheckedObject
{
public:
    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }

    CDCDAWContextWorkspace() noexcept = default;
    CDCDAWContextWorkspace(const CDCDAWContextWorkspace&) = delete;
    CDCDAWContextWorkspace& operator=(const CDCDAWContextWorkspace&) = delete;
    virtual ~CDCDAWContextWorkspace();
};

class CDCDAWContext
{
public:
    static constexpr uint32_t kFilterWorkspaceId = 65535;

    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }

    CDCDAWContext() noexcept = default;
    CDCDAWContext(const CDCDAWContext&) = delete;
    CDCDAWContext& operator=(const CDCDAWContext&) = delete;
    // Destroys the workspaces and frees the call records.
    ~CDCDAWContext();

    // Runs op with count, vectors v0 and v1 and the scalar (filter init and update: state, coefficients,
    // sample rate).
    void run2(const CDCDAWOp& op, int32_t count, double* v0, double* v1, double scalar) noexcept;
    // Runs op with count and vectors v0, v1, v2 and no scalar (filter process: output, state, input).
    void run3(const CDCDAWOp& op, int32_t count, double* v0, double* v1, double* v2) noexcept;
    // The general form: the first op.vectorCount entries of vectors (at most five) fill the operand slots.
    void run(const CDCDAWOp& op, int32_t count, double scalar, double* const* vectors) noexcept;

    // The filter workspace, created and registered on first use; null only when memory runs out.
    CDCDAWFilterWorkspace* getFilterWorkspace() noexcept;
    // The workspace under id, or null.
    CDCDAWContextWorkspace* findWorkspace(uint32_t id) const noexcept;
    // Stores workspace under id (the context takes it over); a workspace stored before under that id is
    // destroyed. False when memory runs out: workspace is then destroyed and the map is unchanged.
    bool setWorkspace(uint32_t id, CDCDAWContextWorkspace* workspace) noexcept;

    // Records waiting on the free list (for tests of the recycling).
    int freeCallCount() const noexcept;

private:
    CDCDAWCall* takeCall() noexcept;
    void giveBack(CDCDAWCall* call) noexcept;

    CDCDAWCall* m_freeCalls = nullptr;
    CTreeMap<uint32_t, CDCDAWContextWorkspace*> m_workspaces;
};

} // namespace zek
