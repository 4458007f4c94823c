// Preset and bank stream forms: the entry form byte for byte, key order, repeated keys, truncations and
// counts that the bytes do not back, claims past the readers' ceilings, bank resizing on load, the
// compressed wrappings, copies, sorting, and the state names of a stored preset list.
#include "CAudioPresetBank.h"
#include "CMemoryReader.h"
#include "CStringList.h"
#include "PresetsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <zlib.h>

namespace zek::test
{
namespace
{

CBuffer<uint8_t> entryOf(const char* definition, const std::vector<std::vector<double>>& groups)
{
    CAudioParamStorage s;
    setGroups(s, layoutOf(1, kAudioParamFloat), groups);
    CBuffer<uint8_t> entry;
    EXPECT_EQ(firstLine(CAudioPresetEntry::save(entry, CString(definition), s, -1)), "");
    return entry;
}

void addEntry(CAudioPreset& p, const char* key, const CBuffer<uint8_t>& data)
{
    CBuffer<uint8_t>* e = p.findOrAddEntry(CString(key));
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->assign(data));
}

std::vector<std::string> keysOf(const CAudioPreset& p)
{
    std::vector<std::string> keys;
    for (auto& node : p.entries)
        keys.push_back(test::text(node.key));
    return keys;
}

TEST(PresetEntry, SingleRealValueIs59BytesWithA27ByteDefinitionName)
{
    const char* name = "audio.modMain.bypass-enable"; // 27 bytes
    ASSERT_EQ(std::strlen(name), 27u);
    const CBuffer<uint8_t> entry = entryOf(name, {{0.0}});
    Bytes expected;
    expected.text(name).i32(1).i32(1).i32(0).i32(1).i32(1).f64(0.0);
    EXPECT_EQ(entry.capacity(), 59);
    EXPECT_EQ(blockBytes(entry), expected.data);
}

TEST(PresetEntry, OneGroupCaptureAndTextItemsRoundTrip)
{
    CAudioParamStorage s;
    setGroups(s, layoutOf(2, kAudioParamFloat), {{1, 2}, {3, 4, 5, 6}});
    CBuffer<uint8_t> entry;
    ASSERT_EQ(firstLine(CAudioPresetEntry::save(entry, CString("d"), s, 1)), "");
    CAudioParamStorage back;
    ASSERT_EQ(readEntry(entry, layoutOf(2, kAudioParamFloat), back), "");
    EXPECT_EQ(back.groupCount(), 1);
    EXPECT_EQ(valuesOf(back, 0), (std::vector<double>{3, 4, 5, 6}));

    CAudioParamStorage text;
    setTexts(text, {"Default", " "});
    ASSERT_EQ(firstLine(CAudioPresetEntry::save(entry, CString("t"), text, -1)), "");
    ASSERT_EQ(readEntry(entry, layoutOf(1, kAudioParamText), back), "");
    EXPECT_EQ(textsOf(back, 0), (std::vector<std::string>{"Default", ""})); // a lone blank reads as empty
}

TEST(PresetEntry, CheckRefusesWhatAParameterOfThatLayoutRefuses)
{
    const CBuffer<uint8_t> entry = entryOf("d", {{1.0}});
    EXPECT_EQ(firstLine(CAudioPresetEntry::check(entry, layoutOf(1, kAudioParamFloat))), "");
    EXPECT_NE(firstLine(CAudioPresetEntry::check(entry, layoutOf(2, kAudioParamFloat))), "");
    EXPECT_NE(firstLine(CAudioPresetEntry::check(entry, layoutOf(1, kAudioParamText))), "");
    CBuffer<uint8_t> cut;
    ASSERT_TRUE(cut.setCapacity(entry.capacity() - 1));
    std::memcpy(cut.data(), entry.data(), size_t(cut.capacity()));
    EXPECT_NE(firstLine(CAudioPresetEntry::check(cut, layoutOf(1, kAudioParamFloat))), "");
}

TEST(PresetStream, EmptyPresetIsEightBytesPlusItsName)
{
    CAudioPreset p;
    p.name = CString("io:Empty");
    Bytes expected;
    expected.text("io:Empty").i32(0);
    EXPECT_EQ(savedBytes(p), expected.data);
}

TEST(PresetStream, EntriesComeOutInKeyOrderAndRoundTripByteForByte)
{
    CAudioPreset p;
    p.name = CString("1565:X");
    addEntry(p, "pan", entryOf("a.pan", {{0.25}}));
    addEntry(p, "Zed", entryOf("a.Zed", {{1}}));
    addEntry(p, "bypass", entryOf("a.bypass", {{}, {2}}));
    EXPECT_EQ(keysOf(p), (std::vector<std::string>{"Zed", "bypass", "pan"}));
    const std::vector<uint8_t> bytes = savedBytes(p);
    CAudioPreset back;
    CMemoryReader in(bytes.data(), int32_t(bytes.size()));
    ASSERT_EQ(firstLine(back.load(in)), "");
    EXPECT_EQ(test::text(back.name), "1565:X");
    EXPECT_EQ(savedBytes(back), bytes);

    CAudioPreset copy;
    ASSERT_TRUE(copy.assign(p));
    EXPECT_EQ(savedBytes(copy), bytes);
    p.findOrAddEntry(CString("pan"))->setCapacity(0);
    EXPECT_EQ(savedBytes(copy), bytes); // a deep copy
}

TEST(PresetStream, RepeatedKeyKeepsTheSecondData)
{
    Bytes b;
    b.text("p").i32(2).text("k").i32(1).data.push_back(7);
    b.text("k").i32(2);
    b.data.push_back(8);
    b.data.push_back(9);
    CAudioPreset p;
    CMemoryReader in(b.data.data(), int32_t(b.data.size()));
    ASSERT_EQ(firstLine(p.load(in)), "");
    ASSERT_EQ(p.entries.count(), 1);
    EXPECT_EQ(blockBytes(*p.findEntry(CString("k"))), (std::vector<uint8_t>{8, 9}));
}

// Keys read in ascending order are appended; one out of order or repeated is searched for: either way the
// entries are those of the keys in order, a repeated key with its last data, and found by their keys.
TEST(PresetStream, KeysOutOfOrderReadAsInOrder)
{
    Bytes b;
    const std::vector<std::pair<const char*, uint8_t>> keys = {{"c", 1}, {"m", 2}, {"x", 3}, {"a", 4},
                                                               {"m", 5}, {"y", 6}, {"b", 7}};
    b.text("p").i32(int32_t(keys.size()));
    for (const auto& [key, value] : keys)
    {
        b.text(key).i32(1);
        b.data.push_back(value);
    }
    CAudioPreset p;
    CMemoryReader in(b.data.data(), int32_t(b.data.size()));
    ASSERT_EQ(firstLine(p.load(in)), "");
    EXPECT_EQ(keysOf(p), (std::vector<std::string>{"a", "b", "c", "m", "x", "y"}));
    for (const auto& [key, value] : std::vector<std::pair<const char*, uint8_t>>{
             {"a", 4}, {"b", 7}, {"c", 1}, {"m", 5}, {"x", 3}, {"y", 6}})
    {
        const CBuffer<uint8_t>* entry = p.findEntry(CString(key));
        ASSERT_NE(entry, nullptr) << key;
        EXPECT_EQ(blockBytes(*entry), std::vector<uint8_t>{value}) << key;
    }
    // A thousand keys in order: each found, and the form written again byte for byte.
    Bytes ordered;
    ordered.text("q").i32(1000);
    for (int i = 0; i < 1000; ++i)
        ordered.text("key" + std::to_string(10000 + i)).i32(0);
    CAudioPreset q;
    CMemoryReader orderedIn(ordered.data.data(), int32_t(ordered.data.size()));
    ASSERT_EQ(firstLine(q.load(orderedIn)), "");
    for (int i = 0; i < 1000; ++i)
        EXPECT_NE(q.findEntry(CString(("key" + std::to_string(10000 + i)).c_str())), nullptr) << i;
    EXPECT_EQ(savedBytes(q), ordered.data);
}

TEST(PresetStream, DamagedStreamsFailAndKeepWhatWasRead)
{
    struct Case
    {
        const char* what;
        Bytes bytes;
        int entriesLeft;
        const char* message; // a part of the first line
    };
    Bytes ok;
    ok.text("p").i32(3).text("a").i32(1);
    ok.data.push_back(1);
    std::vector<Case> cases;
    {
        Bytes b = ok;
        b.text("b").i32(4).data.push_back(2); // ends inside the second entry's data
        cases.push_back({"truncated entry", b, 1, "Premature end"});
    }
    cases.push_back({"count larger than the entries", ok, 1, "Premature end"});
    {
        Bytes b;
        b.text("p").i32(-1);
        cases.push_back({"negative count", b, 0, "Invalid preset entry count -1."});
    }
    {
        Bytes b;
        b.text("p").i32(0x7fffffff);
        cases.push_back(
            {"huge count", b, 0, "A preset holds at most 16,384 entries; this one holds 2,147,483,647."});
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CAudioPreset p;
        CMemoryReader in(c.bytes.data.data(), int32_t(c.bytes.data.size()));
        const std::string message = firstLine(p.load(in));
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_EQ(p.entries.count(), c.entriesLeft);
        EXPECT_EQ(test::text(p.name), "p");
    }
}

// Names read from a file show in one row: control characters go (C0, DEL, C1, the line and paragraph
// separators), a tab or a line break becomes a space; other characters stay as they are.
TEST(PresetStream, NamesFromAFileAreCleanedOfControlCharacters)
{
    const struct
    {
        const char* stored;
        const char* shown;
    } cases[] = {
        {"a\x01"
         "b",
         "ab"},
        {"\x1b[31mRed\x1b[0m", "[31mRed[0m"},
        {"two\nrows", "two rows"},
        {"tab\there\r\n", "tab here  "},
        {"del\x7f\xC2\x85\xC2\x9F.", "del."},
        {"line\xE2\x80\xA8sep\xE2\x80\xA9", "linesep"},
        {"caf\xC3\xA9 {x} <b>", "caf\xE9 {x} <b>"}, // str gives Latin-1 for a narrow text
    };
    for (const auto& c : cases)
    {
        Bytes preset;
        preset.text(c.stored).i32(0);
        CAudioPreset p;
        CMemoryReader in(preset.data.data(), int32_t(preset.data.size()));
        ASSERT_EQ(firstLine(p.load(in)), "");
        EXPECT_EQ(test::text(p.name), c.shown) << c.stored;
        Bytes bank;
        bank.text(c.stored).i32(1).text(c.stored).i32(0);
        CAudioPresetBank b;
        CMemoryReader bankIn(bank.data.data(), int32_t(bank.data.size()));
        ASSERT_EQ(firstLine(b.load(bankIn)), "");
        EXPECT_EQ(test::text(b.name), c.shown) << c.stored;
        ASSERT_EQ(b.count(), 1);
        EXPECT_EQ(test::text(b.at(0)->name), c.shown) << c.stored;
    }
}

TEST(BankStream, LoadResizesToTheStoredCount)
{
    CAudioPresetBank two;
    two.name = CString("B");
    two.addPreset()->name = CString("x:1");
    two.addPreset()->name = CString("x:2");
    const std::vector<uint8_t> bytes = savedBytes(two);

    CAudioPresetBank five;
    ASSERT_TRUE(five.resize(5));
    CMemoryReader in(bytes.data(), int32_t(bytes.size()));
    ASSERT_EQ(firstLine(five.load(in)), "");
    ASSERT_EQ(five.count(), 2);
    EXPECT_EQ(test::text(five.at(1)->name), "x:2");

    Bytes empty;
    empty.text("E").i32(0);
    CMemoryReader emptyIn(empty.data.data(), int32_t(empty.data.size()));
    ASSERT_EQ(firstLine(five.load(emptyIn)), "");
    EXPECT_EQ(five.count(), 0);
    EXPECT_EQ(test::text(five.name), "E");
}

TEST(BankStream, CountsThatTheBytesDoNotBackFailWithoutSizingMemory)
{
    for (int32_t count : {-1, 3, 0x7fffffff})
    {
        SCOPED_TRACE(count);
        Bytes b;
        b.text("B").i32(count).text("x:1").i32(0);
        CAudioPresetBank bank;
        CMemoryReader in(b.data.data(), int32_t(b.data.size()));
        EXPECT_NE(firstLine(bank.load(in)), "");
        EXPECT_LE(bank.count(), 2); // the preset read and at most the one that failed
    }
}

TEST(CompressedForms, WrongIdAndCheckWordFail)
{
    CAudioPresetBank bank;
    bank.addPreset()->name = CString("1565:A");
    CWriteSeqBuffer out;
    ASSERT_EQ(firstLine(bank.saveCompressed(out)), "");
    std::vector<uint8_t> bytes = bytesOf(out);
    ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "abnk");

