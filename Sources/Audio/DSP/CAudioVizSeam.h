// What the statistics modules use of the UI-audio exchange: the visualisation collector's source lookup and
// one meter record per frame. The exchange defines these functions beside CAudioVizCollector and
// CAudioVizDataMeter; the modules never see those classes' layouts.
//
// Called on the host's audio thread: no system allocation, no mutex (the collector's spin lock only), no
// output.
#pragma once

#include <cstdint>

namespace zek
{

class CAudioVizCollector;
class CString;
struct CVizSource;

// The fields a meter module gives one CAudioVizDataMeter record: the header's channel, group index,
// sub-index (the module's element) and time (seconds, the middle of the frame), and the two values (level
// and peak; the correlation meter puts its correlation in both).
struct CAudioVizMeterValues
{
    int32_t channel = 0;
    int32_t groupIndex = 0;
    int32_t subIndex = 0;
    double time = 0.0;
    double value1 = 0.0;
    double value2 = 0.0;
};

// The collector's source entry for a visualisation name (found or created under the collector's spin
// lock); null without a collector or when memory runs out.
CVizSource* vizGetSource(CAudioVizCollector* collector, const CString& name) noexcept;

// Makes a pooled CAudioVizDataMeter with reference count 1 from the values and hands it to the collector's
// postVizData, which takes over the reference. False, with nothing posted, without a collector or source or
// when the pool is exhausted.
bool vizPostMeter(CAudioVizCollector* collector, CVizSource* source,
                  const CAudioVizMeterValues& values) noexcept;

} // namespace zek
