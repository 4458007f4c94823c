// What the wrapper uses of the exchange, on real instance objects: the typed lookups of the interface base
// and of the visualisation collector (its tree object holds it) and the sends the wrapper makes when
// processing starts and stops.
#include "CAudioInterfaceBase.h"
#include "CAudioParamUndoStep.h"
#include "CAudioVizCollectorObject.h"
#include "CParamInterfaceBaseConnector.h"
#include "VizPipelineTestSupport.h"

#include <gtest/gtest.h>

using namespace zek;
using namespace zek::test;

namespace
{

class WrapperExchange : public VizPipelineFixture
{
};

TEST_F(WrapperExchange, LookupsFindTheInstanceObjectsAndTheSendsReachTheUserInterface)
{
    VizInstance& a = addInstance("A");
    CAudioVizCollectorObject* vizObject = nullptr;
    EXPECT_EQ(errText(root->findObjectChecked(vizObject, CString("A.viz-collector"))), "");
    EXPECT_EQ(vizObject ? vizObject->collector() : nullptr, a.viz());
    CAudioInterfaceBase* base = nullptr;
    EXPECT_EQ(errText(root->findObjectChecked(base, CString("A.interface-base"))), "");
    EXPECT_EQ(base, a.base);
    // A wrong type is the object model's error, and nothing is handed out.
    EXPECT_NE(errText(root->findObjectChecked(vizObject, CString("A.interface-base"))), "");
    EXPECT_EQ(vizObject, nullptr);

    RecordingVizListener l;
    a.exchange->addListener(&l, CString("meter"), -1, -1, -1);
    base->sendStopViz(-1);
    a.deliver();
    EXPECT_FALSE(a.exchange->isActive());
    a.viz()->flushVizData(); // as the wrapper's stop does
    base->sendClearClient();
    base->sendStartViz(-1);
    a.deliver();
    EXPECT_TRUE(a.exchange->isActive());
    EXPECT_EQ(l.resets, 1);
    const int32_t serial = a.client->sampleRateSerial;
    base->sendSampleRate(-1);
    base->sendIoChannelCounts(-1);
    a.deliver();
    EXPECT_EQ(a.client->sampleRateSerial, serial + 1);
    // A step without changes is taken over (and dropped by the history).
    base->addStep(new CAudioParamUndoStep());
}

} // namespace
