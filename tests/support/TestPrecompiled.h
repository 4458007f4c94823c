// The headers that nearly every test program's sources include, precompiled once for the sanitizer tree
// (tests/CMakeLists.txt, zek_test_precompiled): parsing them again for each of some three hundred test
// sources cost more than compiling the sources' own code at -O0. Only the test framework and the standard
// library belong here, never a header of ours: a change to one of those would rebuild every test program.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
