// The command line of a stand-alone tool: checks the words after the program name against a list of argument
// definitions, converts each value to its type and prints the usage text.
//
// Required arguments are positional and come in a fixed order; optional arguments are named, '-x' (short)
// or '--name' (long), and may stand anywhere. "-x value", "-xvalue" and "--name=value" are the same; a
// boolean switch takes no value in the short form ("-v") and an optional one in the long form
// ("--verbose", "--verbose=false"). "-h" and "--help" print the detailed usage and end the check with an
// error whose message is empty: the caller ends the program on any error.
#pragma once

#include "CArray.h"
#include "CErrorRecord.h"
#include "CString.h"
#include "CStringList.h"
#include "CTreeMap.h"

#include <cstdint>

namespace zek
{

class CArgumentDef
{
public:
    // Value types: what parseArgValue checks and converts.
    enum Type : int32_t
    {
        kPlainText = 0,
        kFileName = 1,        // not empty, no trailing '/'
        kFileNameOrEmpty = 2, // no trailing '/'
        kFolderName = 3,      // '/' appended when missing
        kCIdentifier = 4,
        kSwitch = 5, // boolean
        kInteger = 6,
        kFloat = 7,
    };

    union Value
    {
        bool asBool;
        int32_t asInt;
        double asDouble;
    };

    // Place among the positional words (required arguments only).
    int32_t index = 0;
    // Required: the name shown as "<name>" in the usage. Optional: the one-character short name.
    CString primaryName;
    int32_t type = kPlainText;
    // One paragraph of the detailed usage.
    CString help;
    // Optional arguments: the long name (without the dashes); empty when there is none.
    CString longName;
    // Optional arguments: the text given on the command line, else the start text.
    CString valueText;
    // Optional arguments: the name under which the option was given (the primary name until then).
    CString usedName;
    // Command-line position (from 1) at which it was given; -1 while an option was not given.
    int32_t position = -1;
    // The converted value: bool (type 5), i32 (type 6), f64 (type 7); zero before the check.
    Value value{};
    bool required = false;

    bool boolValue() const noexcept { return value.asBool; }
    int32_t intValue() const noexcept { return value.asInt; }
    double doubleValue() const noexcept { return value.asDouble; }
};

class CArguments
{
public:
    static constexpr int kLineWidth = 80;

    // Defines the help switch "-h" / "--help".
    CArguments() noexcept;
    ~CArguments();
    CArguments(const CArguments&) = delete;
    CArguments& operator=(const CArguments&) = delete;

    // --- filling in
    // Appends the words after the program name (argv[1] on), decoded from UTF-8. A word that is not exact
    // UTF-8 is kept empty and makes check fail with an error naming it.
    void setWords(int argc, const char* const* argv) noexcept;
    CStringList& words() noexcept { return m_words; }
    void setDescription(const CString& text) noexcept { m_description = text; }
    // A date whose characters from index 7 on are the year ("Dec 12 2026", the compiler's __DATE__ form);
    // the rights notice of the usage names that year.
    void setBuildDate(const CString& date) noexcept { m_buildDate = date; }
    // The next positional argument. Null when memory ran out.
    CArgumentDef* addRequired(const CString& name, int32_t type, const CString& help) noexcept;
    // A named option; shortName is one character (or empty), longName may be empty. startText is the value
    // used when the option is not given.
    CArgumentDef* addOptional(const CString& shortName, const CString& longName, int32_t type,
                              const CString& help, const CString& startText) noexcept;
    // A name that is never accepted in the long form.
    void addReservedName(const CString& name) noexcept { reservedNames.findOrInsert(name); }

    // --- checking
    [[nodiscard]] CErrorRecord* check() noexcept;
    [[nodiscard]] CErrorRecord* parseArgValue(CArgumentDef::Value& out, CString& text, int32_t type,
                                              const CString& name, int32_t position) noexcept;

    // --- usage
    void printUsage(bool details) noexcept;
    void printParagraph(const CString& text, bool indent, bool extraNewline) noexcept;
    // Word-wrapping at kLineWidth: column is the running column, negative after a word ending in '.'.
    void printWord(const CString& word, int32_t& column, bool indent) noexcept;

    const CArray<CArgumentDef*>& optionalDefs() const noexcept { return m_optional; }

    CTreeMap<CString, int32_t> reservedNames;
    CTreeMap<CString, CArgumentDef*> nameMap;

private:
    [[nodiscard]] CErrorRecord* acceptOption(CArgumentDef* def, const CString& key, const CString& value,
                                             int i, int32_t& position) noexcept;
    [[nodiscard]] CErrorRecord* checkShortForm(const CString& word, int i, int32_t& position) noexcept;
    [[nodiscard]] CErrorRecord* checkLongForm(const CString& word, int i, int32_t& position) noexcept;
    [[nodiscard]] CErrorRecord* wordError(int line, const char* message, const CString& word,
                                          int32_t position) noexcept;
    void printText(const CString& text) noexcept;
    void printNewline() noexcept;

    CStringList m_words;
    // Index in argv of the first word that was not exact UTF-8; -1 while there is none.
    int m_firstInvalidWord = -1;
    CString m_description;
    CString m_buildDate;
    CArray<CArgumentDef*> m_required;
    CArray<CArgumentDef*> m_optional;
};

} // namespace zek
