// The module's load-time constructor. Kept out of the object-model library (a library of its own,
// zek_module_init) so that only modules run it, never test programs that link the library. Modules take it
// with zek_link_module_init (Sources/Core/CMakeLists.txt), which puts it last on the link line: its
// constructor then runs after the static initialisers of every other file of the module (the constants
// that the start-up already uses), and the exit handlers it registers run before their destructors.
#include "Application.h"

namespace
{

__attribute__((constructor)) void zekModuleLoad()
{
    zek::initModuleGlobals();
}

} // namespace
