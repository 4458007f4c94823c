// Role marker for classes that own raw blocks taken from the pooled allocator.
#pragma once

#include "CMemPool.h"

namespace zek
{

// Empty on purpose: no data and no virtual operations, so deriving from it costs nothing. It only tells the
// reader that the class takes its raw memory with poolAlloc/poolRealloc and returns it with poolFree.
class CZekMemAllocator
{
};

} // namespace zek
