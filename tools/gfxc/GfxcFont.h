// zek_gfxc font: the editor's bitmap fonts, rendered with FreeType from the faces that fonts.txt names.
#pragma once

namespace zek::gfxc
{

// Reads the font list and writes <name>.fnt for each font into the output folder. Returns the process's exit
// code (0: every font written), with the reason of a failure on the standard error stream.
int runFont(const char* listPath, const char* faceFolder, const char* outputFolder);

} // namespace zek::gfxc
