#!/usr/bin/env bash
# Ardour 7's own timing of LMN-226 beside the LV2 peers and the pass-through floors, in one session
# (insert_cycles.lua): each insert on its own track, the tracks in both orders, RUNS runs of each order, with
# LMN-226 at its defaults and with its active setting. Prints each run's lines, then the balanced means
# (microseconds per cycle, averaged over runs and orders) minus the floors (the project's test effect for the
# VST3 inserts, x42 Stereo Routing for the LV2 ones) and the ratios.
#   bench/product/ardour/insert_cycles.sh BUILD_DIR [RUNS] [CYCLES]
# BUILD_DIR is a release tree with LMN-226.vst3 and tests/vst3/ZekTestEffect.vst3 built. Ardour runs in a
# home of its own under BUILD_DIR/ardour-cycles (emptied first).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: insert_cycles.sh BUILD_DIR [RUNS] [CYCLES]}" && pwd)
runs=${2:-3}
cycles=${3:-3000}
work=$build/ardour-cycles
rm -rf "$work"
mkdir -p "$work/home/.vst3" "$work/home/.config/ardour7/scripts" "$work/home/.cache" "$work/home/.local/share"
for bundle in "$build/LMN-226.vst3" "$build/tests/vst3/ZekTestEffect.vst3"; do
  cp -r "$bundle" "$work/home/.vst3/"
done
# Ardour trusts a scan cache only when it is newer than the module.
find "$work/home/.vst3" -exec touch -d '2 minutes ago' {} +
cp "$here/../../../tests/support/ardour/zek_test_signal.lua" "$work/home/.config/ardour7/scripts/"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache \
  XDG_DATA_HOME=$work/home/.local/share XDG_RUNTIME_DIR=$work
for bundle in "$HOME"/.vst3/*.vst3; do
  LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$bundle" >/dev/null
done

product=VST3:LMN-226
vst3_floor=VST3:ZekTestEffect
calf=LV2:http://calf.sourceforge.net/plugins/StereoTools
phaserotate=LV2:http://gareus.org/oss/lv2/phaserotate#stereo
lv2_floor=LV2:http://gareus.org/oss/lv2/stereoroute
declare -A orders=(
  [forward]="$product,$vst3_floor,$calf,$phaserotate,$lv2_floor"
  [backward]="$lv2_floor,$phaserotate,$calf,$vst3_floor,$product"
)

log=$work/cycles.log
: >"$log"
for run in $(seq "$runs"); do
  for setting in default active; do
    for order in forward backward; do
      rm -rf "$work/session"
      active=""
      [[ $setting == active ]] && active=1
      ZEK_SESSION_DIR=$work/session ZEK_CYCLES=$cycles ZEK_INSERTS=${orders[$order]} ZEK_ACTIVE=$active \
        timeout 600 ardour7-lua "$here/insert_cycles.lua" 2>&1 | grep '^ZEK_CYCLE' |
        sed "s/^/$setting $order $run /" | tee -a "$log"
    done
  done
done

# Columns: setting order run ZEK_CYCLE insert min max mean deviation.
awk '
  { key = $1 " " $5; sum[key] += $8; n[key]++ }
  function mean(setting, insert) { return sum[setting " " insert] / n[setting " " insert] }
  END {
    floor_vst3 = mean("default", "ZekTestEffect")
    floor_lv2 = mean("default", "http://gareus.org/oss/lv2/stereoroute")
    calf = mean("default", "http://calf.sourceforge.net/plugins/StereoTools") - floor_lv2
    rotate = mean("default", "http://gareus.org/oss/lv2/phaserotate#stereo") - floor_lv2
    def = mean("default", "LMN-226") - floor_vst3
    act = mean("active", "LMN-226") - mean("active", "ZekTestEffect")
    printf "\nus per cycle, balanced (floors: VST3 %.1f, LV2 %.1f)\n", floor_vst3, floor_lv2
    printf "LMN-226 default minus its floor      %6.1f  (%.2fx Calf Stereo Tools)\n", def, def / calf
    printf "LMN-226 active minus its floor       %6.1f  (%.2fx x42 Phaserotate)\n", act, act / rotate
    printf "Calf Stereo Tools minus its floor    %6.1f\n", calf
    printf "x42 Phaserotate minus its floor      %6.1f\n", rotate
  }' "$log"