    CAudioPreset p;
    CMemoryReader asPreset(bytes.data(), int32_t(bytes.size()));
    const std::string idMessage = firstLine(p.loadCompressed(asPreset));
    EXPECT_EQ(idMessage.find("Invalid ID encountered when reading compressed data (expected "), 0u)
        << idMessage;

    bytes[5] ^= 1; // one bit of the raw size
    CAudioPresetBank back;
    CMemoryReader damaged(bytes.data(), int32_t(bytes.size()));
    const std::string crcMessage = firstLine(back.loadCompressed(damaged));
    EXPECT_EQ(crcMessage.find("Invalid CRC encountered"), 0u) << crcMessage;

    CWriteSeqBuffer presetOut;
    ASSERT_EQ(firstLine(bank.at(0)->saveCompressed(presetOut)), "");
    const std::vector<uint8_t> presetBytes = bytesOf(presetOut);
    CMemoryReader presetIn(presetBytes.data(), int32_t(presetBytes.size()));
    ASSERT_EQ(firstLine(p.loadCompressed(presetIn)), "");
    EXPECT_EQ(test::text(p.name), "1565:A");

    // A stream cut inside the block's checksum still inflates to the raw bytes; it is damaged all the same.
    for (size_t cut : {size_t(1), size_t(4)})
    {
        SCOPED_TRACE(cut);
        CAudioPreset cutPreset;
        CMemoryReader cutIn(presetBytes.data(), int32_t(presetBytes.size() - cut));
        EXPECT_NE(firstLine(cutPreset.loadCompressed(cutIn)), "");
    }
}

