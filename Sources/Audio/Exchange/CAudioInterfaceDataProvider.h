// What the audio interface asks of the host wrapper: channel counts, the sample rate, the host's edit
// brackets of one parameter element and the import of the host's channel labels. CAudioWrapper implements
// it (CAudioWrapperBases.h).
// Threads: asked while the interface base runs a request (CAudioInterfaceBase.h): on the thread that hands it
// to the base connector, the editor's main thread.
#pragma once

#include "CCheckedObject.h"

#include <cstdint>

namespace zek
{

class CAudioParam;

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
