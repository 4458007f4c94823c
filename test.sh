#!/usr/bin/env bash
# Builds everything and runs every test (the configurations are the presets of CMakePresets.json, warnings
# are errors in all of them):
#   1. the source format check (clang-format, the committed .clang-format) and the check that every function
#      returning an error record (CErrorRecord*) in Sources is declared [[nodiscard]],
#   2. the unit tests under AddressSanitizer + UndefinedBehaviorSanitizer (preset asan),
#   3. the Release build: module, tools, benchmarks (built, not run) and the tests that need it
#      (preset release-test), then clang-tidy (.clang-tidy) over the changed sources,
#   4. the threaded tests under ThreadSanitizer (preset tsan, only the tests labelled tsan),
#   5. the libFuzzer targets for a fixed number of runs over their seed corpora (preset fuzz, clang).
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

echo "== Format check"
mapfile -t sources < <(git ls-files -co --exclude-standard -- Sources tests tools bench fuzz |
  grep -E '\.(h|hpp|c|cpp)$')
clang-format --dry-run --Werror "${sources[@]}"

echo "== [[nodiscard]] on every error-record declaration"
perl scripts/check-nodiscard.pl Sources

echo "== Sanitizer build: unit tests"
cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

echo "== Release build: module, tools, benchmarks and integration tests"
cmake --preset release-test
cmake --build --preset release-test -j "$jobs"
if has_tests build/release-test release; then
  ctest --preset release-test -j "$jobs"
fi

echo "== clang-tidy"
# The sources changed against origin/main (or, on main itself or without it, against the previous commit),
# committed or not; the whole tree, in parallel, when there is no base to compare with. A changed header
# brings in the source file of the same name beside it.
base=""
if git rev-parse -q --verify origin/main >/dev/null; then
  base=$(git merge-base HEAD origin/main)
fi
if [[ -z "$base" || "$base" == "$(git rev-parse HEAD)" ]]; then
  base=$(git rev-parse -q --verify HEAD~ || true)
fi
if [[ -n "$base" ]]; then
  mapfile -t changed < <(git diff --name-only --diff-filter=d "$base" -- Sources tests tools bench fuzz;
    git ls-files -o --exclude-standard -- Sources tests tools bench fuzz)
else
  changed=("${sources[@]}")
fi
tidy_files=()
for file in "${changed[@]}"; do
  case "$file" in
    *.cpp) candidate=$file ;;
    *.h) candidate=${file%.h}.cpp ;;
    *) continue ;;
  esac
  # Only files that the build compiles have a command to check them with.
  if [[ -f "$candidate" ]] && grep -q "\"file\": \"$PWD/$candidate\"" build/release-test/compile_commands.json; then
    tidy_files+=("$candidate")
  fi
done
mapfile -t tidy_files < <(printf '%s\n' "${tidy_files[@]}" | sort -u | sed '/^$/d')
echo "${#tidy_files[@]} file(s) to check"
if [[ ${#tidy_files[@]} -gt 0 ]]; then
  printf '%s\n' "${tidy_files[@]}" | xargs -P "$jobs" -n 4 clang-tidy -p build/release-test --quiet
fi

echo "== ThreadSanitizer build: the threaded tests only"
cmake --preset tsan
# Test names are their target names: build just the tests labelled tsan, then run them.
tsan_listing=$(ctest --test-dir build/tsan -N -L tsan)
mapfile -t tsan_tests < <(sed -n 's/^ *Test *#[0-9]*: //p' <<<"$tsan_listing")
if ((${#tsan_tests[@]})); then
  cmake --build build/tsan -j "$jobs" --target "${tsan_tests[@]}"
  TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} \
    ctest --test-dir build/tsan -L tsan -j "$jobs" --output-on-failure
fi

echo "== Fuzz build (clang)"
cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"
if has_tests build/fuzz fuzz; then
  ctest --preset fuzz -j "$jobs"
fi
echo "== All tests passed"
