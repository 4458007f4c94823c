// Definitions of the compiled test data set and made at run time: layouts, flags, converters and ranges,
// states, switches and defaults; information records through their stream form, damaged included;
// allocation, remapping and shared-storage definitions.
#include "CAudioParamAllocDef.h"
#include "CAudioParamConverter.h"
#include "CAudioParamDef.h"
#include "CAudioParamRemapDef.h"
#include "ParamsTestSupport.h"

#include <gtest/gtest.h>

namespace zek::test
{
namespace
{

// Tests parameter definitions from two sources: the tree that loadParamsTestTree() loads before
// each test, reached by path through find() and info(), and scratch objects that makeScratch()
// builds from attribute lists, returning the error text or "" on success. Information records are
// also turned into bytes by savedInfo(), then loaded again whole, cut short or with bad fields.
// The scratch objects are cleared after each test.
std::vector<uint8_t> savedInfo(const CAudioParamInfo& info)
{
    CWriteSeqBuffer out;
    EXPECT_EQ(info.save(out), nullptr);
    return bytesOf(out);
}

// A fatal failure in SetUp() keeps the test body from running, so the tests can rely on the tree
// being loaded. TearDown() runs even then.
class ParamDefTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(loadParamsTestTree(), ""); }
    void TearDown() override { clearScratch(); }

    // Gives null when the object at the path is of another type than T, so one null check by the
    // caller covers the type as well.
    template<class T>
    T* find(const char* path)
    {
        return dynamic_cast<T*>(CObject::sharedObject()->findObject(CString(path)));
    }
    // The name is relative to audio.modTest and must belong to a parameter definition there, since
    // the result is read from it directly.
    const CAudioParamInfo& info(const char* name)
    {
        const CAudioParamDef* def = find<CAudioParamDef>((std::string("audio.modTest.") + name).c_str());
        EXPECT_NE(def, nullptr) << name;
        return def->info();
    }
};

TEST_F(ParamDefTest, PanningIsAPercentStoredAsAFractionWithACentreSwitch)
{
    const CAudioParamInfo& pan = info("pan");
    EXPECT_EQ(pan.layout().elementSize, 1);
    EXPECT_EQ(pan.layout().dataType, kAudioParamFloat);
    EXPECT_EQ(pan.minValue(0), -1.0);
    EXPECT_EQ(pan.maxValue(0), 1.0);
    // Compares addresses: the parameter must use the shared converter object itself, not one that
    // merely behaves alike.
    EXPECT_EQ(pan.converter(0), find<CAudioParamConverter>("audio.paramcvt.percent"));
    EXPECT_EQ(test::text(pan.visualName), "Pan");
    EXPECT_EQ(test::text(pan.fullName), "audio.modTest.pan");
    EXPECT_TRUE(pan.isStorable);
    EXPECT_TRUE(pan.isGlobal);
    EXPECT_FALSE(pan.isPersistent);
    EXPECT_EQ(valuesOf(pan.defaults(), 0), std::vector<double>({0.0}));
    EXPECT_EQ(textsOf(pan.switchNames), std::vector<std::string>({"C"}));
    // The value need not equal the switch value exactly: 0.001 is near enough to 0 to show as "C",
    // where the plain percent form is what 0.5 gets, "50.0".
    EXPECT_EQ(test::text(pan.converter(0)->formatText(pan, 0, 0.001, pan.items(), 0)), "C");
    EXPECT_EQ(test::text(pan.converter(0)->formatText(pan, 0, 0.5, pan.items(), 0)), "50.0");
    bool ok = false;
    EXPECT_EQ(pan.converter(0)->parseText(pan, 0, CString("C"), &ok), 0.0);
    EXPECT_TRUE(ok);
    // 250 percent would be 2.5 as a fraction, which is above the maximum, so parsing holds it at
    // 1.0.
    EXPECT_EQ(pan.converter(0)->parseText(pan, 0, CString("250"), &ok), 1.0);
}

