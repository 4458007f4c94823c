// The "font" and "imageset" resource objects, loaded as a shared tree from small data sets over fonts and
// image sets registered as embedded resources: style slots, ignored and repeated styles, the style and
// load errors, the read-only "file", image sets decoded at their first use, and image lookup by set and
// image name.
#include "CAttrValue.h"
#include "CClassInfo.h"
#include "CConsole.h"
#include "CDataSetLoader.h"
#include "CErrorRecord.h"
#include "CFont.h"
#include "CFontObject.h"
#include "CImage.h"
#include "CImageLayer.h"
#include "CImageSet.h"
#include "CImageSetObject.h"
#include "CResourceReader.h"
#include "CWriteSeqBuffer.h"
#include "DataSetResource.h"
#include "RecordText.h"
#include "UIResourcesCreators.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace zek::test
{
namespace
{

class ConsoleLines : public CConsole
{
public:
    ConsoleLines() { registerConsole(this); }
    ~ConsoleLines() override { registerConsole(nullptr); }
    void clear() override {}
    void print(const char* text) override { text_ += text; }
    std::string text_;
};

// A one-glyph image: a 1-channel layer with the given advance.
CImage* glyph(double advance)
{
    auto* layer = new CImageLayer();
    const uint8_t pixels[4] = {0, 255, 255, 0};
    EXPECT_EQ(layer->setup(0, 2, 2, 0, -2, 0, 0, 0, 1, -1, pixels, 8, 2.0, advance), nullptr);
    EXPECT_EQ(layer->copyRawPixels(pixels), nullptr);
    auto* image = new CImage();
    EXPECT_TRUE(image->addLayer(layer));
    return image;
}

// Two fonts told apart by their ascent and glyph 'A''s advance, and the checkbox's set (images 1 to 3,
// ranges "", "Active", "Pushed", "Tick"), as embedded resources for the whole run.
void registerResources()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       creators::initDefaultClassInfo();
                       freeError(creators::registerTable(creators::kObjectCreatorTable));
                       freeError(registerUIResourcesCreators());
                       const char* const fonts[] = {"test/regular.fnt", "test/bold.fnt"};
                       const double ascents[] = {14.5, 16.625};
                       for (int k = 0; k < 2; ++k)
                       {
                           CFont font;
                           EXPECT_TRUE(font.setImage('A', glyph(ascents[k])));
                           font.setMetrics({ascents[k], 3.25, 3.0, 10.5});
                           EXPECT_EQ(takeErrText(registerDataSetResource(font, fonts[k])), "");
                       }
                       CImageSet set;
                       for (int i = 1; i <= 3; ++i)
                           EXPECT_TRUE(set.setImage(i, glyph(i)));
                       EXPECT_TRUE(set.setRange(CString(""), 1, 1));
                       EXPECT_TRUE(set.setRange(CString("Active"), 1, 1));
                       EXPECT_TRUE(set.setRange(CString("Pushed"), 3, 3));
                       EXPECT_TRUE(set.setRange(CString("Tick"), 2, 2));
                       EXPECT_EQ(takeErrText(registerDataSetResource(set, "test/checkbox.is")), "");
                       // Version 1 and then no block where the set's block should be.
                       static const std::vector<uint8_t> broken = {8, 0, 0,    0,    1,    0,
                                                                   0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
                       static const CEmbeddedResourceEntry table[] = {{broken.data(), "test/broken.is"},
                                                                      {nullptr, nullptr}};
                       EXPECT_TRUE(registerEmbeddedResources(table));
                   });
}

// A data set loaded as the shared tree (read-only once its children are initialised).
struct SharedTree
{
    explicit SharedTree(const char* name)
    {
        registerResources();
        root = CObject::create();
        root->initRoot(nullptr);
        CResourceReader::setFileFallback(true);
        error = allLines(CDataSetLoader::loadXMLData(
            root, CString((std::string(ZEK_RESOURCES_DATA "/") + name).c_str()), true));
        CResourceReader::setFileFallback(false);
        CObject::setSharedObject(root);
    }
    ~SharedTree()
    {
        CObject::setSharedObject(nullptr);
        root->release();
    }
    template<class T>
    T* find(const char* path)
    {
        return dynamic_cast<T*>(root->findObject(CString(path)));
    }
    CObject* root = nullptr;
    std::string error;
};

double ascentOf(const CFont* font)
{
    return font ? font->metrics().ascent : -1.0;
}

TEST(ResourceObjectTest, FontObjectsFillTheirDeclaredStyles)
{
    SharedTree tree("Resources.xml");
    ASSERT_EQ(tree.error, "");
    auto* pair = tree.find<CFontObject>("font.pair");
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->slotCount(), 5);
    // Named by the data, each decoded at its first use.
    EXPECT_FALSE(pair->isDecoded(CFontObject::kRegular));
    EXPECT_FALSE(pair->isDecoded(CFontObject::kBold));
    EXPECT_EQ(ascentOf(pair->font(CFontObject::kRegular)), 14.5);
    EXPECT_TRUE(pair->isDecoded(CFontObject::kRegular));
    EXPECT_FALSE(pair->isDecoded(CFontObject::kBold));
    EXPECT_EQ(ascentOf(pair->font(CFontObject::kBold)), 16.625);
    // A style set to false and a child without "is-font-style" are ignored whatever their names.
    for (int32_t style : {CFontObject::kBoldItalic, CFontObject::kItalic, CFontObject::kSuperscript})
        EXPECT_EQ(pair->font(style), nullptr) << style;
    ASSERT_NE(pair->font(CFontObject::kRegular)->image('A'), nullptr);
    EXPECT_EQ(pair->font(CFontObject::kRegular)->image('A')->layer(0)->advance(), 14.5);

    // A font that opens but does not decode stays empty, logged once at its first use.
    ConsoleLines console;
    auto* broken = tree.find<CFontObject>("font.broken");
    ASSERT_NE(broken, nullptr);
    const CFont* empty = broken->font(CFontObject::kRegular);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->imageCount(), 0);
    EXPECT_NE(console.text_.find("Sources/UI/Resources/CFontObject( 62 ) // font.broken"), std::string::npos)
        << console.text_;
    console.text_.clear();
    EXPECT_EQ(broken->font(CFontObject::kRegular), empty);
    EXPECT_EQ(console.text_, "");
}

