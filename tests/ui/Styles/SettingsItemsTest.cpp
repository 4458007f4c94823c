// The colour scheme kept in the local settings items "uicolor-palette" (the palette parameter's raw value)
// and "uicolor-name" (the scheme's name, a stream string): the engine binds both parameters to their items
// when it builds "plugin.modMain" from a definition holding the shared data's two shared-storage definitions;
// an edit in the palette travels through the real bridge to the parameter and on to the item, a restart (new
// audio side, new tree, stores read again from their files) starts from it, and a damaged item is logged and
// the colours' defaults used.
#include "CAudioBufferPool.h"
#include "CAudioProcessBase.h"
#include "CAudioProcessDef.h"
#include "CFileWriter.h"
#include "StylesFixture.h"

#include <cerrno>
#include <mutex>

namespace zek::test
{

namespace
{

const ::testing::Environment* const g_settingsEnv =
    ::testing::AddGlobalTestEnvironment(new StylesEnvironment);

const CString kPaletteItem("uicolor-palette");
const CString kNameItem("uicolor-name");
const char* const kNameParam = "plugin.modMain.uicolor-params.mode-name";

std::vector<uint8_t> item(const CString& name)
{
    CBuffer<uint8_t> out;
    appDataLocal()->readData(name, out, kAppDataTagData, false);
    return vectorOf(out);
}
void setItem(const CString& name, const std::vector<uint8_t>& bytes)
{
    appDataLocal()->writeData(name, bufferOf(bytes), nullptr, kAppDataTagData);
}
std::string nameItem()
{
    CString text;
    CAppData::getString(text, appDataLocal(), kNameItem, CString("(none)"));
    return test::text(text);
}

} // namespace

class SettingsItemsTest : public StylesFixture
{
protected:
    void SetUp() override
    {
        StylesFixture::SetUp();
        modeName = makeParam(kNameParam, "UI color scheme", {1, 1, 1, 0}, "0", "0", {0.0}, {{0.0}});
    }

    void TearDown() override
    {
        releaseMain();
        StylesFixture::TearDown();
    }

    // The audio side's main process, built by the engine from a definition that declares the two shared
    // storages as the shared data does: building it binds the parameters to their items.
    void bindItems()
    {
        // The engine's container definition (its table's environment row is registered already).
        static const CCreatorEntry processDef[] = {
            {"audio:process-def", &CAudioProcessDef::create, &CObject::initClassInfo},
            {nullptr, nullptr, nullptr},
        };
        static std::once_flag once;
        std::call_once(once, [] { ASSERT_EQ(errText(creators::registerTable(processDef)), ""); });
        auto addStores = [this](CObject* def)
        {
            build(def, "store-uicolor-name", "audio:param-shared-storage",
                  {{"param", "uicolor-params.mode-name"},
                   {"data-name", "uicolor-name"},
                   {"storage-type", "local"},
                   {"visual-name", "colour scheme"}});
            build(def, "store-uicolor-palette", "audio:param-shared-storage",
                  {{"param", "uicolor-params.palette"},
                   {"data-name", "uicolor-palette"},
                   {"storage-type", "local"},
                   {"visual-name", "colour scheme"}});
        };
        CObject* def = nullptr;
        ASSERT_EQ(buildText(def, shared->findChild(CString("audio")), "audio:process-def", "modMain", {},
                            {.beforeInit = addStores}),
                  "");
        m_context.env = collector->env();
        m_context.poolSet = &m_pools;
        m_context.paramCollector = collector;
        m_context.pool0 = m_pools.getPool(0);
        ASSERT_EQ(errText(static_cast<CAudioProcessDef*>(def)->instantiate(m_main, m_mainName, &m_context, 0,
                                                                           0, m_context.pool0, false, false)),
                  "");
        deliver();
    }
    void releaseMain()
    {
        delete m_main;
        m_main = nullptr;
    }
    // A new process: the trees go, the stores are read again from their files and a new audio side binds
    // its items (the interface data is loaded next).
    void restart()
    {
        unload();
        TearDown();
        shutdownAppDataStores();
        initAppDataStores();
        SetUp();
        bindItems();
    }
    std::string tone(const char* name) { return text(colour(name)->getAttrString("tone")); }

