// Pictures of the tests and their goldens: an RGB image (3 bytes a pixel, rows top to bottom), written to and
// read from PNG files with libpng, and compared with a committed golden exactly, or within a tolerance that
// the test names with its reason.
//
// Goldens are rewritten only when the environment variable ZEK_UPDATE_GOLDENS is 1, which
// scripts/update-goldens.sh sets; otherwise a missing or different golden fails the test. Either way the
// picture the test made is written beside the build ("<name>.actual.png" in the working directory) to be
// looked at.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zek::test
{

struct TestImage
{
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;

    TestImage() = default;
    TestImage(int32_t w, int32_t h) : width(w), height(h), rgb(size_t(w) * size_t(h) * 3, 0) {}
    uint8_t* at(int32_t x, int32_t y) { return rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3; }
    const uint8_t* at(int32_t x, int32_t y) const
    {
        return rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
    }
    bool operator==(const TestImage&) const = default;
};

// A tolerance: the largest difference allowed in any channel, and why the test cannot be exact.
struct ImageTolerance
{
    int32_t maxDifference = 0;
    const char* reason = "";
};

// Writes the image as an 8-bit RGB PNG; false on any failure.
bool writePng(const std::string& path, const TestImage& image);
// Reads an 8-bit RGB or RGBA PNG (alpha dropped); false when the file is missing or not such a PNG.
bool readPng(const std::string& path, TestImage& image);

// Success when both have the same size and no channel differs by more than maxDifference; the failure names
// the first pixel that does and how many differ.
testing::AssertionResult imagesMatch(const TestImage& expected, const TestImage& actual,
                                     int32_t maxDifference);

// Reads the golden "<directory>/<name>.png" into golden; false when it is missing or the goldens are being
// written (ZEK_UPDATE_GOLDENS=1): then there is nothing to wait for.
bool goldenToWaitFor(const std::string& directory, const std::string& name, TestImage& golden);

// Compares image with the golden "<directory>/<name>.png" exactly (see the file comment).
testing::AssertionResult matchesGolden(const TestImage& image, const std::string& directory,
                                       const std::string& name);
// The same within a named tolerance.
testing::AssertionResult matchesGolden(const TestImage& image, const std::string& directory,
                                       const std::string& name, const ImageTolerance& tolerance);

} // namespace zek::test