// The loader drops a tree whose initialisation failed, so only the records are seen here.
TEST(ResourceObjectTest, StyleAndLoadErrors)
{
    struct Case
    {
        const char* data;
        std::vector<std::string> parts; // expected in the error's lines
    };
    const std::vector<Case> cases = {
        {"BadStyle.xml", {"Unknown font style 'Bold'.\nSources/UI/Resources/CFontObject( 56 ) // caps\n"}},
        {"MissingFile.xml", {"test/nowhere.fnt", "Sources/UI/Resources/CFontObject( 62 ) // lost\n"}},
    };
    for (const Case& c : cases)
    {
        SharedTree tree(c.data);
        for (const std::string& part : c.parts)
            EXPECT_NE(tree.error.find(part), std::string::npos) << c.data << ": " << tree.error;
    }
}

TEST(ResourceObjectTest, ImageSetFileLoadsOnceTheTreeIsWritableOnly)
{
    SharedTree tree("Resources.xml");
    ASSERT_EQ(tree.error, "");
    auto* checkbox = tree.find<CImageSetObject>("is.checkbox");
    ASSERT_NE(checkbox, nullptr);
    // Named by the data, decoded at its first use.
    EXPECT_FALSE(checkbox->isDecoded());
    ASSERT_NE(checkbox->imageSet(), nullptr);
    EXPECT_TRUE(checkbox->isDecoded());
    EXPECT_EQ(checkbox->imageSet()->imageCount(), 4);
    EXPECT_EQ(tree.find<CImageSetObject>("is.blank")->imageSet(), nullptr);
    // The shared tree is read-only: a new value changes nothing.
    CImageSet* held = checkbox->imageSet();
    EXPECT_EQ(allLines(checkbox->setAttrFromText(CString("file"), CString("test/regular.fnt"), true)), "");
    EXPECT_EQ(checkbox->imageSet(), held);

    // On a writable object every setting loads again; empty text and a failing load keep the set.
    CImageSetObject loose;
    auto setFile = [&loose](const char* text)
    {
        CAttrValue value;
        value.setFromText(CString(text));
        return allLines(loose.attrFile(&value));
    };
    EXPECT_EQ(setFile("test/checkbox.is"), "");
    CImageSet* first = loose.imageSet();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(setFile(""), "");
    EXPECT_EQ(loose.imageSet(), first);
    const std::string failed = setFile("test/gone.is");
    EXPECT_NE(failed.find("Sources/UI/Resources/CImageSetObject( 53 )"), std::string::npos) << failed;
    EXPECT_EQ(loose.imageSet(), first);
    EXPECT_EQ(setFile("test/checkbox.is"), "");
    EXPECT_NE(loose.imageSet(), nullptr);

    // A set that opens but does not decode reads as missing, logged once at its first use.
    ConsoleLines console;
    EXPECT_EQ(setFile("test/broken.is"), "");
    EXPECT_EQ(loose.imageSet(), nullptr);
    EXPECT_NE(console.text_.find("Sources/UI/Resources/CImageSetObject( 53 )"), std::string::npos)
        << console.text_;
    console.text_.clear();
    EXPECT_EQ(loose.imageSet(), nullptr);
    EXPECT_EQ(console.text_, "");
    EXPECT_TRUE(loose.isDecoded());
}

TEST(ResourceObjectTest, FindImageByRangeNameWithFallbackToImageZero)
{
    SharedTree tree("Resources.xml");
    ASSERT_EQ(tree.error, "");
    const CImageSet& set = *tree.find<CImageSetObject>("is.checkbox")->imageSet();
    ConsoleLines console;
    struct Case
    {
        const char* path;
        const char* name;
        bool fallback;
        const CImage* expected;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"is.checkbox", "Tick", false, set.image(2), ""},
        {"is.checkbox", "Pushed", true, set.image(3), ""},
        // A missing name counts as image 0, which the checkbox does not hold.
        {"is.checkbox", "Missing", false, nullptr, "Range not found <Missing>"},
        {"is.checkbox", "Missing", true, set.image(0), "Range not found <Missing>"},
        {"is.checkbox", "", false, set.image(1), ""},
        {"is.blank", "Tick", true, nullptr, ""},
        {"is.nowhere", "Tick", true, nullptr, ""},
        {"font.pair", "Tick", true, nullptr, ""},
    };
    for (const Case& c : cases)
    {
        console.text_.clear();
        EXPECT_EQ(CImageSetObject::findImage(CString(c.path), CString(c.name), c.fallback), c.expected)
            << c.path << " " << c.name;
        EXPECT_EQ(console.text_, c.line) << c.path << " " << c.name;
    }
}

} // namespace
} // namespace zek::test
