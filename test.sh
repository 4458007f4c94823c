#!/usr/bin/env bash
# Builds everything and runs every test (the configurations are the presets of CMakePresets.json, warnings
# are errors in all of them):
#   1. the source format check (clang-format, the committed .clang-format), the check that every function
#      returning an error record (CErrorRecord*) in Sources is declared [[nodiscard]], the check that every
#      error-record location names the call that made it (ZEK_HERE) or a documented fixed one, the check that each folder of tests,
#      benchmarks and fuzzers links only its room and the rooms below it (on the link graph of the configured
#      asan and release-test trees), the check that every test of those trees has its own home and temporary
#      folders there, and the check that the room tables of docs/overview.md (floors, libraries, links)
#      agree with that graph,
#   2. the unit tests under AddressSanitizer + UndefinedBehaviorSanitizer, the tests labelled accounts again as
#      an ordinary account (when run as root with ZEK_TEST_ACCOUNT set, as .ci/run does), then the libFuzzer
#      targets for a fixed number of runs over their seed corpora, all from one clang tree (preset asan),
#   3. the Release build with gcc (preset release-test): the module, the tools, the benchmarks and the
#      programs of the tests labelled release, one source file at a time, then the tests labelled release
#      (each benchmark runs once among them, with a tiny minimum time, so that every case it registers runs),
#      then clang-tidy (.clang-tidy) over the changed sources,
#   4. the threaded tests under ThreadSanitizer (preset tsan, only the tests labelled tsan).
# The two clang trees compile in unity mode (each target's sources in batches: docs/testing.md); gcc's tree
# compiles every source on its own, and the test programs that it does not run are left to the clang trees.
# Each stage's wall and CPU time is printed as it ends, and the totals at the end.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
zek_install_missing "${ZEK_BUILD_PACKAGES[@]}" "${ZEK_TEST_PACKAGES[@]}" "${ZEK_BENCH_PACKAGES[@]}"

jobs=$(nproc)

# ccache (the compiler launcher) shares the gcc tree's objects between clones in different folders: paths
# under the clone's root are hashed relative to it (the compile options map the root to "." in the objects).
# The clang trees' precompiled headers name their build folder, so their objects are shared only by runs in
# the same folder. The cache holds the three trees. It stays an accelerator: without a cache the run is the
# same, only slower.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
if command -v ccache >/dev/null; then
  cache_max=$(ccache --get-config max_size 2>/dev/null || echo 0)
  if (($(numfmt --from=si "${cache_max%%.*}${cache_max##*[0-9]}" 2>/dev/null || echo 0) < 20000000000)); then
    export CCACHE_MAXSIZE=20G # raised only, never lowered below what the machine's configuration says
  fi
  # Depend mode: a miss is keyed by the compiler's own dependency file (every command here writes one, -MD)
  # instead of a second run of the preprocessor, which cost about a tenth of the compile's CPU time on each
  # miss (a library source of the sanitizer tree: 7.2 s against 6.6 s without ccache; 6.7 s in depend
  # mode). A hit still needs the same source, headers and command; only an edit that leaves the preprocessed
  # text as it was (a comment in a header) no longer hits. CCACHE_NODEPEND=true turns it off.
  if [[ -z "${CCACHE_NODEPEND:-}" ]]; then
    export CCACHE_DEPEND=true
  fi
fi

# Stage timing: stage NAME ends the stage before (printing its wall time and the CPU time, user + system, of
# the commands it ran) and starts the next.
# children_cpu sets cpu_now to the CPU seconds of the finished child processes so far. It must run in this
# shell, not in a command substitution: a subshell's times count its own children only.
children_cpu() {
  local shell_line child_line
  times >"$times_file"
  { read -r shell_line; read -r child_line; } <"$times_file"
  cpu_now=$(awk '{ split($1, u, /m|s/); split($2, s, /m|s/); printf "%d", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' \
    <<<"$child_line")
}
times_file=$(mktemp)
trap 'rm -f "$times_file"' EXIT
run_start=$SECONDS
stage_name=""
stage_start=$SECONDS
stage_cpu=0
stage_times=()
end_stage() {
  if [[ -n "$stage_name" ]]; then
    children_cpu
    local took=$((SECONDS - stage_start)) cpu=$((cpu_now - stage_cpu))
    local line
    line=$(printf '%-58s %4dm%02ds wall %5dm%02ds CPU' "$stage_name" $((took / 60)) $((took % 60)) \
      $((cpu / 60)) $((cpu % 60)))
    stage_times+=("$line")
    echo "-- $line"
  fi
  stage_name=""
}
stage() {
  end_stage
  stage_name=$1
  stage_start=$SECONDS
  children_cpu
  stage_cpu=$cpu_now
  echo "== $1"
}

# True when the build directory has tests with the label (read in full: no early pipe exit under pipefail).
has_tests() {
  local listing
  listing=$(ctest --test-dir "$1" -N -L "$2")
  [[ "$listing" == *"Test #"* ]]
}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

