// zek_gfxc imageset, preview and check: the editor's image sets, drawn with cairo at build time from their
// sources (Gfx/Imagesets/<name>.xml), reviewed as PNG sheets, and checked against the interface data.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace zek::gfxc
{

// Draws each source into <output folder>/<name>.is. Returns the exit code (0: every set written).
int runImageSet(const std::vector<std::filesystem::path>& sources, const std::filesystem::path& outputFolder);
// Draws every image of each set (.is) and a specimen of each font (.fnt) through the scaled copies and the
// raster engine at 100 % and 175 % in the Gray look, into <output folder>/<name>.png.
int runPreview(const std::vector<std::filesystem::path>& files, const std::filesystem::path& outputFolder);
// Fails when the compiled interface data names an image set, a range of one (a view's "image-set-range",
// an "[IMG=set#range]") that the compiled sets (.is) do not define (GfxcCheck.cpp).
int runCheck(const std::filesystem::path& interfaceData, const std::vector<std::filesystem::path>& setFiles);

// Writes 8-bit RGB pixels as a PNG file (main.cpp).
void writePng(const std::filesystem::path& path, int width, int height, const std::vector<uint8_t>& rgb);

} // namespace zek::gfxc
