#!/usr/bin/env bash
# The editor at rest under callgrind: product_editor_idle_bench with collection on only inside its measured
# windows of the host's run loop, each window (one second) dumped as a part named after its case
# (idle_shown, idle_hidden, meter_shown, meter_hidden). Prints, per case, the instructions a second of the
# host's thread (the main thread, which serves the run loop: the harness host's own polling included) and of
# the plug-in's calls on it (the main loop's timers, posts and descriptor watches, each with all it calls).
#   bench/product/editor/idle_cost.sh BUILD_DIR
# BUILD_DIR is a release tree with product_editor_idle_bench built.
set -euo pipefail
build=$(cd "${1:?usage: idle_cost.sh BUILD_DIR}" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --collect-atstart=no --separate-threads=yes \
  --callgrind-out-file="$out/cg" "$build/bench/product/editor/product_editor_idle_bench" \
  --benchmark_filter='idle|meter' >"$out/log" 2>&1 || { cat "$out/log"; exit 1; }
printf "%-14s %16s %16s\n" case "host M Ir/s" "plug-in M Ir/s"
for name in idle_shown idle_hidden meter_shown meter_hidden; do
  file=$(grep -l "^desc: Trigger: Client Request: $name\$" "$out"/cg.* | head -1)
  [ -n "$file" ] || continue
  total=$(sed -n 's/^totals: \([0-9]*\).*/\1/p' "$file")
  # The entry points of the plug-in's work on the host's thread, inclusive; none calls another.
  plugin=$(callgrind_annotate --inclusive=yes --threshold=100 "$file" 2>/dev/null | perl -ne '
    $s += $1 =~ s/,//gr if /^\s*([\d,]+) \([^)]*\)\s+\S*zek::CMainLoop::(?:fireTimer|runPosts|fireWatch)\(/;
    END { print $s + 0 }')
  printf "%-14s %16.3f %16.3f\n" "$name" "$(echo "$total / 1000000" | bc -l)" "$(echo "$plugin / 1000000" | bc -l)"
done
