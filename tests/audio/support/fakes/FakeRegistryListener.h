// Stand-ins of the plug-in wrapper's side of a registry: a routing-info provider and a registry listener that
// record their calls.
#pragma once

#include "CAudioParamRegistry.h"
#include "CUpdateNotifier.h"

#include <vector>

namespace zek::test
{

class FakeRoutingInfo : public CAudioRoutingInfoProvider
{
public:
    void applyRoutingInfo(CAudioParamUndoStep* undoStep, CAudioParamChangeList* changeList) noexcept override
    {
        steps.push_back(undoStep);
        lists.push_back(changeList);
    }
    std::vector<CAudioParamUndoStep*> steps;
    std::vector<CAudioParamChangeList*> lists;
};

class FakeRegistryListener : public CUpdateListener
{
public:
    ~FakeRegistryListener() override { setNotifier(nullptr, 0); }
    void onUpdate(CUpdateData* data) noexcept override { sources.push_back(data ? data->source : nullptr); }
    std::vector<void*> sources;
};

} // namespace zek::test
