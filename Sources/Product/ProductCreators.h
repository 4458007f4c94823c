// The creators of the libraries the LMN-226 module links. The module's entry (ProductModule.cpp) registers
// registerProductCreators with the start-up (Sources/Module, CModuleRegistration), which runs it before the
// application loads the shared data set, so that every tag of "SharedData.xml" is made by its own class
// rather than as a plain object.
#pragma once

namespace zek
{

// Registers every table in order; a table that fails is logged and the others still register (a tag without
// its creator becomes a plain object, which the code that looks for it reports in its own words). Once, on
// the loading thread.
void registerProductCreators() noexcept;

} // namespace zek
