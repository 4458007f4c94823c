/*
 * Checks XML data sets for attribute names that nothing reads and for tags and paths that lead
 * nowhere, and returns one message per finding. Parsing comes first for all sources, because a
 * name or template in one source may be what justifies an attribute in another. The checker then
 * gathers those names over every tree before it walks the sources one by one. During a walk a
 * running node number ties each node to its recorded position, from which the message gets its
 * file and line. Unknown names are reported with the closest known one by edit distance.
 */
#include "DataCheck.h"

#include "CDataSetXmlSource.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>

namespace zek::test
{
namespace
{

using datasetc::CDataAttribute;
using datasetc::CDataNode;
using datasetc::CSourcePosition;

// Accepts lower-case words joined by single hyphens, the first starting with a letter: "app-name"
// passes, while "", "2x" and "a--b" do not. Callers rely on the empty string failing.
bool isAttributeName(const std::string& text)
{
    static const std::regex pattern("[a-z][a-z0-9]*(-[a-z0-9]+)*");
    return std::regex_match(text, pattern);
}

// The size test has to come first: with a shorter text the unsigned subtraction would wrap and
// compare would throw.
bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Whether an attribute's value is a list of attribute names (a state's "state-attrs", a command's
// "toggle-attr", a parameter's "attr", forwarded "run-event-forward-params").
bool namesAttributes(const std::string& attribute)
{
    return attribute == "attr" || endsWith(attribute, "-attr") || endsWith(attribute, "-attrs") ||
           endsWith(attribute, "-params");
}

// The contents of the value's references, innermost first ("{/{opener} selected-item?-1}" gives "opener"
// and "/{opener} selected-item?-1").
std::vector<std::string> referencesIn(const std::string& value)
{
    // The stack holds the positions of braces still open, so a '}' closes the nearest one and
    // inner contents come out first. A '}' without an opener is skipped, and a '{' never closed
    // yields nothing.
    std::vector<std::string> out;
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < value.size(); ++i)
    {
        if (value[i] == '{')
            open.push_back(i);
        else if (value[i] == '}' && !open.empty())
        {
            out.push_back(value.substr(open.back() + 1, i - open.back() - 1));
            open.pop_back();
        }
    }
    return out;
}

struct Reference
{
    std::string path; // empty: the holder itself
    std::string name; // empty: the same name as the attribute holding it
};

// Splits a reference's content at its first space into path and name, dropping leading '?' and the
// default after the name. "/{opener} selected-item?-1" gives path "/{opener}" and name
// "selected-item". Without a space the content is a path if it holds any of the path characters,
// otherwise a name.
Reference parseReference(std::string content)
{
    while (!content.empty() && content.front() == '?')
        content.erase(0, 1);
    Reference reference;
    const std::size_t space = content.find(' ');
    if (space == std::string::npos)
    {
        if (content.find_first_of("/^.{*") == std::string::npos)
            reference.name = content;
        else
            reference.path = content;
    }
    else
    {
        reference.path = content.substr(0, space);
        // Without a '?' the search gives npos, and the count becomes so large that substr simply
        // runs to the end of the content.
        reference.name = content.substr(space + 1, content.find('?', space) - space - 1);
    }
    return reference;
}

// Empty pieces are dropped, so "a;;b" gives "a" and "b", and an empty text gives nothing. When no
// separator is left, end is the text's size and the next start lies beyond it, which ends the
// loop.
std::vector<std::string> split(const std::string& text, const char* separators)
{
    std::vector<std::string> out;
    std::size_t from = 0;
    while (from <= text.size())
    {
        const std::size_t end = std::min(text.find_first_of(separators, from), text.size());
        if (end > from)
            out.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return out;
}

// A parsed data set. The checker takes positions[i] to belong to the i-th node of a walk that
// visits a parent before its children, the root being 0.
struct Source
{
    std::string path;
    CDataNode root;
    std::vector<CSourcePosition> positions;
};

// Keeps references to the context and the sources, so both must outlive it. The constructor fills
// the name sets from all sources; check() then only reads them, and the order of the sources does
// not affect which names are accepted.
class Checker
{
public:
    Checker(const DataCheckContext& context, const std::vector<Source>& sources)
        : m_context(context), m_sources(sources)
    {
        for (const Source& source : sources)
            collect(source.root);
    }

    // Restarts the node count, since positions are numbered per source. Messages are appended, so
    // one list can collect the findings of several sources.
    void check(const Source& source, std::vector<std::string>& out)
    {
        m_source = &source;
        m_index = 0;
        m_out = &out;
        checkNode(source.root);
    }

private:
    // The names the data reads and the templates it holds, over every source.
    void collect(const CDataNode& node)
    {
        if (node.isTemplate())
            m_templates.insert(node.name);
        for (const CDataAttribute& attribute : node.attributes)
        {
            for (const std::string& content : referencesIn(attribute.value))
            {
                const Reference reference = parseReference(content);
                // Also filters out the empty name left by a reference that is only a path.
                if (isAttributeName(reference.name))
                    m_dataReads.insert(reference.name);
            }
            if (namesAttributes(attribute.name))
                for (const std::string& name : split(attribute.value, " ;,"))
                    if (isAttributeName(name))
                        m_dataReads.insert(name);
        }
        for (const CDataNode& child : node.children)
            collect(child);
    }

    // The line of the attribute within its element's start tag (the element's own line when not found).
    int attributeLine(const CSourcePosition& position, const std::string& attribute)
    {
        // A file is read once and its lines are kept, also when it could not be opened; the list
        // is then empty and the element's own line is returned.
        auto [cached, added] = m_lines.try_emplace(position.file);
        if (added)
        {
            std::ifstream in(position.file);
            for (std::string line; std::getline(in, line);)
                cached->second.push_back(line);
        }
        const std::vector<std::string>& lines = cached->second;
        const std::size_t first = position.line > 0 ? std::size_t(position.line) - 1 : 0;
        for (std::size_t i = first; i < lines.size() && i < first + 40; ++i)
        {
            // The space in front keeps "name" from matching inside "app-name=". The search runs
            // before the test for '>', so an attribute on the tag's last line is still found.
            const std::size_t at = lines[i].find(" " + attribute + "=");
            if (at != std::string::npos)
                return int(i + 1);
            if (i > first && lines[i].find('>') != std::string::npos)
                break;
        }
        return position.line;
    }

    // Builds the message's prefix, such as "file:line: <tag> 'name': ". The file comes from the
    // node's position, which need not be the source's own path; a node without a position gets
    // that path and no line.
    std::string where(const CDataNode& node, std::size_t index, const std::string& attribute)
    {
        std::string text;
        if (index < m_source->positions.size())
        {
            const CSourcePosition& position = m_source->positions[index];
            text = position.file + ":" + std::to_string(attributeLine(position, attribute)) + ": ";
            if (!position.usedAt.empty())
                text += "(used at " + position.usedAt + ") ";
        }
        else
            text = m_source->path + ": ";
        return text + "<" + (node.tag.empty() ? std::string("root") : node.tag) + "> '" + node.name + "': ";
    }

    void report(const CDataNode& node, std::size_t index, const std::string& attribute,
                const std::string& what, const std::string& nearest)
    {
        m_out->push_back(where(node, index, attribute) + what +
                         (nearest.empty() ? std::string() : " (nearest known name: '" + nearest + "')"));
    }

    void checkNode(const CDataNode& node)
    {
        // The number is taken before the tag is looked at. Nodes whose attributes are not checked
        // must use one up too, or every later node would be reported at the wrong position.
        const std::size_t index = m_index++;
        if (node.tag != "template" && node.tag != "content")
        {
            const std::set<std::string>* setters = m_context.setters(node.tag);
            for (const CDataAttribute& attribute : node.attributes)
            {
                checkName(node, index, attribute.name, setters);
                checkReferences(node, index, attribute);
            }
        }
        for (const CDataNode& child : node.children)
            checkNode(child);
    }

    // A name is accepted if this tag has a setter for it, or if code or data reads it anywhere;
    // the last two do not depend on the node. setters may be null for a tag without any. The union
    // of the three sets is built only for a failed name, to find the nearest one.
    void checkName(const CDataNode& node, std::size_t index, const std::string& name,
                   const std::set<std::string>* setters)
    {
        if ((setters && setters->count(name)) || m_context.codeReads.count(name) || m_dataReads.count(name))
            return;
        std::set<std::string> known = m_context.codeReads;
        known.insert(m_dataReads.begin(), m_dataReads.end());
        if (setters)
            known.insert(setters->begin(), setters->end());
        report(node, index, name, "attribute '" + name + "' is read by nothing for this node",
               nearestName(name, known));
    }

    void checkReferences(const CDataNode& node, std::size_t index, const CDataAttribute& attribute)
    {
        // A tag may also be given indirectly: a node with attr="row-tag" carries the tag itself in
        // "value".
        if (endsWith(attribute.name, "-tag") ||
            (attribute.name == "value" && endsWith(attributeOf(node, "attr"), "-tag")))
            checkTag(node, index, attribute);
        // The 8 characters of "shared::" are cut off and the rest is followed from the shared
        // source's root. sharedSource and editorSource must be valid indexes into the sources.
        if (attribute.value.rfind("shared::", 0) == 0)
            checkPath(node, index, attribute, attribute.value.substr(8),
                      m_sources[m_context.sharedSource].root);
        checkEditorPath(node, index, attribute, attribute.value);
        for (const std::string& content : referencesIn(attribute.value))
            if (content.find('{') == std::string::npos)
                checkEditorPath(node, index, attribute, parseReference(content).path);
    }

    static std::string attributeOf(const CDataNode& node, const std::string& name)
    {
        for (const CDataAttribute& attribute : node.attributes)
            if (attribute.name == name)
                return attribute.value;
        return {};
    }

    void checkTag(const CDataNode& node, std::size_t index, const CDataAttribute& attribute)
    {
        static const std::regex tag("[a-z0-9]+:[a-z0-9-]+");
        // Values not of the form "prefix:name", such as a reference in braces, are passed over. A
        // tag counts as known if any source holds a template of that name or the context has
        // setters for it.
        if (!std::regex_match(attribute.value, tag) || m_templates.count(attribute.value) ||
            m_context.setters(attribute.value))
            return;
        report(node, index, attribute.name,
               "attribute '" + attribute.name + "' names '" + attribute.value +
                   "', which is neither a template nor a creator",
               nearestName(attribute.value, m_templates));
    }

    // An absolute path into the editor's root: "ui.a.b", also as a reference's "/ui.a.b" or "*/ui.a.b".
    void checkEditorPath(const CDataNode& node, std::size_t index, const CDataAttribute& attribute,
                         std::string path)
    {
        while (!path.empty() && (path.front() == '*' || path.front() == '/'))
            path.erase(0, 1);
        static const std::regex editorPath("ui(\\.[a-z0-9-]+)+");
        if (std::regex_match(path, editorPath))
            checkPath(node, index, attribute, path.substr(3), m_sources[m_context.editorSource].root);
    }

    // Goes down one child per dotted part and reports only the first part that fails, as nothing
    // below it can be looked up. Templates do not count as children here. An empty path names the
    // root and passes.
    void checkPath(const CDataNode& node, std::size_t index, const CDataAttribute& attribute,
                   const std::string& path, const CDataNode& root)
    {
        const CDataNode* at = &root;
        for (const std::string& name : split(path, "."))
        {
            const CDataNode* next = nullptr;
            std::set<std::string> names;
            for (const CDataNode& child : at->children)
            {
                if (child.isTemplate())
                    continue;
                // The loop goes on after a match, so of several children with the same name the
                // last is followed.
                names.insert(child.name);
                if (child.name == name)
                    next = &child;
            }
            if (!next)
            {
                report(node, index, attribute.name,
                       "attribute '" + attribute.name + "' names '" + attribute.value + "', where '" + name +
                           "' resolves to nothing",
                       nearestName(name, names));
                return;
            }
            at = next;
        }
    }

    const DataCheckContext& m_context;
    const std::vector<Source>& m_sources;
    std::set<std::string> m_dataReads;
    std::set<std::string> m_templates;
    const Source* m_source = nullptr;
    std::size_t m_index = 0;
    std::vector<std::string>* m_out = nullptr;
    std::map<std::string, std::vector<std::string>> m_lines;
};

// Levenshtein distance with a single row: before a's character i is handled, row[j] is the
// distance from a's first i - 1 characters to b's first j. For "ab" and "b" the row goes from 0 1
// to 1 1 to 2 1, so the result is 1.
std::size_t editDistance(const std::string& a, const std::string& b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
    {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j)
        {
            // The old value is saved before it is overwritten, because the next column needs it as
            // its diagonal.
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

} // namespace

// Takes each non-empty line as a name, untrimmed. A file that cannot be opened gives an empty set.
std::set<std::string> readNameList(const std::string& path)
{
    std::set<std::string> names;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            names.insert(line);
    return names;
}

// On a tie the candidate first in sorted order wins, because only a smaller distance replaces the
// best. There is no upper limit on the distance; the result is empty only when there are no
// candidates or the best one is itself empty.
std::string nearestName(const std::string& name, const std::set<std::string>& candidates)
{
    std::string best;
    std::size_t bestDistance = std::string::npos;
    for (const std::string& candidate : candidates)
    {
        const std::size_t distance = editDistance(name, candidate);
        if (distance < bestDistance)
        {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

std::vector<std::string> checkDataSets(const DataCheckContext& context)
{
    std::vector<Source> sources(context.sources.size());
    std::vector<std::string> out;
    for (std::size_t i = 0; i < sources.size(); ++i)
    {
        sources[i].path = context.sources[i];
        // The first source that fails to parse ends the run, and its message is the whole result.
        if (auto error = datasetc::CDataSetXmlSource::parseFile(sources[i].path, sources[i].root,
                                                                &sources[i].positions))
            return {error->message};
    }
    // Must come after the loop, since the constructor collects names from the parsed trees.
    Checker checker(context, sources);
    for (const Source& source : sources)
        checker.check(source, out);
    return out;
}

} // namespace zek::test
