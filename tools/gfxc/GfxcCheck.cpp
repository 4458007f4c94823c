// zek_gfxc check: the compiled interface data against the compiled image sets.
//
// Each set file (<name>.is) is read with the framework's own reader and known by its file name, as the
// shared data declares it ("shared::is.<name>"). The data set is decoded node by node and these are held
// to the sets:
//   - "[IMG=is.<set>#<range>]" (with or without "shared::") in any attribute value or text;
//   - every value of an attribute named "image-set" or "...-image-set" that names "is.<set>";
//   - every "image-set-range" of a view, against the view's own image set, and of a "ui:view-state",
//     against the image set of the view it belongs to (its parent); a text view's "remove-paragraph-glyph"
//     against its "remove-paragraph-image-set".
// An "image-set" given as "{*/<path> <attribute>}" is followed to that object's attribute in the same data
// set. A value still holding a '{' (a template's parameter, a binding outside the data set) cannot be known
// at build time and is left to the running editor. A range on a view without its image set is an error:
// that view would draw nothing.
#include "GfxcImageSet.h"

#include "CDataSetFormat.h"
#include "CDataSetReader.h"
#include "CErrorRecord.h"
#include "CImageSet.h"
#include "CResourceReader.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace zek::gfxc
{

namespace
{

using datasetc::CDataNode;

using RangeNames = std::set<std::string>;

const CDataNode* childNamed(const CDataNode& node, const std::string& name)
{
    for (const CDataNode& child : node.children)
        if (!child.isTemplate() && child.name == name)
            return &child;
    return nullptr;
}

const std::string* attribute(const CDataNode& node, const char* name)
{
    for (const auto& a : node.attributes)
        if (a.name == name)
            return &a.value;
    return nullptr;
}

class CInterfaceCheck
{
public:
    CInterfaceCheck(const CDataNode& root, const std::map<std::string, RangeNames>& sets)
        : m_root(root), m_sets(sets)
    {
    }

    bool run()
    {
        walk(m_root, nullptr, "ui");
        return m_ok;
    }

private:
    void error(const std::string& where, const std::string& text)
    {
        std::cerr << where << ": " << text << "\n";
        m_ok = false;
    }

    // The object at a path of this data set ("ui.style"; the root is "ui"), or null.
    const CDataNode* find(const std::string& path) const
    {
        const CDataNode* node = nullptr;
        size_t at = 0;
        while (at <= path.size())
        {
            size_t end = path.find('.', at);
            if (end == std::string::npos)
                end = path.size();
            const std::string name = path.substr(at, end - at);
            node = node ? childNamed(*node, name) : name == "ui" ? &m_root : nullptr;
            if (!node)
                return nullptr;
            at = end + 1;
        }
        return node;
    }

    // An attribute's value with "{*/<path> <attribute>}" followed inside the data set (a few steps at most).
    std::string resolve(std::string value) const
    {
        static const std::regex binding(R"(^\{\*/([^ {}]+) ([^ {}]+)\}$)");
        for (int step = 0; step < 8; ++step)
        {
            std::smatch m;
            if (!std::regex_match(value, m, binding))
                return value;
            const CDataNode* target = find(m[1]);
            const std::string* next = target ? attribute(*target, std::string(m[2]).c_str()) : nullptr;
            if (!next)
                return value;
            value = *next;
        }
        return value;
    }

    // The set an "image-set" value names: "" for none, the value itself when it is unknown at build time.
    static std::string setOf(const std::string& value)
    {
        static const std::regex name(R"(^(?:shared::)?is\.([A-Za-z0-9_-]+)$)");
        std::smatch m;
        if (std::regex_match(value, m, name))
            return m[1];
        return value;
    }

    void checkTags(const std::string& where, const std::string& value)
    {
        static const std::regex tag(
            R"(\[IMG=(?:shared::)?is\.([A-Za-z0-9_-]+)(?:#([A-Za-z0-9_-]*))?[^\]]*\])");
        for (auto it = std::sregex_iterator(value.begin(), value.end(), tag); it != std::sregex_iterator();
             ++it)
        {
            const auto found = m_sets.find((*it)[1]);
            if (found == m_sets.end())
                error(where, it->str() + " names an undefined image set");
            else if ((*it)[2].length() > 0 && !found->second.count((*it)[2]))
                error(where, it->str() + " names an undefined range");
        }
    }

    // The image set a view's attribute (such as "image-set") names: "" when it has none.
    std::string imageSetOf(const CDataNode& view, const char* setAttribute) const
    {
        const std::string* value = attribute(view, setAttribute);
        return value ? setOf(resolve(*value)) : std::string();
    }

    // A range attribute's value against the set that the view's set attribute names.
    void checkRange(const std::string& where, const CDataNode& view, const char* setAttribute,
                    const std::string& rangeAttribute, const std::string& range)
    {
        if (range.empty() || range.find('{') != std::string::npos)
            return;
        const std::string set = imageSetOf(view, setAttribute);
        if (set.find('{') != std::string::npos)
            return;
        if (set.empty())
        {
            error(where, rangeAttribute + " \"" + range + "\" on a view without " + setAttribute);
            return;
        }
        const auto found = m_sets.find(set);
        if (found != m_sets.end() && !found->second.count(range))
            error(where,
                  rangeAttribute + " \"" + range + "\" is not a range of the image set \"" + set + "\"");
    }

    void walk(const CDataNode& node, const CDataNode* parent, const std::string& path)
    {
        for (const auto& a : node.attributes)
        {
            checkTags(path, a.value);
            const std::string& name = a.name;
            if (name.size() >= 9 && name.compare(name.size() - 9, 9, "image-set") == 0)
            {
                const std::string set = setOf(resolve(a.value));
                if (!set.empty() && set.find('{') == std::string::npos && !m_sets.count(set))
                    error(path, name + " \"" + a.value + "\" names an undefined image set");
            }
            else if (name == "image-set-range")
            {
                // A view state's range pages its view's set.
                const CDataNode* view = node.tag == "ui:view-state" ? parent : &node;
                if (view)
                    checkRange(path, *view, "image-set", name, a.value);
            }
            else if (name == "remove-paragraph-glyph")
                checkRange(path, node, "remove-paragraph-image-set", name, a.value);
        }
        for (const CDataNode& child : node.children)
        {
            // A text is reported as its element's.
            if (child.tag == CDataSetFormat::kContentTag && child.name == CDataSetFormat::kContentName)
                walk(child, &node, path);
            else
                walk(child, &node, path + "." + (child.name.empty() ? child.tag : child.name));
        }
    }

    const CDataNode& m_root;
    const std::map<std::string, RangeNames>& m_sets;
    bool m_ok = true;
};

} // namespace

int runCheck(const std::filesystem::path& interfaceData, const std::vector<std::filesystem::path>& setFiles)
{
    CResourceReader::setFileFallback(true);
    std::map<std::string, RangeNames> sets;
    for (const auto& file : setFiles)
    {
        CImageSet set;
        if (CErrorRecord* err = set.load(CString(file.string().c_str())))
        {
            std::cerr << file.string() << ": cannot read the image set\n";
            freeError(err);
            return 1;
        }
        RangeNames& names = sets[file.stem().string()];
        for (const auto& node : set.ranges())
            names.insert(node.key.toNarrow().narrowText());
    }
    std::ifstream in(interfaceData, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CDataNode root;
    if (auto failed = datasetc::CDataSetReader::decode(bytes.data(), bytes.size(), root))
    {
        std::cerr << interfaceData.string() << ": " << failed->message << "\n";
        return 1;
    }
    return CInterfaceCheck(root, sets).run() ? 0 : 1;
}

} // namespace zek::gfxc
