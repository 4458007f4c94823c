// Helpers shared by the data-set compiler tests.
#pragma once

#include "CDataNode.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zek::test
{
using namespace zek::datasetc;

// Parses the XML source and compiles it; fails the current test on an error.
std::vector<std::uint8_t> compileXml(const std::string& xml);

// Parses the XML source; fails the current test on an error.
CDataNode parseXml(const std::string& xml);

// Decodes compiled data; fails the current test on an error.
CDataNode decode(const std::vector<std::uint8_t>& data, std::vector<std::string>* strings = nullptr);

// Bytes from a list of small integers, for expected byte runs.
std::vector<std::uint8_t> bytes(std::initializer_list<int> values);

std::uint32_t u32At(const std::vector<std::uint8_t>& data, std::size_t offset);

// The node stream of a compiled set: everything after the string block.
std::vector<std::uint8_t> nodeStream(const std::vector<std::uint8_t>& data);

} // namespace zek::test
