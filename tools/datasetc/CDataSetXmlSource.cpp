/*
 * Turns XML text into a CDataNode tree by walking the pugixml tree recursively and expanding
 * includes, definitions and uses on the way. One CXmlConverter serves a whole parse: open comes
 * first, since it stores the source that convertRoot and the messages look up. From convertRoot
 * the walk goes through convertBody to attributes and children, and convertChild sends an ordinary
 * element back into convertBody. Includes and uses append straight to the parent's children at the
 * same depth. The stack of use frames steers substitution and messages, and the first error ends
 * the walk.
 */
#include "CDataSetXmlSource.h"

#include "CDataSetFormat.h"

#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace zek::datasetc
{

namespace
{

using Format = zek::CDataSetFormat;

constexpr const char* kNameAttribute = "name";
constexpr const char* kIncludeTag = "include";
// Serves both as the tag of a definition and as the attribute by which a use picks one, so no
// parameter can be called "define".
constexpr const char* kDefineTag = "define";
constexpr const char* kUseTag = "use";

// An empty string counts as blank. White space outside the four characters tested, such as a
// no-break space, counts as text.
bool isBlank(const char* text)
{
    for (; *text != '\0'; ++text)
    {
        if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r')
        {
            return false;
        }
    }
    return true;
}

CDataSetResult readText(const std::string& path, std::string& out)
{
    // Binary mode keeps the bytes unchanged, because line numbers are later counted over this same
    // text.
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        return dataSetError(path + ": cannot open the file");
    }
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad())
    {
        return dataSetError(path + ": cannot read the file");
    }
    out = content.str();
    return std::nullopt;
}

// One source file of the document: its text (for line numbers) and its parsed tree.
struct CSourceFile
{
    std::string text;
    // The path or source name given to open; messages start with it and include resolves relative
    // paths against its folder.
    std::string name;
    pugi::xml_document document;
};

// The parameters of one use while its definition's elements are converted, and which of them were read.
struct CUseFrame
{
    std::map<std::string, std::string> values;
    // Filled by substitute and compared with values at the end of the use, to find a parameter
    // that was given but not read.
    std::set<std::string> read;
    std::string definition;
    std::string usedAt;
};

// Included names, definitions and open uses gather in the members during the walk, so a second
// document needs a new converter.
class CXmlConverter
{
public:
    explicit CXmlConverter(std::vector<CSourcePosition>* positions) : m_positions(positions) {}

    // Parses a file's text and keeps it; element receives its document element.
    CDataSetResult open(std::string text, const std::string& sourceName, pugi::xml_node& element)
    {
        auto file = std::make_unique<CSourceFile>();
        file->text = std::move(text);
        file->name = sourceName;
        const pugi::xml_parse_result result = file->document.load_buffer(
            file->text.data(), file->text.size(), pugi::parse_default, pugi::encoding_auto);
        // Stored before the result is tested: the error message reads the name and text back from
        // m_files, and the element handed out points into this document, which must outlive the
        // call.
        m_files.push_back(std::move(file));
        if (!result)
        {
            return dataSetError(where(*m_files.back(), result.offset) + result.description());
        }
        element = pugi::xml_node();
        // pugixml accepts several top-level elements, so the rule of exactly one is enforced here.
        for (pugi::xml_node child : m_files.back()->document.children())
        {
            if (child.type() != pugi::node_element)
            {
                continue;
            }
            if (element)
            {
                return dataSetError(where(child) + "a second document element");
            }
            element = child;
        }
        if (!element)
        {
            return dataSetError(sourceName + ": no document element");
        }
        return std::nullopt;
    }

    // Depth starts at 0 and the root's position goes in first. The tree is built directly in out,
    // so an error can leave it partly filled.
    CDataSetResult convertRoot(pugi::xml_node element, CDataNode& out)
    {
        out = CDataNode();
        m_included.insert(fileOf(element).name);
        addPosition(element);
        return convertBody(element, false, out, 0);
    }

private:
    static std::string where(const CSourceFile& file, std::ptrdiff_t offset)
    {
        return file.name + ":" + std::to_string(lineOf(file, offset)) + ": ";
    }

