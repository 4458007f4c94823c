// A module holding two instances with export slots is unloaded: the slot table goes with its exit handler
// with everything in it: the record left in a slot is destroyed, and LeakSanitizer finds nothing.
#include <gtest/gtest.h>

#include <dlfcn.h>

TEST(VizModule, UnloadingDestroysTheSlotTableThroughItsExitHandler)
{
    void* module = dlopen(ZEK_VIZ_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto run = reinterpret_cast<int (*)()>(dlsym(module, "zekTestVizRunTwoInstances"));
    auto present = reinterpret_cast<int (*)()>(dlsym(module, "zekTestVizTablePresent"));
    ASSERT_NE(run, nullptr);
    auto watch = reinterpret_cast<void (*)(int*)>(dlsym(module, "zekTestVizWatch"));
    ASSERT_NE(present, nullptr);
    ASSERT_NE(watch, nullptr);
    int destroyed = 0;
    watch(&destroyed);
    EXPECT_EQ(present(), 0);
    EXPECT_EQ(run(), 3); // one table, instances 1 and 2
    EXPECT_EQ(present(), 1);
    EXPECT_EQ(destroyed, 0);
    ASSERT_EQ(dlclose(module), 0);
    EXPECT_EQ(destroyed, 1);
    void* again = dlopen(ZEK_VIZ_MODULE, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(again, nullptr);
    if (again)
        dlclose(again);
}
