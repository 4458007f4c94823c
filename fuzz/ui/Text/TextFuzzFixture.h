// The font and the image set that the text fuzzers lay text out in, made in memory and registered as
// embedded resources under the shared root: the font "text" (regular and bold) has the codes 32 to 299 but
// 100 to 109, glyph 164 among them, 6 pixels wide at scale 2 and 7 at 1; the image set "is.button" has the
// ranges "Dot", "HR" and "Tall". Made once per fuzzing process.
#pragma once

#include "CClassInfo.h"
#include "CErrorRecord.h"
#include "CFont.h"
#include "CFontObject.h"
#include "CImage.h"
#include "CImageLayer.h"
#include "CImageSet.h"
#include "CMemPool.h"
#include "CObject.h"
#include "CoreTextGlobals.h"
#include "DataSetResource.h"
#include "UIResourcesCreators.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace zek::fuzz
{

inline CImage* mask(int32_t width, int32_t height, double scale, double advance, int32_t yOffset)
{
    auto* layer = new CImageLayer();
    std::vector<uint8_t> pixels(size_t(width * height) + 1, 200);
    freeError(layer->setup(0, width, height, 0, yOffset, 0, 0, 0, 1, 255, nullptr, 0, scale, advance));
    freeError(layer->copyRawPixels(pixels.data()));
    auto* image = new CImage();
    image->addLayer(layer);
    return image;
}

struct TextFuzzFixture
{
    CObject* root = nullptr;
    CFontObject* font = nullptr;

    TextFuzzFixture()
    {
        poolInit();
        initCoreTextGlobals();
        CFont f;
        for (int32_t c = 32; c < 300; ++c)
            if (c < 100 || c > 109)
                f.setImage(c, mask(5, 8, 2.0, 13.0, -8));
        f.setMetrics({9.0, 3.0, 0.0, 12.0});
        freeError(test::registerDataSetResource(f, "fuzz/text.fnt"));
        CImageSet set;
        set.setImage(0, mask(6, 6, 1.0, 0.0, 0));
        set.setImage(1, mask(20, 2, 1.0, 0.0, 0));
        set.setImage(2, mask(12, 16, 1.0, 0.0, 0));
        set.setRange(CString("Dot"), 0, 0);
        set.setRange(CString("HR"), 1, 1);
        set.setRange(CString("Tall"), 2, 2);
        freeError(test::registerDataSetResource(set, "fuzz/button.is"));
        freeError(creators::registerTable(creators::kObjectCreatorTable));
        freeError(registerUIResourcesCreators());
        root = CObject::create();
        root->initRoot(nullptr);
        CObject* fontObject = nullptr;
        freeError(root->addChild(fontObject, CString("font"), CString("text"), false));
        for (const char* style : {"regular", "bold"})
        {
            CObject* child = nullptr;
            freeError(fontObject->addChild(child, CString("core:object"), CString(style), false));
            freeError(child->setAttrFromText(CString("is-font-style"), CString("true"), true));
            freeError(child->setAttrFromText(CString("file"), CString("fuzz/text.fnt"), true));
        }
        freeError(fontObject->initChilds());
        font = dynamic_cast<CFontObject*>(fontObject);
        CObject* is = nullptr;
        freeError(root->addChild(is, CString("core:object"), CString("is"), false));
        CObject* button = nullptr;
        freeError(is->addChild(button, CString("imageset"), CString("button"), false));
        freeError(button->setAttrFromText(CString("file"), CString("fuzz/button.is"), true));
        CObject::setSharedObject(root);
        if (!font || !font->font(CFontObject::kRegular))
            std::abort();
    }
};

} // namespace zek::fuzz