    static int lineOf(const CSourceFile& file, std::ptrdiff_t offset)
    {
        const std::size_t end = offset < 0 ? 0 : std::min<std::size_t>(std::size_t(offset), file.text.size());
        return int(1 + std::count(file.text.begin(), file.text.begin() + std::ptrdiff_t(end), '\n'));
    }

    // Compares the node's document with each open file in turn. The fallback to the first file
    // relies on open having stored one already.
    const CSourceFile& fileOf(pugi::xml_node node) const
    {
        const pugi::xml_node document = node.root();
        for (const auto& file : m_files)
        {
            if (document == file->document)
            {
                return *file;
            }
        }
        return *m_files.front();
    }

    // Names the innermost use, the one closest to the mistake, whereas addPosition records the
    // outermost.
    std::string where(pugi::xml_node node) const
    {
        std::string text = where(fileOf(node), node.offset_debug()) + "<" + node.name() + ">: ";
        if (!m_frames.empty())
        {
            text += "(used at " + m_frames.back().usedAt + ") ";
        }
        return text;
    }

    std::string place(pugi::xml_node node) const
    {
        const CSourceFile& file = fileOf(node);
        return file.name + ":" + std::to_string(lineOf(file, node.offset_debug()));
    }

    // Must run before the node's children are converted, or the entries lose their pre-order. When
    // 'a' holds a use of 'b', nodes from 'b' are recorded with the place where 'a' was used.
    void addPosition(pugi::xml_node node)
    {
        if (m_positions)
        {
            const CSourceFile& file = fileOf(node);
            m_positions->push_back({file.name, lineOf(file, node.offset_debug()),
                                    m_frames.empty() ? std::string() : m_frames.front().usedAt});
        }
    }

    // Replaces each "${p}" by the innermost use's value of p.
    CDataSetResult substitute(pugi::xml_node element, const std::string& value, std::string& out)
    {
        out.clear();
        // With set="icons", "is.${set}#x" has open at 3 and close at 8, so the parameter is the
        // three characters from 5. "is." and "icons" are appended, from becomes 9, and the next
        // round appends "#x" to give "is.icons#x".
        std::size_t from = 0;
        for (;;)
        {
            const std::size_t open = value.find("${", from);
            if (open == std::string::npos)
            {
                out.append(value, from, std::string::npos);
                return std::nullopt;
            }
            const std::size_t close = value.find('}', open + 2);
            if (close == std::string::npos)
            {
                return dataSetError(where(element) + "\"${\" without its closing \"}\"");
            }
            const std::string parameter = value.substr(open + 2, close - open - 2);
            if (m_frames.empty())
            {
                return dataSetError(where(element) + "parameter '" + parameter + "' outside a definition");
            }
            CUseFrame& frame = m_frames.back();
            const auto found = frame.values.find(parameter);
            if (found == frame.values.end())
            {
                return dataSetError(where(element) + "the use of '" + frame.definition + "' gives no '" +
                                    parameter + "'");
            }
            frame.read.insert(parameter);
            out.append(value, from, open - from);
            out += found->second;
            // The scan goes on in value, not in out, so a "${" that arrives inside an inserted
            // value is copied as plain text and not expanded again.
            from = close + 1;
        }
    }

    // Attributes and children of an element; takesName: the "name" attribute is the object's name.
    CDataSetResult convertBody(pugi::xml_node element, bool takesName, CDataNode& out, int depth)
    {
        // Bounds the recursion. Includes and uses pass their depth on unchanged, so they do not
        // count as levels themselves.
        if (depth > kMaxNodeDepth)
        {
            return dataSetError(where(element) + "elements nested deeper than " +
                                std::to_string(kMaxNodeDepth) + " levels");
        }
        if (auto error = convertAttributes(element, takesName, out))
        {
            return error;
        }
        return convertChildren(element, out, depth);
    }

