// zek_gfxc: build-time graphics defaults and art of the editor.
//
//   zek_gfxc palette <UserInterface.xml (compiled)> <schemes.txt> <output folder>
//   zek_gfxc font <fonts.txt> <face folder> <output folder>     (GfxcFont.h)
//   zek_gfxc imageset <output folder> <set.xml>...             (GfxcImageSet.h)
//   zek_gfxc preview <output folder> <set.is | font.fnt>...
//   zek_gfxc check <UserInterface.xml (compiled)> <set.is>...
//
// Loads the data set's palette with the framework's own code, applies the scheme "Gray" (the data's values)
// and each scheme of schemes.txt (changes from Gray), and writes into the output folder:
//   AppDataLocal_ui-palette-cache   the settings item of Gray's computed records (so a first start computes
//                                   no ramp);
//   ui-palette-cache.bin            the same records as they read before the item's compression (a seed of
//                                   the palette readers' fuzzer);
//   uicolor-palette-<n>.bin         the stored palette value of scheme n (0 is Gray), for the preset writer;
//   uicolor-schemes.txt             one line per scheme: its number and name;
//   uicolor-presets.presets         the schemes as the presets of "param-registry-uicolor" (mode name and
//                                   palette value), for zek_presetgen ("AppDataGlobal_uicolor-presets");
//   uicolor-palette.presets, uicolor-name.presets
//                                   Gray's palette value and name, for zek_presetgen ("AppDataLocal_...");
//   swatch-<n>.png                  a swatch sheet of scheme n, for review.
// Each scheme must load with every colour ready and keep its text legible (4.5:1 on its panels, disabled
// text 2:1); the tool fails otherwise.
#include "CAppData.h"
#include "CDataSetLoader.h"
#include "CDynamicColor.h"
#include "CDynamicColorData.h"
#include "CDynamicPalette.h"
#include "CErrorRecord.h"
#include "CObjectEnv.h"
#include "CResourceReader.h"
#include "CUIParamUpdateHandler.h"
#include "CWriteSeqBuffer.h"
#include "GfxcFont.h"
#include "GfxcImageSet.h"
#include "ObjectServices.h"
#include "UIListsCreators.h"
#include "UIParamsCreators.h"
#include "UIStylesCreators.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using namespace zek;

// One change line of the schemes file. "Panel 202020 contrast=0.8" becomes colour "Panel", tone
// "202020" and the one pair ("contrast", 0.8).
struct SchemeChange
{
    std::string colour;
    std::string tone;
    // Kept in the order of the line, and runPalette applies them in that order. A key given twice
    // is stored twice, so its later value is set last.
    std::vector<std::pair<std::string, double>> values;
};
// A scheme's place in the vector is its number n in the output names (uicolor-palette-n.bin,
// swatch-n.png), so reordering the schemes file renumbers the outputs.
struct Scheme
{
    std::string name;
    std::vector<SchemeChange> changes;
};

// The record's lines; the record is freed and err left null.
std::string textOf(CErrorRecord*& err)
{
    CString text;
    CErrorRecord::takeText(err, text, true);
    err = nullptr;
    const CString narrow = text.toNarrow();
    return std::string(narrow.narrowText(), size_t(narrow.length()));
}

