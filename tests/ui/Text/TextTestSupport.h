// The text room's fixture: the fixture fonts (ZEK_TEXT_FONT_DIR, made by zek_gfxc font: DejaVu Sans Mono,
// every glyph 10 pixels wide at 100 %, ascent 9, descent 3, height 12) and the image set "test/button.is"
// (image 0 "Dot" 6 x 6, image 1 "HR" 20 x 2, image 2 "Tall" 12 x 16, image 3 "Duo" 6 x 6 with layers of
// kinds 0 and 2, image 4 "DynListArrow" a 5 x 9 triangle pointing right, masks made at scale 1; the range
// "Gone" names image 5, which the set lacks) registered as embedded resources, and the data set
// ZEK_TEXT_DATA loaded as the shared tree: "font.fixture" (five styles), "font.plain" (regular only),
// "font.ascii" (a font made here of printable ASCII only, 8 pixels wide), "is.button".
#pragma once

#include "CDataSetLoader.h"
#include "CEmbeddedResources.h"
#include "CErrorRecord.h"
#include "CFont.h"
#include "CFontObject.h"
#include "CImage.h"
#include "CImageLayer.h"
#include "CImageSet.h"
#include "CObject.h"
#include "CResourceReader.h"
#include "CStringList.h"
#include "DataSetResource.h"
#include "RecordText.h"
#include "UIResourcesCreators.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace zek::test
{

inline CImage* maskImage(int32_t width, int32_t height)
{
    auto* layer = new CImageLayer();
    std::vector<uint8_t> pixels(size_t(width * height), 255);
    freeError(layer->setup(0, width, height, 0, 0, 0, 0, 0, 1, 255, nullptr, 0, 1.0, 0.0));
    freeError(layer->copyRawPixels(pixels.data()));
    auto* image = new CImage();
    image->addLayer(layer);
    return image;
}

// The image set "test/button.is" as an embedded resource's bytes.
inline std::vector<uint8_t> buttonSetBlob()
{
    CImageSet set;
    set.setImage(0, maskImage(6, 6));
    set.setImage(1, maskImage(20, 2));
    set.setImage(2, maskImage(12, 16));
    set.setRange(CString("Dot"), 0, 0);
    set.setRange(CString("HR"), 1, 1);
    set.setRange(CString("Tall"), 2, 2);
    // Two layers: kind 0 and kind 2 (each takes its own palette colour).
    CImage* duo = maskImage(6, 6);
    auto* second = new CImageLayer();
    std::vector<uint8_t> pixels(36, 255);
    freeError(second->setup(2, 6, 6, 0, 0, 0, 0, 0, 1, 255, nullptr, 0, 1.0, 0.0));
    freeError(second->copyRawPixels(pixels.data()));
    duo->addLayer(second);
    set.setImage(3, duo);
    set.setRange(CString("Duo"), 3, 3);
    // The sub-list arrow: a triangle pointing right.
    auto* arrow = new CImageLayer();
    std::vector<uint8_t> triangle(45, 0);
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 5 - std::abs(y - 4); ++x)
            triangle[size_t(y) * 5 + size_t(x)] = 255;
    freeError(arrow->setup(0, 5, 9, 0, 0, 0, 0, 0, 1, 255, nullptr, 0, 1.0, 0.0));
    freeError(arrow->copyRawPixels(triangle.data()));
    auto* arrowImage = new CImage();
    arrowImage->addLayer(arrow);
    set.setImage(4, arrowImage);
    set.setRange(CString("DynListArrow"), 4, 4);
    // A range past the last image.
    set.setRange(CString("Gone"), 5, 5);
    std::vector<uint8_t> blob;
    freeError(resourceBytes(set, blob));
    return blob;
}

// A font of printable ASCII only (fewer than 165 images: no image 164), every glyph 8 pixels wide at 100 %,
// as an embedded resource's bytes.
inline std::vector<uint8_t> asciiFontBlob()
{
    CFont font;
    for (int32_t c = 32; c < 127; ++c)
    {
        auto* layer = new CImageLayer();
        std::vector<uint8_t> pixels(12, 255);
        freeError(layer->setup(0, 3, 4, 0, -4, 0, 0, 0, 1, 255, nullptr, 0, 1.0, 8.0));
        freeError(layer->copyRawPixels(pixels.data()));
        auto* image = new CImage();
        image->addLayer(layer);
        font.setImage(c, image);
    }
    font.setMetrics({9.0, 3.0, 0.0, 12.0});
    std::vector<uint8_t> blob;
    freeError(resourceBytes(font, blob));
    return blob;
}

inline std::vector<uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Registers the fixture fonts and image set as embedded resources and the resource objects' creators, once
// per process; resources may be read from files from then on (the data set is one).
inline void registerTextResources()
{
    static std::once_flag once;
    std::call_once(
        once,
        []
        {
            static std::vector<std::vector<uint8_t>> blobs;
            static const char* const kStyles[] = {"regular", "bold", "italic", "bold-italic", "sup"};
            static std::vector<std::string> names;
            for (const char* style : kStyles)
            {
                const std::vector<uint8_t> bytes =
                    fileBytes(std::string(ZEK_TEXT_FONT_DIR "/fixture-") + style + ".fnt");
                blobs.push_back(resourceBytes(bytes.data(), bytes.size()));
                names.push_back(std::string("test/fixture-") + style + ".fnt");
            }
            blobs.push_back(buttonSetBlob());
            names.push_back("test/button.is");
            blobs.push_back(asciiFontBlob());
            names.push_back("test/ascii.fnt");
            static std::vector<CEmbeddedResourceEntry> table;
            for (size_t i = 0; i < blobs.size(); ++i)
                table.push_back({blobs[i].data(), names[i].c_str()});
            table.push_back({nullptr, nullptr});
            registerEmbeddedResources(table.data());
            freeError(registerUIResourcesCreators());
            CResourceReader::setFileFallback(true);
        });
}

// Loads the fixture's data set into an object (a shared tree); the load's failure, "" when none.
inline std::string loadTextData(CObject* into)
{
    registerTextResources();
    return allLines(CDataSetLoader::loadXMLData(into, CString(ZEK_TEXT_DATA), true));
}

// A shared tree of the fixture, made once per process and made the shared object; error holds the load's
// failure ("" when none). Tests whose fixture makes its own shared tree load the data into it instead.
class TextFixtureTree
{
public:
    static TextFixtureTree& get()
    {
        static TextFixtureTree tree;
        CObject::setSharedObject(tree.root);
        return tree;
    }
    CFontObject* font(const char* name)
    {
        return dynamic_cast<CFontObject*>(root->findObject(CString((std::string("font.") + name).c_str())));
    }
    CObject* root = nullptr;
    std::string error;

private:
    TextFixtureTree()
    {
        root = CObject::create();
        root->initRoot(nullptr);
        error = loadTextData(root);
    }
};

// A layout report as one text, a line per entry.
inline std::string joined(const CStringList& list)
{
    std::string out;
    for (const CString* s : list)
    {
        const CString narrow = s->toNarrow();
        out.append(narrow.narrowText(), size_t(narrow.length()));
        out.push_back('\n');
    }
    return out;
}

} // namespace zek::test