    CDataSetResult convertChildren(pugi::xml_node element, CDataNode& out, int depth)
    {
        for (pugi::xml_node child : element.children())
        {
            if (auto error = convertChild(child, out, depth))
            {
                return error;
            }
        }
        return std::nullopt;
    }

    CDataSetResult convertAttributes(pugi::xml_node element, bool takesName, CDataNode& out)
    {
        std::set<std::string> seen;
        bool named = false;
        for (pugi::xml_attribute attribute : element.attributes())
        {
            const std::string name = attribute.name();
            // pugixml keeps repeated attributes, so they have to be caught here.
            if (!seen.insert(name).second)
            {
                return dataSetError(where(element) + "attribute '" + name + "' appears twice");
            }
            std::string value;
            if (auto error = substitute(element, attribute.value(), value))
            {
                return error;
            }
            if (name != kNameAttribute)
            {
                out.attributes.push_back({name, std::move(value)});
                continue;
            }
            if (!takesName)
            {
                return dataSetError(where(element) +
                                    "this element takes no \"name\" (the root and a template's content are "
                                    "named by whoever loads or makes them)");
            }
            out.name = std::move(value);
            named = true;
        }
        // A name that is present can still be empty after substitution, as "${p}" is when the use
        // gives p="".
        if (takesName && (!named || out.name.empty()))
        {
            return dataSetError(where(element) + "the \"name\" attribute is missing or empty");
        }
        return std::nullopt;
    }

    CDataSetResult convertChild(pugi::xml_node child, CDataNode& parent, int depth)
    {
        switch (child.type())
        {
            case pugi::node_element:
            {
                const std::string tag = child.name();
                // The source-only tags are handled before a node exists. What include and use
                // produce lands in parent at this point, which keeps document order among the
                // siblings.
                if (tag == kIncludeTag)
                {
                    return include(child, parent, depth);
                }
                if (tag == kDefineTag)
                {
                    return define(child);
                }
                if (tag == kUseTag)
                {
                    return use(child, parent, depth);
                }
                CDataNode node;
                node.tag = tag;
                // Added before the conversion below, which adds the entries of the descendants.
                addPosition(child);
                auto error = node.tag == Format::kTemplateTag ? convertTemplate(child, node, depth + 1)
                                                              : convertBody(child, true, node, depth + 1);
                if (error)
                {
                    return error;
                }
                // Appended only once the whole subtree has converted, so parent never receives a
                // half-built child.
                parent.children.push_back(std::move(node));
                return std::nullopt;
            }
            case pugi::node_pcdata:
            case pugi::node_cdata:
            {
                // Only plain text is dropped when blank; a CDATA section is kept even if it holds
                // nothing but spaces. The text does not pass through substitute, so a "${p}" in it
                // stays as written.
                if (child.type() == pugi::node_pcdata && isBlank(child.value()))
                {
                    return std::nullopt;
                }
                CDataNode content;
                content.tag = Format::kContentTag;
                content.name = Format::kContentName;
                content.attributes.push_back({Format::kContentValue, child.value()});
                // Text has no tag of its own, so it is recorded at the element around it.
                addPosition(child.parent());
                parent.children.push_back(std::move(content));
                return std::nullopt;
            }
            default:
                return std::nullopt;
        }
    }

    // The one attribute of a source-only element; empty when it has others or lacks it.
    static std::string onlyAttribute(pugi::xml_node element, const char* name)
    {
        // A present but empty value gives the same result as a missing attribute, so callers need
        // just one empty() test.
        const pugi::xml_attribute first = element.first_attribute();
        if (!first || std::string(first.name()) != name || first.next_attribute())
        {
            return {};
        }
        return first.value();
    }

