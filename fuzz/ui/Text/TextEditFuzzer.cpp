// Runs random key scripts and pastes through the text wrapper's key dispatcher: characters (wide ones too),
// every editing key with random Ctrl and Shift, pointer presses, drags and select-all, with random settings
// (wrapping, alignment, width, maximum length, "accept-chars", read-only, password) and a clipboard that
// holds random text. After every step the caret and both selection ends must stand on a line of the text
// at an index inside its paragraph (or on no line), and every pass must end (libFuzzer's time-out catches a
// hang).
//
// Input: 8 bytes of settings, then steps of three bytes: an operation, then two bytes of argument. The
// first text up to byte 0xFF is the starting text (paragraphs split at byte 0xFE), the rest the clipboard.
// The font and the image set are the text fuzzers' (TextFuzzFixture.h).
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

class CFuzzOwner : public CTextWrapperOwner
{
public:
    void invalidateTextRect(double, double, double, double) noexcept override {}
    void invalidateAllText() noexcept override {}
    void readClipboard(CString& out, int32_t) noexcept override { out = clipboard; }
    void writeClipboard(const CString& text) noexcept override { clipboard = text; }
    CString clipboard;
};

// Aborts when a position stands on a line at an index past its paragraph's text.
void checkPosition(CTextWrapper& w, const CTextWrapper::TextPosition& pos)
{
    if (pos.lineY == -1000.0)
        return;
    const int32_t p = w.paragraphAt(pos);
    if (p < 0)
        return;
    if (p >= w.paragraphCount() || int64_t(pos.charIndex) > w.paragraph(p).text.length())
        std::abort();
}

void check(CTextWrapper& w)
{
    w.updateLayout();
    checkPosition(w, w.caret());
    checkPosition(w, w.selectionAnchor());
    checkPosition(w, w.selectionEnd());
    for (int32_t p = 0; p < w.paragraphCount(); ++p)
        for (const CTextWrapper::Line* line : w.paragraph(p).lines)
            for (const CTextWrapper::Char& c : line->chars)
                if (int64_t(c.textIndex) >= w.paragraph(p).text.length())
                    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture fixture;
    if (size < 8)
        return 0;
    CTextWrapper w;
    CFuzzOwner owner;
    freeError(w.setFontObject(fixture.font));
    w.setOwner(&owner);
    const uint8_t flags = data[0];
    w.setVisualScale((data[1] & 3) + 1.0);
    w.setAvailableWidth(data[2]);
    w.setTextWrapped(flags & 1);
    w.setTextAlignment((flags >> 1) & 3);
    w.setReadOnly((flags & 0x38) == 0x38);
    w.setPassword(flags & 64);
    w.setAllowNoParagraphs(flags & 128);
    w.setMaxParagraphLength(data[3] & 15);
    w.setParagraphSelectable(true);
    w.setParagraphHoverable(true);
    if (data[4] & 1)
        w.setAcceptChars(CString("0123456789.-\n"));
    // The starting text and the clipboard.
    size_t i = 8;
    CString paragraph;
    for (; i < size && data[i] != 0xFF; ++i)
    {
        if (data[i] == 0xFE)
        {
            w.addParagraph(paragraph);
            paragraph = CString();
        }
        else
            paragraph.appendCodePoint(char32(data[i]));
    }
    w.addParagraph(paragraph);
    for (++i; i < size && i < 72; ++i)
        owner.clipboard.appendCodePoint(char32(data[i]) * (data[i] > 0xF0 ? 0x1000 : 1));
    w.placeAtIndex(0, data[5], const_cast<CTextWrapper::TextPosition&>(w.caret()), false, true, false);
    w.focus(data[4] & 2, true);
    check(w);
    int steps = 0;
    for (size_t k = 8; k + 2 < size && steps < 200; k += 3, ++steps)
    {
        const uint8_t op = data[k];
        const uint8_t a = data[k + 1];
        const uint8_t b = data[k + 2];
        bool leave = false;
        switch (op & 7)
        {
            case 0:
            case 1:
                w.handleKey(int32_t(a), false, false, leave);
                break;
            case 2:
                w.handleKey(int32_t(0xE001 + (a % 25)), b & 1, b & 2, leave);
                break;
            case 3:
                w.handleKey(int32_t((uint32_t(a) << 8) | b), false, false, leave);
                break;
            case 4:
                w.mousePress(b & 1, a - 16.0, b - 16.0);
                break;
            case 5:
                w.mouseMove(true, a - 16.0, b - 16.0);
                break;
            case 6:
                w.selectParagraphAtY(b - 16.0);
                break;
            default:
                if (a & 1)
                    w.blur();
                else
                    w.focus(true, b & 1);
                break;
        }
        check(w);
    }
    return 0;
}
