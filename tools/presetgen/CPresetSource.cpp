/*
 * Turns the authored text into a CPresetSource line by line: tokenize cuts a line into tokens, and
 * parsePresetSource picks the statement by the first one and fills the description. Entries attach
 * to the preset started last, so a preset statement has to come before its entries. Parsing stops
 * at the first error, which is returned as text, while nullopt means success. After an error, out
 * keeps whatever the earlier lines had put there.
 */
#include "CPresetSource.h"

#include <cstdlib>
#include <sstream>

namespace zek::presetgen
{

namespace
{

// The text is stored without quotes and with escapes resolved, so quoted is the one thing that
// tells a quoted "|" from a bare separator.
struct Token
{
    std::string text;
    bool quoted = false;
};

// Splits a line into words, quoted texts and '|' separators; false on an unterminated text.
bool tokenize(const std::string& line, std::vector<Token>& out)
{
    size_t i = 0;
    while (i < line.size())
    {
        const char c = line[i];
        // A carriage return counts as blank because getline strips just the line feed and the file
        // is read in binary mode.
        if (c == ' ' || c == '\t' || c == '\r')
        {
            ++i;
            continue;
        }
        // Reached only between tokens, so a '#' inside quotes is ordinary text.
        if (c == '#')
            break;
        Token token;
        if (c == '"')
        {
            token.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size())
            {
                char d = line[i++];
                if (d == '"')
                {
                    closed = true;
                    break;
                }
                // The character after a backslash is taken as it is, so an escaped quote does not
                // close the text. A backslash at the very end of the line stays a backslash, and
                // the text is then unterminated.
                if (d == '\\' && i < line.size())
                    d = line[i++];
                token.text.push_back(d);
            }
            if (!closed)
                return false;
        }
        else if (c == '|')
        {
            token.text = "|";
            ++i;
        }
        else
        {
            // '|' and '#' end a word without a blank before them: 1|2 gives three tokens. A quote
            // in the middle does not end the word.
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
                   line[i] != '|' && line[i] != '#')
                token.text.push_back(line[i++]);
        }
        out.push_back(token);
    }
    return true;
}

bool parseNumber(const std::string& text, double& value)
{
    // Without this check an empty text would pass as a number, since strtod consumes nothing and
    // end already equals the end of the text.
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The whole word has to be consumed: 1.5x stops at the x and is refused.
    return end == text.c_str() + text.size();
}

} // namespace

std::optional<std::string> parsePresetSource(const std::string& text, const std::string& sourceName,
                                             CPresetSource& out)
{
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    bool haveContainer = false;
    while (std::getline(lines, line))
    {
        ++number;
        const std::string where = sourceName + ":" + std::to_string(number) + ": ";
        std::vector<Token> tokens;
        if (!tokenize(line, tokens))
            return where + "unterminated text";
        if (tokens.empty())
            continue;
        const std::string& word = tokens[0].text;
        // Writes to into only when the line has the right form; on an error the target keeps its
        // value.
        auto oneText = [&](std::string& into) -> std::optional<std::string>
        {
            if (tokens.size() != 2 || !tokens[1].quoted)
                return std::string(where).append("'").append(word).append("' takes one quoted text");
            into = tokens[1].text;
            return std::nullopt;
        };
        if (word == "container")
        {
            // A wrong number of words leaves kind empty, which matches no name and so ends in the
            // same error. If the statement is repeated, the last one wins.
            const std::string kind = tokens.size() == 2 ? tokens[1].text : std::string();
            if (kind == "bank")
                out.container = CPresetContainer::bank;
            else if (kind == "list")
                out.container = CPresetContainer::list;
            else if (kind == "preset")
                out.container = CPresetContainer::preset;
            else if (kind == "value")
                out.container = CPresetContainer::value;
            else
                return where + "'container' takes 'bank', 'list', 'preset' or 'value'";
            haveContainer = true;
        }
        else if (word == "bank")
        {
            if (auto err = oneText(out.bankName))
                return err;
        }
        else if (word == "definition-prefix")
        {
            if (auto err = oneText(out.definitionPrefix))
                return err;
        }
        else if (word == "preset")
        {
            // Added before the check because oneText writes the name straight into the new
            // element.
            out.presets.emplace_back();
            if (auto err = oneText(out.presets.back().name))
                return err;
        }
        else if (word == "raw")
        {
            if (out.presets.empty())
                return where + "an entry before the first preset";
            // Only the file name is recorded here; main loads the bytes later.
            if (tokens.size() != 3 || tokens[1].quoted || !tokens[2].quoted)
                return where + "'raw' takes a key and one quoted file name";
            CPresetSourceEntry entry;
            entry.key = tokens[1].text;
            entry.isRaw = true;
            entry.rawFile = tokens[2].text;
            out.presets.back().entries.push_back(entry);
        }
        else if (word == "real" || word == "text")
        {
            if (out.presets.empty())
                return where + "an entry before the first preset";
            if (tokens.size() < 2 || tokens[1].quoted || tokens[1].text == "|")
                return where + "an entry needs a key";
            CPresetSourceEntry entry;
            entry.key = tokens[1].text;
            entry.isText = word == "text";
            // One group exists from the start, so values before the first '|' have a place to go.
            // Both lists grow together, though only one receives values: real K 1 2 | 3 gives
            // realGroups {1, 2} and {3}, and two empty textGroups.
            entry.realGroups.emplace_back();
            entry.textGroups.emplace_back();
            for (size_t t = 2; t < tokens.size(); ++t)
            {
                const Token& token = tokens[t];
                if (!token.quoted && token.text == "|")
                {
                    entry.realGroups.emplace_back();
                    entry.textGroups.emplace_back();
                    continue;
                }
                if (entry.isText)
                {
                    if (!token.quoted)
                        return where + "a text value must be quoted: " + token.text;
                    entry.textGroups.back().push_back(token.text);
                    continue;
                }
                double value = 0.0;
                if (token.quoted || !parseNumber(token.text, value))
                    return where + "not a number: " + token.text;
                entry.realGroups.back().push_back(value);
            }
            out.presets.back().entries.push_back(entry);
        }
        else
        {
            return std::string(where).append("unknown statement '").append(word).append("'");
        }
    }
    // Checked after the last line, so the container statement may stand anywhere in the text. The
    // message has no line number because no single line is at fault.
    if (!haveContainer)
        return sourceName + ": no 'container' statement";
    return std::nullopt;
}

} // namespace zek::presetgen