    CDataSetResult include(pugi::xml_node element, CDataNode& parent, int depth)
    {
        const std::string file = onlyAttribute(element, "file");
        if (file.empty() || element.first_child())
        {
            return dataSetError(where(element) + "an include takes only a \"file\" and holds nothing");
        }
        // From "data/a.xml", the file "../b/./c.xml" becomes "b/c.xml". Normalizing makes
        // different spellings of one relative path equal for the check below.
        const std::filesystem::path base = std::filesystem::path(fileOf(element).name).parent_path();
        const std::string path = (base / file).lexically_normal().string();
        // Entered before the file is read, so files that include each other stop here instead of
        // recursing. Names are not removed again, so an include inside a definition fails when
        // that definition is used a second time.
        if (!m_included.insert(path).second)
        {
            return dataSetError(where(element) + path + " is included a second time");
        }
        std::string text;
        if (auto error = readText(path, text))
        {
            // readText knows only the path, so the place of the include is put in front; errors
            // from open already carry a place in the included file.
            return dataSetError(where(element) + error->message);
        }
        pugi::xml_node root;
        if (auto error = open(std::move(text), path, root))
        {
            return error;
        }
        if (root.first_attribute())
        {
            return dataSetError(where(root) + "an included file's document element takes no attributes");
        }
        // Open use frames still apply here, so a file included from within a definition can read
        // that use's parameters.
        return convertChildren(root, parent, depth);
    }

