// The wrapper's seam on the engine: the graph's output node is the engine's routing node that hosts
// CModOutput, which the wrapper gathers and copies to the host itself.
#include "CAudioRoutingNode.h"
#include "CAudioWrapper.h"
#include "CModNode.h"

namespace zek
{

bool audioIsOutputNode(CAudioProcessBase* process) noexcept
{
    return dynamic_cast<CAudioRoutingNode<CModOutput>*>(process) != nullptr;
}

} // namespace zek