    CAudioParam* modeName = nullptr;

private:
    CAudioBufferPoolSet m_pools;
    CAudioProcessContext m_context;
    const CString m_mainName{"plugin.modMain"};
    CAudioProcessBase* m_main = nullptr;
};

TEST_F(SettingsItemsTest, AnEditReachesTheItemAndARestartStartsFromIt)
{
    setItem(kPaletteItem, paletteValue(1, {{"Panel", 0.0, 0.5, 1.0, 0x101010, -1, -1}}));
    bindItems();
    ASSERT_EQ(load(), "");
    EXPECT_EQ(tone("Panel"), "101010");
    EXPECT_EQ(tone("PanelText"), "d0d0d0");

    ASSERT_EQ(errText(colour("Panel")->setAttrFromText(CString("tone"), CString("404040"), true)), "");
    ASSERT_EQ(errText(colour("Action")->setAttrFromText(CString("tone"), CString("00a0ff"), true)), "");
    deliver();
    CBuffer<uint8_t> expected;
    ASSERT_EQ(errText(pal()->writeValue(expected)), "");
    EXPECT_EQ(item(kPaletteItem), vectorOf(expected));

    restart();
    ConsoleCapture console;
    ASSERT_EQ(load(), "");
    EXPECT_EQ(tone("Panel"), "404040");
    EXPECT_EQ(tone("Action"), "00a0ff");
    EXPECT_EQ(storedValue(), vectorOf(expected));
    for (const std::string& line : console.lines())
        EXPECT_EQ(line.find("damaged"), std::string::npos) << line;

    // An undo brings the parameter back, and the item follows it.
    ASSERT_EQ(errText(colour("Panel")->setAttrFromText(CString("tone"), CString("505050"), true)), "");
    deliver();
    EXPECT_NE(item(kPaletteItem), vectorOf(expected));
    const std::vector<std::string> steps = history();
    ASSERT_GE(steps.size(), 2u);
    client->setUndoHistoryPos(int32_t(steps.size()) - 2);
    deliver();
    EXPECT_EQ(tone("Panel"), "404040");
    EXPECT_EQ(item(kPaletteItem), vectorOf(expected));
}

TEST_F(SettingsItemsTest, TheSchemeNameIsAStreamStringThatARestartReadsBack)
{
    setItem(kPaletteItem, {});
    CAppData::setString(appDataLocal(), kNameItem, CString("Gray"), nullptr);
    bindItems();
    ASSERT_EQ(load(), "");
    CParamBridge* bridge = addBridge("uicolor-modename-bridge", kNameParam);
    CUIParam* name = bound(bridge, "scheme-name", 0);
    deliver();
    EXPECT_EQ(text(modeName->values.items().findString(uint32_t(modeName->values.getValue(0, 0, 0)))),
              "Gray");

    name->setValueText(0, CString("Navy"), 0);
    deliver();
    EXPECT_EQ(nameItem(), "Navy");
    CBuffer<uint8_t> raw;
    appDataLocal()->readData(kNameItem, raw, kAppDataTagString, false);
    EXPECT_EQ(vectorOf(raw), (std::vector<uint8_t>{4, 0, 0, 0, 'N', 'a', 'v', 'y'}));

    restart();
    EXPECT_EQ(text(modeName->values.items().findString(uint32_t(modeName->values.getValue(0, 0, 0)))),
              "Navy");
}

TEST_F(SettingsItemsTest, ADamagedItemIsLoggedAndTheDefaultsAreUsed)
{
    const std::vector<uint8_t> good = paletteValue(1, {{"Panel", 0.0, 0.5, 1.0, 0x111111, -1, -1}});
    // A cut inside the record, a name that claims more bytes than there are, and a version with no end.
    std::vector<uint8_t> huge = good;
    huge[7] = 0x7f;
    for (const auto& damaged :
         {std::vector<uint8_t>(good.begin(), good.begin() + 20), huge, std::vector<uint8_t>{1, 0, 0, 0}})
    {
        setItem(kPaletteItem, damaged);
        restart();
        ConsoleCapture console;
        ASSERT_EQ(load(), "");
        EXPECT_EQ(tone("Panel"), "2e2e2e") << damaged.size();
        EXPECT_EQ(tone("Action"), "fe5555") << damaged.size();
        EXPECT_TRUE(colour("Panel")->isReady());
        EXPECT_TRUE(colour("Action")->isReady());
        bool logged = false;
        for (const std::string& line : console.lines())
            logged = logged || line == "Palette value damaged: default colours // ui.palette";
        EXPECT_TRUE(logged) << damaged.size();
        // The next edit stores a whole value again.
        ASSERT_EQ(errText(colour("Panel")->setAttrFromText(CString("tone"), CString("222222"), true)), "");
        deliver();
        CBuffer<uint8_t> expected;
        ASSERT_EQ(errText(pal()->writeValue(expected)), "");
        EXPECT_EQ(item(kPaletteItem), vectorOf(expected));
    }
}

} // namespace zek::test

