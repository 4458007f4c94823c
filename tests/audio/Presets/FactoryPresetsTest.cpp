// The embedded presets generated at build time: the factory bank and the scale-preset list read back, from
// the product's resource table, to the authored table byte counts and values.
#include "CAudioPresetBank.h"
#include "CEmbeddedResources.h"
#include "CResourceReader.h"
#include "CStringList.h"
#include "PresetsTestSupport.h"

#include <gtest/gtest.h>

extern const zek::CEmbeddedResourceEntry zekEmbeddedResources[];

namespace zek::test
{
namespace
{

class FactoryPresetsTest : public ::testing::Test
{
protected:
    // Registration must precede the first open or bank load, since the tests name their resources
    // and find them through this table.
    static void SetUpTestSuite() { ASSERT_TRUE(registerEmbeddedResources(zekEmbeddedResources)); }
    static void TearDownTestSuite() { freeResourceMapNodes(); }
};

struct RealGroups
{
    const char* key;
    std::vector<std::vector<double>> groups;
};

// Decodes an entry as single floats, one inner vector per stored group, so {{0}, {}} means a
// second group that exists but holds no values. A missing key records a failure and returns no
// groups instead of dereferencing null.
std::vector<std::vector<double>> groupsOf(const CAudioPreset& preset, const char* key)
{
    const CBuffer<uint8_t>* entry = preset.findEntry(CString(key));
    EXPECT_NE(entry, nullptr) << key;
    if (!entry)
        return {};
    CAudioParamStorage s;
    EXPECT_EQ(readEntry(*entry, layoutOf(1, kAudioParamFloat), s), "") << key;
    std::vector<std::vector<double>> out;
    for (int32_t g = 0; g < s.groupCount(); ++g)
        out.push_back(valuesOf(s, g));
    return out;
}

// Returns the entry's only text. "?" stands for a missing entry or a text count other than one,
// and matches none of the expected values, so the caller's comparison fails too.
std::string textOf(const CAudioPreset& preset, const char* key)
{
    const CBuffer<uint8_t>* entry = preset.findEntry(CString(key));
    EXPECT_NE(entry, nullptr) << key;
    if (!entry)
        return "?";
    CAudioParamStorage s;
    EXPECT_EQ(readEntry(*entry, layoutOf(1, kAudioParamText), s), "") << key;
    EXPECT_EQ(s.groupCount(), 1) << key;
    const std::vector<std::string> texts = textsOf(s, 0);
    return texts.size() == 1 ? texts[0] : "?";
}

// The two text values as stored: the instance name's blank is one byte " ".
std::string storedTextOf(const CAudioPreset& preset, const char* key)
{
    // Works on the raw bytes because decoding through readEntry turns a lone blank into an empty
    // text, which would hide what is stored.
    const CBuffer<uint8_t>* entry = preset.findEntry(CString(key));
    const std::vector<uint8_t> b = entry ? blockBytes(*entry) : std::vector<uint8_t>();
    // name, 16 bytes of header, item count, id, kind, text length, text
    const size_t text = 4 + (std::strlen("audio.modMain.") + std::strlen(key)) + 16 + 12;
    // Offset `text` is where the text length starts. For "instance-name" it is 4 + 27 + 16 + 12 =
    // 59, so the characters begin at 63. The block must at least reach past the length field
    // before it is read.
    if (b.size() < text + 4)
        return "?";
    // Only the low two bytes of the little-endian length are used, which is enough for texts under
    // 65,536 bytes.
    const uint32_t n = uint32_t(b[text]) | uint32_t(b[text + 1]) << 8;
    return std::string(b.begin() + long(text + 4), b.begin() + long(text + 4 + n));
}

TEST_F(FactoryPresetsTest, FactoryBankReadsBackToTheTable)
{
    CResourceReader reader;
    ASSERT_EQ(firstLine(reader.open(CString("FactoryROM.cbf"))), "");
    CBuffer<uint8_t> raw;
    ASSERT_EQ(firstLine(reader.readCompressedData(raw, kBankBlockId)), "");
    // The total agrees with the preset sizes below: 1846 + 1896 + 1878 = 5620, plus 12 for the
    // bank's name (4 + 4) and its preset count (4).
    EXPECT_EQ(raw.capacity(), 5632);

    CAudioPresetBank bank;
    ASSERT_EQ(firstLine(bank.loadFromResource(CString("FactoryROM.cbf"))), "");
    EXPECT_EQ(test::text(bank.name), "Bank");
    ASSERT_EQ(bank.count(), 3);
    const char* names[] = {"1565:Default", "1565:Headphone Monitoring", "1565:Hilbert Transformer"};
    const char* presetNames[] = {"Default", "Headphone Monitoring", "Hilbert Transformer"};
    // The differences follow from the contents. The second preset is 50 bytes longer than the
    // first: 13 more characters in both its name and its preset-name text, and one more 8-byte
    // value in each of delay, phase and phaseinv. The third is 32 longer: 12 twice, and one more
    // phase value.
    const size_t sizes[] = {1846, 1896, 1878};
    // Exact comparison works even for 0.45, because values are stored as 8-byte doubles and the
    // literal rounds to the same one.
    const double sidemix[] = {0.5, 0.45, 0.5};
    const std::vector<std::vector<double>> delay[] = {{{0}, {}}, {{0}, {0}}, {{0}, {}}};
    const std::vector<std::vector<double>> phase[] = {{{0}, {}}, {{45}, {-45}}, {{90}, {90}}};
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(names[i]);
        const CAudioPreset& p = *bank.at(i);
        EXPECT_EQ(test::text(p.name), names[i]);
        EXPECT_EQ(savedBytes(p).size(), sizes[i]);
        // The checks below name 20 different keys, so together with this count they leave no room
        // for an unexpected entry.
        EXPECT_EQ(p.entries.count(), 20);
        for (const char* key : {"bypass-enable", "groupsel", "modLMN226.corr-bands", "modLMN226.corr-primary",
                                "modLMN226.corrscale", "modLMN226.forcemono", "modLMN226.lrswap",
                                "modLMN226.monomix", "modLMN226.pan"})
            EXPECT_EQ(groupsOf(p, key), (std::vector<std::vector<double>>{{0}})) << key;
        for (const char* key :
             {"modLMN226.corr-avgtime", "modLMN226.corr-secondary", "modLMN226.delay-enable",
              "modLMN226.modOutGain.gain", "modLMN226.shift-enable"})
            EXPECT_EQ(groupsOf(p, key), (std::vector<std::vector<double>>{{1}})) << key;
        EXPECT_EQ(groupsOf(p, "modLMN226.delay"), delay[i]);
        EXPECT_EQ(groupsOf(p, "modLMN226.phase"), phase[i]);
        // In this bank phaseinv has the same values and group shape as delay, so the delay table
        // serves for both.
        EXPECT_EQ(groupsOf(p, "modLMN226.phaseinv"), delay[i]);
        EXPECT_EQ(groupsOf(p, "modLMN226.sidemix"), (std::vector<std::vector<double>>{{sidemix[i]}}));
        EXPECT_EQ(textOf(p, "preset-name"), presetNames[i]);
        EXPECT_EQ(storedTextOf(p, "instance-name"), " ");
        // The key leaves out the "audio.modMain." prefix, but the entry's data carries the full
        // name; storedTextOf counts on that prefix for its offset.
        EXPECT_EQ(definitionNameOf(*p.findEntry(CString("modLMN226.pan"))), "audio.modMain.modLMN226.pan");
        // The figures the bank ceilings are made of hold the product's program, with room to spare for every
        // channel group filled and a later version's few more parameters.
        EXPECT_LE(p.entries.count() * 3 / 2, kProductPresetEntries);
        // For the largest preset, 1896 * 3 / 2 = 2844 bytes against 3584 allowed; the entry check
        // above compares 30 with 32.
        EXPECT_LE(savedBytes(p).size() * 3 / 2, size_t(kProductPresetBytes));
    }
}

// The instances' registries share one read of a factory bank: the holders of a resource get the same bank,
// which stays whole until its last holder lets it go (the sanitizer trees catch a read of a freed one); no
// resource, or one that does not read, is an empty bank under the name given.
TEST_F(FactoryPresetsTest, SharedFactoryBankIsOneReadUntilItsLastHolderGoes)
{
    const CString rom("FactoryROM.cbf");
    const CAudioPresetBank* first = CAudioPresetBank::acquireShared(rom, CString("Factory ROM"));
    // The different name shows that sharing goes by resource: the second holder gets the existing
    // bank, still named by the first call.
    const CAudioPresetBank* second = CAudioPresetBank::acquireShared(rom, CString("other"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(test::text(first->name), "Factory ROM");
    // Each acquire is paired with one release. After this one, `first` must not be used, while
    // `second` still keeps the bank alive.
    CAudioPresetBank::releaseShared(first);
    ASSERT_EQ(second->count(), 3);
    EXPECT_EQ(test::text(second->at(2)->name), "1565:Hilbert Transformer");
    EXPECT_EQ(second->at(2)->entries.count(), 20);
    CAudioPresetBank::releaseShared(second);

    for (const char* resource : {"", "NoSuchBank.cbf"})
    {
        SCOPED_TRACE(resource);
        const CAudioPresetBank* none =
            CAudioPresetBank::acquireShared(CString(resource), CString("Factory ROM"));
        // A failed read is not signalled by null: the caller gets a bank with no presets, which is
        // released like any other.
        ASSERT_NE(none, nullptr);
        EXPECT_EQ(none->count(), 0);
        EXPECT_EQ(test::text(none->name), "Factory ROM");
        CAudioPresetBank::releaseShared(none);
    }
    // Releasing null must be accepted, so a holder that never acquired a bank can release without
    // a check.
    CAudioPresetBank::releaseShared(nullptr);
}

TEST_F(FactoryPresetsTest, CorrscaleListHoldsSixPresetsInOrder)
{
    CResourceReader reader;
    ASSERT_EQ(firstLine(reader.open(CString("AppDataLocal_corrscale-presets"))), "");
    CBuffer<uint8_t> raw;
    ASSERT_EQ(firstLine(reader.readCompressedData(raw, kAppDataTagList)), "");
    EXPECT_EQ(raw.capacity(), 1856);

    // Reads the list form, which opens with a bank count, and keeps only the first bank.
    CMemoryReader in(raw.data(), raw.capacity());
    CAudioPresetBank bank;
    ASSERT_EQ(firstLine(CAudioPresetBank::loadListFirst(in, bank)), "");
    EXPECT_EQ(test::text(bank.name), "");
    struct Row
    {
        const char* name;
        double max, min;
        const char* mode;
    };
    // Rows follow the stored order, which is not alphabetical. "Pos" and "Pos-T" share a mode name
    // and differ only in min, so the mode alone does not identify a preset.
    const Row rows[] = {{"1565a:Full", 1, -1, "Default"},    {"1565a:Pos", 1, 0, "Pos"},
                        {"1565a:Pos-25", 1, -0.25, "Pos25"}, {"1565a:Pos-T", 1, 0.5, "Pos"},
                        {"1565a:Neg", 0, -1, "Neg"},         {"1565a:Null", 0.25, -0.25, "User"}};
    ASSERT_EQ(bank.count(), 6);
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(rows[i].name);
        const CAudioPreset& p = *bank.at(i);
        EXPECT_EQ(test::text(p.name), rows[i].name);
        EXPECT_EQ(p.entries.count(), 3);
        EXPECT_EQ(groupsOf(p, "max"), (std::vector<std::vector<double>>{{rows[i].max}}));
        EXPECT_EQ(groupsOf(p, "min"), (std::vector<std::vector<double>>{{rows[i].min}}));
        EXPECT_EQ(textOf(p, "mode-name"), rows[i].mode);
        EXPECT_EQ(definitionNameOf(*p.findEntry(CString("min"))),
                  "audio.modMain.modLMN226.corrscale-params.min");
    }

    // Skips the list's 4-byte bank count, because readStateNames expects to start at the bank
    // itself.
    CMemoryReader states(raw.data() + 4, raw.capacity() - 4);
    CStringList names, shortNames;
    ASSERT_EQ(firstLine(CAudioPresetBank::readStateNames(states, names, shortNames)), "");
    std::vector<std::string> got;
    for (const CString* n : names)
        got.push_back(test::text(*n));
    // State names drop everything up to the colon, so "1565a:Pos-25" becomes "Pos-25".
    EXPECT_EQ(got, (std::vector<std::string>{"Full", "Pos", "Pos-25", "Pos-T", "Neg", "Null"}));
}

} // namespace
} // namespace zek::test
