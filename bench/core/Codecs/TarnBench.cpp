// TARN against LZ4 (default) and zlib (levels 1 and 5): encode and decode throughput over the raw size, and
// the ratio raw / packed, on three generated inputs: a user-interface bitmap, English-like text and
// incompressible bytes. All rows come from one run so the numbers compare directly.
#include "CTarn.h"

#include <benchmark/benchmark.h>
#include <lz4.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

// 1024 x 512 RGBA skin: flat background, panels with vertical or horizontal gradients, knobs with radial
// shading and antialiased rims, one-pixel frame lines, as the image sets hold.
Bytes makeBitmap()
{
    const int w = 1024, h = 512;
    Bytes px(size_t(w) * h * 4);
    // Writes one RGBA pixel at byte offset (y * 1024 + x) * 4, replacing what was there without
    // blending. Components are cut to 8 bits, so callers keep them within 0 to 255.
    auto put = [&](int x, int y, int r, int g, int b, int a)
    {
        uint8_t* p = &px[(size_t(y) * w + x) * 4];
        p[0] = uint8_t(r), p[1] = uint8_t(g), p[2] = uint8_t(b), p[3] = uint8_t(a);
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            put(x, y, 38, 40, 44, 255);
    for (int panel = 0; panel < 4; ++panel)
    {
        // Panels start at x = 16, 268, 520 and 772, each 236 wide with 16 pixels between them; the
        // last ends at 1008, inside the 1024 columns.
        const int x0 = 16 + panel * 252, y0 = 24, x1 = x0 + 236, y1 = 488;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
            {
                // x1 and y1 are exclusive, so the right and bottom frame lines lie at x1 - 1 and
                // y1 - 1.
                const bool frame = x == x0 || x == x1 - 1 || y == y0 || y == y1 - 1;
                // Two panels shade top to bottom, two left to right (rows then repeat the row above).
                const int shade =
                    panel % 2 == 0 ? 60 + (y - y0) * 40 / (y1 - y0) : 60 + (x - x0) * 60 / (x1 - x0);
                put(x, y, frame ? 90 : shade, frame ? 94 : shade + 2, frame ? 100 : shade + 6, 255);
            }
        for (int k = 0; k < 3; ++k)
        {
            // The knobs are centred in the panel at y = 104, 244 and 384. With radius 48 the
            // lowest reaches y = 432, so none touches another or the frame.
            const int cx = x0 + 118, cy = y0 + 80 + k * 140, radius = 48;
            for (int y = cy - radius; y <= cy + radius; ++y)
                for (int x = cx - radius; x <= cx + radius; ++x)
                {
                    const double dist = std::hypot(x - cx, y - cy);
                    if (dist > radius)
                        continue;
                    // Full strength up to 47 pixels from the centre, then falling to 0 at 48; a
                    // pixel at distance 47.5 gets 0.5. Colour and alpha are both scaled by it.
                    const double edge = std::min(1.0, radius - dist); // antialiased rim
                    // Darker towards the rim and lighter towards the top: 150 at the centre, about
                    // 106 at the top edge and 49 at the bottom edge, before the rim factor. The
                    // values stay inside a byte even with the 10 added to blue.
                    const int light = int(150 - dist * 1.5 + (cy - y) * 0.6);
                    put(x, y, int(light * edge), int((light + 4) * edge), int((light + 10) * edge),
                        int(255 * edge));
                }
        }
    }
    return px;
}

// About 1 MB of English-like prose: words drawn with a Zipf-like skew, sentences and paragraphs.
Bytes makeText()
{
    // The order matters: a word's position is its rank, and earlier words are drawn more often.
    static const char* words[] = {
        "the",       "of",      "and",       "to",          "a",         "in",       "is",       "that",
        "for",       "it",      "as",        "with",        "was",       "on",       "be",       "by",
        "this",      "are",     "from",      "or",          "have",      "an",       "they",     "which",
        "one",       "you",     "were",      "all",         "we",        "when",     "there",    "can",
        "been",      "has",     "more",      "if",          "will",      "would",    "about",    "their",
        "signal",    "phase",   "delay",     "channel",     "audio",     "plug-in",  "preset",   "value",
        "control",   "window",  "meter",     "filter",      "sample",    "buffer",   "stereo",   "between",
        "first",     "through", "alignment", "correlation", "frequency", "listener", "engineer", "microphone",
        "recording", "however", "because",   "without",     "another",   "position"};
    const int count = int(sizeof words / sizeof words[0]);
    // The fixed seed gives each run of the program the same text, so packed sizes and ratios can
    // be compared between runs.
    std::mt19937 rng(2026);
    std::string text;
    bool capital = true;
    while (text.size() < 1000000)
    {
        // Rank r is drawn with probability roughly proportional to 1 / (r + 1).
        const double u = std::generate_canonical<double, 32>(rng);
        // With 70 words, exp(u * ln 71) lies between 1 and 71, which gives ranks 0 to 69. For u =
        // 0.5 it is about 8.4, so rank 7, "that"; rank 0 comes up about 16% of the time. The min
        // guards against rounding up to 71.
        const int rank = std::min(count - 1, int(std::exp(u * std::log(double(count + 1)))) - 1);
        std::string word = words[rank];
        if (capital)
            word[0] = char(std::toupper(word[0]));
        text += word;
        capital = false;
        // Of 100 draws about 7 end a sentence, 5 add a comma and the rest add a space. One
        // sentence end in 30 also ends the paragraph.
        const unsigned p = rng() % 100;
        if (p < 7)
        {
            text += rng() % 30 == 0 ? ".\n\n" : ". ";
            capital = true;
        }
        else if (p < 12)
            text += ", ";
        else
            text += ' ';
    }
    return Bytes(text.begin(), text.end());
}

// 1 MiB made of the low byte of each generator draw. It shows how the codecs treat data they
// cannot shrink, where the ratio stays near 1.
Bytes makeRandom()
{
    std::mt19937 rng(77);
    Bytes bytes(1 << 20);
    for (auto& b : bytes)
        b = uint8_t(rng());
    return bytes;
}

// What the benchmarks need from a codec. The caller sizes the output vector beforehand: to
// bound(n) for encode, which takes out.size() as capacity, and to the exact raw size for decode.
struct Codec
{
    const char* name;
    size_t (*bound)(size_t n);
    size_t (*encode)(const Bytes& in, Bytes& out); // returns the packed size, 0 on failure
    // True only when decoding fills the whole of out; a shorter result counts as a failure.
    bool (*decode)(const Bytes& packed, size_t packedSize, Bytes& out);
};

size_t tarnBound(size_t n)
{
    return size_t(zek::CTarn::maxPackedSize(int64_t(n)));
}

// Turns an unsuccessful result into 0, the failure value all encoders in the table share.
size_t tarnEncode(const Bytes& in, Bytes& out)
{
    const zek::CTarnEncodeResult r = zek::CTarn::encode(in.data(), in.size(), out.data(), out.size());
    return r.ok() ? size_t(r.packedSize) : 0;
}

bool tarnDecode(const Bytes& packed, size_t m, Bytes& out)
{
    return zek::CTarn::decodeFormat2(packed.data(), int32_t(m), out.data(), int32_t(out.size())) ==
           int32_t(out.size());
}

size_t lz4Bound(size_t n)
{
    return size_t(LZ4_compressBound(int(n)));
}

size_t lz4Encode(const Bytes& in, Bytes& out)
{
    // The max keeps a negative result from turning into a huge size_t; LZ4 itself reports failure
    // as 0.
    return size_t(std::max(0, LZ4_compress_default(reinterpret_cast<const char*>(in.data()),
                                                   reinterpret_cast<char*>(out.data()), int(in.size()),
                                                   int(out.size()))));
}

bool lz4Decode(const Bytes& packed, size_t m, Bytes& out)
{
    return LZ4_decompress_safe(reinterpret_cast<const char*>(packed.data()),
                               reinterpret_cast<char*>(out.data()), int(m),
                               int(out.size())) == int(out.size());
}

size_t zlibBound(size_t n)
{
    return size_t(compressBound(uLong(n)));
}

// The level is a template parameter so that each level becomes a plain function that fits the
// table's function pointer.
template<int Level>
size_t zlibEncode(const Bytes& in, Bytes& out)
{
    // size goes in as the buffer's capacity and comes back as the packed length.
    uLongf size = uLongf(out.size());
    return compress2(out.data(), &size, in.data(), uLong(in.size()), Level) == Z_OK ? size_t(size) : 0;
}

// Serves both levels, since a zlib stream decodes the same way whatever level wrote it. The size
// is compared as well because Z_OK alone also covers a stream shorter than expected.
bool zlibDecode(const Bytes& packed, size_t m, Bytes& out)
{
    uLongf size = uLongf(out.size());
    return uncompress(out.data(), &size, packed.data(), uLong(m)) == Z_OK && size == out.size();
}

// Registered benchmarks keep pointers to these entries, so the table must outlive the run.
const Codec kCodecs[] = {
    {"tarn", tarnBound, tarnEncode, tarnDecode},
    {"lz4", lz4Bound, lz4Encode, lz4Decode},
    {"zlib1", zlibBound, zlibEncode<1>, zlibDecode},
    {"zlib5", zlibBound, zlibEncode<5>, zlibDecode},
};

void setCounters(benchmark::State& state, const Bytes& input, size_t packedSize)
{
    // Throughput counts raw bytes in both directions, so encode and decode rates share one scale.
    // A 2,097,152-byte bitmap packed to 524,288 bytes would show a ratio of 4.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
    state.counters["ratio"] = double(input.size()) / double(packedSize);
}

void benchEncode(benchmark::State& state, const Codec* codec, const Bytes* input)
{
    // Allocated once at the worst-case size, which keeps allocation of the output out of the timed
    // loop.
    Bytes packed(codec->bound(input->size()));
    size_t size = 0;
    for (auto _ : state)
    {
        size = codec->encode(*input, packed);
        benchmark::DoNotOptimize(packed.data());
    }
    if (size == 0)
        state.SkipWithError("encode failed");
    setCounters(state, *input, size);
}

// Encodes once before timing, then decodes that same packed data in each iteration.
void benchDecode(benchmark::State& state, const Codec* codec, const Bytes* input)
{
    Bytes packed(codec->bound(input->size()));
    const size_t size = codec->encode(*input, packed);
    Bytes out(input->size());
    bool ok = size != 0;
    for (auto _ : state)
    {
        // The && stops calling the decoder after the first failure, and ok then stays false until
        // the check below.
        ok = ok && codec->decode(packed, size, out);
        benchmark::DoNotOptimize(out.data());
    }
    // The full comparison with the input runs after the loop, so it costs no measured time. It
    // sees the output of the last decode.
    if (!ok || out != *input)
        state.SkipWithError("decode failed");
    setCounters(state, *input, size);
}

} // namespace

int main(int argc, char** argv)
{
    // Static, because the registered benchmarks hold pointers to the inputs until they run;
    // generating them here keeps that work out of the timings.
    static const Bytes bitmap = makeBitmap();
    static const Bytes text = makeText();
    static const Bytes random = makeRandom();
    const std::pair<const char*, const Bytes*> inputs[] = {
        {"bitmap", &bitmap}, {"text", &text}, {"random", &random}};
    for (const char* op : {"decode", "encode"})
        for (const auto& [inputName, input] : inputs)
            for (const Codec& codec : kCodecs)
            {
                // Gives names such as "decode/bitmap/tarn". Codec is the innermost loop, so rows
                // to be compared stand next to each other.
                const std::string name = std::string(op) + "/" + inputName + "/" + codec.name;
                if (op[0] == 'd')
                    benchmark::RegisterBenchmark(name.c_str(), benchDecode, &codec, input);
                else
                    benchmark::RegisterBenchmark(name.c_str(), benchEncode, &codec, input);
            }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
