// The product's shared data loaded from the product's embedded-resource table only (no file fallback), as the
// module's start-up does: every font object fills its declared styles and every image set object holds its
// set, so the resource table carries the 9 fonts and 25 image sets under the names the data uses.
#include "CClassInfo.h"
#include "CDataSetLoader.h"
#include "CEmbeddedResources.h"
#include "CErrorRecord.h"
#include "CFont.h"
#include "CFontObject.h"
#include "CImage.h"
#include "CImageSet.h"
#include "CImageSetObject.h"
#include "CResourceReader.h"
#include "RecordText.h"
#include "UIResourcesCreators.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// One test builds an object tree from SharedData.xml with the embedded table as the sole source,
// then finds fonts and image sets in it by dotted path. Creators and table are registered first,
// because the loader needs both to turn the XML into objects. The tree then serves as the
// process-wide shared object for the static image lookups, and the test ends by taking that global
// state down again.
extern const zek::CEmbeddedResourceEntry zekEmbeddedResources[];

namespace zek::test
{
namespace
{

TEST(ProductTableTest, SharedDataLoadsEveryFontAndImageSetFromTheTable)
{
    creators::initDefaultClassInfo();
    ASSERT_EQ(creators::registerTable(creators::kObjectCreatorTable), nullptr);
    ASSERT_EQ(registerUIResourcesCreators(), nullptr);
    ASSERT_TRUE(registerEmbeddedResources(zekEmbeddedResources));
    // With the fallback off, an entry missing from the table shows up as a load error or an
    // unfilled object instead of being quietly read from disk.
    CResourceReader::setFileFallback(false);
    CObject* root = CObject::create();
    root->initRoot(nullptr);
    ASSERT_EQ(allLines(CDataSetLoader::loadXMLData(root, CString("SharedData.xml"), true)), "");
    // CImageSetObject::findImage is static and gets no root, so the lookups near the end depend on
    // this registration.
    CObject::setSharedObject(root);

    struct FontRow
    {
        const char* name;
        std::vector<int32_t> styles;
    };
    // Each list is exhaustive: a style left out of a row must be absent from the font, not merely
    // unchecked.
    const std::vector<FontRow> fonts = {
        {"base", {CFontObject::kRegular, CFontObject::kBold, CFontObject::kSuperscript}},
        {"compact", {CFontObject::kRegular, CFontObject::kSuperscript}},
        {"micro", {CFontObject::kRegular}},
        {"micro-sm", {CFontObject::kRegular}},
        {"micro-sm2", {CFontObject::kRegular}},
        {"small", {CFontObject::kRegular}},
        {"title", {CFontObject::kRegular}},
    };
    for (const FontRow& row : fonts)
    {
        auto* font =
            dynamic_cast<CFontObject*>(root->findObject(CString(("font." + std::string(row.name)).c_str())));
        ASSERT_NE(font, nullptr) << row.name;
        // Walking the whole style range tests both directions. For "compact", regular and
        // superscript must give a font, while bold must give null.
        for (int32_t style = 0; style < CFontObject::kStyleCount; ++style)
        {
            const bool declared = std::find(row.styles.begin(), row.styles.end(), style) != row.styles.end();
            ASSERT_EQ(font->font(style) != nullptr, declared) << row.name << " " << style;
            if (declared)
            {
                EXPECT_GT(font->font(style)->metrics().ascent, 0.0) << row.name;
                EXPECT_NE(font->font(style)->image('A'), nullptr) << row.name;
                // Code 127 is the DEL control character, so a null here shows that a lookup
                // without a glyph answers null rather than some substitute image.
                EXPECT_EQ(font->font(style)->image(127), nullptr) << row.name;
            }
        }
    }
    for (const char* name : {"button",      "buttonab",     "checkbox",     "colorpicker", "csurface",
                             "csurfacebg2", "csurfacebg2b", "editbox",      "framedecor",  "framex1",
                             "framex2",     "groupcaption", "instancename", "knob4",       "knoblabels",
                             "popup",       "popup2",       "ruler",        "scroller",    "shadow",
                             "shadowhard",  "shadowknob",   "statusbar",    "texture",     "zekoran"})
    {
        auto* set =
            dynamic_cast<CImageSetObject*>(root->findObject(CString(("is." + std::string(name)).c_str())));
        ASSERT_NE(set, nullptr) << name;
        ASSERT_NE(set->imageSet(), nullptr) << name;
        EXPECT_GT(set->imageSet()->imageCount(), 0) << name;
    }
    // The mark-up images of texts resolve through the shared tree.
    EXPECT_NE(CImageSetObject::findImage(CString("is.button"), CString("HR"), false), nullptr);
    EXPECT_NE(CImageSetObject::findImage(CString("is.knob4"), CString("KnobStatic"), false), nullptr);

    // The shared pointer is cleared before the release, so it never refers to a tree this test has
    // given up.
    CObject::setSharedObject(nullptr);
    root->release();
    freeResourceMapNodes();
}

} // namespace
} // namespace zek::test
