// The creators of the libraries the LMN-226 module links. The module's start-up (Sources/Module) calls
// zekRegisterModuleCreators before the application loads the shared data set, so that every tag of
// "SharedData.xml" is made by its own class rather than as a plain object.
//
// The function has a name of its own, outside the namespace, so that the start-up finds it the way it finds
// the resource table: a module links zek_product_creators through zek_link_product_creators (this folder's
// CMakeLists.txt), and a module without it (the start-up's own test modules) registers only the object
// model's tables.
#pragma once

// Registers every table in order; a table that fails is logged and the others still register (a tag without
// its creator becomes a plain object, which the code that looks for it reports in its own words). Once, on
// the loading thread.
extern "C" void zekRegisterModuleCreators() noexcept;
