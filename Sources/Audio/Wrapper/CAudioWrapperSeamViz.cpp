// The wrapper's seam on the visualisation collector (zek_viz): the once-per-block merge of the listener
// changes and the flush when processing stops. The typed lookup of "plugin.viz-collector" comes with the
// tree object that holds the collector in an instance.

#include "CAudioVizCollector.h"
#include "CAudioWrapperSeam.h"

namespace zek
{

void vizUpdateListening(CAudioVizCollector* viz) noexcept
{
    if (viz)
        viz->updateListening();
}

void vizFlushData(CAudioVizCollector* viz) noexcept
{
    if (viz)
        viz->flushVizData();
}

} // namespace zek
