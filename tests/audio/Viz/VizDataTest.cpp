// Visualisation records: stream form, frames, the factory's handling of unknown kinds and damaged bodies,
// copies, and the two payload readers.
#include "CAudioVizPayload.h"
#include "VizTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace zek;
using namespace viz_test;
using zek::test::firstLine;

namespace
{

// Checks the records in both directions: the make functions build filled records, writeFrame or
// hand-laid bytes turn them into streams, and createFrom feeds those to CAudioVizData::create,
// keeping the error, the record and the reader's position. expectSameFields then compares the
// result with its source, for streamed and cloned records alike. Damaged frames go the same way
// with an earlier record passed in, which must survive the error. The payload tests string several
// frames together and gather what the reader hands out in a sink that owns it.
struct RecordDeleter
{
    // Deletes without looking at refCount, so a record counted up to 5 still goes here. A
    // RecordPtr must therefore be the sole owner.
    void operator()(CAudioVizData* r) const { delete r; }
};
using RecordPtr = std::unique_ptr<CAudioVizData, RecordDeleter>;

// Reads one frame; the record (or null) and the bytes consumed.
struct Created
{
    std::string error;
    RecordPtr record;
    int64_t consumed = 0;
};

// A start record changes hands here: create may delete it, replace it or leave it in place, and
// whatever the pointer holds afterwards ends up in the result. Callers must not delete it
// themselves.
Created createFrom(const Bytes& bytes, CAudioVizData* start = nullptr)
{
    CMemoryReader in(bytes.data(), int32_t(bytes.size()));
    CAudioVizData* record = start;
    Created c;
    c.error = firstLine(CAudioVizData::create(in, record));
    c.record.reset(record);
    EXPECT_EQ(in.getPosition(c.consumed), nullptr);
    return c;
}

void setHeader(CAudioVizData& r)
{
    r.channel = 3;
    r.groupIndex = 7;
    r.subIndex = -2;
    r.time = 12.25;
    r.exportSlot = 47;
}

// Leaves out refCount and next, which belong to the single object: a clone starts at 1 whatever
// its source's count is.
void expectSameHeader(const CAudioVizData& a, const CAudioVizData& b)
{
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.channel, b.channel);
    EXPECT_EQ(a.groupIndex, b.groupIndex);
    EXPECT_EQ(a.subIndex, b.subIndex);
    EXPECT_EQ(a.time, b.time);
    EXPECT_EQ(a.exportSlot, b.exportSlot);
}

// One record of every kind, with distinctive fields.
RecordPtr makeMeter()
{
    auto* m = new CAudioVizDataMeter();
    setHeader(*m);
    m->value1 = -0.5;
    m->value2 = 0.75;
    return RecordPtr(m);
}

RecordPtr makeInfo(const char* text)
{
    auto* r = new CAudioVizDataInfo();
    setHeader(*r);
    r->text = text;
    r->value = 99;
    return RecordPtr(r);
}

RecordPtr makeSpectrum(int n)
{
    auto* r = new CAudioVizDataSpectrum();
    setHeader(*r);
    r->spectrumValues.setCount(n);
    for (int i = 0; i < n; ++i)
        r->spectrumValues[i] = i * 1.5;
    r->auxValue1 = 1.25;
    r->auxInt1 = -1;
    r->auxInt2 = 2;
    r->auxValue2 = -3.5;
    r->auxInt3 = 4;
    return RecordPtr(r);
}

RecordPtr makeScope()
{
    auto* r = new CAudioVizDataVScope();
    setHeader(*r);
    // The sizes have to be in place before layout, which derives the cell count from them: 2 * 2 +
    // 3 * 3 = 13. The fill loop below runs on that count.
    r->planeSizes.add(2);
    r->planeSizes.add(3);
    EXPECT_TRUE(r->layout(true));
    for (int i = 0; i < r->cells.count(); ++i)
        r->cells[i] = 0xA0000000u + uint32_t(i);
    return RecordPtr(r);
}