TEST_F(ParamDefTest, FilterTypeNamesItsStates)
{
    const CAudioParamInfo& ft = info("filter-type");
    EXPECT_EQ(textsOf(ft.stateNames),
              std::vector<std::string>({"Off", "Peaking", "Lo-shelf", "Hi-shelf", "Lo-pass", "Hi-pass"}));
    EXPECT_EQ(textsOf(ft.shortStateNames),
              std::vector<std::string>({"Off", "Peaking", "Lo-shlf", "Hi-shlf", "Lo-pass", "Hi-pass"}));
    // The first group has two elements by default: the first in state 1, "Peaking", the second in
    // state 0, "Off".
    EXPECT_EQ(valuesOf(ft.defaults(), 0), std::vector<double>({1, 0}));
    const CAudioParamConverter* cvt = ft.converter(0);
    EXPECT_TRUE(cvt->isDiscrete());
    // The last argument selects the length of the text. For state 2, 0 gives the full name and 1
    // only its first three characters, "Lo-"; for state 3, 2 gives the short name "Hi-shlf".
    EXPECT_EQ(test::text(cvt->formatText(ft, 0, 2, ft.items(), 0)), "Lo-shelf");
    EXPECT_EQ(test::text(cvt->formatText(ft, 0, 2, ft.items(), 1)), "Lo-");
    EXPECT_EQ(test::text(cvt->formatText(ft, 0, 3, ft.items(), 2)), "Hi-shlf");
    // State names are matched without regard to case, unlike switch names, and the success flag
    // may be null.
    EXPECT_EQ(cvt->parseText(ft, 0, CString("hi-SHELF"), nullptr), 3.0);
}

TEST_F(ParamDefTest, TextAndRawDefinitionsHoldItems)
{
    const CAudioParamInfo& name = info("preset-name");
    EXPECT_EQ(name.layout().dataType, kAudioParamText);
    EXPECT_TRUE(name.isStorable && name.isGlobal);
    EXPECT_EQ(name.maxValue(0), CAudioParamInfo::kItemRangeMax);
    // The value of a text parameter is not the text but an item identifier held as a double.
    // Reading it takes three steps: get the value, turn it into an identifier with itemIdOf(), and
    // look that up among the record's items. The converter does the same when given those items.
    EXPECT_EQ(test::text(name.items().findString(itemIdOf(name.defaults().getValue(0, 0, 0)))), "Default");
    EXPECT_EQ(test::text(
                  name.converter(0)->formatText(name, 0, name.defaults().getValue(0, 0, 0), name.items(), 0)),
              "Default");

    const CAudioParamInfo& instance = info("instance-name");
    EXPECT_TRUE(instance.isPersistent);
    EXPECT_FALSE(instance.isStorable);
    EXPECT_TRUE(instance.isGlobal);
    // A missing element would also lead to an empty text, so the element count is checked before
    // the text.
    ASSERT_EQ(instance.defaults().elementCount(0), 1);
    EXPECT_TRUE(instance.items().findString(itemIdOf(instance.defaults().getValue(0, 0, 0))).isEmpty());

    const CAudioParamInfo& palette = info("palette");
    EXPECT_EQ(palette.layout().dataType, kAudioParamRaw);
    ASSERT_EQ(palette.defaults().elementCount(0), 1);
    EXPECT_EQ(palette.items().findRaw(itemIdOf(palette.defaults().getValue(0, 0, 0))).capacity(), 0);
    // findRaw() gives an empty block for an absent item too. Only the count shows that the empty
    // default really is an item.
    EXPECT_EQ(palette.items().count(), 1);

    const CAudioParamInfo& names = info("names");
    EXPECT_EQ(names.defaults().groupCount(), 2);
    // The space is part of the text: "a b" is one item of the first group, not two.
    EXPECT_EQ(test::text(names.items().findString(itemIdOf(names.defaults().getValue(0, 0, 0)))), "a b");
}

TEST_F(ParamDefTest, ElementsOfTwoComponentsHaveAConverterAndRangeEach)
{
    const CAudioParamInfo& xy = info("xy");
    EXPECT_EQ(xy.layout().elementSize, 2);
    EXPECT_TRUE(xy.layout().singleGroup);
    EXPECT_EQ(test::text(xy.registryName), "plugin.param-registry");
    EXPECT_EQ(textsOf(xy.converterNames),
              std::vector<std::string>({"shared::audio.paramcvt.real", "shared::audio.paramcvt.real"}));
    EXPECT_EQ(xy.minValue(1), -1.0);
    // Values of a group are listed element by element, so these four are the two elements (0.5, 0)
    // and (0.25, -1). The second group has the single element (1, 1).
    EXPECT_EQ(valuesOf(xy.defaults(), 0), std::vector<double>({0.5, 0, 0.25, -1}));
    EXPECT_EQ(valuesOf(xy.defaults(), 1), std::vector<double>({1, 1}));
    // Four is the number of values in the first group, not the six of both groups together.
    EXPECT_EQ(xy.defaults().defaultValueCount(), 4);
}

