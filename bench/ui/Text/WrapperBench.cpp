// The text wrapper on 1,000 marked-up list paragraphs (bold, italic and the two text colours around their
// words) wrapped at 200 pixels in the editor's font "base" (DejaVu Sans at 12.5 pixels, bold from "base_b"),
// beside its floor, in one run:
// - wrap: every paragraph wrapped again (the metrics made stale) and the vertical pass, at 100 %;
// - scale_change: the visual scale switched between 100 % and 125 %, then the layout brought up to date: one
//   full re-wrap at the other scale per iteration;
// - floor, floor_scale_change: the same texts without their tags, broken greedily at the same width by a
//   plain loop over the advances FreeType gives for the same face and size (cached per code point, the cache
//   warm), keeping each line's start; the scale change switches between the two sizes' caches.
// Each case runs on the 1,000 paragraphs of the target and on their first 100 (whose laid-out records stay in
// the caches). Target: the wrapper at most 3 times its floor.
#include "CClassInfo.h"
#include "CFontObject.h"
#include "CMemPool.h"
#include "CObject.h"
#include "CResourceReader.h"
#include "CTextWrapper.h"
#include "CoreTextGlobals.h"
#include "UIResourcesCreators.h"

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace zek;

namespace
{

constexpr double kWidth = 200.0;
constexpr double kEmSize = 12.5;

std::vector<std::string> markedUpTexts(int64_t count)
{
    std::vector<std::string> out;
    char buffer[256];
    for (int i = 0; i < count; ++i)
    {
        std::snprintf(buffer, sizeof buffer,
                      "[B]Preset %04d[/B] [I]user[/I] delay [C1]%d.%02d ms[/C1] phase %d deg, width 0.%02d, "
                      "[C2]linked[/C2] to group %c",
                      i, i % 40, i % 100, (i * 7) % 360, i % 100, "LR"[i % 2]);
        out.push_back(buffer);
    }
    return out;
}

std::string withoutTags(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '[')
        {
            const size_t close = text.find(']', i);
            if (close != std::string::npos)
            {
                i = close;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// The font object "base" with its regular and bold styles, read from the built fonts.
CFontObject* baseFont()
{
    static CFontObject* font = []() -> CFontObject*
    {
        freeError(creators::registerTable(creators::kObjectCreatorTable));
        freeError(registerUIResourcesCreators());
        CResourceReader::setFileFallback(true);
        CObject* root = CObject::create();
        root->initRoot(nullptr);
        CObject* object = nullptr;
        freeError(root->addChild(object, CString("font"), CString("base"), false));
        const char* const styles[][2] = {{"regular", "base"}, {"bold", "base_b"}};
        for (const auto& s : styles)
        {
            CObject* child = nullptr;
            freeError(object->addChild(child, CString("core:object"), CString(s[0]), false));
            freeError(child->setAttrFromText(CString("is-font-style"), CString("true"), true));
            freeError(child->setAttrFromText(
                CString("file"), CString((std::string(ZEK_FONT_DIR "/") + s[1] + ".fnt").c_str()), true));
        }
        freeError(object->initChilds());
        return dynamic_cast<CFontObject*>(object);
    }();
    return font;
}

struct Wrapper
{
    CTextWrapper w;
    explicit Wrapper(int64_t count)
    {
        freeError(w.setFontObject(baseFont()));
        w.setTextWrapped(true);
        w.setTextAlignment(CTextWrapper::kLeft);
        w.setAvailableWidth(kWidth);
        for (const std::string& t : markedUpTexts(count))
            w.addParagraph(CString(t.c_str()));
        w.updateLayout();
    }
};

void wrap(benchmark::State& state)
{
    Wrapper wrapper(state.range(0));
    for (auto _ : state)
    {
        wrapper.w.invalidateMetrics();
        wrapper.w.updateLayout();
        benchmark::DoNotOptimize(wrapper.w.textHeight());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["lines"] = double(wrapper.w.lineIndex().count());
}

void scaleChange(benchmark::State& state)
{
    Wrapper wrapper(state.range(0));
    double scale = 1.0;
    for (auto _ : state)
    {
        scale = scale == 1.0 ? 1.25 : 1.0;
        wrapper.w.setVisualScale(scale);
        wrapper.w.updateLayout();
        benchmark::DoNotOptimize(wrapper.w.textHeight());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["lines"] = double(wrapper.w.lineIndex().count());
}

// The floor: FreeType's advances of DejaVu Sans at one size, cached per code point.
struct Advances
{
    std::vector<double> perCode = std::vector<double>(256, -1.0);
    FT_Face face = nullptr;
    double size = 0.0;
    double of(unsigned char c)
    {
        double& a = perCode[c];
        if (a < 0.0)
        {
            a = 0.0;
            FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(size * 64.0)), 72, 72);
            const FT_UInt index = FT_Get_Char_Index(face, c);
            if (index && !FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP))
                a = double(face->glyph->linearHoriAdvance) / 65536.0;
        }
        return a;
    }
};

struct Floor
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::vector<std::string> texts;
    Advances sizes[2];
    std::vector<int32_t> lineStarts;
    explicit Floor(int64_t count)
    {
        FT_Init_FreeType(&library);
        FT_New_Face(library, ZEK_DEJAVU_DIR "/DejaVuSans.ttf", 0, &face);
        for (const std::string& t : markedUpTexts(count))
            texts.push_back(withoutTags(t));
        sizes[0].size = kEmSize;
        sizes[1].size = kEmSize * 1.25;
        sizes[0].face = sizes[1].face = face;
    }
    ~Floor()
    {
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
    // Greedy breaking at the last space before the width; a word longer than a line overflows.
    void breakAll(int which)
    {
        Advances& a = sizes[which];
        lineStarts.clear();
        for (const std::string& text : texts)
        {
            double x = 0.0;
            int32_t start = 0;
            int32_t lastSpace = -1;
            double xAtSpace = 0.0;
            lineStarts.push_back(0);
            for (int32_t i = 0; i < int32_t(text.size()); ++i)
            {
                const auto c = static_cast<unsigned char>(text[size_t(i)]);
                const double w = std::floor(a.of(c));
                if (c == ' ')
                {
                    lastSpace = i;
                    xAtSpace = x;
                }
                if (x + w > kWidth && lastSpace > start)
                {
                    start = lastSpace + 1;
                    lineStarts.push_back(start);
                    x -= xAtSpace + std::floor(a.of(' '));
                    lastSpace = -1;
                }
                x += w;
            }
        }
    }
};

void floorWrap(benchmark::State& state)
{
    Floor floor(state.range(0));
    for (auto _ : state)
    {
        floor.breakAll(0);
        benchmark::DoNotOptimize(floor.lineStarts.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["lines"] = double(floor.lineStarts.size());
}

void floorScaleChange(benchmark::State& state)
{
    Floor floor(state.range(0));
    int which = 0;
    for (auto _ : state)
    {
        which = 1 - which;
        floor.breakAll(which);
        benchmark::DoNotOptimize(floor.lineStarts.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(wrap)->Name("wrap")->Arg(1000)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(floorWrap)->Name("floor")->Arg(1000)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(scaleChange)->Name("scale_change")->Arg(1000)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(floorScaleChange)->Name("floor_scale_change")->Arg(1000)->Arg(100)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    poolInit();
    initCoreTextGlobals();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
