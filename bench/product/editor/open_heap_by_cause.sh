#!/usr/bin/env bash
# The heap the editor's first open keeps, by cause: heaptrack over product_editor_idle_bench's first_open,
# which ends without freeing anything right after the open's memory figure (ZEK_BENCH_END_AFTER_OPEN); what
# is still held then is "leaked" to heaptrack. Only the stacks of the open itself count (the instance is made
# before it), and those of the window's prepare tasks, which make the scaled copies on worker threads. Each stack
# goes to the first cause of the table below that it names (the pools' own frames name none, so a pool's growth
# goes to whoever made it grow). Prints kB per cause and the process's RSS figures.
#   bench/product/editor/open_heap_by_cause.sh BUILD_DIR
# BUILD_DIR is a release tree with product_editor_idle_bench built.
set -euo pipefail
build=$(cd "${1:?usage: open_heap_by_cause.sh BUILD_DIR}" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
ZEK_BENCH_END_AFTER_OPEN=1 heaptrack -o "$out/open" "$build/bench/product/editor/product_editor_idle_bench" \
  --benchmark_filter=first_open >"$out/log" 2>&1 || { cat "$out/log"; exit 1; }
grep '^open_kB' "$out/log" || true
heaptrack_print "$out/open.zst" -F "$out/stacks" --flamegraph-cost-type leaked >/dev/null 2>&1
perl -e '
  my @causes = (
    [qr/CImageResampler|CImageResampleKernel/, "resampler work areas"],
    [qr/CFontObject|CFont::/, "fonts (glyphs)"],
    [qr/getScaledCopy|CScaledLayerCache|CDrawSourcePool/, "artwork at the window scale"],
    [qr/CImageSet|CImageLayer|CImage::/, "image sets"],
    [qr/CSectorMap|CLinearBitmap|CWindowRendererSurface|XShm/, "window pixels"],
    [qr/CDynamicPalette|CDynamicColor/, "palette"],
    [qr/CTextWrapper|CCaptionText|CTextView/, "text layout"],
    [qr/CVizExchange|CLevelMeter|CParamInterface|CAudioInterfaceClient/, "link to the audio side"],
    [qr/CXMLDataStrings/, "data set strings"],
    [qr/XOpenDisplay|xcb_|_XReply|XCreate/, "X client"],
    [qr/CLayoutGraph|CViewArea/, "layout"],
    [qr/readXMLNode|CObject::|CXMLDataTemplate/, "object tree"],
  );
  my %sum; my $total = 0;
  while (<>) {
    chomp;
    my ($stack, $bytes) = /^(.*) (-?\d+)$/ or next;
    # The frames by name only: argument lists name types that would match a cause.
    my $names = join ";", map { s/\(.*//r } split /;/, $stack;
    next unless $names =~ /HarnessEditor::open|CScaledLayerCache::CPrepareThread/;
    my $cause = "other";
    for my $c (@causes) { if ($names =~ $c->[0]) { $cause = $c->[1]; last } }
    $sum{$cause} += $bytes;
    $total += $bytes;
  }
  printf "%-30s %8s\n", "kB the open keeps, by cause", "kB";
  printf "%-30s %8.0f\n", $_, $sum{$_} / 1024 for sort { $sum{$b} <=> $sum{$a} } keys %sum;
  printf "%-30s %8.0f\n", "total", $total / 1024;
' "$out/stacks"
