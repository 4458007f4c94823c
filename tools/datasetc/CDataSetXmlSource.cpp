#include "CDataSetXmlSource.h"

#include "CDataSetFormat.h"

#include <pugixml.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace zek::datasetc
{

namespace
{

using Format = zek::CDataSetFormat;

constexpr const char* kNameAttribute = "name";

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

class CXmlConverter
{
public:
    CXmlConverter(const std::string& text, const std::string& sourceName) : m_text(text), m_source(sourceName)
    {
    }

    std::string where(std::ptrdiff_t offset) const
    {
        const std::size_t end = offset < 0 ? 0 : std::min<std::size_t>(std::size_t(offset), m_text.size());
        const auto line = 1 + std::count(m_text.begin(), m_text.begin() + std::ptrdiff_t(end), '\n');
        return m_source + ":" + std::to_string(line) + ": ";
    }

    std::string where(pugi::xml_node node) const
    {
        return where(node.offset_debug()) + "<" + node.name() + ">: ";
    }

    CDataSetResult convertRoot(pugi::xml_node element, CDataNode& out)
    {
        out = CDataNode();
        return convertBody(element, false, out, 0);
    }

private:
    // Attributes and children of an element; takesName: the "name" attribute is the object's name.
    CDataSetResult convertBody(pugi::xml_node element, bool takesName, CDataNode& out, int depth)
    {
        if (depth > kMaxNodeDepth)
        {
            return dataSetError(where(element) + "elements nested deeper than " +
                                std::to_string(kMaxNodeDepth) + " levels");
        }
        if (auto error = convertAttributes(element, takesName, out))
        {
            return error;
        }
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
            if (!seen.insert(name).second)
            {
                return dataSetError(where(element) + "attribute '" + name + "' appears twice");
            }
            if (name != kNameAttribute)
            {
                out.attributes.push_back({name, attribute.value()});
                continue;
            }
            if (!takesName)
            {
                return dataSetError(where(element) +
                                    "this element takes no \"name\" (the root and a template's content are "
                                    "named by whoever loads or makes them)");
            }
            out.name = attribute.value();
            named = true;
        }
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
                CDataNode node;
                node.tag = child.name();
                auto error = node.tag == Format::kTemplateTag ? convertTemplate(child, node, depth + 1)
                                                              : convertBody(child, true, node, depth + 1);
                if (error)
                {
                    return error;
                }
                parent.children.push_back(std::move(node));
                return std::nullopt;
            }
            case pugi::node_pcdata:
            case pugi::node_cdata:
            {
                if (child.type() == pugi::node_pcdata && isBlank(child.value()))
                {
                    return std::nullopt;
                }
                CDataNode content;
                content.tag = Format::kContentTag;
                content.name = Format::kContentName;
                content.attributes.push_back({Format::kContentValue, child.value()});
                parent.children.push_back(std::move(content));
                return std::nullopt;
            }
            default:
                return std::nullopt;
        }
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
        if (auto error = convertBody(content, false, body, depth + 1))
        {
            return error;
        }
        out.children.push_back(std::move(body));
        return std::nullopt;
    }

    const std::string& m_text;
    std::string m_source;
};

} // namespace

CDataSetResult CDataSetXmlSource::parse(const std::string& text, const std::string& sourceName,
                                        CDataNode& root)
{
    root = CDataNode();
    CXmlConverter converter(text, sourceName);
    pugi::xml_document document;
    const pugi::xml_parse_result result =
        document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
    if (!result)
    {
        return dataSetError(converter.where(result.offset) + result.description());
    }
    pugi::xml_node element;
    for (pugi::xml_node child : document.children())
    {
        if (child.type() != pugi::node_element)
        {
            continue;
        }
        if (element)
        {
            return dataSetError(converter.where(child) + "a second document element");
        }
        element = child;
    }
    if (!element)
    {
        return dataSetError(sourceName + ": no document element");
    }
    return converter.convertRoot(element, root);
}

CDataSetResult CDataSetXmlSource::parseFile(const std::string& path, CDataNode& root)
{
    root = CDataNode();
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
    return parse(content.str(), path, root);
}

} // namespace zek::datasetc