TEST_F(ParamDefTest, InformationRecordsRoundTripAndResolveTheirConvertersByName)
{
    for (const char* name :
         {"pan", "filter-type", "preset-name", "instance-name", "palette", "names", "xy", "gain"})
    {
        SCOPED_TRACE(name);
        const CAudioParamInfo& original = info(name);
        const std::vector<uint8_t> bytes = savedInfo(original);
        CAudioParamInfo* copy = nullptr;
        CMemoryReader in(bytes.data(), int32_t(bytes.size()));
        ASSERT_EQ(firstLine(CAudioParamInfo::loadNew(copy, in)), "");
        ASSERT_NE(copy, nullptr);
        // Saving the copy again and comparing bytes covers every field that the stream holds,
        // including those not compared one by one below.
        EXPECT_EQ(savedInfo(*copy), bytes);
        EXPECT_EQ(copy->layout(), original.layout());
        EXPECT_EQ(textsOf(copy->stateNames), textsOf(original.stateNames));
        EXPECT_EQ(textsOf(copy->switchNames), textsOf(original.switchNames));
        // Loading finds each converter by its stored name, so copy and original must end up with
        // the very same converter objects.
        for (int c = 0; c < original.layout().elementSize; ++c)
            EXPECT_EQ(copy->converter(c), original.converter(c));
        EXPECT_EQ(copy->defaults().defaultValueCount(), original.defaults().defaultValueCount());
        // loadNew() hands the record over to the caller, who has to delete it.
        delete copy;
    }
}