// Both records must be of the same kind, since the switch looks at a.kind alone and casts b to
// match. An ASSERT that fails in here ends this helper, not the calling test.
void expectSameFields(const CAudioVizData& a, const CAudioVizData& b)
{
    expectSameHeader(a, b);
    switch (a.kind)
    {
        case CAudioVizData::kKindMeter:
            EXPECT_EQ(static_cast<const CAudioVizDataMeter&>(a).value1,
                      static_cast<const CAudioVizDataMeter&>(b).value1);
            EXPECT_EQ(static_cast<const CAudioVizDataMeter&>(a).value2,
                      static_cast<const CAudioVizDataMeter&>(b).value2);
            break;
        case CAudioVizData::kKindInfo:
        {
            const auto &x = static_cast<const CAudioVizDataInfo&>(a),
                       &y = static_cast<const CAudioVizDataInfo&>(b);
            EXPECT_TRUE(x.text == y.text);
            EXPECT_EQ(x.value, y.value);
            break;
        }
        case CAudioVizData::kKindSpectrum:
        {
            const auto &x = static_cast<const CAudioVizDataSpectrum&>(a),
                       &y = static_cast<const CAudioVizDataSpectrum&>(b);
            ASSERT_EQ(x.spectrumValues.count(), y.spectrumValues.count());
            for (int i = 0; i < x.spectrumValues.count(); ++i)
                EXPECT_EQ(x.spectrumValues[i], y.spectrumValues[i]);
            EXPECT_EQ(x.auxValue1, y.auxValue1);
            EXPECT_EQ(x.auxInt1, y.auxInt1);
            EXPECT_EQ(x.auxInt2, y.auxInt2);
            EXPECT_EQ(x.auxValue2, y.auxValue2);
            EXPECT_EQ(x.auxInt3, y.auxInt3);
            break;
        }
        case CAudioVizData::kKindVScope:
        {
            const auto &x = static_cast<const CAudioVizDataVScope&>(a),
                       &y = static_cast<const CAudioVizDataVScope&>(b);
            ASSERT_EQ(x.cells.count(), y.cells.count());
            for (int i = 0; i < x.cells.count(); ++i)
                EXPECT_EQ(x.cells[i], y.cells[i]);
            // The stream carries the cells and plane sizes but neither planes nor layoutSizes, so
            // a record read back has these only if they were rebuilt.
            ASSERT_EQ(y.planes.count(), x.planeSizes.count());
            ASSERT_EQ(y.layoutSizes.count(), x.planeSizes.count());
            // The copy's planes point into its own cells.
            int offset = 0;
            for (int i = 0; i < y.planes.count(); ++i)
            {
                EXPECT_EQ(y.planes[i], y.cells.data() + offset);
                // A plane of size n takes n * n cells, so sizes 2 and 3 put the planes at 0 and 4
                // and end at 13.
                offset += y.planeSizes[i] * y.planeSizes[i];
            }
            break;
        }
        default:
            break;
    }
}

} // namespace

TEST(VizRecords, MeterFrameIsKindSizeAndFortyBodyBytes)
{
    RecordPtr meter = makeMeter();
    Bytes bytes = written([&](COutputStream& out) { return meter->writeFrame(out); });
    ASSERT_EQ(bytes.size(), 4u + 4u + 40u);
    // The expected bytes are laid out by hand, because a round trip would not notice a layout
    // change made in writer and reader alike.
    Bytes expected;
    put(expected, int32_t(0));
    // The size counts the body without the eight bytes of kind and size: 24 for the header and 16
    // for the two doubles.
    put(expected, int32_t(40));
    putHeader(expected, 3, 7, -2, 12.25, 47);
    put(expected, -0.5);
    put(expected, 0.75);
    EXPECT_EQ(bytes, expected);
}

