#!/usr/bin/env bash
# The memory one process call touches when it finds its caches cold, as in a host whose other inserts (or a
# move to another core) leave nothing of the insert's memory in them: the host-like case of product_bench
# (BM_ProductHostLike, 4 MiB written between calls) under callgrind's cache simulation, with a last-level
# cache of 1 MiB that the writes between calls empty. Prints per process call the instructions and the
# cache lines read and written from beyond the last level (each a line the call brings in), for the whole
# call and for the functions that touch the most lines (inclusive).
#   bench/product/cache_lines.sh BUILD_DIR [BLOCK] [SETTING] [TOP]
# BUILD_DIR is a release tree with product_bench built; SETTING 0 is the program "Default", 4 the active
# setting; TOP functions are listed (20). The counts average every call of the run, the warm-up second of
# each instance the benchmark makes included; compare runs of one block length and setting.
set -euo pipefail
build=$(cd "${1:?usage: cache_lines.sh BUILD_DIR [BLOCK] [SETTING] [TOP]}" && pwd)
block=${2:-256}
setting=${3:-0}
top=${4:-20}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --cache-sim=yes --I1=32768,8,64 --D1=32768,8,64 --LL=1048576,16,64 \
  --collect-atstart=no --toggle-collect='*CAudioWrapperVST3::process(*' --callgrind-out-file="$out/cg" \
  "$build/bench/product/product_bench" --benchmark_min_time=0.02 \
  --benchmark_filter="BM_ProductHostLike/block:$block/setting:$setting/disturb_kib:4096/cores:1/manual_time\$" \
  >"$out/log" 2>&1
# Calls of the wrapper's block: the calls= lines under each call site of CAudioWrapper::processBlock (the
# file names a function once, then by its number).
calls=$(awk '
  match($0, /^c?fn=\([0-9]+\)/) {
    id = substr($0, RSTART, RLENGTH); sub(/^c?fn=/, "", id)
    if (length($0) > RLENGTH) name[id] = substr($0, RLENGTH + 2)
    if ($0 ~ /^cfn=/) current = name[id]
    next
  }
  /^calls=/ && index(current, "CAudioWrapper::processBlock") { split($0, f, /[= ]/); total += f[2] }
  END { print total + 0 }' "$out/cg")
if [[ "$calls" -eq 0 ]]; then
  echo "no process call recorded (see $out/log)" >&2
  trap - EXIT
  exit 1
fi
echo "block $block, setting $setting: $calls process calls"
echo "   instr   lines read  lines written  lines  function (inclusive, per call)"
callgrind_annotate --inclusive=yes --threshold=100 --show=Ir,DLmr,DLmw "$out/cg" 2>/dev/null |
  awk -v calls="$calls" '
    /file:function/ { go = 1; next }
    go && NF >= 4 {
      n = 0
      for (i = 1; i <= NF && n < 3; ++i) {
        if ($i ~ /^\(/ || $i ~ /%\)$/) continue
        v = $i; gsub(",", "", v); if (v == ".") v = 0
        value[n++] = v; last = i
      }
      if (n < 3) next
      name = ""
      for (j = last + 1; j <= NF; ++j) if ($j !~ /^\[/ && $j !~ /%\)$/) name = name " " $j
      # The host side around the call, and the second entries of recursive calls.
      if (name ~ /benchmark::|BM_ProductHostLike|main|\?\?\?:0x|\x27[0-9]/) next
      printf "%8.0f %12.1f %14.1f %6.0f %s\n", value[0] / calls, value[1] / calls, value[2] / calls,
             (value[1] + value[2]) / calls, substr(name, 1, 100)
    }' | sort -k4 -n -r | head -n "$top"
