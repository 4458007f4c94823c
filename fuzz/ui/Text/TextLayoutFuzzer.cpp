// Lays random paragraphs out with the text wrapper and measures and lays a random caption out, with random
// widths, insets, scales, alignments, line-height modifiers, spacing, masking, active prefix and maximum
// length, then edits, rescales and lays out again. Every element's text index and every line's first index
// must lie inside the paragraph's laid-out text, and every pass must end (libFuzzer's time-out catches a
// hang).
//
// Input: 16 bytes of settings, then the texts separated by byte 0xFF; byte 0xFE takes the next two bytes as
// a code point (wide texts). The last text is also the caption. The font (codes 32 to 299 but 100 to 109,
// glyph 164 present, 6 pixels wide at scale 2 and 7 at 1) and the image set "is.button" ("Dot", "HR",
// "Tall") are made in memory and registered as embedded resources.
#include "CCaptionText.h"
#include "CClassInfo.h"
#include "CEmbeddedResources.h"
#include "CErrorRecord.h"
#include "CFont.h"
#include "CFontObject.h"
#include "CImage.h"
#include "CImageLayer.h"
#include "CImageSet.h"
#include "CMemPool.h"
#include "CObject.h"
#include "CTextWrapper.h"
#include "CWriteSeqBuffer.h"
#include "CoreTextGlobals.h"
#include "TextFuzzFixture.h"
#include "UIResourcesCreators.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{

using namespace zek;

using Fixture = fuzz::TextFuzzFixture;

// The texts of the input after the settings.
std::vector<CString> textsOf(const uint8_t* data, size_t size)
{
    std::vector<CString> texts(1);
    for (size_t i = 0; i < size; ++i)
    {
        if (data[i] == 0xFF)
        {
            texts.emplace_back();
            continue;
        }
        if (data[i] == 0xFE && i + 2 < size)
        {
            texts.back().appendCodePoint(char32((uint32_t(data[i + 1]) << 8) | data[i + 2]));
            i += 2;
            continue;
        }
        texts.back().appendCodePoint(char32(data[i]));
    }
    return texts;
}

// Aborts when an index leaves its laid-out text.
void check(const CTextWrapper& w, int32_t prefixLength)
{
    for (int32_t p = 0; p < w.paragraphCount(); ++p)
    {
        const CTextWrapper::Paragraph& para = w.paragraph(p);
        const int32_t length = para.text.length() + (p == w.activeParagraph() ? prefixLength : 0);
        for (const CTextWrapper::Line* line : para.lines)
        {
            if (int64_t(line->firstCharIndex) > length || line->paragraphIndex != uint32_t(p))
                std::abort();
            for (const CTextWrapper::Char& c : line->chars)
                if (int64_t(c.textIndex) >= length)
                    std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture fixture;
    if (size < 16)
        return 0;
    static const double kScales[] = {1.0, 1.25, 1.5, 1.75, 2.0, 3.0, 0.5, 0.0};
    const double scale = kScales[data[0] & 7];
    const double width = (data[1] | (data[2] << 8)) / 64.0 - 8.0;
    const uint8_t flags = data[3];
    CTextWrapper w;
    freeError(w.setFontObject(fixture.font));
    w.setVisualScale(scale);
    w.setAvailableWidth(width);
    w.setInsets(data[4] / 16.0, 0.0, data[5] / 16.0, 0.0);
    w.setTextWrapped(flags & 1);
    w.setTextAlignment((flags >> 1) & 3);
    w.setTextAlignmentV(flags & 8);
    w.setPassword(flags & 16);
    w.setAllowNoParagraphs(flags & 32);
    w.setLineHeightModifier(int8_t(data[6]) / 4.0);
    w.setParagraphSpacing(int8_t(data[7]) / 4.0);
    w.setAvailableHeight(data[8]);
    w.setMaxParagraphLength(data[9] & 63);
    const CString prefix(flags & 64 ? "> " : "");
    w.setActiveParagraphPrefix(prefix);
    const std::vector<CString> texts = textsOf(data + 16, size - 16);
    for (const CString& t : texts)
        w.addParagraph(t);
    w.setActiveParagraph(int8_t(data[10]) % 4);
    w.updateLayout();
    check(w, prefix.length());
    // Edits, then a new scale and width.
    const int32_t n = w.paragraphCount();
    if (n > 0)
    {
        w.setParagraphText(data[11] % n, texts.back());
        w.insertParagraph(data[12] % (n + 1), texts.front());
        w.removeParagraph(data[13] % (n + 1));
    }
    w.setVisualScale(kScales[(data[0] >> 3) & 7]);
    w.setAvailableWidth(width * 0.5);
    CStringList dump;
    w.dumpLayout(dump);
    check(w, prefix.length());

    CCaptionText caption;
    caption.fontObject = fixture.font;
    caption.text = texts.back();
    caption.visualScale = scale;
    caption.alignmentH = (data[14] & 3) - 1;
    caption.alignmentV = ((data[14] >> 2) & 3) - 1;
    caption.areaWidth = width;
    caption.areaHeight = data[15];
    caption.measure(caption.textWidth, caption.textHeight, data[14] & 16);
    caption.layout();
    return 0;
}