// A compressed block with the id whose head claims `claim` raw bytes, followed by the real zlib stream of
// `raw` zero bytes.
std::vector<uint8_t> blockClaiming(uint32_t id, int32_t raw, uint32_t claim)
{
    CBuffer<uint8_t> zeros;
    EXPECT_TRUE(zeros.setCapacity(raw));
    std::memset(zeros.data(), 0, size_t(raw));
    CWriteSeqBuffer out;
    EXPECT_EQ(firstLine(out.writeCompressedData(zeros, id)), "");
    std::vector<uint8_t> bytes = bytesOf(out);
    for (size_t i = 0; i < 4; ++i)
        bytes[4 + i] = uint8_t(claim >> (8 * i));
    const uint32_t sum = uint32_t(adler32(1, bytes.data() + 4, 4));
    for (size_t i = 0; i < 4; ++i)
        bytes[8 + i] = uint8_t(sum >> (8 * i));
    return bytes;
}

// Claims past the ceilings are refused where they are read: a raw size before a byte is inflated (the
// reader stands after the 12-byte head), an entry or preset count before an entry is read (the reader
// stands after the count).
TEST(HostileForms, ClaimsPastTheCeilingsAreRefusedBeforeTheWork)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        bool bank;
        bool compressed;
        int64_t stopsAt; // the reader's position after the refusal
        const char* message;
    };
    std::vector<Case> cases;
    // A 256 MiB bomb: the claim alone refuses it, whatever the zlib stream would give.
    cases.push_back({"preset bomb", blockClaiming(kPresetBlockId, 1 << 20, 256u << 20), false, true, 12,
                     "A preset holds at most 1,048,576 bytes unpacked; this one holds 268,435,456."});
    cases.push_back({"preset past its ceiling", blockClaiming(kPresetBlockId, 1 << 20, kMaxPresetBytes + 1),
                     false, true, 12,
                     "A preset holds at most 1,048,576 bytes unpacked; this one holds 1,048,577."});
    cases.push_back({"bank bomb", blockClaiming(kBankBlockId, 1 << 20, 256u << 20), true, true, 12,
                     "A bank holds at most 14,680,064 bytes unpacked; this one holds 268,435,456."});
    cases.push_back({"bank past its ceiling", blockClaiming(kBankBlockId, 1 << 20, kMaxBankBytes + 1), true,
                     true, 12, "A bank holds at most 14,680,064 bytes unpacked; this one holds 14,680,065."});
    {
        std::vector<uint8_t> head = blockClaiming(kPresetBlockId, 16, 256u << 20);
        head.resize(12);
        cases.push_back({"claim in 12 bytes", head, false, true, 12, "this one holds 268,435,456."});
    }
    for (int32_t count : {300000, kMaxPresetEntries + 1})
    {
        Bytes b;
        b.text("1565:Many").i32(count);
        for (int i = 0; i < 4; ++i)
            b.text("k").i32(0);
        cases.push_back(
            {"preset entries", b.data, false, false, 17, "A preset holds at most 16,384 entries;"});
    }
    for (int32_t count : {kMaxBankPresets + 1, 0x7fffffff})
    {
        Bytes b;
        b.text("B").i32(count).text("1565:A").i32(0);
        cases.push_back({"bank presets", b.data, true, false, 9, "A bank holds at most 4,096 presets;"});
    }
    {
        // A preset of a bank holds no more than a preset alone.
        Bytes b;
        b.text("B").i32(1).text("1565:Many").i32(kMaxPresetEntries + 1).text("k").i32(0);
        cases.push_back({"bank's preset entries", b.data, true, false, 26,
                         "A preset holds at most 16,384 entries; this one holds 16,385."});
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CMemoryReader in(c.bytes.data(), int32_t(c.bytes.size()));
        std::string message;
        if (c.bank)
        {
            CAudioPresetBank bank;
            message = firstLine(c.compressed ? bank.loadCompressed(in) : bank.load(in));
        }
        else
        {
            CAudioPreset preset;
            message = firstLine(c.compressed ? preset.loadCompressed(in) : preset.load(in));
            EXPECT_EQ(preset.entries.count(), 0);
        }
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        int64_t position = 0;
        ASSERT_EQ(firstLine(in.getPosition(position)), "");
        EXPECT_EQ(position, c.stopsAt);
    }
}

