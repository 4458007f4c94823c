// The data check: every attribute that a data set's source writes must be one that something reads for its
// node, and every reference to a template, a creator, a shared resource or an object of the editor's root
// must resolve. A misspelt attribute or name would otherwise be silently ignored by the loader.
//
// Known names of a node: its class's setters (the class information of its creator tag), the names the
// code reads by a literal (scripts/attribute-reads.pl, collected at build time) and the names the data
// itself reads (references "{path name}", and the values of attributes naming attributes: "attr",
// "*-attr", "*-attrs", "*-params").
//
// Life cycle: fill a DataCheckContext, then check each data set source. Threads: a test's thread.
// Failure: each finding is one message "file:line: <tag> 'name': ... (nearest known name: '...')"; a source
// that does not parse gives its parse error as the one message.
#pragma once

#include "CDataNode.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace zek::test
{

struct DataCheckContext
{
    // The attribute names the code reads by a literal.
    std::set<std::string> codeReads;
    // The setters of a creator tag's class, or null when no creator has the tag.
    std::function<const std::set<std::string>*(const std::string& tag)> setters;
    // The sources of every data set of the product: their references and templates count for each other.
    std::vector<std::string> sources;
    // Which source's tree holds the objects that "shared::path" names, and which one is the editor's root
    // that "ui.path" names (indices into sources).
    std::size_t sharedSource = 0;
    std::size_t editorSource = 0;
};

// The names read from a file written by scripts/attribute-reads.pl (one a line); empty when unreadable.
std::set<std::string> readNameList(const std::string& path);

// The closest of the candidates to name by edit distance (ties: the first in order); empty for none.
std::string nearestName(const std::string& name, const std::set<std::string>& candidates);

// Checks every source of the context; one message per finding, in source order.
std::vector<std::string> checkDataSets(const DataCheckContext& context);

} // namespace zek::test
