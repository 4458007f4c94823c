// What every process of an instance's graph receives at creation.
#pragma once

namespace zek
{

class CAudioEnv;
class CAudioBufferPoolSet;
class CAudioBufferPool;
class CAudioParamCollector;
class CAudioVizCollector;

// Five pointers owned by the instance (the wrapper); processes only read them.
struct CAudioProcessContext
{
    CAudioEnv* env = nullptr;
    CAudioBufferPoolSet* poolSet = nullptr;
    CAudioParamCollector* paramCollector = nullptr;
    CAudioVizCollector* vizCollector = nullptr;
    CAudioBufferPool* pool0 = nullptr;
};

} // namespace zek
