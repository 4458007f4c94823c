// The plug-in control on the instance's registry: A/B swaps and restores the values, copy, reset to the
// defaults; the stored default preset sent once the registry is listened to and once per write of the item
// (the registry's defaults follow it); a damaged item after a good one sends the good one again; nothing
// without a registry.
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
    // A preset whose "modLMN226.delay" is the length of its name.
    static CBuffer<uint8_t> presetBytes(const char* name)
    {
        CAudioPreset preset;
        preset.name = CString(name);
        addEntry(preset, "modLMN226.delay", {double(std::strlen(name))});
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
    // No item: listening sends no default preset; the commands still go out. Copy keeps the live state as
    // the other one, A/B swaps the two, reset goes to the defaults.
    setValue("modLMN226.delay", 5);
    run(c, "on-copy");
    tick();
    setValue("modLMN226.delay", 30);
    run(c, "on-ab");
    tick();
    EXPECT_EQ(value("modLMN226.delay"), 5.0);
    run(c, "on-ab");
    tick();
    EXPECT_EQ(value("modLMN226.delay"), 30.0);
    run(c, "on-reset");
    tick();
    EXPECT_EQ(value("modLMN226.delay"), 0.0);
    EXPECT_EQ(history(), (std::vector<std::string>{"Undo history start", "Master reset"}));
    EXPECT_EQ(requestsNamed("set-default-preset"), std::vector<std::string>{});
    // One write of the item: one "set-default-preset" with it, which the registry takes as its defaults.
    writeDefault(presetBytes("1565:Warm"));
    EXPECT_EQ(requestsNamed("set-default-preset").size(), 1u);
    EXPECT_EQ(defaultOf("modLMN226.delay"), 9.0);
    // A damaged item after a good one: the good one is sent again.
    CBuffer<uint8_t> cut = presetBytes("1565:Cold!");
    cut.setCapacity(cut.capacity() - 2);
    writeDefault(cut);
    EXPECT_EQ(requestsNamed("set-default-preset").size(), 1u);
    EXPECT_EQ(defaultOf("modLMN226.delay"), 9.0);
    // A control made while the item is damaged has none to send; one made after a good write sends it as
    // soon as it listens.
    CPluginControl* late = control("second");
    EXPECT_FALSE(late->hasDefaultPreset());
    EXPECT_EQ(requestsNamed("set-default-preset"), std::vector<std::string>{});
    writeDefault(presetBytes("1565:Hot"));
    EXPECT_EQ(requestsNamed("set-default-preset").size(), 2u);
    EXPECT_EQ(defaultOf("modLMN226.delay"), 8.0);
    control("third");
    EXPECT_EQ(requestsNamed("set-default-preset").size(), 1u);
    run(c, "on-reset");
    tick();
    EXPECT_EQ(value("modLMN226.delay"), 8.0);
}

TEST_F(PluginControlTest, TheManagersSetDefaultReachesTheRegistryOnce)
{
    storeBanks(bankListBytes({{"U", {"1565:Bright"}}}));
    control("plugin-control");
    CPresetManager* m = manager("pm");
    audio->requests.clear();
    select(m->bankList(), 2);
    select(m->presetList(), 0);
    run(m, "preset-set-default");
    poster.drain();
    tick();
    EXPECT_EQ(requestsNamed("set-default-preset").size(), 1u);
    EXPECT_EQ(defaultOf("modLMN226.delay"), 11.0);
}

TEST_F(PluginControlTest, NothingWithoutARegistry)
{
    writeDefault(presetBytes("1565:Warm"));
    CPluginControl* c = control("plugin-control", "");
    EXPECT_EQ(c->listenId(), -1);
    EXPECT_TRUE(c->hasDefaultPreset());
    setValue("modLMN226.delay", 5);
    for (const char* e : {"on-ab", "on-copy", "on-reset"})
        run(c, e);
    tick();
    EXPECT_EQ(audio->takeNames(), std::vector<std::string>{});
    EXPECT_EQ(programEvents(), std::vector<std::string>{});
    EXPECT_EQ(value("modLMN226.delay"), 5.0);
    EXPECT_EQ(defaultOf("modLMN226.delay"), 0.0);
}

} // namespace
} // namespace zek::test
