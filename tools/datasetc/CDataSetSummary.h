// Figures of a compiled data set, for checking a set at build time.
#pragma once

#include "CDataNode.h"
#include "CDataSetReader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zek::datasetc
{

struct CDataSetTemplateInfo
{
    std::string path;       // dotted names as the loader names the objects ("audio.plugin#1")
    std::string contentTag; // the tag of the objects the template makes
};

struct CDataSetSummary
{
    CDataSetHeader header;
    std::uint64_t ordinaryNodes = 0; // the root and the templates' contents included
    std::uint64_t templateNodes = 0;
    std::uint32_t largestAttributeCount = 0;
    std::uint32_t largestChildCount = 0;
    std::vector<CDataSetTemplateInfo> templates; // in stream order

    // Decodes the data (see CDataSetReader) and collects its figures.
    static CDataSetResult fromData(const std::uint8_t* data, std::size_t size, CDataSetSummary& out);

    // The figures as lines of "label: value" text, then one line per template.
    std::string toText() const;
};

} // namespace zek::datasetc