TEST(VizRecords, EveryKindRoundTripsThroughItsFrameAndClones)
{
    struct Case
    {
        const char* what;
        RecordPtr record;
    };
    // The spectrum counts 0, 8 and 9 cover an empty list and both sides of the inline area's limit
    // of eight.
    Case cases[] = {{"meter", makeMeter()},        {"info", makeInfo("Bus A \xc3\xa4")},
                    {"empty info", makeInfo("")},  {"no values", makeSpectrum(0)},
                    {"8 values", makeSpectrum(8)}, {"9 values", makeSpectrum(9)},
                    {"scope 2+3", makeScope()}};
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Bytes bytes = written([&](COutputStream& out) { return c.record->writeFrame(out); });
        Created back = createFrom(bytes);
        ASSERT_EQ(back.error, "");
        ASSERT_TRUE(back.record);
        EXPECT_EQ(back.consumed, int64_t(bytes.size()));
        EXPECT_EQ(back.record->refCount, 1);
        EXPECT_EQ(back.record->next, nullptr);
        expectSameFields(*c.record, *back.record);

        c.record->refCount = 5;
        RecordPtr copy(CAudioVizData::clone(*c.record));
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->refCount, 1);
        expectSameFields(*c.record, *copy);
    }
}

TEST(VizRecords, StreamFormDetails)
{
    // An empty text is a zero length and no text bytes.
    RecordPtr info = makeInfo("");
    Bytes body = written([&](COutputStream& out) { return info->write(out); });
    EXPECT_EQ(body.size(), size_t(CAudioVizData::kHeaderBytes + 4 + 4));
    // No spectrum values: the count 0, then straight on to the five scalars.
    RecordPtr none = makeSpectrum(0);
    EXPECT_EQ(written([&](COutputStream& out) { return none->write(out); }).size(),
              size_t(CAudioVizData::kHeaderBytes + 4 + 8 + 4 + 4 + 8 + 4));
    // Nine values leave the inline area; eight stay in it.
    auto* nine = static_cast<CAudioVizDataSpectrum*>(makeSpectrum(9).release());
    EXPECT_GT(nine->spectrumValues.capacity(), 8);
    delete nine;
    // Scope planes of sizes 2 and 3: 13 cells, plane 1 at cell 4.
    RecordPtr scope = makeScope();
    auto& s = static_cast<CAudioVizDataVScope&>(*scope);
    EXPECT_EQ(s.cells.count(), 13);
    ASSERT_EQ(s.planes.count(), 2);
    EXPECT_EQ(s.planes[0], s.cells.data());
    EXPECT_EQ(s.planes[1], s.cells.data() + 4);
}

TEST(VizRecords, KindsWithoutClassAreSkippedBySizeAndClonedAsBareHeaders)
{
    for (int32_t kind : {2, 7, -1})
    {
        SCOPED_TRACE(kind);
        // Twelve body bytes after an eight-byte head make 20, which is what consumed has to show;
        // the four bytes put behind them are not part of the frame.
        Bytes bytes = frame(kind, Bytes(12, 0xEE));
        put(bytes, int32_t(0x12345678)); // what follows stays unread
        Created c = createFrom(bytes, makeMeter().release());
        EXPECT_EQ(c.error, "");
        EXPECT_FALSE(c.record); // the earlier record was deleted (ASan would report it otherwise)
        EXPECT_EQ(c.consumed, 20);
    }
    // A frame of an unknown kind that is cut short is an error.
    EXPECT_NE(createFrom(frame(7, Bytes(5), 12)).error, "");

    CAudioVizData odd;
    setHeader(odd);
    odd.kind = 9;
    RecordPtr copy(CAudioVizData::clone(odd));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->kind, CAudioVizData::kKindBare);
    EXPECT_EQ(copy->groupIndex, 7);
    EXPECT_EQ(copy->exportSlot, 47);
}