stage "Format check"
mapfile -t sources < <(git ls-files -co --exclude-standard -- Sources tests tools bench fuzz |
  grep -E '\.(h|hpp|c|cpp)$')
# In parallel, a batch of files a process.
printf '%s\0' "${sources[@]}" | xargs -0 -P "$jobs" -n 64 clang-format --dry-run --Werror

stage "[[nodiscard]] on every error-record declaration"
perl scripts/check-nodiscard.pl Sources

stage "Error-record locations name their call (ZEK_HERE) or a documented fixed one"
perl scripts/check-locations.pl Sources tests bench fuzz tools

stage "Test, benchmark and fuzz folders link only their room and the rooms below"
# The asan tree has the tests and fuzzers, the release-test tree the tests and benchmarks; configuring is
# seconds, and the builds below configure them again.
cmake --preset asan >/dev/null
cmake --preset release-test >/dev/null
perl scripts/check-link-floors.pl build/asan build/release-test
# Every test has its own home and temporary folders in its tree, none the account's (zek_test_environment).
perl scripts/check-test-homes.pl build/asan build/release-test
# The room tables are made from the same graph (the rooms' libraries are the same in both trees); a
# difference prints the command that rewrites them.
perl scripts/docs-floors.pl --check docs/overview.md build/asan

stage "Sanitizer build (clang): unit tests and fuzz targets"
# Unity mode (CMakeLists.txt, ZEK_UNITY; docs/testing.md has the batch size's figures): in batches of 16 the
# whole tree took 18.9 CPU-minutes from cold without a compiler cache (30.3 one source file at a time, from an
# empty cache). The gcc tree below compiles 587 sources in place of 893: the 304 sources of the test programs
# it does not run are left to the clang trees (about 15 CPU-minutes of checking).
cmake --preset asan
# The libraries there share a precompiled header of the standard library (CMakeLists.txt), the test programs
# one of their own (tests/CMakeLists.txt), which ccache caches only when told that the header's macros and
# time macros need not be compared.
CCACHE_SLOPPINESS=pch_defines,time_macros cmake --build --preset asan -j "$jobs"
stage "Sanitizer tests"
ctest --preset asan -j "$jobs"
stage "Account tests again as an ordinary account"
# The tests labelled accounts judge the settings stores' and the files' rules for the account that runs them:
# run as root above, they run again as an ordinary account with a private group and umask 002
# (ZEK_TEST_ACCOUNT, which .ci/run makes), so that a test that passes only as root fails the run.
if (($(id -u) != 0)); then
  echo "skipped: this run is an ordinary account's already"
elif [[ -z "${ZEK_TEST_ACCOUNT:-}" ]]; then
  echo "skipped: no ordinary account to run them as (ZEK_TEST_ACCOUNT=<name>; .ci/run makes one)"
else
  scripts/account-tests.sh build/asan "$ZEK_TEST_ACCOUNT" "$jobs"
fi
stage "Fuzz runs"
if has_tests build/asan fuzz; then
  ctest --preset asan-fuzz -j "$jobs"
fi

stage "Release build (gcc): module, tools, benchmarks, release tests"
cmake --preset release-test
cmake --build --preset release-test -j "$jobs"
stage "Release tests: integration tests, each benchmark once"
if has_tests build/release-test release; then
  ctest --preset release-test -j "$jobs"
fi

stage "clang-tidy"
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
  # The compile commands are gcc's, one source file each (the clang trees' unity mode lists only its batch
  # files), and they hold every test source, also of the programs this tree does not build: a gcc-only warning
  # option is not clang-tidy's error.
  printf '%s\n' "${tidy_files[@]}" | xargs -P "$jobs" -n 4 clang-tidy -p build/release-test --quiet \
    --extra-arg=-Wno-unknown-warning-option
fi

stage "ThreadSanitizer build and tests: the threaded tests only"
cmake --preset tsan
# Test names are their target names: build just the tests labelled tsan, then run them.
tsan_listing=$(ctest --test-dir build/tsan -N -L tsan)
mapfile -t tsan_tests < <(sed -n 's/^ *Test *#[0-9]*: //p' <<<"$tsan_listing")
if ((${#tsan_tests[@]})); then
  # The same precompiled headers as the sanitizer build's.
  CCACHE_SLOPPINESS=pch_defines,time_macros cmake --build build/tsan -j "$jobs" --target "${tsan_tests[@]}"
  TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} \
    ctest --test-dir build/tsan -L tsan -j "$jobs" --output-on-failure
fi
end_stage

total=$((SECONDS - run_start))
echo "== Stage times"
printf '%s\n' "${stage_times[@]}"
children_cpu
printf '%-58s %4dm%02ds wall %5dm%02ds CPU\n' "Total" $((total / 60)) $((total % 60)) $((cpu_now / 60)) \
  $((cpu_now % 60))
echo "== All tests passed"
