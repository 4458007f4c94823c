/*
 * Starts the application once per program, then drives plug-in instances through it directly.
 * Construction initialises, sets rate, layout and formats, optionally sizes the pools, and starts
 * processing; rendering then feeds stereo blocks, and destruction stops what was started. The
 * application must be started before an instance is constructed.
 */
#include "ProductInstance.h"

#include "Application.h"
#include "CAudioParamCollector.h"
#include "CEmbeddedResources.h"
#include "CResourceReader.h"
#include "ProductCreators.h"
#include "RecordText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

// The product's embedded-resource table, linked from zek_product_resources.
extern const zek::CEmbeddedResourceEntry zekEmbeddedResources[];

namespace zek::test
{

void startProductApplication()
{
    if (theApplication())
        return;
    // Must precede startApplication(), whose loading of the shared data needs these creators to
    // make typed objects.
    setModuleContents({zekEmbeddedResources, &registerProductCreators});
    CResourceReader::setFileFallback(true);
    EXPECT_EQ(firstLine(startApplication()), "");
}

ProductInstance::ProductInstance(double rate, bool sized)
{
    const std::string failure = firstLine(init());
    EXPECT_EQ(failure, "");
    // ASSERT macros cannot be used in a constructor, so a failed init returns by hand, leaving
    // m_ready false and the destructor with nothing to stop.
    if (!failure.empty())
        return;
    postInit();
    setSampleRate(rate);
    setChannelCounts(2, 0, 2);
    setSampleFormats(true, true, true);
    // Set up as a host's processing set-up does it (CAudioWrapperVST3::applySetup), or only started.
    if (sized)
        sizePools();
    startProcessing(sized);
    m_ready = true;
}

ProductInstance::~ProductInstance()
{
    if (m_ready)
        stopProcessing();
}

CAudioParam* ProductInstance::param(const char* fullName) const
{
    auto* collector = static_cast<CAudioParamCollector*>(processContext().paramCollector);
    return collector ? collector->findParam(CString(fullName)) : nullptr;
}

void ProductInstance::render(const Channels& input, Channels& out, int32_t from, int32_t frames,
                             int32_t block)
{
    for (int32_t at = from; at < from + frames; at += block)
    {
        // The last block may be shorter: 1000 frames in blocks of 512 run as 512, then 488. A
        // block of zero would never advance.
        const int32_t n = std::min(block, from + frames - at);
        void* in[2] = {const_cast<double*>(input[0].data() + at), const_cast<double*>(input[1].data() + at)};
        // Output lands at the input's own offset, so out must already hold from + frames samples
        // per channel.
        void* outs[2] = {out[0].data() + at, out[1].data() + at};
        processBlock(in, outs, n);
    }
}

} // namespace zek::test
