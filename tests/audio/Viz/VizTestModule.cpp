// A test module built like the product's, holding two visualisation collectors that export into the
// module's slot table; the table is left holding data, listens and names when the module is unloaded, so
// that its exit handler has everything to take.
#include "CAudioVizCollector.h"
#include "CAudioVizData.h"
#include "CAudioVizSlotManager.h"
#include "VizCollectorLinksFake.h"

#include "Application.h"
#include "CEmbeddedResources.h"
#include "CErrorRecord.h"
#include "CWriteSeqBuffer.h"

#define ZEK_TEST_EXPORT extern "C" __attribute__((visibility("default")))

// The product's embedded-resource table (zek_product_resources), which the module's start-up loads.
extern const zek::CEmbeddedResourceEntry zekEmbeddedResources[];

using namespace zek;

namespace
{

// The module's resources, handed to the start-up as the product's entry does; no creators of its own.
const CModuleRegistration kModule({zekEmbeddedResources, nullptr});

// Counts its own destruction in the test program's counter: the table's exit handler releases it.
int* g_destroyed = nullptr;

class CountedMeter : public CAudioVizDataMeter
{
public:
    ~CountedMeter() override
    {
        if (g_destroyed)
            ++*g_destroyed;
    }
};

} // namespace

// The counter that the record left in the table bumps when it goes.
ZEK_TEST_EXPORT void zekTestVizWatch(int* destroyed)
{
    g_destroyed = destroyed;
}

// Two instances exporting to each other; returns the sum of their instance numbers (3 for one table).
ZEK_TEST_EXPORT int zekTestVizRunTwoInstances()
{
    viz_test::FakeVizLinks linksA, linksB;
    int numbers = 0;
    {
        CAudioVizCollector a(linksA, true), b(linksB, true);
        numbers = a.instanceNumber() + b.instanceNumber();
        linksA.slotValues[0] = 1;
        linksB.slotValues[0] = 2;
        a.exportSlotsChanged();
        b.exportSlotsChanged();
        CVizSource* la = a.getVizSource("level");
        CVizSource* lb = b.getVizSource("level");
        a.listenExport(1, "level");
        b.listenExport(0, "level");
        a.updateListening();
        b.updateListening();
        for (int i = 0; i < 4; ++i)
        {
            a.postMeter(la, {});
            b.postMeter(lb, {});
        }
        CWriteSeqBuffer reply;
        freeError(a.writeVizData(reply, 30));
        a.dropLinks();
        b.dropLinks();
    }
    // What a collector leaves in the table: a free slot's data, pending listens and another instance's name.
    CAudioVizSlotManager* table = CAudioVizSlotManager::global();
    if (!table)
        return -1;
    table->postData(5, "level", new CountedMeter(), 2, 0.0);
    table->addListen(7, "corr");
    CTreeMap<int32_t, CString> names;
    names.findOrInsert(9)->value = "left behind";
    table->setSlotNames(names, 99);
    return numbers;
}

ZEK_TEST_EXPORT int zekTestVizTablePresent()
{
    return CAudioVizSlotManager::global() != nullptr;
}
