#!/usr/bin/env bash
# Whole-product renders of two bundles side by side (product_render): the same cases through each bundle's
# VST3 process call, each output's hash, reported latency and saved state's hash, the anti-denormal noise of
# each case seeded alike. Prints both columns and exits 1 when any case differs; the build's bundle is
# rendered twice, which must agree.
#   bench/product/render_compare.sh BUILD_DIR OTHER_BUNDLE
# BUILD_DIR is a release tree with product_render and LMN-226.vst3 built; OTHER_BUNDLE another build's
# LMN-226.vst3 (the one before a change).
set -euo pipefail
build=$(cd "${1:?usage: render_compare.sh BUILD_DIR OTHER_BUNDLE}" && pwd)
other=$(cd "${2:?usage: render_compare.sh BUILD_DIR OTHER_BUNDLE}" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
render() { "$build/bench/product/product_render" "$1" 2>>"$out/log"; }
render "$other" >"$out/other"
render "$build/LMN-226.vst3" >"$out/this"
render "$build/LMN-226.vst3" >"$out/again"
if ! cmp -s "$out/this" "$out/again"; then
  echo "the build's bundle renders differently from run to run: no comparison" >&2
  cat "$out/log" >&2
  exit 2
fi
paste -d'\n' "$out/other" "$out/this" | awk '
  NR % 2 { a = $0; next }
  { same = (a == $0); bad += !same
    split(a, x, " "); split($0, y, " ")
    printf "%-28s %s %s %s\n", x[1], same ? "same" : "DIFF", x[2], same ? "" : "-> " y[2] " " substr($0, index($0, "latency")) }
  END { printf "%d cases, %d differ\n", NR / 2, bad; exit bad > 0 }'
