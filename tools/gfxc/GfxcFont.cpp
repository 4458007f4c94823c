// Each font of the list: glyphs rendered at twice the em size (the art's scale 2.0), grey anti-aliased with
// light hinting, one 1-channel layer per glyph in colour slot 0, placed relative to the pen on the baseline,
// with the unhinted advance (or the list's fixed advance); then the list's four metrics. A glyph whose ink
// leaves the line (ascent + descent) or a code point the face lacks fails the font. A list line may end with
// a fixed advance (pixels at 100 %) that every glyph then takes: the text layout's fixture fonts.
#include "GfxcFont.h"

#include "CErrorRecord.h"
#include "CFont.h"
#include "CImage.h"
#include "CImageLayer.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace zek::gfxc
{

namespace
{

struct FontSpec
{
    std::string name;
    std::string face;
    double emSize = 0.0;
    CFontMetrics metrics;
    // Every glyph's advance in pixels at 100 % when above 0 (fixture fonts of fixed advances), else the
    // face's.
    double fixedAdvance = 0.0;
};

// The characters every font holds: printable ASCII, Latin-1 from the no-break space on, and the typographic
// marks and symbols the editor's texts use.
std::vector<uint32_t> codePoints()
{
    std::vector<uint32_t> list;
    for (uint32_t c = 32; c <= 126; ++c)
        list.push_back(c);
    for (uint32_t c = 160; c <= 255; ++c)
        list.push_back(c);
    for (uint32_t c : {0x2013u, 0x2014u, 0x2018u, 0x2019u, 0x201Cu, 0x201Du, 0x2022u, 0x2026u, 0x20ACu,
                       0x2122u, 0x2212u, 0x2206u})
        list.push_back(c);
    return list;
}

bool parseList(const char* path, std::vector<FontSpec>& out)
{
    std::ifstream in(path);
    if (!in)
    {
        std::cerr << path << ": cannot open the file\n";
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number)
    {
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream words(line);
        FontSpec spec;
        if (!(words >> spec.name))
            continue;
        CFontMetrics& m = spec.metrics;
        std::string advance;
        std::string extra;
        bool read =
            bool(words >> spec.face >> spec.emSize >> m.ascent >> m.descent >> m.third >> m.midHeight);
        if (read && (words >> advance))
        {
            char* end = nullptr;
            spec.fixedAdvance = std::strtod(advance.c_str(), &end);
            read = end && *end == '\0' && spec.fixedAdvance > 0.0;
        }
        if (!read || (words >> extra) || spec.emSize <= 0.0)
        {
            std::cerr << path << ":" << number
                      << ": expected: name face em-size ascent descent third mid-height [fixed-advance]\n";
            return false;
        }
        out.push_back(spec);
    }
    return true;
}

std::string textOf(CErrorRecord* err)
{
    CString text;
    CErrorRecord::takeText(err, text, true);
    const CString narrow = text.toNarrow();
    return std::string(narrow.narrowText(), size_t(narrow.length()));
}

// One glyph as an image; false (with a message) when the face lacks it or its ink leaves the line.
bool renderGlyph(FT_Face face, uint32_t code, const FontSpec& spec, CImage*& image)
{
    const FT_UInt index = FT_Get_Char_Index(face, code);
    if (index == 0)
    {
        std::cerr << spec.name << ": " << spec.face << " has no glyph for U+" << std::hex << code << std::dec
                  << "\n";
        return false;
    }
    if (FT_Load_Glyph(face, index, FT_LOAD_TARGET_LIGHT) ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL))
    {
        std::cerr << spec.name << ": cannot render U+" << std::hex << code << std::dec << "\n";
        return false;
    }
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    const auto width = int32_t(bitmap.width);
    const auto height = int32_t(bitmap.rows);
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) + 1, 0);
    for (int32_t y = 0; y < height; ++y)
    {
        for (int32_t x = 0; x < width; ++x)
            pixels[size_t(y) * size_t(width) + size_t(x)] = bitmap.buffer[y * bitmap.pitch + x];
    }
    // Ink rows only: a rendered bitmap may carry empty rows at its edges.
    int32_t top = 0;
    int32_t bottom = height;
    auto rowEmpty = [&](int32_t y)
    {
        for (int32_t x = 0; x < width; ++x)
            if (pixels[size_t(y) * size_t(width) + size_t(x)] != 0)
                return false;
        return true;
    };
    while (top < bottom && rowEmpty(top))
        ++top;
    while (bottom > top && rowEmpty(bottom - 1))
        --bottom;
    const int32_t yOffset = -slot->bitmap_top;
    if (bottom > top)
    {
        const double inkTop = -(yOffset + top);
        const double inkBottom = yOffset + bottom;
        if (inkTop > spec.metrics.ascent * 2.0 || inkBottom > spec.metrics.descent * 2.0)
        {
            std::cerr << spec.name << ": U+" << std::hex << code << std::dec << " reaches " << inkTop / 2.0
                      << " above and " << inkBottom / 2.0 << " below the baseline, outside the line ("
                      << spec.metrics.ascent << ", " << spec.metrics.descent << ")\n";
            return false;
        }
    }
    const double advance =
        spec.fixedAdvance > 0.0 ? spec.fixedAdvance * 2.0 : double(slot->linearHoriAdvance) / 65536.0;
    auto* layer = new CImageLayer();
    std::string error = textOf(layer->setup(0, width, height, slot->bitmap_left, yOffset, 0, 0, 0, 1, -1,
                                            pixels.data(), 8, 2.0, advance));
    if (error.empty())
        error = textOf(layer->copyRawPixels(pixels.data()));
    image = new CImage();
    if (!error.empty() || !image->addLayer(layer))
    {
        std::cerr << spec.name << ": U+" << std::hex << code << std::dec << ": " << error << "\n";
        return false;
    }
    return true;
}

bool buildFont(FT_Library library, const FontSpec& spec, const std::filesystem::path& faceFolder,
               const std::filesystem::path& output)
{
    const std::string facePath = (faceFolder / spec.face).string();
    FT_Face face = nullptr;
    if (FT_New_Face(library, facePath.c_str(), 0, &face))
    {
        std::cerr << spec.name << ": cannot open " << facePath << "\n";
        return false;
    }
    bool ok = FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(spec.emSize * 2.0 * 64.0)), 72, 72) == 0;
    CFont font;
    font.setMetrics(spec.metrics);
    for (uint32_t code : codePoints())
    {
        CImage* image = nullptr;
        ok = ok && renderGlyph(face, code, spec, image);
        if (image && !font.setImage(int32_t(code), image))
            ok = false;
    }
    FT_Done_Face(face);
    if (!ok)
        return false;
    if (CErrorRecord* err = font.save(CString(output.string().c_str())))
    {
        std::cerr << output.string() << ": " << textOf(err) << "\n";
        return false;
    }
    return true;
}

} // namespace

int runFont(const char* listPath, const char* faceFolder, const char* outputFolder)
{
    std::vector<FontSpec> specs;
    if (!parseList(listPath, specs))
        return 1;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library))
    {
        std::cerr << "cannot start FreeType\n";
        return 1;
    }
    std::filesystem::create_directories(outputFolder);
    bool ok = true;
    for (const FontSpec& spec : specs)
        ok = buildFont(library, spec, faceFolder,
                       std::filesystem::path(outputFolder) / (spec.name + ".fnt")) &&
             ok;
    FT_Done_FreeType(library);
    return ok ? 0 : 1;
}

} // namespace zek::gfxc