// Reads line by line: the word "scheme" opens a new entry of out, and each other line that is not
// blank or a comment is a change to the last entry. Stops at the first error with the file and
// line number in error; out then still holds what was read so far, so a caller must use it only
// when the result is true.
bool parseSchemes(const std::string& path, std::vector<Scheme>& out, std::string& error)
{
    std::ifstream in(path);
    if (!in)
    {
        error = path + ": cannot open the file";
        return false;
    }
    std::string line;
    // The count rises in the loop header, so blank and comment lines, which leave through
    // continue, are counted too and the reported numbers match the file.
    for (int number = 1; std::getline(in, line); ++number)
    {
        // The carriage return is in the set so that an empty line with Windows line ends counts as
        // blank. A # opens a comment only as the first visible character; after a tone it is read
        // as a setting and rejected.
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        std::istringstream words(line);
        std::string head;
        words >> head;
        if (head == "scheme")
        {
            // First and last quote, so the name may hold spaces. With a single quote both searches
            // find the same place, and close <= open rejects the line.
            const size_t open = line.find('"');
            const size_t close = line.rfind('"');
            if (open == std::string::npos || close <= open)
            {
                error = path + ":" + std::to_string(number) + ": scheme name in quotes expected";
                return false;
            }
            out.push_back({line.substr(open + 1, close - open - 1), {}});
            continue;
        }
        // A change is stored through out.back(), which needs at least one scheme.
        if (out.empty())
        {
            error = path + ":" + std::to_string(number) + ": a change before the first scheme";
            return false;
        }
        SchemeChange change{head, {}, {}};
        words >> change.tone;
        // A line without a tone leaves the string empty and fails the length test. That test also
        // holds the tone to exactly six characters, whatever else parseTone takes.
        if (CDynamicColor::parseTone(CString(change.tone.c_str())) < 0 || change.tone.size() != 6)
        {
            error = path;
            error.append(":")
                .append(std::to_string(number))
                .append(": six hexadecimal digits expected after ")
                .append(head);
            return false;
        }
        std::string pair;
        while (words >> pair)
        {
            // A word without "=" becomes the key as a whole, yet a bare "contrast" is still
            // refused, because the missing "=" is tested first.
            const size_t eq = pair.find('=');
            const std::string key = eq == std::string::npos ? pair : pair.substr(0, eq);
            if (eq == std::string::npos || (key != "contrast" && key != "opacity" && key != "brightness"))
            {
                error = path;
                error.append(":").append(std::to_string(number)).append(": unknown setting ").append(pair);
                return false;
            }
            change.values.emplace_back(key, std::atof(pair.c_str() + eq + 1));
        }
        out.back().changes.push_back(change);
    }
    return true;
}

// Takes capacity() as the number of bytes, as the applyValue call in runPalette does, so the
// buffer must be allocated to exactly its content; spare room would end up in the file.
std::vector<uint8_t> vectorOf(const CBuffer<uint8_t>& b)
{
    return std::vector<uint8_t>(b.data(), b.data() + b.capacity());
}

// Writes to a temporary name in the same folder and renames it at the end, so a build step that
// reads path sees either the old file or the whole new one.
bool writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& data)
{
    const std::filesystem::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        // Closed before the test because buffered data may reach the disk only now; a full disk
        // can first show here. It also has to be closed before the rename.
        out.close();
        if (!out)
            return false;
    }
    // With an error code the rename reports failure through the result instead of throwing.
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    return !ec;
}

} // namespace

