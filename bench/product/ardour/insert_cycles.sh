#!/usr/bin/env bash
# Ardour 7's own timing of LMN-226 beside the LV2 peers and the pass-through floors (insert_cycles.lua): N
# inserts of each kind, each on its own track, the kinds interleaved track by track (LMN-226, its floor, Calf,
# Phaserotate, their floor, LMN-226 again ...), the whole list forward and reversed, RUNS sessions of each order
# per N, with LMN-226 at its defaults and with its active setting. Prints each session's lines, then per N the
# means over inserts and sessions (microseconds per insert per cycle) minus the floors (the project's test
# effect for the VST3 inserts, x42 Stereo Routing for the LV2 ones) and the ratios, from Ardour's mean per
# cycle and from each insert's fastest cycle; LMN-226 default is set beside Calf Stereo Tools and active beside
# x42 Phaserotate of the same sessions.
#   bench/product/ardour/insert_cycles.sh BUILD_DIR [RUNS] [CYCLES]
# BUILD_DIR is a release tree with LMN-226.vst3 and tests/vst3/ZekTestEffect.vst3 built. Ardour runs in a
# home of its own under BUILD_DIR/ardour-cycles (emptied first). Environment:
#   ZEK_COUNTS   the inserts per kind, one session list each (default "1 8 32")
#   ZEK_THREADS  Ardour's DSP threads (default: Ardour's own, all cores but one; 1 is the control)
#   ZEK_CPUS     a taskset CPU list for Ardour (default: not pinned)
#   ZEK_WORK     the folder for the home, sessions and log (default BUILD_DIR/ardour-cycles)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: insert_cycles.sh BUILD_DIR [RUNS] [CYCLES]}" && pwd)
runs=${2:-3}
cycles=${3:-3000}
counts=${ZEK_COUNTS:-1 8 32}
threads=${ZEK_THREADS:-}
work=${ZEK_WORK:-$build/ardour-cycles}
pin=()
[[ -n ${ZEK_CPUS:-} ]] && pin=(taskset -c "$ZEK_CPUS")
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

kinds=(VST3:LMN-226 VST3:ZekTestEffect LV2:http://calf.sourceforge.net/plugins/StereoTools
  LV2:http://gareus.org/oss/lv2/phaserotate#stereo LV2:http://gareus.org/oss/lv2/stereoroute)
# The list of n inserts per kind, interleaved track by track; reversed for the backward order.
inserts() {
  local n=$1 order=$2 list=() i
  for ((i = 0; i < n; ++i)); do list+=("${kinds[@]}"); done
  if [[ $order == backward ]]; then
    local reversed=()
    for ((i = ${#list[@]} - 1; i >= 0; --i)); do reversed+=("${list[i]}"); done
    list=("${reversed[@]}")
  fi
  local IFS=,
  echo "${list[*]}"
}

log=$work/cycles.log
: >"$log"
echo "threads ${threads:-as Ardour sets them}, cpus ${ZEK_CPUS:-any}, load at start: $(cut -d' ' -f1-3 /proc/loadavg)" |
  tee -a "$log"
for n in $counts; do
  for run in $(seq "$runs"); do
    for setting in default active; do
      for order in forward backward; do
        active=""
        [[ $setting == active ]] && active=1
        # A session that ends without its timing (Ardour 7.3 crashes at times while it sets up or closes a
        # large session) runs again, up to three times.
        for attempt in 1 2 3; do
          rm -rf "$work/session"
          ZEK_SESSION_DIR=$work/session ZEK_CYCLES=$cycles ZEK_INSERTS=$(inserts "$n" "$order") \
            ZEK_ACTIVE=$active ZEK_THREADS=$threads timeout 1200 "${pin[@]}" ardour7-lua \
            "$here/insert_cycles.lua" >"$work/session.out" 2>&1 || true
          if grep -q '^ZEK_CYCLE' "$work/session.out"; then
            grep -E '^ZEK_(CYCLE|THREADS)' "$work/session.out" |
              sed "s/^/$n $setting $order $run /;s/\$/ load $(cut -d' ' -f1 /proc/loadavg)/" | tee -a "$log" |
              grep ZEK_THREADS || true
            break
          fi
          echo "$n $setting $order $run: attempt $attempt gave no timing" | tee -a "$work/failures.log"
          tail -5 "$work/session.out" >>"$work/failures.log"
        done
      done
    done
  done
done
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$log"

# Columns: n setting order run ZEK_CYCLE track insert min max mean deviation load x.
awk -v counts="$counts" '
  $5 == "ZEK_CYCLE" {
    key = $1 " " $2 " " $7; mean[key] += $10; low[key] += $8; count[key]++; ns[$1] = 1
  }
  function avg(table, n, setting, insert) { k = n " " setting " " insert; return count[k] ? table[k] / count[k] : 0 }
  END {
    vst3 = "ZekTestEffect"; lv2 = "http://gareus.org/oss/lv2/stereoroute"
    calf = "http://calf.sourceforge.net/plugins/StereoTools"; rot = "http://gareus.org/oss/lv2/phaserotate#stereo"
    printf "\nus per insert per cycle minus its floor, mean over inserts and sessions (from the fastest cycle)\n"
    printf "%4s %18s %18s %8s %18s %18s %8s %14s\n", "N", "LMN-226 default", "Calf", "ratio", "LMN-226 active",
           "Phaserotate", "ratio", "floors VST3/LV2"
    m = split(counts, list, " ")
    for (i = 1; i <= m; ++i) {
      n = list[i]
      if (!(n in ns)) continue
      d = avg(mean, n, "default", "LMN-226") - avg(mean, n, "default", vst3)
      dl = avg(low, n, "default", "LMN-226") - avg(low, n, "default", vst3)
      c = avg(mean, n, "default", calf) - avg(mean, n, "default", lv2)
      cl = avg(low, n, "default", calf) - avg(low, n, "default", lv2)
      a = avg(mean, n, "active", "LMN-226") - avg(mean, n, "active", vst3)
      al = avg(low, n, "active", "LMN-226") - avg(low, n, "active", vst3)
      r = avg(mean, n, "active", rot) - avg(mean, n, "active", lv2)
      rl = avg(low, n, "active", rot) - avg(low, n, "active", lv2)
      printf "%4s %8.1f (%6.2f) %8.1f (%6.2f) %8s %8.1f (%6.2f) %8.1f (%6.2f) %8s %6.1f/%.1f\n", n, d, dl, c, cl,
             sprintf("%.2fx", d / c) " (" sprintf("%.2fx", dl / cl) ")", a, al, r, rl,
             sprintf("%.2fx", a / r) " (" sprintf("%.2fx", al / rl) ")", avg(mean, n, "default", vst3),
             avg(mean, n, "default", lv2)
    }
  }' "$log"
