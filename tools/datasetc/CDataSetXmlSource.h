// Reads the XML source of a data set into a document tree.
//
// Source conventions:
// - The document element is the root: its own tag is not stored, its attributes apply to the object
//   the data set is loaded into, its children become that object's children.
// - Every other element is a child object: the element's name is its creator tag, its "name"
//   attribute (required) its object name, its other attributes are the object's attributes in
//   document order.
// - <template name="..."> holds exactly one element, the template's content: that element's name is
//   the content tag, its attributes and children are what the template gives each object made from
//   it. The content element takes no "name": objects made from a template are named by their maker.
// - Text inside an element (other than blank runs between elements) becomes a child with tag
//   "content", name "content" and the text, unchanged, in its "value" attribute.
// - Comments, processing instructions and the document type are ignored.
//
// Source-only elements (they make no node of their own; the compiled set cannot tell they were used):
// - <include file="part.xml"/> stands for the children of part.xml's document element (which takes no
//   attributes), read relative to the including file's folder. A file included twice, or including
//   itself, is an error.
// - <define name="..."> holds one or more elements that <use define="..." p="v" .../> stands for,
//   anywhere after it in the document or in a file included after it. Each "${p}" in an attribute value
//   of the defined elements becomes the use's value of "p". A use must give every parameter its
//   definition reads and no other; defines cannot nest, a definition's elements may hold uses of
//   earlier definitions.
#pragma once

#include "CDataNode.h"

#include <string>
#include <vector>

namespace zek::datasetc
{

// Where a node's element stands: "file:line", with " (used at file:line)" for a node made by a use.
struct CSourcePosition
{
    std::string file;
    int line = 0;
    std::string usedAt;
};

class CDataSetXmlSource
{
public:
    // Parses the XML text; sourceName prefixes the messages ("SharedData.xml:12: ...") and its folder is
    // where included files are read from. positions, when given, receives one entry per node of the
    // result in pre-order (the root first, a template before its content).
    static CDataSetResult parse(const std::string& text, const std::string& sourceName, CDataNode& root,
                                std::vector<CSourcePosition>* positions = nullptr);

    // Reads the file and parses it.
    static CDataSetResult parseFile(const std::string& path, CDataNode& root,
                                    std::vector<CSourcePosition>* positions = nullptr);
};

} // namespace zek::datasetc
