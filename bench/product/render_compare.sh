#!/usr/bin/env bash
# Whole-product renders of two bundles side by side (product_render): the same cases through each bundle's
# VST3 process call, each output's hash, reported latency and saved state's hash. Prints both columns and
# exits 1 when any case differs. The anti-denormal noise of both starts from the same seed: each bundle runs
# from the same temporary path, without address randomisation (setarch -R) and with the time of day fixed
# (product_render_fixed_time preloaded); the build's bundle is also rendered twice, which must agree.
#   bench/product/render_compare.sh BUILD_DIR OTHER_BUNDLE
# BUILD_DIR is a release tree with product_render, product_render_fixed_time and LMN-226.vst3 built;
# OTHER_BUNDLE another build's LMN-226.vst3 (the one before a change).
set -euo pipefail
build=$(cd "${1:?usage: render_compare.sh BUILD_DIR OTHER_BUNDLE}" && pwd)
other=$(cd "${2:?usage: render_compare.sh BUILD_DIR OTHER_BUNDLE}" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
render() {
  rm -rf "$out/bundle" && mkdir "$out/bundle" && cp -r "$1" "$out/bundle/LMN-226.vst3"
  setarch "$(uname -m)" -R env LD_PRELOAD="$build/bench/product/product_render_fixed_time.so" \
    "$build/bench/product/product_render" "$out/bundle/LMN-226.vst3" 2>>"$out/log"
}
render "$other" >"$out/other"
render "$build/LMN-226.vst3" >"$out/this"
render "$build/LMN-226.vst3" >"$out/again"
if ! cmp -s "$out/this" "$out/again"; then
  echo "the build's bundle renders differently from run to run: no comparison" >&2
  exit 2
fi
paste -d'\n' "$out/other" "$out/this" | awk '
  NR % 2 { a = $0; next }
  { same = (a == $0); bad += !same
    split(a, x, " "); split($0, y, " ")
    printf "%-28s %s %s %s\n", x[1], same ? "same" : "DIFF", x[2], same ? "" : "-> " y[2] " " substr($0, index($0, "latency")) }
  END { printf "%d cases, %d differ\n", NR / 2, bad; exit bad > 0 }'
