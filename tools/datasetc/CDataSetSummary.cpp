/*
 * Decodes a data set, walks its tree once and turns the figures into text. The walk is depth first
 * and adds to one summary passed by reference, so the template list comes out in stream order.
 * Decoding must succeed first, because the walk relies on the tree shape that the reader
 * guarantees.
 */
#include "CDataSetSummary.h"

#include <algorithm>
#include <sstream>

namespace zek::datasetc
{

namespace
{

// Relies on a template having a child, which the reader ensures, as front() on an empty list is
// undefined. path is that of node itself, empty for the root.
void collect(const CDataNode& node, const std::string& path, CDataSetSummary& summary)
{
    if (node.isTemplate())
    {
        ++summary.templateNodes;
        summary.templates.push_back({path, node.children.front().tag});
        // The content's objects are named by whoever makes them from the template; its own name
        // stands for them here.
        collect(node.children.front(), path, summary);
        return;
    }
    ++summary.ordinaryNodes;
    summary.largestAttributeCount =
        std::max(summary.largestAttributeCount, static_cast<std::uint32_t>(node.attributes.size()));
    summary.largestChildCount =
        std::max(summary.largestChildCount, static_cast<std::uint32_t>(node.children.size()));
    std::vector<std::string> names;
    names.reserve(node.children.size());
    for (const CDataNode& child : node.children)
    {
        names.push_back(child.name);
    }
    // Names are resolved for all siblings together, since a name depends on those before it: two
    // children "plugin" of "audio" become audio.plugin and audio.plugin#1.
    const std::vector<std::string> loaded = loadedChildNames(names);
    for (std::size_t i = 0; i < node.children.size(); ++i)
    {
        collect(node.children[i], path.empty() ? loaded[i] : path + "." + loaded[i], summary);
    }
}

} // namespace

CDataSetResult CDataSetSummary::fromData(const std::uint8_t* data, std::size_t size, CDataSetSummary& out)
{
    out = CDataSetSummary();
    CDataNode root;
    CDataSetSummary summary;
    if (auto error = CDataSetReader::decode(data, size, root, &summary.header))
    {
        return error;
    }
    collect(root, std::string(), summary);
    // Filled only after success; a failed call leaves out at its defaults, header included.
    out = std::move(summary);
    return std::nullopt;
}

std::string CDataSetSummary::toText() const
{
    std::ostringstream text;
    text << "data size: " << header.dataSize << " bytes\n"
         << "strings: " << header.stringCount << "\n"
         << "string block: " << header.blockSize << " bytes\n"
         << "ordinary nodes: " << ordinaryNodes << "\n"
         << "template nodes: " << templateNodes << "\n"
         << "largest attribute count: " << largestAttributeCount << "\n"
         << "largest child count: " << largestChildCount << "\n";
    for (const CDataSetTemplateInfo& info : templates)
    {
        text << "template: " << info.path << " (content tag " << info.contentTag << ")\n";
    }
    return text.str();
}

} // namespace zek::datasetc
