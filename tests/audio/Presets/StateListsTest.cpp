// State names from stored preset lists ("@item"): the embedded default when nothing is stored, a stored list
// when it reads, and, for a stored list that does not parse, a logged error and the embedded default.
#include "AudioParamsModule.h"
#include "CAppData.h"
#include "CAudioParamInfo.h"
#include "CAudioPresetBank.h"
#include "CClassInfo.h"
#include "CEmbeddedResources.h"
#include "ConsoleCapture.h"
#include "PresetsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

// Runs CAudioParamInfo::parseStateNames on "@corrscale-presets" against a settings store in a
// temporary folder. The suite's set-up registers the resources, the creators and the stores once,
// and a single test then goes through the cases in sequence. The order counts: the embedded
// default is read first, because store() later fills the item and nothing removes it again. Each
// later case overwrites that item, parses into a fresh CAudioParamInfo and compares the names.
extern const zek::CEmbeddedResourceEntry zekEmbeddedResources[];

namespace zek::test
{
namespace
{

// Compared as a whole vector, so the order of the names counts as well as their text.
const std::vector<std::string> kDefaultStates = {"Full", "Pos", "Pos-25", "Pos-T", "Neg", "Null"};

class StateListsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        std::string name("presets-state-lists-");
        name.append(std::to_string(getpid()));
        folder = std::filesystem::temp_directory_path() / name;
        std::filesystem::create_directories(folder);
        // Set before initAppDataStores, so that the stores work in the temporary folder and not in
        // the user's own settings.
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        ASSERT_TRUE(registerEmbeddedResources(zekEmbeddedResources));
        creators::initDefaultClassInfo();
        // The module's start-up installs the bank reader that "@" lists need.
        ASSERT_EQ(firstLine(registerAudioParamsCreators()), "");
        initAppDataStores();
    }
    static void TearDownTestSuite()
    {
        // The stores are shut down before their folder is deleted.
        shutdownAppDataStores();
        freeResourceMapNodes();
        std::filesystem::remove_all(folder);
    }

    // Writes the item that "@corrscale-presets" reads, replacing what an earlier case left. A
    // failed ASSERT leaves this helper but does not stop the calling test.
    static void store(const std::vector<uint8_t>& bytes)
    {
        CBuffer<uint8_t> b;
        ASSERT_TRUE(b.setCapacity(int32_t(bytes.size())));
        // memcpy must not be given a null pointer even for zero bytes, and data() of an empty
        // vector may be null.
        if (!bytes.empty())
            std::memcpy(b.data(), bytes.data(), bytes.size());
        ASSERT_TRUE(appDataLocal()->writeData(CString("corrscale-presets"), b, nullptr, kAppDataTagList));
    }

    static std::vector<std::string> states(const CAudioParamInfo& info)
    {
        std::vector<std::string> out;
        for (const CString* s : info.stateNames)
            out.push_back(test::text(*s));
        return out;
    }

    static bool logged(zek::test::ConsoleCapture& console, const char* text)
    {
        for (const std::string& line : console.lines())
        {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    static inline std::filesystem::path folder;
};

TEST_F(StateListsTest, DefaultStoredAndDamagedLists)
{
    {
        SCOPED_TRACE("nothing stored: the embedded default");
        CAudioParamInfo info;
        ASSERT_EQ(firstLine(info.parseStateNames(CString("@corrscale-presets"))), "");
        EXPECT_EQ(states(info), kDefaultStates);
        EXPECT_EQ(test::text(info.shortStateNames[2]), "Pos-25");
    }

    // The saved name "1565a:Mine;Mn" comes back as the state name "Mine" and the short name "Mn";
    // the part up to the colon appears in neither.
    CAudioPresetBank bank;
    bank.addPreset()->name = CString("1565a:Mine;Mn");
    CArray<CAudioPresetBank*> banks;
    banks.add(&bank);
    CWriteSeqBuffer out;
    ASSERT_EQ(firstLine(CAudioPresetBank::saveList(out, banks)), "");
    const std::vector<uint8_t> list = bytesOf(out);
    {
        SCOPED_TRACE("a stored list that reads");
        store(list);
        CAudioParamInfo info;
        ASSERT_EQ(firstLine(info.parseStateNames(CString("@corrscale-presets"))), "");
        EXPECT_EQ(states(info), std::vector<std::string>{"Mine"});
        EXPECT_EQ(test::text(info.shortStateNames[0]), "Mn");
    }

    // With 0x80 in byte 3 the top bit is set, which makes a little-endian 32-bit count at the
    // start of the list negative.
    std::vector<uint8_t> negative = list;
    negative[3] = 0x80;
    const std::vector<std::vector<uint8_t>> damaged = {
        std::vector<uint8_t>(list.begin(), list.end() - 3),   // cut inside the preset
        std::vector<uint8_t>(list.begin(), list.begin() + 2), // cut inside the count
        negative,
        {}, // an empty block: what the store gives for a damaged item
    };
    for (const std::vector<uint8_t>& bytes : damaged)
    {
        SCOPED_TRACE(bytes.size());
        store(bytes);
        // A new capture for each block, so a message logged for an earlier one cannot satisfy the
        // check. Parsing still returns no error here; the log is the sole sign of the damage.
        zek::test::ConsoleCapture console;
        CAudioParamInfo info;
        ASSERT_EQ(firstLine(info.parseStateNames(CString("@corrscale-presets"))), "");
        EXPECT_EQ(states(info), kDefaultStates);
        EXPECT_TRUE(logged(console, "The stored list '@corrscale-presets' is damaged; its default is used."));
    }

    // With neither a stored list nor an embedded default to fall back on, parsing returns an
    // error.
    SCOPED_TRACE("a list without a default");
    CAudioParamInfo info;
    EXPECT_EQ(firstLine(info.parseStateNames(CString("@/presets-test-missing"))),
              "No state names data available in '@/presets-test-missing'.");
}

} // namespace
} // namespace zek::test