namespace zek::test
{

// A scheme chosen (its name and palette changed in one batch, as a colour preset does) and the process killed
// after the first of the files its save writes: the next start finds the new name with the new palette.
TEST_F(SettingsItemsTest, ASchemeComesBackWholeAfterAKillBetweenItsItems)
{
    const std::vector<uint8_t> gray = paletteValue(1, {{"Panel", 0.0, 0.5, 1.0, 0x101010, -1, -1}});
    const std::vector<uint8_t> navy = paletteValue(1, {{"Panel", 0.0, 0.5, 1.0, 0x000080, -1, -1}});
    struct Kill : CFileWriterFaults
    {
        int allowed = 0;
        int renames = 0;
        int fault(Step step) noexcept override
        {
            return step == Step::kRename && ++renames > allowed ? EIO : 0;
        }
    };
    for (int allowed : {1, 2})
    {
        SCOPED_TRACE(allowed);
        setItem(kPaletteItem, gray);
        CAppData::setString(appDataLocal(), kNameItem, CString("Gray"), nullptr);
        restart();
        ASSERT_EQ(load(), "");
        Kill kill;
        kill.allowed = allowed;
        CFileWriter::setFaults(&kill);
        collector->beginChange(1);
        {
            CAudioParamApplyContext context;
            modeName->setValueString(0, 0, CString("Navy"), nullptr, nullptr, &context);
        }
        seedValue(navy);
        collector->endChange(1);
        CFileWriter::setFaults(nullptr);
        restart();
        EXPECT_EQ(nameItem(), "Navy");
        EXPECT_EQ(item(kPaletteItem), navy);
    }
}

// A scheme picked on a full disk: the save says it failed, through the stores' one path for failed saves
// (the editor shows it), and the item keeps what it held.
TEST_F(SettingsItemsTest, ASchemeThatCannotBeSavedIsSaid)
{
    struct Said : CAppDataSaveReport
    {
        void saveFailed(const CString& text, CErrorRecord* reason) noexcept override
        {
            texts.push_back(test::text(text));
            reasons.push_back(errText(reason));
        }
        std::vector<std::string> texts;
        std::vector<std::string> reasons;
    } said;
    struct Full : CFileWriterFaults
    {
        int fault(Step step) noexcept override { return step == Step::kWrite ? ENOSPC : 0; }
    } full;
    const std::vector<uint8_t> gray = paletteValue(1, {{"Panel", 0.0, 0.5, 1.0, 0x101010, -1, -1}});
    setItem(kPaletteItem, gray);
    bindItems();
    ASSERT_EQ(load(), "");
    CAppData::installSaveReport(&said);
    CFileWriter::setFaults(&full);
    ASSERT_EQ(errText(colour("Panel")->setAttrFromText(CString("tone"), CString("404040"), true)), "");
    deliver();
    CFileWriter::setFaults(nullptr);
    CAppData::installSaveReport(nullptr);
    ASSERT_EQ(said.texts.size(), 1u);
    EXPECT_EQ(said.texts[0], "The colour scheme applies until the next start.");
    EXPECT_NE(said.reasons[0].find("error 28"), std::string::npos) << said.reasons[0];
    CBuffer<uint8_t> stored;
    appDataLocal()->readData(kPaletteItem, stored, kAppDataTagData, true);
    EXPECT_EQ(vectorOf(stored), gray);
}

} // namespace zek::test