// At the ceilings everything still reads: a preset of kMaxPresetEntries entries (one key, repeated), and a
// bank's presets until their entries together reach what the bank may hold, the next one refused at its
// count.
TEST(HostileForms, TheCeilingsThemselvesStillRead)
{
    Bytes full;
    full.text("1565:Full").i32(kMaxPresetEntries);
    for (int i = 0; i < kMaxPresetEntries; ++i)
        full.text("k").i32(0);
    CAudioPreset preset;
    CMemoryReader in(full.data.data(), int32_t(full.data.size()));
    ASSERT_EQ(firstLine(preset.load(in)), "");
    EXPECT_EQ(preset.entries.count(), 1);

    CAudioPreset twenty;
    twenty.name = CString("1565:Twenty");
    for (int i = 0; i < 20; ++i)
        addEntry(twenty, ("key" + std::to_string(i)).c_str(), entryOf("d", {{double(i)}}));
    CAudioPresetBank three;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(three.appendCopy(twenty));
    const std::vector<uint8_t> bytes = savedBytes(three);
    for (const auto& [budget, message] : std::vector<std::pair<int32_t, std::string>>{
             {60, ""},
             {59, "A bank holds at most 59 entries in all its presets; this one holds at least 60."}})
    {
        SCOPED_TRACE(budget);
        CAudioPresetBank back;
        CMemoryReader bankIn(bytes.data(), int32_t(bytes.size()));
        EXPECT_EQ(firstLine(back.load(bankIn, budget)), message);
        EXPECT_EQ(back.count(), 3);
        EXPECT_EQ(back.at(2)->entries.count(), message.empty() ? 20 : 0);
    }
}

