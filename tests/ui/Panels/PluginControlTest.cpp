// The plug-in control on the registry stand-in: A/B, copy and reset requests; the stored default preset sent
// once the registry is listened to and once per write of the item; a damaged item after a good one sends the
// good one again; nothing without a registry.
#include "CPluginControl.h"
#include "PresetsTestSupport.h"

namespace zek::test
{
namespace
{

class PluginControlTest : public PresetsFixture
{
protected:
    void SetUp() override
    {
        PresetsFixture::SetUp();
        CBuffer<uint8_t> none;
        none.setCapacity(0);
        // No default preset unless a test writes one (an empty item reads as none).
        EXPECT_TRUE(appDataLocal()->writeData(CString("default-preset"), none, nullptr, kAppDataTagPreset));
        poster.drain();
    }
    void TearDown() override
    {
        for (CPluginControl* c : controls)
            c->dropLinks();
        PresetsFixture::TearDown();
    }
    CPluginControl* control(const char* name, const char* registry = "plugin.param-registry")
    {
        auto* c = dynamic_cast<CPluginControl*>(
            make(ui, name, "ui:plugin-control",
                 {{"interface-client", "ui.interface-client"}, {"param-registry", registry}}));
        controls.push_back(c);
        tick();
        tick();
        return c;
    }
    void writeDefault(const CBuffer<uint8_t>& bytes)
    {
        EXPECT_TRUE(appDataLocal()->writeData(CString("default-preset"), bytes, nullptr, kAppDataTagPreset));
        poster.drain();
        // The request goes out with the next tick and reaches the registry with the one after.
        tick();
        tick();
    }
    static CBuffer<uint8_t> presetBytes(const char* name)
    {
        CAudioPreset preset;
        preset.name = CString(name);
        CWriteSeqBuffer out;
        freeError(preset.save(out));
        CBuffer<uint8_t> bytes;
        freeError(out.detachData(bytes));
        return bytes;
    }
    std::vector<CPluginControl*> controls;
};

TEST_F(PluginControlTest, CommandsAndTheDefaultPreset)
{
    CPluginControl* c = control("plugin-control");
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->listenId(), -1);
    // No item: listening sends no default preset; the commands still go out.
    for (const char* e : {"on-ab", "on-copy", "on-reset"})
        run(c, e);
    tick();
    EXPECT_EQ(registryCalls(), (std::vector<std::string>{"exchange-shadow-preset 0", "update-shadow-preset 0",
                                                         "activate-default-preset 0"}));
    // One write of the item: one "set-default-preset" with it.
    writeDefault(presetBytes("1565:Warm"));
    EXPECT_EQ(registryCalls(), std::vector<std::string>{"set-default-preset 0 1565:Warm"});
    // A damaged item after a good one: the good one is sent again.
    CBuffer<uint8_t> cut = presetBytes("1565:Cold");
    cut.setCapacity(cut.capacity() - 2);
    writeDefault(cut);
    EXPECT_EQ(registryCalls(), std::vector<std::string>{"set-default-preset 0 1565:Warm"});
    // A control made while the item is damaged has none to send; one made after a good write sends it as
    // soon as it listens.
    CPluginControl* late = control("second");
    EXPECT_FALSE(late->hasDefaultPreset());
    EXPECT_EQ(registryCalls(), std::vector<std::string>{});
    writeDefault(presetBytes("1565:Hot"));
    EXPECT_EQ(registryCalls(),
              (std::vector<std::string>{"set-default-preset 0 1565:Hot", "set-default-preset 0 1565:Hot"}));
    control("third");
    EXPECT_EQ(registryCalls(), std::vector<std::string>{"set-default-preset 0 1565:Hot"});
}

TEST_F(PluginControlTest, TheManagersSetDefaultReachesTheRegistryOnce)
{
    storeBanks(bankListBytes({{"U", {"1565:Bright"}}}));
    control("plugin-control");
    CPresetManager* m = manager("pm");
    registryCalls();
    select(m->bankList(), 2);
    select(m->presetList(), 0);
    run(m, "preset-set-default");
    poster.drain();
    tick();
    EXPECT_EQ(registryCalls(), std::vector<std::string>{"set-default-preset 0 1565:Bright"});
}

TEST_F(PluginControlTest, NothingWithoutARegistry)
{
    writeDefault(presetBytes("1565:Warm"));
    CPluginControl* c = control("plugin-control", "");
    EXPECT_EQ(c->listenId(), -1);
    EXPECT_TRUE(c->hasDefaultPreset());
    for (const char* e : {"on-ab", "on-copy", "on-reset"})
        run(c, e);
    tick();
    EXPECT_EQ(audio->takeNames(), std::vector<std::string>{});
    EXPECT_EQ(registryCalls(), std::vector<std::string>{});
}

} // namespace
} // namespace zek::test
