// Shared main of the unit tests: sets up the process globals that the module initialiser sets up in the
// product, then runs the tests.
#include "CMemPool.h"
#include "CoreTextGlobals.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // The pool table is usable from load time on (it is constant-initialised); this only makes the start-up
    // order explicit, as in the module. The pools are deliberately not destroyed on return: static objects of
    // the test program may still free pool blocks while they are destroyed, and their chunks stay reachable
    // from the pool table until the process ends.
    zek::poolInit();
    zek::initCoreTextGlobals();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