// Every writer of the files holds its reader's ceilings. At each ceiling, with presets of the product's
// largest kind (kProductPresetEntries entries in kProductPresetBytes), the bank or preset is written and
// reads back to the same bytes; one past it, the writer refuses with the very reason its reader gives for
// those bytes, and writes nothing. The texts too (a bank's name, a preset's, a key), counted in the bytes
// the stream form writes, not in characters: one- and two-byte characters of 8-bit text, three-byte ones of
// 32-bit text.
TEST(CeilingsRoundTrip, EachWriterWritesWhatItsReaderReadsAndRefusesWhatItRefuses)
{
    // A preset of n entries (distinct keys in ascending order) whose stream form takes exactly size bytes.
    auto preset = [](int32_t n, int64_t size)
    {
        auto made = std::make_unique<CAudioPreset>();
        made->name = CString("1565:Largest");
        int64_t used = 4 + 12 + 4; // the name and the count
        for (int32_t i = 0; i < n; ++i)
            used += 4 + 6 + 4; // "k00000" and the data's size
        const int64_t data = std::max<int64_t>(size - used, 0);
        for (int32_t i = 0; i < n; ++i)
        {
            char key[8];
            std::snprintf(key, sizeof key, "k%05d", int(i));
            CBuffer<uint8_t>* entry = made->findOrAddEntry(CString(key));
            const int64_t bytes = i == 0 ? data - data / n * (n - 1) : data / n;
            EXPECT_TRUE(entry->setCapacity(int32_t(bytes)));
            if (bytes > 0)
                std::memset(entry->data(), 0x5a, size_t(bytes));
        }
        return made;
    };
    // A bank of count presets of the product's largest kind sharing size bytes of stream form (the last
    // takes what the division leaves); extra entries added to the last.
    auto bank = [&](int32_t count, int64_t size, int32_t extraEntries)
    {
        auto made = std::make_unique<CAudioPresetBank>();
        made->name = CString("Ceiling");
        const int64_t head = 4 + 7 + 4;
        const int64_t share = (size - head) / count;
        for (int32_t i = 0; i < count; ++i)
        {
            const bool last = i == count - 1;
            const int64_t each = last ? size - head - share * (count - 1) : share;
            auto p = preset(kProductPresetEntries + (last ? extraEntries : 0), each);
            EXPECT_TRUE(made->appendCopy(*p));
        }
        return made;
    };
    // n characters c.
    auto textOf = [](char32_t c, int32_t n)
    {
        CString made;
        for (int32_t i = 0; i < n; ++i)
            made.appendCodePoint(c);
        return made;
    };
    // A preset of one entry, and a bank of one such preset, with the texts given.
    auto small = [](const CString& name, const CString& key)
    {
        auto made = std::make_unique<CAudioPreset>();
        made->name = name;
        CBuffer<uint8_t>* entry = made->findOrAddEntry(key);
        EXPECT_TRUE(entry && entry->setCapacity(3));
        std::memset(entry->data(), 0x5a, 3);
        return made;
    };
    auto smallBank = [&](const CString& bankName, const CString& presetName)
    {
        auto made = std::make_unique<CAudioPresetBank>();
        made->name = bankName;
        EXPECT_TRUE(made->appendCopy(*small(presetName, CString("k"))));
        return made;
    };
    const int32_t maxText = kMaxStreamStringBytes;
    auto tooLong = [](int32_t bytes)
    { return "String length " + std::to_string(bytes) + " too long in readString()."; };
    const int64_t fullBank = int64_t(kMaxBankPresets) * kProductPresetBytes;
    struct Case
    {
        const char* what;
        std::function<std::unique_ptr<CAudioPresetBank>()> bank; // or a preset
        std::function<std::unique_ptr<CAudioPreset>()> preset;
        std::string refusal; // empty: written and read back
        bool full = false;   // at the count and raw ceilings
    };
    const std::vector<Case> cases = {
        {"a bank of the product's presets at every ceiling",
         [&] { return bank(kMaxBankPresets, fullBank, 0); }, nullptr, "", true},
        {"one preset past", [&] { return bank(kMaxBankPresets + 1, fullBank, 0); }, nullptr,
         "A bank holds at most 4,096 presets; this one holds 4,097."},
        {"one entry past", [&] { return bank(kMaxBankPresets, fullBank, 1); }, nullptr,
         "A bank holds at most 131,072 entries in all its presets; this one holds at least 131,073."},
        {"one byte past", [&] { return bank(kMaxBankPresets, fullBank + 1, 0); }, nullptr,
         "A bank holds at most 14,680,064 bytes unpacked; this one holds 14,680,065."},
        {"a preset at both its ceilings", nullptr, [&] { return preset(kMaxPresetEntries, kMaxPresetBytes); },
         "", true},
        {"a preset one entry past", nullptr, [&] { return preset(kMaxPresetEntries + 1, kMaxPresetBytes); },
         "A preset holds at most 16,384 entries; this one holds 16,385."},
        {"a preset one byte past", nullptr, [&] { return preset(kMaxPresetEntries, kMaxPresetBytes + 1); },
         "A preset holds at most 1,048,576 bytes unpacked; this one holds 1,048,577."},
        {"a bank named to the text ceiling",
         [&] { return smallBank(textOf(U'b', maxText), CString("1565:p")); }, nullptr, ""},
        {"a bank named one byte past",
         [&] { return smallBank(textOf(U'b', maxText + 1), CString("1565:p")); }, nullptr,
         tooLong(maxText + 1)},
        {"a bank named one byte past, a preset too many: the name's reason, read first",
         [&]
         {
             auto made = smallBank(textOf(U'b', maxText + 1), CString("1565:p"));
             EXPECT_TRUE(made->resize(kMaxBankPresets + 1));
             return made;
         },
         nullptr, tooLong(maxText + 1)},
        {"a bank's preset named to the text ceiling in two-byte characters",
         [&] { return smallBank(CString("B"), textOf(U'\u00e9', maxText / 2)); }, nullptr, ""},
        {"a bank's preset named one character past",
         [&] { return smallBank(CString("B"), textOf(U'\u00e9', maxText / 2 + 1)); }, nullptr,
         tooLong(maxText + 2)},
        {"a preset's key to the text ceiling in three-byte characters", nullptr,
         [&] { return small(CString("1565:p"), textOf(U'\u20ac', maxText / 3)); }, ""},
        {"a preset's key one character past", nullptr,
         [&] { return small(CString("1565:p"), textOf(U'\u20ac', maxText / 3 + 1)); }, tooLong(maxText + 3)},
        {"a preset named one byte past", nullptr,
         [&] { return small(textOf(U'p', maxText + 1), CString("k")); }, tooLong(maxText + 1)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::unique_ptr<CAudioPresetBank> b = c.bank ? c.bank() : nullptr;
        std::unique_ptr<CAudioPreset> p = c.preset ? c.preset() : nullptr;
        // The stream form as it is, wrapped as a file holds it, for the reader's word on it.
        CWriteSeqBuffer raw;
        ASSERT_EQ(firstLine(b ? b->save(raw) : p->save(raw)), "");
        CBuffer<uint8_t> rawBytes;
        ASSERT_EQ(firstLine(raw.detachData(rawBytes)), "");
        CWriteSeqBuffer file;
        ASSERT_EQ(firstLine(file.writeCompressedData(rawBytes, b ? kBankBlockId : kPresetBlockId)), "");
        const std::vector<uint8_t> fileBytes = bytesOf(file);
        CMemoryReader in(fileBytes.data(), int32_t(fileBytes.size()));
        CAudioPresetBank readBank;
        CAudioPreset readPreset;
        const std::string read = firstLine(b ? readBank.loadCompressed(in) : readPreset.loadCompressed(in));
        EXPECT_EQ(read, c.refusal);
        // The writer: the same reason, and nothing written; or the same file.
        CWriteSeqBuffer written;
        EXPECT_EQ(firstLine(b ? b->saveCompressed(written) : p->saveCompressed(written)), c.refusal);
        if (!c.refusal.empty())
        {
            EXPECT_EQ(written.getSize(), 0);
            continue;
        }
        EXPECT_EQ(bytesOf(written), fileBytes);
        CWriteSeqBuffer again;
        ASSERT_EQ(firstLine(b ? readBank.saveCompressed(again) : readPreset.saveCompressed(again)), "");
        EXPECT_EQ(bytesOf(again), fileBytes);
        if (c.full && b)
        {
            EXPECT_EQ(readBank.count(), kMaxBankPresets);
            EXPECT_EQ(rawBytes.capacity(), kMaxBankBytes);
        }
        else if (c.full)
        {
            EXPECT_EQ(rawBytes.capacity(), kMaxPresetBytes);
        }
    }
}

TEST(BankSorting, LowerCasedAsciiOrderWithCopies)
{
    CAudioPresetBank bank;
    bank.name = CString("S");
    for (const char* n : {"1565:beta", "1565:B", "1565:a", "1565:Alpha"})
        bank.addPreset()->name = CString(n);
    CAudioPresetBank sorted;
    ASSERT_TRUE(bank.copySortedByName(sorted));
    EXPECT_EQ(test::text(sorted.name), "S");
    std::vector<std::string> names;
    for (const CAudioPreset* p : sorted.presets)
        names.push_back(test::text(p->name));
    EXPECT_EQ(names, (std::vector<std::string>{"1565:a", "1565:Alpha", "1565:B", "1565:beta"}));
    EXPECT_NE(sorted.at(0), bank.at(2));
    // A capital B sorts after a small a; names that differ only in case compare equal.
    CAudioPreset a, B, b;
    a.name = CString("a");
    B.name = CString("B");
    b.name = CString("b");
    EXPECT_LT(CAudioPresetBank::compareNames(a, B), 0);
    EXPECT_EQ(CAudioPresetBank::compareNames(B, b), 0);
}

TEST(PresetRouting, FitsRoutingByItsRoutingEntries)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, std::vector<std::vector<double>>>> entries;
        bool needsMidSide;
        bool needsSidechain;
    };
    const Case cases[] = {
        {"no routing entries", {}, false, false},
        {"identity sidechain, no pairs", {{"sidechain", {{0, 1}}}, {"ms-pairs", {{0, 0.4}}}}, false, false},
        {"swapped sidechain", {{"sidechain", {{1, 0}}}}, false, true},
        {"muted sidechain", {{"sidechain-mute", {{0, 1}}}}, false, true},
        {"a pair rounds away from zero", {{"ms-pairs", {{0, -0.5}}}}, true, false},
        {"only group 1 is not read", {{"ms-pairs", {{}, {1}}}}, false, false},
        {"no group", {{"ms-pairs", {}}}, false, false},
        {"NaN is neutral", {{"sidechain", {{std::nan(""), 1}}}}, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CAudioPreset p;
        for (const auto& [key, groups] : c.entries)
            addEntry(p, key, entryOf(key, groups));
        for (int allow = 0; allow < 4; ++allow)
        {
            const bool ms = allow & 1, sc = allow & 2;
            EXPECT_EQ(p.fitsRouting(ms, sc), (!c.needsMidSide || ms) && (!c.needsSidechain || sc)) << allow;
        }
    }
    // An entry of another layout does not count.
    CAudioPreset p;
    CAudioParamStorage xy;
    setGroups(xy, layoutOf(2, kAudioParamFloat), {{1, 1}});
    CBuffer<uint8_t> entry;
    ASSERT_EQ(firstLine(CAudioPresetEntry::save(entry, CString("ms"), xy, -1)), "");
    addEntry(p, "ms-pairs", entry);
    EXPECT_TRUE(p.fitsRouting(false, false));
}

