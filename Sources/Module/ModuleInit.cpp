// The module's load-time constructors. Kept out of the object-model library (a library of its own,
// zek_module_init) so that only modules run them, never test programs that link the library. Modules take
// them with zek_link_module_init (Sources/Module/CMakeLists.txt).
//
// Two steps around the module's other static initialisers:
// - first (priority 101, the first open to programs): the start clock, seed sequence, console lock and
//   memory pools. Their exit handlers are registered before any static destructor of the module, so they run
//   after all of them: whatever a static object frees goes back to live pools.
// - last (no priority, and the library is linked whole and last, so its entry ends the module's list): the
//   other globals and the application, once the constants they use (the other files' namespace-scope
//   strings) are built. Their exit handlers run before those constants are destroyed.
#include "Application.h"

namespace
{

__attribute__((constructor(101))) void zekModuleMemory()
{
    zek::initModuleMemory();
}

__attribute__((constructor)) void zekModuleLoad()
{
    zek::initModuleGlobals();
}

} // namespace