    // Checks the outer shape and keeps a handle to the element. The children are converted anew at
    // each use, so a mistake inside them shows up only when the definition is used.
    CDataSetResult define(pugi::xml_node element)
    {
        const std::string name = onlyAttribute(element, kNameAttribute);
        if (name.empty())
        {
            return dataSetError(where(element) + "a define takes only a \"name\"");
        }
        // An open frame means this define was reached through a use, for example deep inside a
        // definition's elements or in a file it includes. A define directly under another is
        // refused below without waiting for a use.
        if (!m_frames.empty())
        {
            return dataSetError(where(element) + "a define cannot stand inside a definition");
        }
        if (!element.child(kDefineTag).empty() ||
            element.find_child(
                [](pugi::xml_node n) {
                    return n.type() == pugi::node_cdata ||
                           (n.type() == pugi::node_pcdata && !isBlank(n.value()));
                }))
        {
            return dataSetError(where(element) + "a define holds elements only");
        }
        if (!element.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; }))
        {
            return dataSetError(where(element) + "a define holds at least one element");
        }
        // One table serves all files of the document, so a name taken in one file cannot be
        // defined again in another.
        if (!m_definitions.emplace(name, element).second)
        {
            return dataSetError(where(element) + "'" + name + "' is defined a second time");
        }
        return std::nullopt;
    }

    CDataSetResult use(pugi::xml_node element, CDataNode& parent, int depth)
    {
        // A missing attribute gives the empty string, which define never stores, so it ends in the
        // same error as an unknown name.
        const std::string name = element.attribute(kDefineTag).value();
        const auto found = m_definitions.find(name);
        if (found == m_definitions.end())
        {
            return dataSetError(where(element) + "no definition '" + name + "' before this use");
        }
        if (element.first_child())
        {
            return dataSetError(where(element) + "a use holds nothing");
        }
        // The whole stack is searched because a loop can be indirect: if 'a' uses 'b' and 'b' uses
        // 'a', the second 'a' is found beneath the frame of 'b'.
        for (const CUseFrame& frame : m_frames)
        {
            if (frame.definition == name)
            {
                return dataSetError(where(element) + "'" + name + "' uses itself");
            }
        }
        CUseFrame frame;
        frame.definition = name;
        frame.usedAt = place(element);
        for (pugi::xml_attribute attribute : element.attributes())
        {
            if (std::string(attribute.name()) == kDefineTag)
            {
                continue;
            }
            std::string value;
            // Runs before the new frame is pushed, so "${p}" in a use's own attribute takes the
            // enclosing use's p and marks it as read there.
            if (auto error = substitute(element, attribute.value(), value))
            {
                return error;
            }
            frame.values[attribute.name()] = std::move(value);
        }
        m_frames.push_back(std::move(frame));
        CDataSetResult error = convertChildren(found->second, parent, depth);
        if (!error)
        {
            // Checked only after success, since a walk cut short may not have reached the places
            // that read a parameter.
            for (const auto& [parameter, value] : m_frames.back().values)
            {
                if (m_frames.back().read.count(parameter) == 0)
                {
                    std::string message = where(element);
                    message += "'" + name + "' reads no '";
                    message += parameter;
                    message += "'";
                    error = dataSetError(std::move(message));
                    break;
                }
            }
        }
        // Popped on success and on error alike; otherwise the following siblings would see this
        // use's parameters.
        m_frames.pop_back();
        return error;
    }

    CDataSetResult convertTemplate(pugi::xml_node element, CDataNode& out, int depth)
    {
        for (pugi::xml_attribute attribute : element.attributes())
        {
            if (std::string(attribute.name()) != kNameAttribute)
            {
                return dataSetError(where(element) + "a template takes only a \"name\", not '" +
                                    attribute.name() + "'");
            }
        }
        // The loop above has refused every other attribute, so this pass yields just the name,
        // with substitution and the check for an empty name applied.
        CDataNode ignored;
        if (auto error = convertAttributes(element, true, ignored))
        {
            return error;
        }
        out.name = ignored.name;
        out.kind = Format::kKindTemplate;

        pugi::xml_node content;
        for (pugi::xml_node child : element.children())
        {
            const bool text = child.type() == pugi::node_cdata ||
                              (child.type() == pugi::node_pcdata && !isBlank(child.value()));
            // A second element is recognized by content being set already; a template with no
            // element at all is caught after the loop.
            if (text || (child.type() == pugi::node_element && content))
            {
                return dataSetError(where(element) + "a template holds exactly one element, its content");
            }
            if (child.type() == pugi::node_element)
            {
                content = child;
            }
        }
        if (!content)
        {
            return dataSetError(where(element) + "a template holds exactly one element, its content");
        }
        CDataNode body;
        body.tag = content.name();
        if (body.tag == Format::kTemplateTag)
        {
            return dataSetError(where(content) + "a template's content cannot be a template");
        }
        addPosition(content);
        // The content is a level of its own: a template at depth 1 has its content at depth 2.
        if (auto error = convertBody(content, false, body, depth + 1))
        {
            return error;
        }
        out.children.push_back(std::move(body));
        return std::nullopt;
    }

    // Held by pointer so that a file stays in place when an include makes the vector grow. Handles
    // in m_definitions and in loops still running point into these documents.
    std::vector<std::unique_ptr<CSourceFile>> m_files;
    std::set<std::string> m_included;
    std::map<std::string, pugi::xml_node> m_definitions;
    // Outermost use first; the back is the one whose parameters are being substituted.
    std::vector<CUseFrame> m_frames;
    // Not owned, and null when the caller wants no positions.
    std::vector<CSourcePosition>* m_positions;
};

} // namespace

// Both outputs are cleared first, so nothing from an earlier parse remains even when open fails.
// The parsed documents live only as long as the local converter.
CDataSetResult CDataSetXmlSource::parse(const std::string& text, const std::string& sourceName,
                                        CDataNode& root, std::vector<CSourcePosition>* positions)
{
    root = CDataNode();
    if (positions)
    {
        positions->clear();
    }
    CXmlConverter converter(positions);
    pugi::xml_node element;
    if (auto error = converter.open(text, sourceName, element))
    {
        return error;
    }
    return converter.convertRoot(element, root);
}

// The path doubles as the source name, so includes are looked up from this file's folder.
CDataSetResult CDataSetXmlSource::parseFile(const std::string& path, CDataNode& root,
                                            std::vector<CSourcePosition>* positions)
{
    root = CDataNode();
    std::string text;
    if (auto error = readText(path, text))
    {
        return error;
    }
    return parse(text, path, root, positions);
}

} // namespace zek::datasetc