// Builds the whole file in memory: signature, header chunk, one data chunk, end chunk. The pixels
// must be width * height * 3 bytes, rows from the top down without padding between them.
void zek::gfxc::writePng(const std::filesystem::path& path, int width, int height,
                         const std::vector<uint8_t>& rgb)
{
    // Appends one chunk: length, type, data, checksum. The length counts the data alone, while the
    // checksum covers type and data, which is why the two are joined in body first. Numbers are
    // stored high byte first, so the 13 header bytes give the length 00 00 00 0D.
    auto chunk = [](std::string& out, const char* type, const std::string& data)
    {
        const uint32_t n = uint32_t(data.size());
        const char len[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
        out.append(len, 4);
        const std::string body = std::string(type, 4) + data;
        out += body;
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
        const char c[4] = {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
        out.append(c, 4);
    };
    std::string raw;
    for (int y = 0; y < height; ++y)
    {
        // PNG puts a filter byte before each row; 0 means the row is stored unfiltered. A 320
        // pixel wide row thus takes 1 + 960 = 961 bytes.
        raw += '\0';
        raw.append(reinterpret_cast<const char*>(rgb.data()) + size_t(y) * size_t(width) * 3,
                   size_t(width) * 3);
    }
    // compressBound gives the worst case, so the buffer is large enough for any input. compress
    // then replaces packedSize with the real length, and the string is cut to it.
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::string packed(packedSize, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
             uLong(raw.size()));
    packed.resize(packedSize);
    std::string header(13, '\0');
    for (int i = 0; i < 4; ++i)
    {
        // Width goes into bytes 0 to 3 and height into 4 to 7, high byte first: 320 becomes 00 00
        // 01 40.
        header[size_t(i)] = char(uint32_t(width) >> (24 - 8 * i));
        header[4 + size_t(i)] = char(uint32_t(height) >> (24 - 8 * i));
    }
    // Bit depth 8, then colour type 2 (RGB without alpha). The three bytes left at zero select the
    // standard compression, the standard filtering and no interlacing.
    header[8] = 8;
    header[9] = 2;
    std::string png = "\x89PNG\r\n\x1a\n";
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", "");
    writeFile(path, std::vector<uint8_t>(png.begin(), png.end()));
}

namespace
{

using zek::gfxc::writePng;

// Relative luminance as the WCAG contrast rule defines it, from 0 for black to 1 for white, since
// the weights add up to 1. It measures the ramp's entry 255, the same entry writeSwatch shows as
// the colour itself.
double luminance(const CColor* c)
{
    const double weights[3] = {0.2126, 0.7152, 0.0722};
    double l = 0.0;
    for (int i = 0; i < 3; ++i)
    {
        // The channel is made linear before weighting: up to 10 of 255 by the straight part, above
        // that by the power curve. The value 128 gives about 0.216, not 0.5.
        const double v = c->entry(255)[i] / 255.0;
        l += weights[i] * (v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
    }
    return l;
}
// The lighter colour is always the numerator, so the order of the names does not matter. The
// result runs from 1 to 21: white on black is 1.05 / 0.05 = 21.
double contrast(CDynamicPalette* p, const char* a, const char* b)
{
    const double la = luminance(p->findColor(CString(a), 1.0));
    const double lb = luminance(p->findColor(CString(b), 1.0));
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// One row per colour: its colour, then its ramp; the level meter's gradient last.
void writeSwatch(CDynamicPalette* p, const std::filesystem::path& path)
{
    std::vector<CColor*> rows;
    // An entry whose key differs from its colour's own name gets no row.
    for (const auto& node : p->colorsByName())
        if (node.value->name() == node.key)
            rows.push_back(p->findColor(node.key, 1.0));
    const int cell = 12;
    // 60 columns of the plain colour, a gap of 4, then 256 columns, one for each ramp entry.
    const int width = 64 + 256;
    const int height = int(rows.size() + 1) * cell;
    const uint8_t* panel = p->findColor(CString("Panel"), 1.0)->entry(255);
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const size_t row = size_t(y / cell);
            const uint8_t* px = panel;
            // The first pixel line of each cell stays in the panel colour and separates the rows:
            // y = 24 is such a line, y = 25 belongs to row 2. The row after the last colour falls
            // to the next branch, where x = 0 to 319 spans the level meter's positions 0.0 to 1.0.
            if (y % cell != 0 && row < rows.size())
                px = x < 60 ? rows[row]->entry(255) : x >= 64 ? rows[row]->entry(x - 64) : panel;
            else if (y % cell != 0)
                px = p->findColor(CString("LevelMeter"), double(x) / (width - 1))->entry(255);
            std::memcpy(&rgb[(size_t(y) * size_t(width) + size_t(x)) * 3], px, 3);
        }
    writePng(path, width, height, rgb);
}

// The controls that own ui-params (buttons, knobs) stand in as plain holders: the tool loads the whole data
// set without the control rooms, and their ui-params need a parent that takes them.
class CParamHolder : public CObject, public CUIParamUpdateHandler
{
public:
    // CObject's own operator new does not throw.
    static CObject* create() noexcept { return static_cast<CObject*>(new CParamHolder()); }
};

// runPalette registers this table before it loads the data set, as the loader needs the types by
// then. The names must match the type names in the data.
const CCreatorEntry kParamHolders[] = {
    {"ui:button-ab", &CParamHolder::create, &CObject::initClassInfo},
    {"ui:button-base", &CParamHolder::create, &CObject::initClassInfo},
    {"ui:knob", &CParamHolder::create, &CObject::initClassInfo},
    {nullptr, nullptr, nullptr},
};

// Loads the data set into a small object tree, then takes each scheme in turn through the one
// palette object: reset to Gray, apply the changes, write the value, read it back, check it, write
// the files. Failures after the set-up go through fail, so the clean-up at the end still runs.
// Returns 0 or 1.
int runPalette(const char* dataSet, const char* schemesPath, const std::filesystem::path& outDir)
{
    std::vector<Scheme> schemes;
    std::string error;
    if (!parseSchemes(schemesPath, schemes, error))
    {
        std::cerr << "zek_gfxc: error: " << error << "\n";
        return 1;
    }
    // Number 0 is treated as Gray further down: its records become the cache, and
    // uicolor-palette-0.bin is named as Gray's value in the preset files.
    if (schemes.empty() || schemes.front().name != "Gray" || !schemes.front().changes.empty())
    {
        std::cerr << "zek_gfxc: error: " << schemesPath
                  << ": the first scheme must be \"Gray\" without changes\n";
        return 1;
    }
    std::filesystem::create_directories(outDir / "settings");
    // The shared settings of the data set read and write a scratch store, never the user's.
    setenv("XDG_CONFIG_HOME", (outDir / "settings").c_str(), 1);
    // Has to come after the setenv above, so that the stores open in the scratch folder.
    initAppDataStores();
    for (CErrorRecord* err :
         {registerObjectServiceCreators(), registerUIParamsCreators(), registerUIListsCreators(),
          registerUIStylesCreators(), creators::registerTable(kParamHolders)})
        freeError(err);
    CResourceReader::setFileFallback(true);

    CObject* shared = CObject::create();
    shared->initRoot(nullptr);
    CObject::setSharedObject(shared);
    CObject* root = CObject::create();
    root->initRoot(new CObjectEnv());
    CObject* ui = nullptr;
    // From here each step runs only while err is null, so err keeps the first failure and nothing
    // overwrites it.
    CErrorRecord* err = root->addChild(ui, CString("core:object"), CString("ui"), false);
    if (!err)
        err = ui->init();
    if (!err)
        err = CDataSetLoader::loadXMLData(ui, CString(dataSet), true);
    auto* palette = err ? nullptr : dynamic_cast<CDynamicPalette*>(root->findObject(CString("ui.palette")));
    int status = 0;
    // Reports and marks the run as failed but does not leave the function, so one run can list
    // several unready colours or poor contrasts of a scheme.
    auto fail = [&status](const std::string& text)
    {
        std::cerr << "zek_gfxc: error: " << text << "\n";
        status = 1;
    };
    // With status at 1 the scheme loop and the preset files are skipped, and control goes on to
    // the clean-up.
    if (err || !palette)
        fail(std::string(dataSet) + ": no palette: " + textOf(err));

    // Gray: the data's values (a stored value without records).
    const int32_t empty[2] = {CDynamicPalette::kValueVersion, 0};
    std::ofstream list(outDir / "uicolor-schemes.txt");
    for (size_t n = 0; status == 0 && n < schemes.size(); ++n)
    {
        const Scheme& scheme = schemes[n];
        // Back to Gray before each scheme, since all of them share this palette; otherwise the
        // changes of scheme 1 would carry over into scheme 2.
        err = palette->applyValue(reinterpret_cast<const uint8_t*>(empty), int32_t(sizeof empty));
        for (const SchemeChange& change : scheme.changes)
        {
            // The name in the schemes file is the object's name below the palette: "Panel" is
            // looked up as "ui.palette.Panel".
            auto* colour = dynamic_cast<CDynamicColor*>(
                root->findObject(CString(("ui.palette." + change.colour).c_str())));
            // The break leaves only the loop over the changes. fail has set status, so the scheme
            // loop ends after this pass.
            if (!colour)
            {
                fail(scheme.name + ": no colour " + change.colour);
                break;
            }
            CAttrValue tone;
            tone.setString(CString(change.tone.c_str()));
            if (!err)
                err = colour->setAttr(CString("tone"), tone, true);
            for (const auto& [key, value] : change.values)
                if (!err)
                    err = colour->setAttrDouble(CString(key.c_str()), value, true);
        }
        CBuffer<uint8_t> value;
        if (!err)
            err = palette->writeValue(value);
        // The value must load back to the same colours, every colour ready.
        if (!err)
            err = palette->applyValue(value.data(), value.capacity());
        if (err)
        {
            // textOf frees the record and sets err to null, so the freeError at the end does not
            // free it again.
            fail(scheme.name + ": " + textOf(err));
            break;
        }
        for (const auto& node : palette->colorsByName())
            if (!node.value->isReady())
                fail(scheme.name + ": colour not ready: " + std::string(node.key.toNarrow().narrowText()));
        const struct
        {
            const char* text;
            const char* panel;
            double least;
        } pairs[] = {{"PanelText", "Panel", 4.5},
                     {"Text", "Panel", 4.5},
                     {"SelectionText", "Selection", 4.5},
                     {"ActionText", "Action", 4.5},
                     {"DisabledText", "Panel", 2.0}};
        // Luminances 0.50 and 0.05 give 0.55 / 0.10 = 5.5 and pass 4.5; 0.35 and 0.05 give 4.0 and
        // fail.
        for (const auto& pair : pairs)
            if (contrast(palette, pair.text, pair.panel) < pair.least)
                fail(scheme.name + ": " + pair.text + " on " + pair.panel + " below " +
                     std::to_string(pair.least));
        // Only in the first pass does the palette hold Gray's records, which the cache must
        // contain.
        if (n == 0)
        {
            CBuffer<uint8_t> cache;
            if (!palette->writeCache(cache))
                fail("the cache of Gray cannot be written");
            CWriteSeqBuffer item;
            if (status == 0 && (err = item.writeCompressedData(cache, kAppDataTagData)) != nullptr)
                fail(textOf(err));
            // The size is asked for after the compression, as it is the finished item that copyTo
            // puts into bytes.
            std::vector<uint8_t> bytes(size_t(item.getSize()));
            item.copyTo(bytes.data());
            if (status == 0 && !writeFile(outDir / "AppDataLocal_ui-palette-cache", bytes))
                fail("cannot write the cache item");
            if (status == 0 && !writeFile(outDir / "ui-palette-cache.bin", vectorOf(cache)))
                fail("cannot write the cache's bytes");
        }
        // Comes after the checks, so a scheme that failed one does not get its value file written.
        if (status == 0 &&
            !writeFile(outDir / ("uicolor-palette-" + std::to_string(n) + ".bin"), vectorOf(value)))
            fail("cannot write the value of " + scheme.name);
        // Not tied to status, so a scheme that failed on contrast still gets its sheet to look at.
        writeSwatch(palette, outDir / ("swatch-" + std::to_string(n) + ".png"));
        list << n << " " << scheme.name << "\n";
    }
    // The presets name the value files of all schemes, so they are written only when each scheme
    // has passed.
    if (status == 0)
    {
        std::ofstream presets(outDir / "uicolor-presets.presets");
        presets << "# Written by zek_gfxc palette: the colour schemes as the presets of "
                   "\"param-registry-uicolor\".\n"
                << "container list\nbank \"\"\ndefinition-prefix \"audio.modMain.uicolor-params.\"\n";
        // n must count as in the loop above: the preset of scheme 2 refers to
        // uicolor-palette-2.bin.
        for (size_t n = 0; n < schemes.size(); ++n)
            presets << "\npreset \"1565c:" << schemes[n].name << "\"\ntext mode-name \"" << schemes[n].name
                    << "\"\nraw palette \"uicolor-palette-" << n << ".bin\"\n";
        // The stream is a temporary, closed at the end of the statement.
        std::ofstream(outDir / "uicolor-palette.presets")
            << "# Written by zek_gfxc palette: the palette value of Gray.\ncontainer value\npreset \"Gray\"\n"
               "raw palette \"uicolor-palette-0.bin\"\n";
        std::ofstream(outDir / "uicolor-name.presets")
            << "# Written by zek_gfxc palette: the name of the default scheme.\ncontainer value\npreset "
               "\"Gray\"\n"
               "text mode-name \"Gray\"\n";
    }
    freeError(err);
    // The tree goes first, while the shared object is still set; that one is unset before its own
    // release, so no pointer to a released object stays behind. The stores shut down before their
    // scratch folder is deleted.
    root->release();
    CObject::setSharedObject(nullptr);
    shared->release();
    shutdownAppDataStores();
    std::filesystem::remove_all(outDir / "settings");
    return status;
}

} // namespace

// Exit codes: 0 for success, 1 for a failed palette run, 2 for a wrong command line; the other
// commands return their own result.
int main(int argc, char** argv)
{
    if (argc == 5 && std::string(argv[1]) == "palette")
        return runPalette(argv[2], argv[3], argv[4]);
    if (argc == 5 && std::string(argv[1]) == "font")
        return zek::gfxc::runFont(argv[2], argv[3], argv[4]);
    // Without arguments the command is empty, matches nothing and ends at the usage text.
    const std::string command = argc >= 2 ? argv[1] : "";
    // These commands need at least one file after argv[2]. For imageset and preview argv[2] is the
    // output folder, for check it is the interface data to read, hence the swapped arguments in
    // the last call.
    if (argc >= 4 && (command == "imageset" || command == "preview" || command == "check"))
    {
        std::vector<std::filesystem::path> files(argv + 3, argv + argc);
        if (command == "imageset")
            return zek::gfxc::runImageSet(files, argv[2]);
        if (command == "preview")
            return zek::gfxc::runPreview(files, argv[2]);
        return zek::gfxc::runCheck(argv[2], files);
    }
    std::cerr << "usage: zek_gfxc palette <UserInterface.xml> <schemes.txt> <output folder>\n"
                 "       zek_gfxc font <fonts.txt> <face folder> <output folder>\n"
                 "       zek_gfxc imageset <output folder> <set.xml>...\n"
                 "       zek_gfxc preview <output folder> <set.is | font.fnt>...\n"
                 "       zek_gfxc check <UserInterface.xml (compiled)> <set.is>...\n";
    return 2;
}