TEST_F(ParamDefTest, DamagedInformationStreamsFailAndLeaveNoRecord)
{
    const std::vector<uint8_t> good = savedInfo(info("xy"));
    // Every truncation ends with an error record.
    for (size_t cut = 0; cut < good.size(); ++cut)
    {
        CAudioParamInfo* record = nullptr;
        CMemoryReader in(good.data(), int32_t(cut));
        ASSERT_NE(firstLine(CAudioParamInfo::loadNew(record, in)), "") << cut;
        // After a failure the caller gets no partly filled record and has nothing to delete.
        EXPECT_EQ(record, nullptr);
    }
    // Builds the start of a record, up to the layout and the two integers after it. Only the
    // version, element size and data type vary. Cases that must fail further on append a converter
    // name, its two range values and then the state count.
    auto head = [](int32_t version, int32_t esize, int32_t dtype)
    {
        return Bytes()
            .i32(version)
            .i32(0)
            .i32(0)
            .i32(0)
            .text("v")
            .text("f")
            .text("r")
            .i32(esize)
            .i32(dtype)
            .i32(0)
            .i32(0);
    };
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    // The first four cases are refused on the header alone. The last two have a valid layout of
    // one component, so one converter name with one range is enough to reach the check they are
    // meant for.
    const Case cases[] = {
        {"version", head(2, 1, 0).data, "Unsupported data set version 2."},
        {"element size", head(1, 0, 0).data, "Invalid parameter layout (esize=0, dtype=0)."},
        {"data type", head(1, 1, 3).data, "Invalid parameter layout (esize=1, dtype=3)."},
        {"text of two components", head(1, 2, 1).data, "Invalid parameter layout (esize=2, dtype=1)."},
        {"unknown converter", head(1, 1, 0).text("shared::audio.paramcvt.nope").f64(0).f64(1).data,
         "Audio parameter converter 'shared::audio.paramcvt.nope' not found."},
        {"negative state count", head(1, 1, 0).text("shared::audio.paramcvt.real").f64(0).f64(1).i32(-2).data,
         "Invalid count -2."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CAudioParamInfo* record = nullptr;
        CMemoryReader in(c.bytes.data(), int32_t(c.bytes.size()));
        EXPECT_EQ(firstLine(CAudioParamInfo::loadNew(record, in)), c.message);
        EXPECT_EQ(record, nullptr);
    }
}

TEST_F(ParamDefTest, DefinitionAttributesAreCheckedInOrder)
{
    const char* real = "shared::audio.paramcvt.real";
    const char* text = "shared::audio.paramcvt.text";
    struct Case
    {
        const char* name;
        std::initializer_list<std::pair<const char*, const char*>> attrs;
        const char* message;
    };
    // Most cases leave out attributes that are checked later, so the message shows which check
    // came first: element size and data type, then converters, then the range, then the defaults.
    // For example, the text of two components has no converter either, but the size is reported.
    // Attributes that are absent show up as empty text inside the message. The raw case gives no
    // range and is accepted.
    const Case cases[] = {
        {"no element size", {{"converter", real}, {"def-values", "0"}}, "Invalid element size  specified."},
        {"text of two components",
         {{"element-size", "2"}, {"data-type", "string"}},
         "Invalid element size 2 for non-float data specified."},
        {"a missing third converter",
         {{"element-size", "3"}, {"converter", real}, {"converter2", real}},
         "Audio parameter converter '' not found."},
        {"not enough maxima",
         {{"element-size", "2"},
          {"converter", real},
          {"converter2", real},
          {"min-values", "0 0"},
          {"max-values", "1"}},
         "Not enough maximum values defined 1 (should be 2)."},
        {"not enough minima",
         {{"element-size", "1"}, {"converter", real}, {"min-values", ""}, {"max-values", "1"}},
         "Not enough minimum values defined 0 (should be 1)."},
        {"an empty range",
         {{"element-size", "1"}, {"converter", real}, {"min-values", "2"}, {"max-values", "2"}},
         "Zero default min-max values difference detected in element 0."},
        {"a real without defaults",
         {{"element-size", "1"}, {"converter", real}, {"min-values", "0"}, {"max-values", "1"}},
         "Default values parsing error."},
        {"raw of one component",
         {{"element-size", "1"}, {"data-type", "raw"}, {"converter", text}, {"def-values", "0"}},
         ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CObject* made = nullptr;
        EXPECT_EQ(makeScratch(made, "audio:param", c.name, c.attrs), c.message);
    }
}

TEST_F(ParamDefTest, DefinitionFlagsTypesAndSwitches)
{
    const char* real = "shared::audio.paramcvt.real";
    CObject* made = nullptr;
    // The data type is matched with its case: "String" is not "string", so the parameter becomes a
    // float one and needs the range and defaults given here.
    ASSERT_EQ(makeScratch(made, "audio:param", "p",
                          {{"element-size", "1"},
                           {"data-type", "String"},
                           {"converter", real},
                           {"min-values", "0"},
                           {"max-values", "1"},
                           {"def-values", "0.5"},
                           {"is-persistent", "true"},
                           {"is-storable", "true"},
                           {"switch-values", "0,1"},
                           {"switch-names", "Off"}}),
              "");
    const CAudioParamInfo& p = static_cast<CAudioParamDef*>(made)->info();
    EXPECT_EQ(p.layout().dataType, kAudioParamFloat);
    EXPECT_TRUE(p.isPersistent);
    // Both flags are set to true in the attributes, but persistent wins and storable is dropped.
    // The parameter also comes out global without asking for it.
    EXPECT_FALSE(p.isStorable);
    EXPECT_TRUE(p.isGlobal);
    EXPECT_EQ(p.switchValues.count(), 2);
    // One name was given for two values. The list of names is filled up with an empty text so that
    // both lists have the same length.
    EXPECT_EQ(textsOf(p.switchNames), std::vector<std::string>({"Off", ""}));
    CString name;
    EXPECT_FALSE(p.findSwitchName(1.0, name)); // only the first switch is looked up
    // The lookup allows a small distance from the switch value, so 0.004 counts as 0.
    EXPECT_TRUE(p.findSwitchName(0.004, name));
    EXPECT_EQ(test::text(name), "Off");
    double value = -1;
    EXPECT_TRUE(p.findSwitchValue(CString("Off"), value));
    // The case of the letters matters when a switch name is turned into a value.
    EXPECT_FALSE(p.findSwitchValue(CString("off"), value));

    ASSERT_EQ(makeScratch(made, "audio:param", "q",
                          {{"element-size", "1"},
                           {"converter", real},
                           {"min-values", "0"},
                           {"max-values", "1"},
                           {"def-values", "0"},
                           {"switch-values", "0,x"},
                           {"switch-names", "A,B"}}),
              "");
    // One value that is not a number discards the whole list, the good 0 and both names included,
    // while the definition itself is still made without an error.
    EXPECT_EQ(static_cast<CAudioParamDef*>(made)->info().switchValues.count(), 0);
    EXPECT_EQ(static_cast<CAudioParamDef*>(made)->info().switchNames.count(), 0);

    ASSERT_EQ(makeScratch(made, "audio:param", "t",
                          {{"element-size", "1"},
                           {"data-type", "string"},
                           {"converter", "shared::audio.paramcvt.text"},
                           {"min-values", "5"},
                           {"max-values", "6"}}),
              "");
    const CAudioParamInfo& t = static_cast<CAudioParamDef*>(made)->info();
    EXPECT_EQ(t.minValue(0), 0.0); // the range of every text parameter, whatever its texts say
    EXPECT_EQ(t.maxValue(0), CAudioParamInfo::kItemRangeMax);
    // No default values were given. A text parameter then gets one group with one element that
    // refers to an empty text, where a real parameter is refused with a parsing error.
    ASSERT_EQ(t.defaults().groupCount(), 1);
    ASSERT_EQ(t.defaults().elementCount(0), 1);
    EXPECT_TRUE(t.items().findString(itemIdOf(t.defaults().getValue(0, 0, 0))).isEmpty());
}

TEST_F(ParamDefTest, StateNameTexts)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> names;
        std::vector<std::string> shortNames;
    };
    // Semicolons separate the states and empty entries are skipped. A bar separates the name from
    // the short name, spaces around both are trimmed, and a third part is ignored. Without a short
    // name the first seven characters serve, so "Frequencies" becomes "Frequen". A lone bar is
    // taken as the name itself, with an empty short name.
    const Case cases[] = {
        {"Off;On", {"Off", "On"}, {"Off", "On"}},
        {" Lo-shelf | Lo-shlf ;;Frequencies", {"Lo-shelf", "Frequencies"}, {"Lo-shlf", "Frequen"}},
        {"A|B|C", {"A"}, {"B"}},
        {"|", {"|"}, {""}},
        {"", {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        CAudioParamInfo record;
        ASSERT_EQ(firstLine(record.parseStateNames(CString(c.text))), "");
        EXPECT_EQ(textsOf(record.stateNames), c.names);
        EXPECT_EQ(textsOf(record.shortStateNames), c.shortNames);
    }
    CAudioParamInfo record;
    // A text starting with "@/" names a place to fetch the state names from, and it is an error
    // when nothing is found there.
    EXPECT_EQ(firstLine(record.parseStateNames(CString("@/params-test-missing"))),
              "No state names data available in '@/params-test-missing'.");
}

TEST_F(ParamDefTest, AllocationDefinitions)
{
    const auto* pan = find<CAudioParamAllocDef>("audio.modTest.alloc-pan");
    ASSERT_NE(pan, nullptr);
    EXPECT_EQ(test::text(pan->paramName()), "pan");
    EXPECT_EQ(pan->index(), 0);
    // This definition hands the caller's group and element back unchanged, while alloc-xy below
    // answers -1 for the same group.
    EXPECT_EQ(pan->groupFilterFor(2), 2);
    EXPECT_EQ(pan->elementFilterFor(1), 1);
    const auto* xy = find<CAudioParamAllocDef>("audio.modTest.alloc-xy");
    EXPECT_EQ(xy->index(), 3);
    EXPECT_EQ(xy->groupFilterFor(2), -1);
    EXPECT_TRUE(xy->isSmoothUpdate());
    EXPECT_FALSE(xy->useAllElements());

    // The bad index is quoted as written. The second object has a valid index, so only the missing
    // name can be the cause of its error.
    CObject* made = nullptr;
    EXPECT_EQ(makeScratch(made, "audio:param-alloc", "a", {{"param-name", "p"}, {"index", "-1"}}),
              "Invalid parameter's 'p' index '-1' specified.");
    EXPECT_EQ(makeScratch(made, "audio:param-alloc", "b", {{"index", "1"}}),
              "Invalid parameter name specified.");
}

TEST_F(ParamDefTest, RemappingDefinitions)
{
    const auto* text = find<CAudioParamRemapDef>("audio.modTest.remap-text");
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->count(), 2);
    EXPECT_EQ(test::text(text->pair(1).from), "modMidSide.mid-pan");
    EXPECT_EQ(test::text(text->pair(1).to), "pan");
    const auto* attrs = find<CAudioParamRemapDef>("audio.modTest.remap-attrs");
    ASSERT_EQ(attrs->count(), 1);
    EXPECT_EQ(test::text(attrs->pair(0).to), "^bypass-enable");

    struct Case
    {
        const char* content;
        const char* message;
        std::vector<std::pair<std::string, std::string>> pairs;
    };
    // Without a semicolon, blanks separate the pairs: "a=b c=d" gives two. Blanks around the
    // equals sign are therefore accepted only when a semicolon ends the pair, which is why "a =
    // b;" works and "a = b" is refused. A doubled equals sign counts as one, but a second one
    // further on, or an empty left side, makes the string invalid. Null stands for a definition
    // with no content.
    const Case cases[] = {
        {"x==y", "", {{"x", "y"}}},
        {"  modDelay.time  =  delay ;", "", {{"modDelay.time", "delay"}}},
        {"a=b c=d", "", {{"a", "b"}, {"c", "d"}}},
        {"a = b; c = d;", "", {{"a", "b"}, {"c", "d"}}},
        {"x=y=z", "Invalid remapping string 'x=y=z' defined.", {}},
        {"=y", "Invalid remapping string '=y' defined.", {}},
        {"a = b", "Invalid remapping string 'a = b' defined.", {}},
        {nullptr, "No remappings defined.", {}},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.content ? c.content : "(none)");
        CObject* made = nullptr;
        const std::string name = std::to_string(n++);
        EXPECT_EQ(makeScratch(made, "audio:param-remap", name.c_str(), {}, c.content), c.message);
        // The object must exist even when its content was refused, so this check comes before the
        // error cases are skipped.
        auto* def = dynamic_cast<CAudioParamRemapDef*>(made);
        ASSERT_NE(def, nullptr);
        if (*c.message)
            continue;
        // Pairs are compared in the order they were written, not just as a set.
        std::vector<std::pair<std::string, std::string>> pairs;
        for (int i = 0; i < def->count(); ++i)
            pairs.push_back({test::text(def->pair(i).from), test::text(def->pair(i).to)});
        EXPECT_EQ(pairs, c.pairs);
    }
}

