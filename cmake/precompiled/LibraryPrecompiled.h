// The standard library headers that the libraries' sources reach, precompiled once for each clang tree
// (the sanitizer and fuzzer tree, the ThreadSanitizer tree: CMakeLists.txt, zek_library_precompiled):
// parsing them again for each of some four hundred sources cost about as much as compiling the sources'
// own code. Only the standard library belongs here, never a header of ours: a change to one of those would
// rebuild every library. gcc's tree compiles every source as it is written, without it, so a missing
// include still fails there.
#pragma once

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
