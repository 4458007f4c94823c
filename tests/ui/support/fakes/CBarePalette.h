// A palette without colours, settings or parameter: what a root view needs to find at "ui.palette" in the
// tests, benchmarks and fuzzers that paint no colour of their own. It skips the palette's own set-up (no
// colours, settings or parameter to read): the plain object's init, child init and detach run instead.
// Registered by each user under its own tag, with the palette's class information:
//   {"test:palette", &test::CBarePalette::create, &CDynamicPalette::initClassInfo}
//
// Life cycle: an object of the tree it is created in. Threads: the tree's thread. Failure: as CObject's.
// Free of the test framework.
#pragma once

#include "CDynamicPalette.h"
#include "CErrorRecord.h"
#include "CObject.h"

namespace zek::test
{

class CBarePalette : public CDynamicPalette
{
public:
    static CObject* create() noexcept { return new CBarePalette(); }
    // NOLINTNEXTLINE(bugprone-parent-virtual-call)
    [[nodiscard]] CErrorRecord* init() noexcept override { return CObject::init(); }
    // NOLINTNEXTLINE(bugprone-parent-virtual-call)
    [[nodiscard]] CErrorRecord* initChilds() noexcept override { return CObject::initChilds(); }
    // NOLINTNEXTLINE(bugprone-parent-virtual-call)
    void detachFromParent() noexcept override { CObject::detachFromParent(); }
};

} // namespace zek::test
