// The three faces the plug-in wrapper shows to its neighbours: exported parameters call their host bridge
// when a value changed inside the plug-in, the interface base asks the data provider about channels and
// edits, and the master registry asks the routing-info provider to re-derive the routing after a reset.
// Each declares only pure operations; CAudioWrapper implements all three.
//
// The host bridge and the routing-info provider belong to the parameter library (CAudioExtParamHostBridge.h,
// CAudioParamRegistry.h); the data provider is the wrapper's own.
#pragma once

#include "CAudioExtParamHostBridge.h"
#include "CAudioParamRegistry.h"
#include "CCheckedObject.h"

#include <cstdint>

namespace zek
{

class CAudioParam;
class CAudioParamChangeList;
class CAudioParamUndoStep;

class CAudioInterfaceDataProvider : public CCheckedObject
{
public:
    virtual ~CAudioInterfaceDataProvider() = default;
    virtual int32_t getInternalChannelCount() noexcept = 0;
    virtual int32_t getGroupCount() noexcept = 0;
    virtual int32_t getInputChannelCount() noexcept = 0;
    virtual int32_t getOutputChannelCount() noexcept = 0;
    virtual int32_t getSidechainChannelCount() noexcept = 0;
    virtual double getSampleRate() noexcept = 0;
    virtual void beginParamEdit(CAudioParam* param, int32_t group, int32_t element) noexcept = 0;
    virtual void endParamEdit(CAudioParam* param, int32_t group, int32_t element) noexcept = 0;
    virtual void importChannelLabels() noexcept = 0;
};

} // namespace zek
