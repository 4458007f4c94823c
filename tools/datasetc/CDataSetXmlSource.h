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
#pragma once

#include "CDataNode.h"

#include <string>

namespace zek::datasetc
{

class CDataSetXmlSource
{
public:
    // Parses the XML text; sourceName prefixes the messages ("SharedData.xml:12: ...").
    static CDataSetResult parse(const std::string& text, const std::string& sourceName, CDataNode& root);

    // Reads the file and parses it.
    static CDataSetResult parseFile(const std::string& path, CDataNode& root);
};

} // namespace zek::datasetc
