// The module's load-time constructor. Kept out of the object-model library (an object library of its own,
// zek_module_init) so that only modules run it, never test programs that link the library.
#include "Application.h"

namespace
{

// Priority 101, the first open to programs: it runs before every other static initialiser of the module,
// so no other code of the module runs before the globals exist, and the exit handlers it registers run
// after the destructors of everything built later.
__attribute__((constructor(101))) void zekModuleLoad()
{
    zek::initModuleGlobals();
}

} // namespace
