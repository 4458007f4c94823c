// The colour scheme's settings items with the product's own data: an instance built as the wrapper builds one
// (the "plugin" tree, the main process definition instantiated, the registries started) binds the palette and
// scheme-name parameters to the local items "uicolor-palette" and "uicolor-name". It starts from the items
// (the embedded defaults while the user has none), an edit writes them, and an instance built after the
// stores have been read again from their files starts from the edit. A damaged scheme-name item gives the
// definition's default name.
#include "CAppData.h"
#include "CAudioBufferPool.h"
#include "CAudioEnv.h"
#include "CAudioParam.h"
#include "CAudioParamCollector.h"
#include "CAudioParamData.h"
#include "CAudioProcessBase.h"
#include "CAudioProcessDef.h"
#include "CAudioVizCollectorObject.h"
#include "CDCDAWContext.h"
#include "CObjectEnv.h"
#include "ConsoleCapture.h"
#include "ProductDataSupport.h"
#include "StreamTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zek::test
{
namespace
{

const char* const kPalette = "plugin.modMain.uicolor-params.palette";
const char* const kSchemeName = "plugin.modMain.uicolor-params.mode-name";

std::vector<uint8_t> bytesOf(const CBuffer<uint8_t>& buffer)
{
    return std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.capacity());
}

std::vector<uint8_t> paletteItem()
{
    CBuffer<uint8_t> out;
    appDataLocal()->readData(CString("uicolor-palette"), out, kAppDataTagData, false);
    return bytesOf(out);
}

std::string nameItem()
{
    CString text;
    CAppData::getString(text, appDataLocal(), CString("uicolor-name"), CString("(none)"));
    return std::string(text.toNarrow().narrowText());
}

// One instance's tree and main process, built and torn down in the wrapper's order.
class Instance
{
public:
    Instance()
    {
        m_root = CObject::create();
        m_root->initRoot(new CObjectEnv());
        CObject* made = nullptr;
        EXPECT_EQ(firstLine(m_root->createChild(made, CString("plugin"), CString("plugin"), true, nullptr)),
                  "");
        CAudioEnv* env = nullptr;
        CAudioVizCollectorObject* viz = nullptr;
        EXPECT_EQ(firstLine(m_root->findObjectChecked(env, CString("plugin.audio-env"))), "");
        EXPECT_EQ(firstLine(m_root->findObjectChecked(collector, CString("plugin.param-collector"))), "");
        EXPECT_EQ(firstLine(m_root->findObjectChecked(viz, CString("plugin.viz-collector"))), "");
        CAudioProcessDefBase* mainDef = nullptr;
        EXPECT_EQ(firstLine(m_root->findObjectChecked(mainDef, CString("shared::audio.modMain"))), "");
        if (!env || !collector || !viz || !mainDef)
            return;
        m_context.env = env;
        m_context.poolSet = &m_pools;
        m_context.paramCollector = collector;
        m_context.vizCollector = viz->collector();
        m_context.pool0 = m_pools.getPool(0);
        EXPECT_EQ(firstLine(mainDef->instantiate(m_main, m_name, &m_context, 0, 0, m_context.pool0, false,
                                                 false, &m_dcdaw)),
                  "");
        collector->startRegistries();
    }
    ~Instance()
    {
        delete m_main;
        m_root->release();
    }

    std::vector<uint8_t> palette()
    {
        CAudioParam* p = collector->findParam(CString(kPalette));
        if (!p)
            return {};
        CAudioParamLock guard(p, nullptr);
        if (!p->values.hasLayout() || p->values.elementCount(0) < 1)
            return {};
        return bytesOf(p->values.items().findRaw(itemIdOf(p->values.groupValues(0)[0])));
    }
    std::string schemeName()
    {
        CAudioParam* p = collector->findParam(CString(kSchemeName));
        if (!p)
            return "(no parameter)";
        CAudioParamLock guard(p, nullptr);
        return std::string(p->getValueString(0, 0).toNarrow().narrowText());
    }
    // Edits as the editor's bridge does: a new value of group 0, element 0.
    void edit(const std::vector<uint8_t>& palette, const char* name)
    {
        CBuffer<uint8_t> bytes;
        ASSERT_TRUE(bytes.setCapacity(int32_t(palette.size())));
        std::copy(palette.begin(), palette.end(), bytes.data());
        CAudioParamApplyContext context;
        collector->findParam(CString(kPalette))->setValueRaw(0, 0, bytes, nullptr, nullptr, &context);
        collector->findParam(CString(kSchemeName))
            ->setValueString(0, 0, CString(name), nullptr, nullptr, &context);
    }

    CAudioParamCollector* collector = nullptr;

private:
    CObject* m_root = nullptr;
    CAudioBufferPoolSet m_pools;
    CDCDAWContext m_dcdaw;
    CAudioProcessContext m_context;
    const CString m_name{"plugin.modMain"};
    CAudioProcessBase* m_main = nullptr;
};

class ProductSharedItemsTest : public ::testing::Test
{
protected:
    static void TearDownTestSuite() { ProductData::unload(); }
    void SetUp() override { ASSERT_EQ(ProductData::load(), ""); }
};

TEST_F(ProductSharedItemsTest, AnEditOfThePaletteReachesItsItemAndANewRunStartsFromIt)
{
    const std::vector<uint8_t> builtDefault = paletteItem();
    ASSERT_GT(builtDefault.size(), 8u); // the embedded Gray value
    const std::vector<uint8_t> edited = {1, 0, 0, 0, 5, 0, 0, 0, 'P', 'a', 'n', 'e', 'l', 0, 0, 0, 0};
    {
        Instance a;
        ASSERT_NE(a.collector, nullptr);
        // The registries' start attaches nothing that would overwrite the item with a definition's default.
        EXPECT_EQ(a.palette(), builtDefault);
        EXPECT_EQ(paletteItem(), builtDefault);
        EXPECT_EQ(a.schemeName(), nameItem());
        a.edit(edited, "Navy");
        EXPECT_EQ(paletteItem(), edited);
        EXPECT_EQ(nameItem(), "Navy");
        // A second instance in the same process shares the value at once.
        Instance b;
        EXPECT_EQ(b.palette(), edited);
        EXPECT_EQ(b.schemeName(), "Navy");
    }
    // A new run: the stores read their files again.
    shutdownAppDataStores();
    initAppDataStores();
    Instance c;
    EXPECT_EQ(c.palette(), edited);
    EXPECT_EQ(c.schemeName(), "Navy");
}

// A damaged scheme-name item (a whole settings block whose bytes are no text) is logged and stands back for
// the definition's default name; the next edit stores a whole text again.
TEST_F(ProductSharedItemsTest, ADamagedSchemeNameItemStartsFromTheDefaultName)
{
    CBuffer<uint8_t> damaged;
    ASSERT_TRUE(damaged.setCapacity(6));
    const uint8_t bytes[6] = {0xff, 0xff, 0, 0, 'N', 'a'};
    std::copy(bytes, bytes + 6, damaged.data());
    ASSERT_TRUE(appDataLocal()->writeData(CString("uicolor-name"), damaged, nullptr, kAppDataTagString));
    ConsoleCapture console;
    Instance a;
    EXPECT_EQ(a.schemeName(), "Gray");
    int told = 0;
    for (const std::string& line : console.lines())
        told += line.find("The settings item 'uicolor-name' holds no valid text") != std::string::npos;
    EXPECT_EQ(told, 1);
    a.edit(a.palette(), "Olive");
    EXPECT_EQ(nameItem(), "Olive");
}

} // namespace
} // namespace zek::test
