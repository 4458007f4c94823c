// The text form in which the product's embedded presets are authored (Gfx/Presets/*.presets), parsed into
// a plain description that the generator turns into banks with the framework's own writers.
//
// One statement per line; '#' starts a comment; texts are in double quotes (\" and \\ inside), other words
// run to the next blank:
//   container bank|list|preset|value
//                                a bank file ('abnk'), a preset list item ('alst') holding one bank, a
//                                preset file ('aprs', the form of the host state) of the first preset, or the
//                                settings item of the first preset's first entry's value (a text as one
//                                stream string, 'dstr'; raw bytes as they are, 'adat')
//   bank "name"                  the bank's name
//   definition-prefix "text"     put before each key to form the entry's definition name
//   preset "name"                starts a preset; the entries below belong to it
//   real KEY v v ... | v ...     a real parameter (element size 1): '|' starts the next group
//   text KEY "t" ... | "t" ...   a text parameter, one text per element
//   raw KEY "file"               a raw data parameter of one element: the bytes of the file (a relative path
//                                is taken from the source's folder)
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zek::presetgen
{

struct CPresetSourceEntry
{
    std::string key;
    bool isText = false;
    bool isRaw = false;
    std::string rawFile;                 // as written in the source
    std::vector<unsigned char> rawBytes; // filled by the generator from rawFile
    std::vector<std::vector<double>> realGroups;
    std::vector<std::vector<std::string>> textGroups;
};

struct CPresetSourcePreset
{
    std::string name;
    std::vector<CPresetSourceEntry> entries;
};

enum class CPresetContainer
{
    bank,
    list,
    preset,
    value,
};

struct CPresetSource
{
    CPresetContainer container = CPresetContainer::bank;
    std::string bankName;
    std::string definitionPrefix;
    std::vector<CPresetSourcePreset> presets;
};

// Parses the whole text; the error names the source and the line ("FactoryROM.presets:12: ...").
std::optional<std::string> parsePresetSource(const std::string& text, const std::string& sourceName,
                                             CPresetSource& out);

} // namespace zek::presetgen
