/*
 * Checks text for well-formed UTF-8 and works out the names that siblings end up with. Both jobs
 * go through a private helper: one measures a single UTF-8 sequence and answers 0 for a malformed
 * one, the other turns the text after '#' into a 32-bit index or nothing. No state is kept between
 * calls, and malformed input is answered by a return value.
 */
#include "CDataNode.h"

#include <map>
#include <set>

namespace zek::datasetc
{

namespace
{

// Length of the UTF-8 sequence starting at text[i] when it is well-formed, else 0.
std::size_t utf8SequenceLength(const std::string& text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80)
    {
        return 1;
    }
    std::size_t length = 0;
    std::uint32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
    {
        length = 2;
        cp = lead & 0x1F;
    }
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        cp = lead & 0x0F;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        length = 4;
        cp = lead & 0x07;
    }
    else
    {
        return 0;
    }
    // A sequence cut off by the end of the text is malformed; this test also keeps the loop below
    // from reading past the end.
    if (i + length > text.size())
    {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k)
    {
        if ((byte(i + k) & 0xC0) != 0x80)
        {
            return 0;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Two-byte forms need no test here, since leads 0xC0 and 0xC1 were refused above. E0 80 80 has
    // a valid lead and tails but gives 0, below 0x800, so it is overlong.
    const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    if (overlong || surrogate || cp > 0x10FFFF)
    {
        return 0;
    }
    return length;
}

// The integer syntax of the framework's string-to-integer conversion: optional '-', then decimal
// digits or hexadecimal after "0x", "0X", '#' or '$'; 32-bit wrap-around. Nothing else reads.
std::optional<std::int32_t> parseIndex(const std::string& text)
{
    std::size_t i = 0;
    const bool negative = i < text.size() && text[i] == '-';
    if (negative)
    {
        ++i;
    }
    int radix = 10;
    if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0)
    {
        radix = 16;
        i += 2;
    }
    else if (i < text.size() && (text[i] == '#' || text[i] == '$'))
    {
        radix = 16;
        i += 1;
    }
    // A sign or prefix without digits is no number.
    if (i >= text.size())
    {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (; i < text.size(); ++i)
    {
        const char c = text[i];
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9')
        {
            digit = static_cast<std::uint32_t>(c - '0');
        }
        else if (radix == 16 && c >= 'a' && c <= 'f')
        {
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        }
        else if (radix == 16 && c >= 'A' && c <= 'F')
        {
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        }
        else
        {
            return std::nullopt;
        }
        // Unsigned arithmetic makes the wrap-around defined: 4294967295 ends as 0xFFFFFFFF,
        // returned as -1.
        value = value * static_cast<std::uint32_t>(radix) + digit;
    }
    if (negative)
    {
        value = 0u - value;
    }
    return static_cast<std::int32_t>(value);
}

} // namespace

bool isValidUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();)
    {
        const std::size_t length = utf8SequenceLength(text, i);
        if (length == 0)
        {
            return false;
        }
        i += length;
    }
    return true;
}

std::vector<std::string> loadedChildNames(const std::vector<std::string>& names)
{
    std::map<std::string, std::set<std::int32_t>> taken;
    std::vector<std::string> result;
    result.reserve(names.size());
    for (const std::string& name : names)
    {
        const std::size_t hash = name.find('#');
        const std::string base = hash == std::string::npos ? name : name.substr(0, hash);
        // Only the first '#' splits the name, so "a##10" asks for hexadecimal 10, index 16, and
        // "a#" reads as index 0.
        std::int32_t index = hash == std::string::npos ? 0 : parseIndex(name.substr(hash + 1)).value_or(0);
        std::set<std::int32_t>& indices = taken[base];
        if (indices.count(index) != 0)
        {
            // The largest index counts, not the first gap: a, a#5, a gives a, a#5, a#6.
            index = *indices.rbegin() + 1;
        }
        indices.insert(index);
        result.push_back(index == 0 ? base : base + "#" + std::to_string(index));
    }
    return result;
}

} // namespace zek::datasetc
