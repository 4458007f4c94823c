// The exchange's part of the wrapper's seam on real instance objects: the typed lookups of the interface base
// and of the visualisation collector (its tree object holds it) and the sends the wrapper makes when
// processing starts and stops.
#include "CAudioParamUndoStep.h"
#include "CAudioWrapperSeam.h"
#include "VizPipelineTestSupport.h"

#include <gtest/gtest.h>

using namespace zek;
using namespace zek::test;

namespace
{

class WrapperSeamInterface : public VizPipelineFixture
{
};

TEST_F(WrapperSeamInterface, LookupsFindTheInstanceObjectsAndTheSendsReachTheUserInterface)
{
    VizInstance& a = addInstance("A");
    CAudioVizCollector* viz = nullptr;
    EXPECT_EQ(errText(wrapperFindVizCollector(root, CString("A.viz-collector"), viz)), "");
    EXPECT_EQ(viz, a.viz());
    CAudioInterfaceBase* base = nullptr;
    EXPECT_EQ(errText(wrapperFindInterfaceBase(root, CString("A.interface-base"), base)), "");
    EXPECT_EQ(base, a.base);
    EXPECT_EQ(interfaceConnector(base), static_cast<CObject*>(a.base->connector()));
    // A wrong type is the object model's error, and nothing is handed out.
    EXPECT_NE(errText(wrapperFindVizCollector(root, CString("A.interface-base"), viz)), "");
    EXPECT_EQ(viz, nullptr);

    RecordingVizListener l;
    a.exchange->addListener(&l, CString("meter"), -1, -1, -1);
    interfaceSendStopViz(base, -1);
    a.deliver();
    EXPECT_FALSE(a.exchange->isActive());
    a.viz()->flushVizData(); // as the wrapper's stop does
    interfaceSendClearClient(base);
    interfaceSendStartViz(base, -1);
    a.deliver();
    EXPECT_TRUE(a.exchange->isActive());
    EXPECT_EQ(l.resets, 1);
    const int32_t serial = a.client->sampleRateSerial;
    interfaceSendSampleRate(base, -1);
    interfaceSendIoChannelCounts(base, -1);
    a.deliver();
    EXPECT_EQ(a.client->sampleRateSerial, serial + 1);
    // A step without changes is taken over (and dropped by the history); a null base frees it.
    interfaceAddUndoStep(base, new CAudioParamUndoStep());
    interfaceAddUndoStep(nullptr, new CAudioParamUndoStep());
}

} // namespace
