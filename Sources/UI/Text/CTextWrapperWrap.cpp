// Mark-up and line breaking of one paragraph (CTextWrapper::wrapParagraph).
#include "CFont.h"
#include "CFontObject.h"
#include "CImage.h"
#include "CImageLayer.h"
#include "CImageSetObject.h"
#include "CRounding.h"
#include "CTextWrapper.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace zek
{

namespace
{

// The style flags of the mark-up; all off at the start of a paragraph.
struct StyleFlags
{
    bool bold = false;
    bool italic = false;
    bool color1 = false;
    bool color2 = false;
    bool superscript = false;
};

// What a "[" at a position turned out to be.
enum class TagKind
{
    kNone,  // not a tag: the "[" is an ordinary character
    kStyle, // a style tag, applied to the flags
    kBreak, // [BR]
    kImage, // an inline image
};

struct Tag
{
    TagKind kind = TagKind::kNone;
    // Position of the closing "]".
    int32_t close = -1;
    const CImage* image = nullptr;
    CString colorName;
    bool hasColor = false;
    bool isRule = false;
};

// The text between from and to (exclusive) equals s.
bool rangeEquals(const CString& text, int32_t from, int32_t to, const char* s) noexcept
{
    int32_t i = from;
    for (; s[i - from] != '\0'; ++i)
        if (i >= to || text.charAt(i) != char32(static_cast<unsigned char>(s[i - from])))
            return false;
    return i == to;
}

// The whole text equals s (a text holding a zero character never does).
bool isText(const CString& text, const char* s) noexcept
{
    return rangeEquals(text, 0, text.length(), s);
}

// The pieces of text[from, to) split at separator, empty pieces dropped: the first two.
void firstPieces(const CString& text, int32_t from, int32_t to, char32 separator, CString& first,
                 CString& second, int32_t& count) noexcept
{
    count = 0;
    int32_t start = from;
    for (int32_t i = from; i <= to; ++i)
    {
        if (i < to && text.charAt(i) != separator)
            continue;
        if (i > start)
        {
            if (count == 0)
                first = text.substr(start, i - start);
            else if (count == 1)
                second = text.substr(start, i - start);
            ++count;
        }
        start = i + 1;
    }
}

// The "[" at open: a tag of the mark-up, a found inline image, or nothing.
void readTag(const CString& text, int32_t open, StyleFlags& flags, Tag& tag) noexcept
{
    tag.kind = TagKind::kNone;
    const int32_t close = text.findChar(']', open + 1);
    if (close < 0)
        return;
    tag.close = close;
    const int32_t from = open + 1;
    struct StyleTag
    {
        const char* name;
        int32_t length;
        bool StyleFlags::*flag;
        bool on;
    };
    static const StyleTag kStyles[] = {
        {"B", 1, &StyleFlags::bold, true},          {"/B", 2, &StyleFlags::bold, false},
        {"I", 1, &StyleFlags::italic, true},        {"/I", 2, &StyleFlags::italic, false},
        {"C1", 2, &StyleFlags::color1, true},       {"/C1", 3, &StyleFlags::color1, false},
        {"C2", 2, &StyleFlags::color2, true},       {"/C2", 3, &StyleFlags::color2, false},
        {"SUP", 3, &StyleFlags::superscript, true}, {"/SUP", 4, &StyleFlags::superscript, false},
    };
    if (close - from <= 4)
    {
        const char32 first = close > from ? text.charAt(from) : char32(0);
        for (const StyleTag& s : kStyles)
            if (s.length == close - from && char32(static_cast<unsigned char>(s.name[0])) == first &&
                rangeEquals(text, from, close, s.name))
            {
                flags.*(s.flag) = s.on;
                tag.kind = TagKind::kStyle;
                return;
            }
        if (rangeEquals(text, from, close, "BR"))
        {
            tag.kind = TagKind::kBreak;
            return;
        }
    }
    if (close - from < 4 || !rangeEquals(text, from, from + 4, "IMG="))
        return;
    CString imagePiece;
    CString colorPiece;
    int32_t pieces = 0;
    firstPieces(text, from + 4, close, ':', imagePiece, colorPiece, pieces);
    if (pieces == 0)
        return;
    CString setName;
    CString imageName;
    int32_t names = 0;
    firstPieces(imagePiece, 0, imagePiece.length(), '#', setName, imageName, names);
    if (names == 0)
        return;
    const CImage* image = CImageSetObject::findImage(setName, imageName, true);
    if (!image)
        return;
    tag.kind = TagKind::kImage;
    tag.image = image;
    tag.hasColor = pieces > 1;
    tag.colorName = colorPiece;
    tag.isRule = isText(setName, "is.button") && isText(imageName, "HR");
}

// The glyph of a character in a font: its image at the code, else image 164 in a font of at least 165
// images; null when there is none or it has no layer.
const CImage* glyphOf(const CFont* font, char32 c) noexcept
{
    if (!font)
        return nullptr;
    const int32_t count = font->imageCount();
    const CImage* image = int64_t(c) < count ? font->image(int32_t(c)) : nullptr;
    if (!image && count >= 165)
        image = font->image(164);
    return image && image->layerCount() > 0 ? image : nullptr;
}

static_assert(sizeof(CTextWrapper::Element) == 8, "one element record a character, kept small");

// Elements a run of plain characters makes room for at a time.
constexpr int32_t kRunRoom = 16;
// Advances below this are whole numbers a float holds exactly (2^24).
constexpr float kExactAdvance = 16777216.0F;
// Sums of whole numbers below this are exact in a double (2^53).
constexpr double kExactSum = 9007199254740992.0;

} // namespace

// The working state of one paragraph's wrap.
struct CTextWrapper::WrapState
{
    WrapState(CArray<Line*>& spareLines, Paragraph& paragraph) noexcept
        : spares(spareLines), elements(paragraph.elements), runs(paragraph.runs)
    {
    }
    // The line being built goes back to the spares when the wrap ends.
    ~WrapState()
    {
        if (line && !spares.add(line))
            delete line;
    }
    WrapState(const WrapState&) = delete;
    WrapState& operator=(const WrapState&) = delete;
    CArray<Line*>& spares;
    // The paragraph's elements and runs; the line being built holds the elements from lineFirst on.
    CArray<Element, 1>& elements;
    CArray<Run, 1>& runs;
    int32_t lineFirst = 0;
    // The line being built.
    Line* line = nullptr;
    // Makes line the line being built; false for none.
    bool start(Line* next) noexcept
    {
        line = next;
        return next != nullptr;
    }
    // The elements of the line being built.
    int32_t count() const noexcept { return elements.count() - lineFirst; }
    const Element& at(int32_t k) const noexcept { return elements[lineFirst + k]; }
    bool isGlyphAt(int32_t k) const noexcept
    {
        const int32_t e = lineFirst + k;
        int32_t r = runs.count() - 1;
        while (r > 0 && runs[r].first > e)
            --r;
        return (runs[r].shared & kRunIsGlyph) != 0;
    }
    // Drops the paragraph's elements from end on, with the runs that begin there.
    void cut(int32_t end) noexcept
    {
        elements.setCount(end);
        int32_t r = runs.count();
        while (r > 0 && runs[r - 1].first >= end)
            --r;
        runs.setCount(r);
    }
    // The next element has that source and shared word: the last run goes on, or a run begins; false when
    // memory is short.
    bool useRun(const void* source, uint64_t shared) noexcept
    {
        const int32_t n = runs.count();
        if (n > 0)
        {
            Run& last = runs[n - 1];
            if (last.shared == shared && last.source == source)
                return true;
            if (last.first == elements.count())
            {
                last.source = source;
                last.shared = shared;
                return true;
            }
        }
        return runs.add(Run{source, shared, elements.count()}) != nullptr;
    }
    // Appends an element from the glyphs of font or the inline image (c.isGlyph tells); false when memory is
    // short.
    bool add(const Char& c, const CFont* font) noexcept
    {
        const void* source = c.isGlyph ? static_cast<const void*>(font) : static_cast<const void*>(c.image);
        return useRun(source,
                      packRun(c.shiftY, c.colorIndex, c.colorMode, c.usesTextColor, c.isGlyph, c.isRule)) &&
               elements.add(Element{c.width, c.textIndex | (c.isSpace ? Element::kSpaceBit : 0U)});
    }
    double x = 0.0;
    // The sum of the advances of the line's elements, in their order.
    double right = 0.0;
    double lineHeight = 0.0;
    double contentShift = 0.0;
    int32_t spaces = 0;
    int32_t lineStart = 0;
    bool ruleLine = false;
    // The break point saved at the last space: its index, x, the sum of the advances before it, line height,
    // content shift and style flags.
    int32_t breakIndex = -1;
    double breakX = 0.0;
    double breakRight = 0.0;
    double breakHeight = 0.0;
    double breakShift = 0.0;
    StyleFlags breakFlags;
    // The glyph caches of the styles met so far in this paragraph (the fonts and scale stay as they are).
    GlyphCache* runCaches[CFontObject::kStyleCount] = {};
    // The cache of a style for this paragraph (null when memory is short).
    GlyphCache* runCache(CTextWrapper& wrapper, int32_t style) noexcept
    {
        if (!runCaches[style])
            runCaches[style] = wrapper.glyphCache(style);
        return runCaches[style];
    }
    // Lays the plain characters of an 8-bit text from i on straight from the glyph caches of the styles in
    // flags (not superscript), every element a glyph with that vertical offset, taking the bold, italic and
    // colour tags on the way; stops before a byte the general path takes (RunKind, or a "[" that is none of
    // those tags) and before a glyph that would pass the limit. False when memory is short.
    [[gnu::noinline]] bool layRun(CTextWrapper& wrapper, float shiftY, const char* narrow, int32_t length,
                                  double limit, StyleFlags& flags, int32_t& i,
                                  bool& previousElement) noexcept;
    // The inner loop of a run: glyphs of one style and colour written into reserved room (every field set by
    // layRun).
    struct Glyphs
    {
        const char* narrow;
        int32_t length;
        // The x no glyph may pass, in whole pixels.
        int64_t limit;
        const uint8_t* kinds;
        const CachedGlyph* table;
        int32_t lineStart;
        // Every character from plainFrom on made an element; previousAtFrom tells whether the one before did.
        int32_t plainFrom;
        bool previousAtFrom;
        int32_t at;
        // The x, a whole number.
        int64_t position;
        char* out;
        char* roomEnd;
        // Set when the next element found no room.
        bool needsRoom;
        // The last space laid: its index, x and position, and the number of spaces laid.
        int32_t spaceAt;
        int64_t spaceX;
        int64_t spacePosition;
        int32_t spaceCount;
    };
    // Lays glyphs from run.at on until a byte the general path takes, a glyph past the limit or the end of
    // the room.
    [[gnu::noinline]] static void layGlyphs(Glyphs& run) noexcept;

    // The paragraph's measures: the visual scale, the regular font's line height, the vertical shift of every
    // element (half the line height modifier) and a glyph's own below it.
    double scale = 0.0;
    double lineOf = 0.0;
    double baseShift = 0.0;
    double glyphShift = 0.0;
    // The element of the character c at i, or of the inline image of its tag: the glyph's font, the image's
    // height. False when it makes none (a control character, a character without a glyph, an image without
    // layers).
    bool makeChar(CTextWrapper& wrapper, const CString& text, const Tag& tag, const StyleFlags& flags,
                  int32_t i, char32 c, Char& ch, const CFont*& font, double& imageHeight) noexcept;
    // What breaking the line before a character that does not fit did.
    enum class Break
    {
        kNone,        // no space to break at on this line: the character goes on it
        kBroken,      // the line ended at the saved space; the scan goes on from i
        kOutOfMemory, // the line could not be ended
    };
    // Ends the line at the last space before ch when there is one: the elements after it move to the next
    // line when all are glyphs (ch is then laid again), else the scan goes back to the space (i, flags and
    // previousElement as they were there).
    Break breakAtSpace(CTextWrapper& wrapper, Paragraph& paragraph, int32_t index, const Char& ch,
                       StyleFlags& flags, bool& previousElement, int32_t& i) noexcept;
    // Appends ch, made at i, to the line: its colour, the image's colour name, the x, and the line's height
    // and content shift for an image taller than the line. False when memory is short.
    bool placeChar(CTextWrapper& wrapper, Paragraph& paragraph, const Tag& tag, const StyleFlags& flags,
                   int32_t i, Char& ch, const CFont* font, double imageHeight) noexcept;
};

namespace
{

// Copies the flags one by one (each was written on its own: read as one they would wait for the writes).
void copyFlags(StyleFlags& to, const StyleFlags& from) noexcept
{
    to.bold = from.bold;
    to.italic = from.italic;
    to.color1 = from.color1;
    to.color2 = from.color2;
    to.superscript = from.superscript;
}

// The style of the regular, bold and italic flags.
int32_t plainStyle(const StyleFlags& flags) noexcept
{
    return flags.bold ? (flags.italic ? CFontObject::kBoldItalic : CFontObject::kBold)
                      : (flags.italic ? CFontObject::kItalic : CFontObject::kRegular);
}

int32_t colorModeOf(const StyleFlags& flags) noexcept
{
    return flags.color2 ? 2 : (flags.color1 ? 1 : 0);
}

// The bold, italic or colour tag of an 8-bit text whose "[" is at open, applied to the flags: the position
// of its "]", or -1 for anything else (the general path reads it).
int32_t readPlainTag(const char* narrow, int32_t length, int32_t open, StyleFlags& flags) noexcept
{
    const int32_t from = open + 1;
    int32_t close = from;
    while (close < length && close - from <= 4 && narrow[close] != ']')
        ++close;
    if (close >= length || narrow[close] != ']')
        return -1;
    const char* name = narrow + from;
    const bool closing = close - from > 1 && name[0] == '/';
    if (closing)
        ++name;
    const int32_t n = int32_t(narrow + close - name);
    bool StyleFlags::*flag = nullptr;
    if (n == 1 && name[0] == 'B')
        flag = &StyleFlags::bold;
    else if (n == 1 && name[0] == 'I')
        flag = &StyleFlags::italic;
    else if (n == 2 && name[0] == 'C' && name[1] == '1')
        flag = &StyleFlags::color1;
    else if (n == 2 && name[0] == 'C' && name[1] == '2')
        flag = &StyleFlags::color2;
    if (!flag)
        return -1;
    flags.*flag = !closing;
    return close;
}

} // namespace

bool CTextWrapper::WrapState::layRun(CTextWrapper& wrapper, float shiftY, const char* narrow, int32_t length,
                                     double limit, StyleFlags& flags, int32_t& i,
                                     bool& previousElement) noexcept
{
    // The run adds its whole advances in integers, from a whole x below 2^53 up to the limit or to 2^53:
    // past that the general path adds them as doubles.
    const double x0 = x;
    if (!(std::fabs(x0) < kExactSum && double(int64_t(x0)) == x0))
        return true;
    const GlyphCache* cache = runCache(wrapper, plainStyle(flags));
    if (!cache)
        return true;
    // Every element is written as one word: the advance with the index and the space bit.
    static_assert(std::endian::native == std::endian::little);
    static_assert(offsetof(Element, width) == 0 && offsetof(Element, indexAndSpace) == 4);
    int32_t colorMode = colorModeOf(flags);
    if (!useRun(cache->font, packRun(shiftY, -1, uint32_t(colorMode), true, true, false)))
        return false;
    // The run's state, written back when it ends: the x, the elements, the last space.
    CArray<Element, 1>& chars = elements;
    const int32_t begin = chars.count();
    Glyphs run;
    run.narrow = narrow;
    run.length = length;
    // A whole x passes the limit exactly when it passes the limit rounded down.
    run.limit = limit >= kExactSum || !(limit > -kExactSum) ? int64_t(limit > 0.0 ? kExactSum : -kExactSum)
                                                            : int64_t(std::floor(limit));
    run.kinds = cache->kinds;
    run.table = cache->entries.data();
    run.lineStart = lineStart;
    run.plainFrom = i;
    run.previousAtFrom = previousElement;
    run.at = i;
    run.position = int64_t(x0);
    // Elements are written into room reserved a stretch at a time.
    run.out = reinterpret_cast<char*>(chars.end());
    run.roomEnd = reinterpret_cast<char*>(chars.data() + chars.capacity());
    run.needsRoom = false;
    run.spaceAt = -1;
    run.spaceX = 0;
    run.spacePosition = 0;
    run.spaceCount = 0;
    StyleFlags spaceFlags;
    bool ok = true;
    for (;;)
    {
        const int32_t spacesBefore = run.spaceCount;
        layGlyphs(run);
        if (run.spaceCount != spacesBefore)
            copyFlags(spaceFlags, flags);
        if (run.needsRoom)
        {
            run.needsRoom = false;
            const int32_t count =
                int32_t((run.out - reinterpret_cast<char*>(chars.data())) / int32_t(sizeof(Element)));
            const int32_t left = length - run.at;
            if (!chars.reserve(count + (left < kRunRoom ? left : kRunRoom)) && !chars.reserve(count + 1))
            {
                ok = false;
                break;
            }
            run.out = reinterpret_cast<char*>(chars.data() + count);
            run.roomEnd = reinterpret_cast<char*>(chars.data() + chars.capacity());
            continue;
        }
        // A bold, italic or colour tag: the run goes on in the new style.
        if (run.at >= length || narrow[run.at] != '[')
            break;
        const int32_t close = readPlainTag(narrow, length, run.at, flags);
        if (close < 0)
            break;
        run.at = close + 1;
        run.plainFrom = run.at;
        run.previousAtFrom = false;
        colorMode = colorModeOf(flags);
        chars.setCountWritten(
            int32_t((run.out - reinterpret_cast<char*>(chars.data())) / int32_t(sizeof(Element))));
        cache = runCache(wrapper, plainStyle(flags));
        if (!cache)
            break;
        if (!useRun(cache->font, packRun(shiftY, -1, uint32_t(colorMode), true, true, false)))
        {
            ok = false;
            break;
        }
        run.kinds = cache->kinds;
        run.table = cache->entries.data();
    }
    chars.setCountWritten(
        int32_t((run.out - reinterpret_cast<char*>(chars.data())) / int32_t(sizeof(Element))));
    const auto position = double(run.position);
    const int32_t spaceAt = run.spaceAt;
    // The sums of the advances: the run's advances are whole numbers below 2^24 (RunKind), so with whole
    // numbers below 2^53 at both ends the x moved by exactly their sum; else they are added one by one, as
    // the elements were laid.
    const double moved = position - x0;
    const double spaceMoved = double(run.spacePosition) - x0;
    if (std::fabs(x0) < kExactSum && std::fabs(position) < kExactSum && std::fabs(right) < kExactSum &&
        std::fabs(right + moved) < kExactSum && double(int64_t(x0)) == x0 && double(int64_t(right)) == right)
    {
        if (spaceAt >= 0)
            breakRight = right + spaceMoved;
        right += moved;
    }
    else
        for (int32_t k = begin; k < chars.count(); ++k)
        {
            if (int32_t(chars[k].indexAndSpace & ~Element::kSpaceBit) == spaceAt)
                breakRight = right;
            right += chars[k].width;
        }
    x = position;
    i = run.at;
    previousElement = run.at > run.plainFrom || run.previousAtFrom;
    if (spaceAt >= 0)
    {
        spaces += run.spaceCount;
        breakIndex = spaceAt;
        breakX = double(run.spaceX);
        breakHeight = lineHeight;
        breakShift = contentShift;
        copyFlags(breakFlags, spaceFlags);
    }
    return ok;
}

void CTextWrapper::WrapState::layGlyphs(Glyphs& run) noexcept
{
    // The loop's state in locals (registers), written back at the end.
    const char* const narrow = run.narrow;
    const int32_t length = run.length;
    const int64_t limit = run.limit;
    const uint8_t* const kinds = run.kinds;
    const CachedGlyph* const table = run.table;
    int32_t at = run.at;
    int64_t position = run.position;
    char* out = run.out;
    char* const roomEnd = run.roomEnd;
    while (at < length)
    {
        const auto c = static_cast<unsigned char>(narrow[at]);
        const uint8_t kind = kinds[c];
        if (kind == kRunGeneral)
            break;
        const CachedGlyph& g = table[c];
        // The last character before a line feed or the text's end (its terminator) takes the rounded advance.
        const auto next = static_cast<unsigned char>(narrow[at + 1]);
        const bool last = next <= '\n' && (next == '\n' || at + 1 == length);
        const int64_t w = last ? g.roundWidth : g.floorWidth;
        if (position + w > limit)
            break;
        if (out == roomEnd)
        {
            run.needsRoom = true;
            break;
        }
        uint64_t tail = 0;
        if (kind == kRunSpace)
        {
            ++run.spaceCount;
            run.spaceAt = at;
            run.spaceX = at == run.lineStart
                             ? 0
                             : (at > run.plainFrom || run.previousAtFrom ? position + 1 : position);
            run.spacePosition = position;
            tail = uint64_t(Element::kSpaceBit) << 32;
        }
        const uint64_t word =
            uint64_t(last ? g.roundBits : g.floorBits) | (uint64_t(uint32_t(at)) << 32) | tail;
        std::memcpy(out, &word, 8);
        out += sizeof(Element);
        position += w;
        ++at;
    }
    run.at = at;
    run.position = position;
    run.out = out;
}

namespace
{

// The element with what its run shares, as a Char.
CTextWrapper::Char unpack(const CTextWrapper::Paragraph& paragraph, const CTextWrapper::Element& e,
                          const CTextWrapper::Run& run) noexcept
{
    const uint64_t shared = run.shared;
    CTextWrapper::Char c;
    c.width = e.width;
    const auto shiftBits = uint32_t(shared);
    std::memcpy(&c.shiftY, &shiftBits, 4);
    c.textIndex = e.indexAndSpace & ~CTextWrapper::Element::kSpaceBit;
    c.colorIndex = int16_t(uint16_t(shared >> 32));
    c.colorMode = uint8_t(shared >> 48) & 3;
    c.usesTextColor = (shared & CTextWrapper::kRunUsesTextColor) != 0;
    c.isGlyph = (shared & CTextWrapper::kRunIsGlyph) != 0;
    c.isRule = (shared & CTextWrapper::kRunIsRule) != 0;
    c.isSpace = (e.indexAndSpace & CTextWrapper::Element::kSpaceBit) != 0;
    if (c.isGlyph)
    {
        // No glyph when the laid-out text could not be kept (memory short) and the new one is shorter.
        const CString& text = paragraph.laidOutText.isEmpty() ? paragraph.text : paragraph.laidOutText;
        const auto k = int32_t(c.textIndex);
        c.image =
            k < text.length() ? glyphOf(static_cast<const CFont*>(run.source), text.charAt(k)) : nullptr;
    }
    else
        c.image = static_cast<const CImage*>(run.source);
    return c;
}

// The run that element e of a paragraph belongs to (the last one beginning at or before it).
int32_t runOf(const CTextWrapper::Paragraph& paragraph, int32_t e) noexcept
{
    int32_t lo = 0;
    int32_t hi = paragraph.runs.count() - 1;
    while (lo < hi)
    {
        const int32_t mid = (lo + hi + 1) / 2;
        if (paragraph.runs[mid].first <= e)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

} // namespace

CTextWrapper::Char CTextWrapper::Chars::operator[](int32_t i) const noexcept
{
    const int32_t e = m_first + i;
    return unpack(*m_paragraph, m_paragraph->elements[e], m_paragraph->runs[runOf(*m_paragraph, e)]);
}

CTextWrapper::Char CTextWrapper::Chars::Iterator::operator*() const noexcept
{
    return unpack(*m_paragraph, m_paragraph->elements[m_at], m_paragraph->runs[m_run]);
}

CTextWrapper::Chars::Iterator& CTextWrapper::Chars::Iterator::operator++() noexcept
{
    ++m_at;
    while (m_run + 1 < m_paragraph->runs.count() && m_paragraph->runs[m_run + 1].first <= m_at)
        ++m_run;
    return *this;
}

CTextWrapper::Chars::Iterator CTextWrapper::Chars::begin() const noexcept
{
    Iterator it;
    it.m_paragraph = m_paragraph;
    it.m_at = m_first;
    it.m_run = m_count > 0 ? runOf(*m_paragraph, m_first) : 0;
    return it;
}

CTextWrapper::Chars::Iterator CTextWrapper::Chars::end() const noexcept
{
    Iterator it;
    it.m_at = m_first + m_count;
    return it;
}

CTextWrapper::GlyphCache* CTextWrapper::glyphCache(int32_t style) noexcept
{
    const CFont* font = styleFont(style);
    const double scale = m_visualScale;
    GlyphCache* caches = m_glyphCache[style];
    GlyphCache* oldest = &caches[0];
    for (int32_t k = 0; k < kCachedScales; ++k)
    {
        GlyphCache& cache = caches[k];
        if (cache.font == font && cache.scale == scale && cache.entries.count() == kCachedCodes)
        {
            cache.used = ++m_glyphCacheClock;
            return &cache;
        }
        if (cache.used < oldest->used)
            oldest = &cache;
    }
    oldest->font = font;
    oldest->scale = scale;
    oldest->used = ++m_glyphCacheClock;
    if (!oldest->entries.setCount(kCachedCodes))
    {
        oldest->font = nullptr;
        return nullptr;
    }
    for (CachedGlyph& e : oldest->entries)
        e = CachedGlyph();
    std::memset(oldest->kinds, kRunGeneral, sizeof oldest->kinds);
    return oldest;
}

const CImage* CTextWrapper::glyph(WrapState& state, int32_t style, char32 c, double& floorWidth,
                                  double& roundWidth) noexcept
{
    const CFont* font = styleFont(style);
    const double scale = m_visualScale;
    auto measure = [&](CachedGlyph& g)
    {
        g.image = glyphOf(font, c);
        const CImageLayer* layer = g.image ? g.image->layer(0) : nullptr;
        const double a = layer ? layer->advance() * scale * layer->inverseScale() : 0.0;
        g.floorWidth = roundToI32(std::floor(a));
        g.roundWidth = roundToI32(a);
        g.floorBits = std::bit_cast<uint32_t>(float(g.floorWidth));
        g.roundBits = std::bit_cast<uint32_t>(float(g.roundWidth));
    };
    CachedGlyph direct;
    CachedGlyph* g = &direct;
    GlyphCache* cache = c < char32(kCachedCodes) ? state.runCache(*this, style) : nullptr;
    if (cache)
        g = &cache->entries[int32_t(c)];
    if (g->floorWidth < 0)
    {
        measure(*g);
        if (cache && g->image && g->floorWidth >= 0 && float(g->roundWidth) < kExactAdvance &&
            c >= char32(' ') && c != char32('['))
            cache->kinds[c] = c == char32(' ') ? kRunSpace : kRunGlyph;
    }
    floorWidth = g->floorWidth;
    roundWidth = g->roundWidth;
    return g->image;
}

CString CTextWrapper::laidOutText(int32_t index) const noexcept
{
    CString text = m_paragraphs[index]->text;
    if (m_isPassword && !text.isEmpty())
    {
        CString masked;
        if (masked.resize(text.length(), false))
            for (int32_t i = 0; i < text.length(); ++i)
                masked.narrowText()[i] = '*';
        text = masked;
    }
    if (index == m_activeParagraph && !m_activeParagraphPrefix.isEmpty())
        text = CString(m_activeParagraphPrefix, text);
    return text;
}

bool CTextWrapper::endLine(Paragraph& paragraph, int32_t index, WrapState& state, bool wrapped, int32_t end,
                           int32_t nextFirst) noexcept
{
    Line* line = state.line;
    if (!paragraph.lines.add(line))
        return false;
    line->chars.m_paragraph = &paragraph;
    line->chars.m_first = state.lineFirst;
    line->chars.m_count = end - state.lineFirst;
    const double lastRight = state.right;
    line->naturalHeight = state.lineHeight;
    line->firstCharIndex = uint32_t(state.lineStart);
    line->paragraphIndex = uint32_t(index);
    line->contentShiftY = state.contentShift;
    line->width = state.x > lastRight ? state.x : lastRight;
    if (!state.ruleLine)
    {
        const double scale = m_visualScale;
        switch (m_textAlignment)
        {
            case kLeft:
                line->x = m_insetLeft - m_scrollX;
                break;
            case kRight:
                line->x = m_availableWidth - line->width - 2.0 * scale - m_insetRight;
                break;
            case kJustify:
                line->x = m_insetLeft;
                if (wrapped && state.spaces > 0)
                {
                    const double avail = m_availableWidth - m_insetLeft - m_insetRight;
                    line->justifyGap = (avail - line->width) / state.spaces;
                }
                break;
            default:
                line->x = (m_availableWidth - line->width) * 0.5;
                break;
        }
    }
    if (!state.start(takeLine()))
        return false;
    state.lineFirst = nextFirst;
    state.x = 0.0;
    state.right = 0.0;
    state.contentShift = 0.0;
    state.ruleLine = false;
    state.spaces = 0;
    state.lineHeight = m_fontAscent + m_fontDescent;
    return true;
}

void CTextWrapper::layEmptyParagraph(Paragraph& paragraph, int32_t index) noexcept
{
    Line* line = takeLine();
    if (!line || !paragraph.lines.add(line))
    {
        delete line;
        return;
    }
    line->naturalHeight = m_fontAscent + m_fontDescent;
    line->paragraphIndex = uint32_t(index);
    line->chars.m_paragraph = &paragraph;
    switch (m_textAlignment)
    {
        case kLeft:
            line->x = m_insetLeft - m_scrollX;
            break;
        case kJustify:
            line->x = m_insetLeft;
            break;
        case kRight:
            line->x = m_availableWidth - 2.0 * m_visualScale - m_insetRight;
            break;
        default:
            line->x = m_availableWidth * 0.5;
            break;
    }
}

bool CTextWrapper::WrapState::makeChar(CTextWrapper& wrapper, const CString& text, const Tag& tag,
                                       const StyleFlags& flags, int32_t i, char32 c, Char& ch,
                                       const CFont*& font, double& imageHeight) noexcept
{
    if (tag.kind == TagKind::kImage)
    {
        const CImageLayer* layer = tag.image->layerCount() > 0 ? tag.image->layer(0) : nullptr;
        if (!layer)
            return false;
        const double k = scale * layer->inverseScale();
        imageHeight = double(layer->height() + layer->heightDelta()) * k;
        ch.image = tag.image;
        ch.isGlyph = false;
        ch.isRule = tag.isRule;
        ch.width = tag.isRule ? 0.0F : float(std::trunc(double(layer->width() + layer->widthDelta()) * k));
        ch.shiftY = float(baseShift + (tag.isRule ? 0.0 : lineOf * 0.5 - imageHeight * 0.5));
        return true;
    }
    if (c < 32)
        return false;
    const int32_t style = flags.superscript ? CFontObject::kSuperscript
                          : flags.bold      ? (flags.italic ? CFontObject::kBoldItalic : CFontObject::kBold)
                          : flags.italic    ? CFontObject::kItalic
                                            : CFontObject::kRegular;
    double floorWidth = 0.0;
    double roundWidth = 0.0;
    const CImage* image = wrapper.glyph(*this, style, c, floorWidth, roundWidth);
    font = wrapper.styleFont(style);
    if (!image)
        return false;
    const bool last = i + 1 == text.length() || text.charAt(i + 1) == '\n';
    ch.image = image;
    ch.width = float(last ? roundWidth : floorWidth);
    ch.shiftY = float(baseShift + glyphShift + (flags.superscript ? wrapper.m_fontHeight * -0.5 : 0.0));
    ch.isSpace = c == ' ';
    return true;
}

CTextWrapper::WrapState::Break CTextWrapper::WrapState::breakAtSpace(CTextWrapper& wrapper,
                                                                     Paragraph& paragraph, int32_t index,
                                                                     const Char& ch, StyleFlags& flags,
                                                                     bool& previousElement,
                                                                     int32_t& i) noexcept
{
    const int32_t count = this->count();
    int32_t keep = 0;
    if (ch.isSpace)
        keep = count;
    else
        for (int32_t k = count - 1; k >= 1; --k)
            if ((at(k).indexAndSpace & Element::kSpaceBit) != 0)
            {
                keep = k;
                break;
            }
    if (keep <= 0 || breakIndex < lineStart)
        return Break::kNone;
    // Back to the saved space, with the styles in force there. The elements after the space stay where they
    // are as the next line's first when all of them are glyphs (laid out again they would come out the same:
    // none is a space, none changes the line's height or the colour names); else they are dropped and the
    // text after the space is laid out again.
    const bool atSpace =
        keep < count && (at(keep).indexAndSpace & ~Element::kSpaceBit) == uint32_t(breakIndex);
    bool move = atSpace;
    double movedRight = 0.0;
    for (int32_t k = keep + 1; move && k < count; ++k)
    {
        const Element& e = at(k);
        // An advance a float holds as the same whole number the run added to the x.
        move = isGlyphAt(k) && std::fabs(e.width) < kExactAdvance;
        movedRight += e.width;
    }
    // The sum of the kept advances: the one saved at the space when the space is the first element dropped
    // (or none is).
    if (atSpace)
        right = breakRight;
    else if (keep < count)
    {
        right = 0.0;
        for (int32_t k = 0; k < keep; ++k)
            right += at(k).width;
    }
    const int32_t end = lineFirst + keep;
    if (!move)
        cut(end);
    x = breakX;
    lineHeight = breakHeight;
    contentShift = breakShift;
    --spaces;
    const int32_t resume = breakIndex + 1;
    // The space at end stays out of both lines.
    if (!wrapper.endLine(paragraph, index, *this, true, end, move ? end + 1 : end))
        return Break::kOutOfMemory;
    lineStart = resume;
    if (move)
    {
        // This character is taken again on the new line.
        x = movedRight;
        right = movedRight;
        return Break::kBroken;
    }
    flags = breakFlags;
    previousElement = false;
    i = resume;
    return Break::kBroken;
}

bool CTextWrapper::WrapState::placeChar(CTextWrapper& wrapper, Paragraph& paragraph, const Tag& tag,
                                        const StyleFlags& flags, int32_t i, Char& ch, const CFont* font,
                                        double imageHeight) noexcept
{
    ch.colorMode = flags.color2 ? 2 : (flags.color1 ? 1 : 0);
    ch.textIndex = uint32_t(i);
    if (tag.kind == TagKind::kImage && tag.hasColor && paragraph.colorNames.count() < kMaxColorNames)
    {
        if (paragraph.colorNames.add(tag.colorName))
        {
            ch.colorIndex = int16_t(paragraph.colorNames.count() - 1);
            ch.usesTextColor = false;
        }
    }
    if (!add(ch, font))
        return false;
    x += ch.width;
    right += ch.width;
    if (tag.kind == TagKind::kImage && imageHeight > lineHeight)
    {
        lineHeight = imageHeight;
        contentShift = wrapper.m_fontHeight * 0.5 + imageHeight * 0.5 - wrapper.m_fontAscent;
        if (tag.isRule)
        {
            contentShift = 0.0;
            ruleLine = true;
        }
    }
    return true;
}

void CTextWrapper::wrapParagraph(int32_t index) noexcept
{
    if (index < 0 || index >= m_paragraphs.count())
        return;
    ++m_wrapCount;
    Paragraph& paragraph = *m_paragraphs[index];
    if (paragraph.isPending)
        --m_pendingCount;
    paragraph.isPending = false;
    clearParagraphLayout(paragraph);
    m_layoutDirty = true;
    const double scale = m_visualScale;
    const double avail = m_availableWidth - m_insetLeft - m_insetRight;
    if (m_isTextWrapped && !(avail >= 1.0))
        return;
    // The paragraph's text itself unless masked or prefixed.
    const bool plain = !m_isPassword && index != m_activeParagraph;
    if (plain)
        paragraph.laidOutText = CString::empty;
    else
        paragraph.laidOutText = laidOutText(index);
    const CString& text = plain ? paragraph.text : paragraph.laidOutText;
    const double lineOf = m_fontAscent + m_fontDescent;
    WrapState state(m_spareLines, paragraph);
    if (text.isEmpty())
    {
        layEmptyParagraph(paragraph, index);
        return;
    }
    if (!state.start(takeLine()))
        return;
    state.scale = scale;
    state.lineOf = lineOf;
    state.baseShift = roundHalfAway(m_lineHeightModifier * 0.5 * scale);
    state.glyphShift = std::ceil(lineOf) - std::ceil(m_fontDescent);
    state.lineHeight = isText(text, kSeparatorText) ? 0.0 : lineOf;
    state.breakHeight = lineOf;
    StyleFlags flags;
    const int32_t length = text.length();
    // Whether the scan position just before produced an element (for the x saved at a space).
    bool previousElement = false;
    Tag tag;
    int32_t i = 0;
    const char* narrow = text.isWide() ? nullptr : text.narrowText();
    while (i <= length)
    {
        if (narrow && !flags.superscript &&
            !state.layRun(*this, float(state.baseShift + state.glyphShift), narrow, length,
                          m_isTextWrapped ? avail : HUGE_VAL, flags, i, previousElement))
            return;
        const char32 c = i == length ? char32('\n') : text.charAt(i);
        if (c == ' ')
        {
            ++state.spaces;
            state.breakIndex = i;
            state.breakX = i == state.lineStart ? 0.0 : (previousElement ? state.x + 1.0 : state.x);
            state.breakRight = state.right;
            state.breakHeight = state.lineHeight;
            state.breakShift = state.contentShift;
            state.breakFlags = flags;
        }
        tag.kind = TagKind::kNone;
        if (c == '[')
            readTag(text, i, flags, tag);
        if (tag.kind == TagKind::kStyle)
        {
            previousElement = false;
            i = tag.close + 1;
            continue;
        }
        if (c == '\n' || tag.kind == TagKind::kBreak)
        {
            const int32_t next = tag.kind == TagKind::kBreak ? tag.close + 1 : i + 1;
            if (!endLine(paragraph, index, state, false, state.elements.count(), state.elements.count()))
                return;
            state.lineStart = next;
            previousElement = false;
            i = next;
            continue;
        }
        Char ch;
        // The font of a glyph.
        const CFont* font = nullptr;
        double imageHeight = 0.0;
        const int32_t next = tag.kind == TagKind::kImage ? tag.close + 1 : i + 1;
        if (!state.makeChar(*this, text, tag, flags, i, c, ch, font, imageHeight))
        {
            previousElement = false;
            i = next;
            continue;
        }
        if (m_isTextWrapped && state.x + ch.width > avail)
        {
            const WrapState::Break broken =
                state.breakAtSpace(*this, paragraph, index, ch, flags, previousElement, i);
            if (broken == WrapState::Break::kOutOfMemory)
                return;
            if (broken == WrapState::Break::kBroken)
                continue;
            // A word longer than the line (a path, a long number) breaks inside it, before the character
            // that does not fit, which starts the next line; a line's first character always stays on it.
            if (!ch.isSpace && state.count() > 0)
            {
                const int32_t end = state.elements.count();
                if (!endLine(paragraph, index, state, true, end, end))
                    return;
                state.lineStart = i;
                previousElement = false;
                continue;
            }
        }
        if (!state.placeChar(*this, paragraph, tag, flags, i, ch, font, imageHeight))
            return;
        previousElement = true;
        i = next;
    }
}

} // namespace zek
