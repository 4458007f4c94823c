#!/usr/bin/env bash
# The heap a bundle's module and instances hold, by cause: heaptrack over product_instance_memory, which ends
# without freeing anything after the module's load (K = 0), after the first instance (K = 1) and after 1 + N;
# what is still held then is "leaked" to heaptrack, and the difference of two runs is what the step added.
# Each allocation's stack is put to its cause by the innermost frame that names one (the table below; the
# pools' own frames name none, so a pool's growth goes to whoever made it grow). Prints kB per cause for the
# module's load, the first instance and each added instance (the mean of N).
#   bench/product/heap_by_cause.sh BUILD_DIR [BUNDLE] [N]
# BUILD_DIR is a release tree with product_instance_memory built; BUNDLE defaults to its LMN-226.vst3.
set -euo pipefail
build=$(cd "${1:?usage: heap_by_cause.sh BUILD_DIR [BUNDLE] [N]}" && pwd)
bundle=${2:-$build/LMN-226.vst3}
n=${3:-8}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for k in 0 1 $((n + 1)); do
  # Without address randomisation, so that the unresolved frames are the same addresses in every run.
  setarch "$(uname -m)" -R heaptrack -o "$out/k$k" "$build/bench/product/product_instance_memory" "$bundle" \
    $((n + 2)) --exit-at $k >"$out/k$k.log" 2>&1
done
# heaptrack's own suppressions would hide what the module's load-time constructors allocate (they run inside
# dlopen); their frames stay unresolved (heaptrack meets the module only after them) and count as "module
# start-up".
diff_stacks() { heaptrack_print -f "$out/k$1.zst" ${2:+-d "$out/k$2.zst"} -F "$out/d$1" \
  --flamegraph-cost-type leaked --disable-builtin-suppressions >/dev/null 2>&1; cat "$out/d$1"; }
{
  diff_stacks 0 | sed 's/^/load /'
  diff_stacks 1 0 | sed 's/^/first /'
  diff_stacks $((n + 1)) 1 | sed 's/^/added /'
} | perl -e '
  my @causes = (
    [qr/CFFTConvolver|getFftSpecForOrder|CFFTSpec|CModFilterFIR|CFIRDirectState/, "FIR convolvers"],
    [qr/CAudioVizCollector|CAudioVizSlotManager|CModStatsModule::init/, "visualisation collector"],
    [qr/CAudioWrapperPointDelay/, "host point delay"],
    [qr/CAudioExtParam/, "exported parameters"],
    [qr/CModFilterIIR/, "IIR filter processes"],
    [qr/CAudioProcessMB/, "multiband split"],
    [qr/CModMeterCorr/, "correlation meter"],
    [qr/compensateLink|CAudioLinkCompensation/, "link compensation"],
    [qr/CDelayLineModule|CModDelay/, "delay lines"],
    [qr/CAudioSchedule/, "engine schedule"],
    [qr/createInputEnv|CAudioChannelEnv/, "environments"],
    [qr/findOrCreatePort|CAudioProcessPort/, "ports"],
    [qr/CAudioPreset|CAudioParamRegistry|PresetBank/, "presets"],
    [qr/CAudioParamCollector|CAudioParam::|acquireParam|registerParams|createReportSlot/, "parameters"],
    [qr/CImageSet|CImageRuns|CFont/, "editor images and fonts"],
    [qr/CDataSet|CSharedData|loadDataSet/, "data set"],
    [qr/createProcess|CAudioProcessDefBase::instantiate/, "processes"],
    [qr/CAudioWrapper/, "wrapper"],
    [qr/CXMLDataTemplate|CObject::/, "object tree"],
  );
  my %sum; my %steps;
  while (<>) {
    chomp;
    my ($step, $rest) = split / /, $_, 2;
    my ($stack, $bytes) = $rest =~ /^(.*) (-?\d+)$/ or next;
    my @frames = reverse split /;/, $stack;
    my $cause = $stack =~ /dl_init|dl_open/ ? "module start-up" : "other";
    FRAME: for my $f (@frames) {
      for my $c (@causes) { if ($f =~ $c->[0]) { $cause = $c->[1]; last FRAME } }
    }
    $sum{$cause}{$step} += $bytes;
    $steps{$step} += $bytes;
  }
  my $n = '"$n"';
  printf "%-28s %10s %10s %14s\n", "kB held by cause", "load", "first", "per added";
  for my $c (sort { ($sum{$b}{added} // 0) <=> ($sum{$a}{added} // 0) } keys %sum) {
    printf "%-28s %10.0f %10.0f %14.1f\n", $c, ($sum{$c}{load} // 0) / 1024, ($sum{$c}{first} // 0) / 1024,
      ($sum{$c}{added} // 0) / 1024 / $n;
  }
  printf "%-28s %10.0f %10.0f %14.1f\n", "total", ($steps{load} // 0) / 1024, ($steps{first} // 0) / 1024,
    ($steps{added} // 0) / 1024 / $n;
'