TEST(VizRecords, DamagedBodiesAreRefusedAndLeaveTheCallersRecord)
{
    // extra cuts the 40-byte body or pads it with zeros: -1 gives 39 bytes, one short of the last
    // double, and 4 gives 44, four more than the meter reads.
    auto meterBody = [](int extra)
    {
        Bytes b;
        putHeader(b);
        put(b, 1.0);
        put(b, 2.0);
        const ptrdiff_t length = ptrdiff_t(b.size()) + extra;
        b.resize(size_t(length), 0);
        return b;
    };
    // The count field and the values really written are set apart, so the count can lie. With
    // count 3 and two values, 44 bytes follow the count where 3 * 8 + 28 = 52 are needed. A count
    // of 1 << 28 would mean 2^31 bytes, more than a signed 32-bit size can hold.
    auto spectrum = [](int32_t count, int values)
    {
        Bytes b;
        putHeader(b);
        put(b, count);
        for (int i = 0; i < values; ++i)
            put(b, 1.0);
        put(b, 0.0);
        put(b, int32_t(0));
        put(b, int32_t(0));
        put(b, 0.0);
        put(b, int32_t(0));
        return b;
    };
    // Sizes 2 and 3 need 13 cells, so 12 and 14 miss on either side. For size -2 the 4 cells do
    // match, as (-2) * (-2) is 4, so the sign itself has to be checked.
    auto scope = [](int32_t cells, const std::vector<int32_t>& sizes)
    {
        Bytes b;
        putHeader(b);
        put(b, cells);
        for (int i = 0; i < cells; ++i)
            put(b, uint32_t(i));
        put(b, int32_t(sizes.size()));
        for (int32_t s : sizes)
            put(b, s);
        return b;
    };
    Bytes info;
    putHeader(info);
    put(info, int32_t(1000)); // text longer than the frame
    info.resize(info.size() + 10, 'x');
    Bytes infoLong;
    putHeader(infoLong);
    put(infoLong, int32_t(kMaxStreamStringBytes + 1));

    // A third argument to frame goes into the size field in place of the body's true length: 39
    // claims one byte less than a meter needs, 60 claims 20 more than the stream holds.
    struct Case
    {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"meter body short of its fields", frame(0, meterBody(-1))},
        {"meter frame size below its fields", frame(0, meterBody(0), 39)},
        {"bytes left over", frame(0, meterBody(4))},
        {"negative size", frame(0, meterBody(0), -4)},
        {"stream ends inside the body", frame(0, meterBody(0), 60)},
        {"negative spectrum count", frame(3, spectrum(-1, 0))},
        {"spectrum count beyond the frame", frame(3, spectrum(1 << 28, 0))},
        {"spectrum count beyond the bytes left", frame(3, spectrum(3, 2))},
        {"scope cells fewer than the planes", frame(4, scope(12, {2, 3}))},
        {"scope cells more than the planes", frame(4, scope(14, {2, 3}))},
        {"negative plane size", frame(4, scope(4, {-2}))},
        {"negative plane count", frame(4, scope(0, {}))},
        {"info text past the frame", frame(1, info)},
        {"info text over the string limit", frame(1, infoLong)},
        {"truncated frame head", Bytes{0, 0, 0}},
    };
    // The plane count of "negative plane count" is made negative by hand.
    Bytes& neg = cases[11].bytes;
    int32_t minusOne = -1;
    // Skips the eight-byte head, the record header and the four-byte cell count to reach the plane
    // count. The index 11 above depends on the order of the table, so a case inserted before it
    // would shift the patch onto another frame.
    std::memcpy(neg.data() + 8 + CAudioVizData::kHeaderBytes + 4, &minusOne, 4);

    for (Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CAudioVizData* before = makeMeter().release();
        Created got = createFrom(c.bytes, before);
        EXPECT_NE(got.error, "");
        // The record must also still be alive: got deletes it at the end of the pass, so a create
        // that had freed it would cause a double delete.
        EXPECT_EQ(got.record.get(), before);
    }

    // A frame that claims far more bytes than its stream holds: its counts are held against the stream's
    // end, so no memory is sized for cells that can never arrive.
    Bytes claim;
    putHeader(claim);
    // 16777216 cells of four bytes are 64 MiB, well within the claimed 1 GiB frame, so the frame
    // size can't expose this count.
    put(claim, int32_t(1 << 24));
    Created got = createFrom(frame(4, claim, 1 << 30));
    // The wording is checked because running out of bytes later would be an error too, but after
    // the memory had been taken.
    EXPECT_NE(got.error.find("Count 16777216 does not fit"), std::string::npos) << got.error;
}

