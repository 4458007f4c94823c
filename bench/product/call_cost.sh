#!/usr/bin/env bash
# What one process call of one instance costs, beside the figures of the engine before its calls left out
# the stages that change nothing (83df99d1) and the targets set then: instructions and the cache lines a
# cold call brings in (cache_lines.sh: the host-like case under callgrind, 4 MiB written between calls), at
# 64 and 256 samples, for the program "Default" and everything on. The heap an added instance holds is
# heap_by_cause.sh's.
#   bench/product/call_cost.sh BUILD_DIR
# BUILD_DIR is a release tree with product_bench built (ZEK_BENCH_BUNDLE measures another build's bundle).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: call_cost.sh BUILD_DIR}
# block setting | instructions before, target | cold lines before, target ("-": no more than before)
cases=(
  "64 0 10800 7000 - -"
  "256 0 18100 11000 1123 700"
  "64 3 27700 - - -"
  "256 3 84400 - 3091 2700"
)
printf '%-24s %10s %10s %8s %10s %8s %8s\n' case instr before target lines before target
for c in "${cases[@]}"; do
  read -r block setting instrBefore instrTarget linesBefore linesTarget <<<"$c"
  name=$([[ $setting == 0 ]] && echo default || echo everything-on)
  # The first row of cache_lines.sh's table is the whole call; a run that records no call says so and the
  # other cases go on.
  if ! row=$("$here/cache_lines.sh" "$build" "$block" "$setting" 1 | tail -n 1); then
    echo "$name/$block: no figures (cache_lines.sh failed)" >&2
    continue
  fi
  read -r instr _ _ lines _ <<<"$row"
  [[ $instrTarget == - ]] && instrTarget=$instrBefore
  [[ $linesTarget == - ]] && linesTarget=$linesBefore
  printf '%-24s %10s %10s %8s %10s %8s %8s\n' "$name/$block" "$instr" "$instrBefore" "$instrTarget" \
    "$lines" "$linesBefore" "$linesTarget"
done
