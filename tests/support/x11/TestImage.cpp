/*
 * Stores test pictures as PNG files and judges them against goldens. matchesGolden() first writes
 * the picture it was given to the working directory, then either replaces the golden (update mode)
 * or reads it and leaves the verdict to imagesMatch(). The PNG functions report failure as false;
 * libpng's own errors arrive there by a jump back to setjmp. The environment is read anew at each
 * query, so the mode is not cached.
 */
#include "TestImage.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace zek::test
{

namespace
{

// unique_ptr does not call its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser
{
    void operator()(FILE* f) const { fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Only the exact text "1" turns the update mode on; "0", "true" or an empty value leave the
// goldens alone.
bool updating()
{
    const char* v = getenv("ZEK_UPDATE_GOLDENS");
    return v && std::string(v) == "1";
}

} // namespace

bool writePng(const std::string& path, const TestImage& image)
{
    // png_write_row reads width * 3 bytes from each row pointer without knowing the vector's size,
    // so a buffer that does not fit the dimensions must be refused here.
    if (image.width <= 0 || image.height <= 0 || image.rgb.size() != size_t(image.width) * image.height * 3)
        return false;
    File file(fopen(path.c_str(), "wb"));
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // info is also null when png is, so this one test covers both failures; the destroy function
    // accepts a null png.
    if (!info)
    {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // With no error handler given, libpng reports an error by jumping here, where setjmp then
    // returns non-zero. It must be set before the first call that can fail.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < image.height; ++y)
        png_write_row(png, image.at(0, y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool readPng(const std::string& path, TestImage& image)
{
    File file(fopen(path.c_str(), "rb"));
    if (!file)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info)
    {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // Declared before setjmp so that the return after a libpng error still destroys it; a jump
    // back over its declaration would not.
    std::vector<uint8_t> row;
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    const int type = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    // The loop below reads each row once and takes one byte per channel, so palette, grey, 16-bit
    // and interlaced files are refused instead of converted.
    const bool ok = depth == 8 && (type == PNG_COLOR_TYPE_RGB || type == PNG_COLOR_TYPE_RGBA) &&
                    png_get_interlace_type(png, info) == PNG_INTERLACE_NONE;
    if (!ok)
    {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    const int32_t channels = type == PNG_COLOR_TYPE_RGBA ? 4 : 3;
    TestImage out(int32_t(png_get_image_width(png, info)), int32_t(png_get_image_height(png, info)));
    row.resize(size_t(out.width) * size_t(channels));
    for (int32_t y = 0; y < out.height; ++y)
    {
        png_read_row(png, row.data(), nullptr);
        // Source and target have different strides: with RGBA, pixel 2 starts at byte 8 of the row
        // and goes to byte 6 of the output row, and its fourth byte is skipped.
        for (int32_t x = 0; x < out.width; ++x)
            for (int32_t k = 0; k < 3; ++k)
                out.at(x, y)[k] = row[size_t(x) * size_t(channels) + size_t(k)];
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    // The caller's image is replaced only after the whole file was read, so a failed read leaves
    // it as it was.
    image = std::move(out);
    return true;
}

testing::AssertionResult imagesMatch(const TestImage& expected, const TestImage& actual,
                                     int32_t maxDifference)
{
    // Sizes are compared first because the loops below index both images with the same
    // coordinates.
    if (expected.width != actual.width || expected.height != actual.height)
        return testing::AssertionFailure() << "size " << actual.width << " x " << actual.height
                                           << ", expected " << expected.width << " x " << expected.height;
    int64_t differing = 0;
    int32_t firstX = -1, firstY = -1;
    for (int32_t y = 0; y < actual.height; ++y)
        for (int32_t x = 0; x < actual.width; ++x)
        {
            const uint8_t* a = actual.at(x, y);
            const uint8_t* e = expected.at(x, y);
            for (int32_t k = 0; k < 3; ++k)
            {
                if (std::abs(int32_t(a[k]) - int32_t(e[k])) > maxDifference)
                {
                    // The scan goes row by row, so the first pixel kept is the topmost, and the
                    // leftmost within its row.
                    if (differing++ == 0)
                        firstX = x, firstY = y;
                    // Leaving at the first bad channel counts a pixel once, even when all three
                    // channels differ.
                    break;
                }
            }
        }
    if (differing == 0)
        return testing::AssertionSuccess();
    const uint8_t* a = actual.at(firstX, firstY);
    const uint8_t* e = expected.at(firstX, firstY);
    return testing::AssertionFailure()
           << differing << " pixels differ by more than " << maxDifference << "; first at (" << firstX << ", "
           << firstY << "): " << int(a[0]) << "," << int(a[1]) << "," << int(a[2]) << " instead of "
           << int(e[0]) << "," << int(e[1]) << "," << int(e[2]);
}

bool goldenToWaitFor(const std::string& directory, const std::string& name, TestImage& golden)
{
    // The update mode is tested first, so golden stays untouched then.
    return !updating() && readPng(directory + "/" + name + ".png", golden);
}

testing::AssertionResult matchesGolden(const TestImage& image, const std::string& directory,
                                       const std::string& name, const ImageTolerance& tolerance)
{
    const std::string golden = directory + "/" + name + ".png";
    // Written before any verdict, so the picture is there to look at for a missing golden too. Its
    // result is ignored: the comparison uses the image in memory.
    writePng(name + ".actual.png", image);
    if (updating())
    {
        if (!writePng(golden, image))
            return testing::AssertionFailure() << "could not write " << golden;
        return testing::AssertionSuccess();
    }
    TestImage expected;
    if (!readPng(golden, expected))
        return testing::AssertionFailure()
               << "no golden " << golden << " (scripts/update-goldens.sh writes it; the picture is in "
               << name << ".actual.png)";
    testing::AssertionResult result = imagesMatch(expected, image, tolerance.maxDifference);
    // Only a failure gets the file names appended; a success passes through unchanged.
    if (!result)
        result << " (golden " << golden << ", picture in " << name << ".actual.png)";
    return result;
}

testing::AssertionResult matchesGolden(const TestImage& image, const std::string& directory,
                                       const std::string& name)
{
    return matchesGolden(image, directory, name, ImageTolerance{0, "exact"});
}

} // namespace zek::test