namespace
{

// Serves both readers. A record handed in is wrapped in a RecordPtr and so belongs to the sink, in
// order of arrival, with the source name of its block beside it.
struct Collected : CVizPayloadSink, CVizSlotNameSink
{
    struct Item
    {
        std::string source;
        RecordPtr record;
    };
    std::vector<Item> records;
    std::vector<std::pair<int32_t, std::string>> names;

    void onVizRecord(const CString& source, CAudioVizData* record) noexcept override
    {
        records.push_back({source.toNarrow().narrowText(), RecordPtr(record)});
    }
    void onVizSlotName(int32_t slot, const CString& name) noexcept override
    {
        names.emplace_back(slot, name.toNarrow().narrowText());
    }
};

} // namespace

TEST(VizPayload, SourceBlocksReadBackInOrderAndUnknownKindsAreSkipped)
{
    RecordPtr a = makeMeter(), b = makeScope(), c = makeInfo("x");
    const CAudioVizData* own[] = {a.get(), b.get()};
    const CAudioVizData* exported[] = {c.get()};
    Bytes bytes = written(
        [&](COutputStream& out)
        {
            const double time = 2.5;
            CErrorRecord* err = out.write(&time, 8);
            if (!err)
                err = writeVizSourceBlock(out, "level", own, 2);
            if (!err)
                err = writeVizSourceBlock(out, "corr", exported, 1);
            return err;
        });
    // A block with a frame of an unknown kind, then the end.
    put(bytes, int32_t(1));
    // A block is its frame count, the name's byte length, the name and then the frames; the 4 must
    // match the characters inserted next.
    put(bytes, int32_t(4));
    bytes.insert(bytes.end(), {'s', 'c', 'o', 'p'});
    Bytes skipped = frame(7, Bytes(3));
    bytes.insert(bytes.end(), skipped.begin(), skipped.end());
    Bytes end = written([](COutputStream& out) { return writeVizPayloadEnd(out); });
    bytes.insert(bytes.end(), end.begin(), end.end());

    CMemoryReader in(bytes.data(), int32_t(bytes.size()));
    Collected got;
    double time = 0;
    ASSERT_EQ(firstLine(readVizPayload(in, time, got)), "");
    EXPECT_EQ(time, 2.5);
    ASSERT_EQ(got.records.size(), 3u);
    EXPECT_EQ(got.records[0].source, "level");
    EXPECT_EQ(got.records[1].source, "level");
    EXPECT_EQ(got.records[2].source, "corr");
    expectSameFields(*a, *got.records[0].record);
    expectSameFields(*b, *got.records[1].record);
    expectSameFields(*c, *got.records[2].record);
}

TEST(VizPayload, DamagedPayloadsAndNameListsAreErrors)
{
    auto payload = [](std::initializer_list<int32_t> ints)
    {
        Bytes b;
        put(b, 1.0);
        for (int32_t v : ints)
            put(b, v);
        return b;
    };
    // After the time come a negative count, nothing at all, two frames promised with none present,
    // and a meter frame whose 40 body bytes are missing.
    for (const Bytes& bytes : {payload({-1}), payload({}), payload({2, 0}), payload({1, 0, 0, 40})})
    {
        CMemoryReader in(bytes.data(), int32_t(bytes.size()));
        Collected got;
        double time = 0;
        EXPECT_NE(firstLine(readVizPayload(in, time, got)), "");
    }
    auto names = [](std::initializer_list<int32_t> ints)
    {
        Bytes b;
        for (int32_t v : ints)
            put(b, v);
        return b;
    };
    // A list is a count, then slot and text length per name. Refused are a negative count, 49
    // names for 48 slots, the slots 48 and -1 just outside 0 to 47, and a missing second name.
    for (const Bytes& bytes :
         {names({-1}), names({49}), names({1, 48, 0}), names({1, -1, 0}), names({2, 0, 0})})
    {
        CMemoryReader in(bytes.data(), int32_t(bytes.size()));
        Collected got;
        EXPECT_NE(firstLine(readVizSlotNames(in, got)), "");
    }
}
