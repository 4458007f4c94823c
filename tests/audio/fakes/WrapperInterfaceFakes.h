// Stand-in, under its real class name and creator tag, for the interface base that the plug-in wrapper finds
// in an instance tree ("audio:interface-base"): it defines the interface functions of CAudioWrapperSeam.h
// and wrapperFindInterfaceBase, records the messages the wrapper sends and keeps the undo steps it is given.
// It knows the parameters only through the seam, so that it works beside the parameter stand-ins and beside
// the real parameter library alike. Nothing here allocates, locks or writes on the audio thread: messages go
// into fixed arrays. The real interface base replaces this file pair.
#pragma once

#include "CArray.h"
#include "CClassInfo.h"
#include "CObject.h"

#include <atomic>
#include <cstdint>

namespace zek
{

class CAudioInterfaceDataProvider;
class CAudioParamUndoStep;

class CAudioInterfaceBase : public CObject
{
public:
    static CObject* create() noexcept { return new CAudioInterfaceBase(); }
    ~CAudioInterfaceBase() override;

    enum Message : uint8_t
    {
        kIoChannelCounts,
        kSampleRate,
        kStartViz,
        kStopViz,
        kClearClient,
        kMessageKinds
    };
    static constexpr int32_t kLogSize = 256;

    // Counts per kind and the first kLogSize messages in order.
    int32_t count(Message m) const noexcept { return counts[m].load(); }
    void record(Message m) noexcept;
    void clearLog() noexcept;

    CAudioInterfaceDataProvider* provider = nullptr;
    std::atomic<int32_t> counts[kMessageKinds] = {};
    Message log[kLogSize] = {};
    std::atomic<int32_t> logCount{0};
    // The undo history: the steps handed over, owned (freed with undoStepDestroy).
    CArray<CAudioParamUndoStep*> steps;
};

// The stand-in's creator row.
extern const CCreatorEntry kWrapperInterfaceFakeCreatorTable[];

} // namespace zek
