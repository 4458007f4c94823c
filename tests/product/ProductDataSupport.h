// The product's shared data as the module has it: the embedded compiled data set loaded into a shared tree
// with the creators the module's start-up registers (the product's list and the object model's), and the
// authored source read as a node tree.
#pragma once

#include "CDataNode.h"
#include "CObject.h"

#include <string>
#include <vector>

namespace zek
{
class CAudioParamDef;
}

namespace zek::test
{

class ProductData
{
public:
    // Loads once per program; the first error's message, empty on success.
    static const std::string& load();
    // Frees the tree, the creators and the resource map (end of the test program).
    static void unload();

    static CObject* shared();
    // The definition at "audio." + path, or null.
    static CAudioParamDef* definition(const std::string& path);
    // The definition of a parameter's full name ("plugin.X" -> "audio.X"), or null.
    static CAudioParamDef* definitionOf(const std::string& fullName);

    // The source's node tree (Gfx/SharedData.xml), read once.
    static const datasetc::CDataNode& source();
};

// Node helpers over the source tree.
const datasetc::CDataNode* childNamed(const datasetc::CDataNode& parent, const std::string& name);
std::string attributeOf(const datasetc::CDataNode& node, const std::string& name);
// Every tag below node (node's own included), in document order.
void collectTags(const datasetc::CDataNode& node, std::vector<std::string>& out);

} // namespace zek::test
