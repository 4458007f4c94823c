#!/usr/bin/env bash
# Builds everything and runs every test:
#   1. the unit tests under AddressSanitizer + UndefinedBehaviorSanitizer,
#   2. the Release build: module, tools, benchmarks (built, not run) and the tests that need it,
#   3. the threaded tests under ThreadSanitizer,
#   4. the libFuzzer targets for a fixed number of runs over their seed corpora (clang).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
zek_install_missing "${ZEK_BUILD_PACKAGES[@]}" "${ZEK_TEST_PACKAGES[@]}"

jobs=$(nproc)

# True when the build directory has tests with the label (read in full: no early pipe exit under pipefail).
has_tests() {
  local listing
  listing=$(ctest --test-dir "$1" -N -L "$2")
  [[ "$listing" == *"Test #"* ]]
}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

echo "== Sanitizer build: unit tests"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEK_SANITIZE=ON -DZEK_BENCH=OFF
cmake --build build/asan -j "$jobs"
ctest --test-dir build/asan -L unit -j "$jobs" --output-on-failure

echo "== Release build: module, tools, benchmarks and integration tests"
cmake -S . -B build/release-test -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release-test -j "$jobs"
if has_tests build/release-test release; then
  ctest --test-dir build/release-test -L release -j "$jobs" --output-on-failure
fi

echo "== ThreadSanitizer build: the threaded tests only"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEK_TSAN=ON -DZEK_BENCH=OFF
# Test names are their target names: build just the tests labelled tsan, then run them.
tsan_listing=$(ctest --test-dir build/tsan -N -L tsan)
mapfile -t tsan_tests < <(sed -n 's/^ *Test *#[0-9]*: //p' <<<"$tsan_listing")
if ((${#tsan_tests[@]})); then
  cmake --build build/tsan -j "$jobs" --target "${tsan_tests[@]}"
  TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} \
    ctest --test-dir build/tsan -L tsan -j "$jobs" --output-on-failure
fi

echo "== Fuzz build (clang)"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEK_FUZZ=ON -DZEK_TESTS=OFF -DZEK_BENCH=OFF
cmake --build build/fuzz -j "$jobs" --target zek_fuzzers
if has_tests build/fuzz fuzz; then
  ctest --test-dir build/fuzz -L fuzz -j "$jobs" --output-on-failure
fi
echo "== All tests passed"
