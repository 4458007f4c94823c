#!/usr/bin/env bash
# What an instance holds in Ardour 7 (instance_memory.lua): the process's proportional set size before any
# insert, after the first, after N and after every insert of a kind is removed, in one session per kind and
# run (LMN-226, Calf Stereo Tools, x42 Phaserotate, the project's VST3 pass-through). Prints each session's
# readings, then per kind the medians over the runs: the first insert's growth (for LMN-226 the module's
# load with it, no editor open), the growth per added insert from 1 to the last count, and what stays after
# the removal per insert.
#   bench/product/ardour/instance_memory.sh BUILD_DIR [RUNS] [TRACKS]
# BUILD_DIR is a release tree with LMN-226.vst3 and tests/vst3/ZekTestEffect.vst3 built; Ardour runs in a home
# of its own under BUILD_DIR/ardour-memory (emptied first).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: instance_memory.sh BUILD_DIR [RUNS] [TRACKS]}" && pwd)
runs=${2:-3}
tracks=${3:-32}
work=${ZEK_WORK:-$build/ardour-memory}
rm -rf "$work"
mkdir -p "$work/home/.vst3" "$work/home/.config/ardour7/scripts" "$work/home/.cache" "$work/home/.local/share"
for bundle in "$build/LMN-226.vst3" "$build/tests/vst3/ZekTestEffect.vst3"; do
  cp -r "$bundle" "$work/home/.vst3/"
done
find "$work/home/.vst3" -exec touch -d '2 minutes ago' {} +
cp "$here/../../../tests/support/ardour/zek_test_signal.lua" "$work/home/.config/ardour7/scripts/"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache \
  XDG_DATA_HOME=$work/home/.local/share XDG_RUNTIME_DIR=$work
for bundle in "$HOME"/.vst3/*.vst3; do
  LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$bundle" >/dev/null
done

kinds=(VST3:LMN-226 LV2:http://calf.sourceforge.net/plugins/StereoTools
  LV2:http://gareus.org/oss/lv2/phaserotate#stereo VST3:ZekTestEffect)
log=$work/memory.log
: >"$log"
for run in $(seq "$runs"); do
  for kind in "${kinds[@]}"; do
    # A session that ends without its readings runs again, up to three times.
    for attempt in 1 2 3; do
      rm -rf "$work/session"
      ZEK_SESSION_DIR=$work/session ZEK_INSERT=$kind ZEK_TRACKS=$tracks ZEK_STEPS="1,8,$tracks" \
        timeout 900 ardour7-lua "$here/instance_memory.lua" >"$work/session.out" 2>&1 || true
      if grep -q '^ZEK_PSS removed' "$work/session.out"; then
        grep '^ZEK_PSS' "$work/session.out" | sed "s|^|$run ${kind##*[:/]} |" | tee -a "$log"
        break
      fi
      echo "$run $kind: attempt $attempt gave no readings" | tee -a "$work/failures.log"
    done
  done
done

# Columns: run kind ZEK_PSS label count kB.
awk -v last="$tracks" '
  { v[$2 " " $4 " " $5 " " $1] = $6; k[$2] = 1; r[$1] = 1 }
  function median(list, n,   i, j, t) {
    for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (list[j] < list[i]) { t = list[i]; list[i] = list[j]; list[j] = t }
    return n % 2 ? list[(n + 1) / 2] : (list[n / 2] + list[n / 2 + 1]) / 2
  }
  END {
    printf "\nPSS in MB (median of the runs): first insert, per added insert 1 -> %d, left per insert after removal\n", last
    for (kind in k) {
      n = 0
      for (run in r) {
        key = kind " %s %s " run
        before = v[sprintf(key, "before", 0)]; one = v[sprintf(key, "inserts", 1)]
        all = v[sprintf(key, "inserts", last)]; gone = v[sprintf(key, "removed", 0)]
        if (before == "" || all == "") continue
        ++n; first[n] = (one - before) / 1024; per[n] = (all - one) / (last - 1) / 1024
        left[n] = (gone - before) / last / 1024
      }
      if (n) printf "%-24s %8.3f %8.3f %8.3f\n", kind, median(first, n), median(per, n), median(left, n)
    }
  }' "$log"
