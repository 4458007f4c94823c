// What every process of an instance's graph receives at creation.
#pragma once

namespace zek
{

class CAudioBufferAllocator;
class CAudioEnv;
class CAudioBufferPoolSet;
class CAudioBufferPool;
class CAudioParamCollector;
class CAudioVizCollector;

// Pointers owned by the instance (the wrapper); processes only read them.
struct CAudioProcessContext
{
    CAudioEnv* env = nullptr;
    CAudioBufferPoolSet* poolSet = nullptr;
    CAudioParamCollector* paramCollector = nullptr;
    CAudioVizCollector* vizCollector = nullptr;
    CAudioBufferPool* pool0 = nullptr;
    // Where modules and routing processes take their buffers; null for each process's own pool (tests hand
    // in an allocator that fails on demand).
    CAudioBufferAllocator* moduleBuffers = nullptr;
};

} // namespace zek