TEST_F(ParamDefTest, SharedStorageDefinitions)
{
    const auto* color = find<CAudioParamSharedStorage>("audio.modTest.shared-color");
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(test::text(color->param()), "uicolor");
    EXPECT_EQ(test::text(color->dataName()), "uicolor-name");
    // Each failing definition has a single thing wrong, so its message can have only one cause. A
    // missing storage type is reported with empty quotes, in the same words as the unknown
    // "Local", and "group" is accepted.
    CObject* made = nullptr;
    EXPECT_EQ(makeScratch(made, "audio:param-shared-storage", "a",
                          {{"param", "p"}, {"data-name", "d"}, {"storage-type", "Local"}}),
              "Invalid storage type \"Local\" specified.");
    EXPECT_EQ(makeScratch(made, "audio:param-shared-storage", "b", {{"param", "p"}, {"data-name", "d"}}),
              "Invalid storage type \"\" specified.");
    EXPECT_EQ(
        makeScratch(made, "audio:param-shared-storage", "c", {{"data-name", "d"}, {"storage-type", "local"}}),
        "Invalid parameter name specified.");
    EXPECT_EQ(
        makeScratch(made, "audio:param-shared-storage", "d", {{"param", "p"}, {"storage-type", "local"}}),
        "Invalid shared data name specified.");
    EXPECT_EQ(makeScratch(made, "audio:param-shared-storage", "e",
                          {{"param", "p"}, {"data-name", "d"}, {"storage-type", "group"}}),
              "");
}

} // namespace
} // namespace zek::test