TEST(PresetList, FirstBankAndStateNames)
{
    CAudioPresetBank first;
    for (const char* n : {"r:Full", "r: Wide ; Wd-longer", "NoColon", "r:;"})
        first.addPreset()->name = CString(n);
    CAudioPresetBank second;
    second.addPreset();
    CArray<CAudioPresetBank*> banks;
    banks.add(&first);
    banks.add(&second);
    CWriteSeqBuffer out;
    ASSERT_EQ(firstLine(CAudioPresetBank::saveList(out, banks)), "");
    const std::vector<uint8_t> bytes = bytesOf(out);

    CAudioPresetBank read;
    CMemoryReader in(bytes.data(), int32_t(bytes.size()));
    ASSERT_EQ(firstLine(CAudioPresetBank::loadListFirst(in, read)), "");
    EXPECT_EQ(read.count(), 4);

    CMemoryReader states(bytes.data() + 4, int32_t(bytes.size()) - 4);
    CStringList names, shortNames;
    ASSERT_EQ(firstLine(CAudioPresetBank::readStateNames(states, names, shortNames)), "");
    ASSERT_EQ(names.count(), 4);
    EXPECT_EQ(test::text(names[0]), "Full");
    EXPECT_EQ(test::text(names[1]), "Wide");
    EXPECT_EQ(test::text(shortNames[1]), "Wd-long");
    EXPECT_EQ(test::text(names[2]), "NoColon");
    EXPECT_EQ(test::text(names[3]), "");
    EXPECT_EQ(test::text(shortNames[3]), "");

    Bytes negative;
    negative.i32(-2);
    CMemoryReader negIn(negative.data.data(), int32_t(negative.data.size()));
    EXPECT_NE(firstLine(CAudioPresetBank::loadListFirst(negIn, read)), "");
    Bytes none;
    none.i32(0);
    CMemoryReader noneIn(none.data.data(), int32_t(none.data.size()));
    EXPECT_EQ(firstLine(CAudioPresetBank::loadListFirst(noneIn, read)), "");
    EXPECT_EQ(read.count(), 0);
}

} // namespace
} // namespace zek::test
