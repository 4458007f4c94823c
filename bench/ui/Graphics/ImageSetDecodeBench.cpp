// What a shipped image set or font costs when it is first used (the editor's open, or a dialog's first show,
// decodes its sets on the user interface's thread): decode/<name> reads the file and decodes its payload,
// pack/<name> packs its layers into one block that replaces the payload (CImageSet::packLayers, what the
// editor keeps) and fails unless every layer gives back its decoded bytes exactly. Counters: the layers'
// pixel bytes as decoded (raw_kB) and as kept (kept_kB).
#include "CErrorRecord.h"
#include "CFont.h"
#include "CImage.h"
#include "CImageLayer.h"
#include "CImageSet.h"
#include "CMemPool.h"
#include "CResourceReader.h"
#include "CoreTextGlobals.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace
{

using namespace zek;

// The layers' pixel blocks as they are held now.
double pixelKilobytes(const CImageSet& set)
{
    double bytes = 0.0;
    for (int32_t i = 0; i < set.imageCount(); ++i)
    {
        const CImage* image = set.image(i);
        for (int32_t k = 0; image && k < image->layerCount(); ++k)
            bytes += image->layer(k)->pixels().length;
    }
    return bytes / 1024.0;
}

std::unique_ptr<CImageSet> loaded(const std::string& path, benchmark::State& state)
{
    // A font file holds its set behind a version of its own.
    const bool font = path.size() > 4 && path.compare(path.size() - 4, 4, ".fnt") == 0;
    std::unique_ptr<CImageSet> set(font ? new CFont() : new CImageSet());
    if (CErrorRecord* err = set->load(CString(path.c_str())))
    {
        CErrorRecord::print(err);
        freeError(err);
        state.SkipWithError("the set did not load");
        return nullptr;
    }
    return set;
}

void decodeSet(benchmark::State& state, const std::string& path)
{
    double raw = 0.0;
    for (auto _ : state)
    {
        std::unique_ptr<CImageSet> set = loaded(path, state);
        if (!set)
            break;
        raw = pixelKilobytes(*set);
    }
    state.counters["raw_kB"] = raw;
}

// Whether every layer of packed gives back the bytes of the same layer of plain.
bool sameBytes(const CImageSet& plain, const CImageSet& packed)
{
    if (plain.imageCount() != packed.imageCount())
        return false;
    for (int32_t i = 0; i < plain.imageCount(); ++i)
    {
        const CImage* a = plain.image(i);
        const CImage* b = packed.image(i);
        if (!a || !b)
        {
            if (a != b)
                return false;
            continue;
        }
        if (a->layerCount() != b->layerCount())
            return false;
        for (int32_t k = 0; k < a->layerCount(); ++k)
        {
            CBuffer<uint8_t> scratch;
            const CImagePixels was = a->layer(k)->pixels();
            const CImagePixels now = b->layer(k)->rawPixels(scratch);
            if (was.length != now.length ||
                (was.length > 0 && std::memcmp(was.data, now.data, size_t(was.length)) != 0))
                return false;
        }
    }
    return true;
}

void packSet(benchmark::State& state, const std::string& path)
{
    double raw = 0.0;
    double kept = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        std::unique_ptr<CImageSet> set = loaded(path, state);
        state.ResumeTiming();
        if (!set)
            break;
        if (!set->packLayers())
        {
            state.SkipWithError("the set did not pack");
            break;
        }
        state.PauseTiming();
        kept = pixelKilobytes(*set);
        const std::unique_ptr<CImageSet> plain = loaded(path, state);
        raw = plain ? pixelKilobytes(*plain) : 0.0;
        const bool same = plain && sameBytes(*plain, *set);
        state.ResumeTiming();
        if (!same)
        {
            state.SkipWithError("a packed layer does not give back its decoded bytes");
            break;
        }
    }
    state.counters["raw_kB"] = raw;
    state.counters["kept_kB"] = kept;
}

void registerAll(const char* folder, const char* names, const char* suffix)
{
    const std::string list(names);
    size_t start = 0;
    while (start < list.size())
    {
        size_t end = list.find(':', start);
        end = end == std::string::npos ? list.size() : end;
        const std::string name = list.substr(start, end - start);
        const std::string path = std::string(folder) + "/" + name + suffix;
        benchmark::RegisterBenchmark(("decode/" + name).c_str(), decodeSet, path)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("pack/" + name).c_str(), packSet, path)->Unit(benchmark::kMillisecond);
        start = end + 1;
    }
}

} // namespace

int main(int argc, char** argv)
{
    zek::poolInit();
    zek::initCoreTextGlobals();
    // The sets are read from the build tree's files, not from embedded resources.
    zek::CResourceReader::setFileFallback(true);
    registerAll(ZEK_IMAGESET_DIR, ZEK_IMAGESET_NAMES, ".is");
    registerAll(ZEK_FONT_DIR, ZEK_FONT_NAMES, ".fnt");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
