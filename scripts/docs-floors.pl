#!/usr/bin/env perl
# The room tables of a document (docs/overview.md), made from the build's link graph so that they cannot drift:
# each table between the lines "<!-- floors:<wing> -->" and "<!-- /floors -->" has one row per room with its
# floor, its libraries and the room libraries it links directly (less those reached through another of them),
# all taken from `scripts/check-link-floors.pl --floors`; only the last column ("what is there") is written by
# hand, and it is kept by the room's folder.
#
#   perl scripts/docs-floors.pl [--check | --write] <document> <build folder>
#
# The build folder must be configured (cmake --preset asan). Without an option the tables are printed as they
# should read. --check compares them with the document: exit status 1 with the difference and the command that
# rewrites them. --write rewrites them in the document; a new room gets an empty last cell to fill in, a room
# that is gone loses its row.
#
# Wings: "core" (Sources/Core, FFT, VST3), "audio" (Sources/Audio), "ui" (Sources/UI), "top" (Module,
# Product). A room is the folder (or folders) of Sources whose sources make its libraries, named as the link
# check names it, without its subfolders.
use strict;
use warnings;
use File::Temp qw(tempfile);

my $mode = 'print';
my @args;
for my $arg (@ARGV)
{
    if ($arg eq '--check') { $mode = 'check'; }
    elsif ($arg eq '--write') { $mode = 'write'; }
    else { push @args, $arg; }
}
die "usage: $0 [--check | --write] <document> <build folder>\n" unless @args == 2;
my ($document, $build) = @args;
my $scripts = $0 =~ m{^(.*)/[^/]+$} ? $1 : '.';
my $regenerate = "perl scripts/docs-floors.pl --write $document $build";

# --- the link graph's room libraries: floor, rooms, direct room links

# A link fault is the link check's to report (its own stage): the floors are printed all the same, and its
# standard error is shown only when no floor comes.
my ($errFh, $errFile) = tempfile('docs-floors-XXXXXX', TMPDIR => 1, UNLINK => 1);
my $pid = open(my $check, '-|') // die "fork: $!\n";
if (!$pid)
{
    open(STDERR, '>&', $errFh) or die "$errFile: $!\n";
    exec('perl', "$scripts/check-link-floors.pl", '--floors', $build) or die "check-link-floors.pl: $!\n";
}
my $listing = do { local $/; <$check> };
close($check);
my (%floorOf, %roomOf, %on);
for my $line (split /\n/, $listing)
{
    next unless $line =~ /^\s+(\d+)\s+(\S+)\s+(.*?)(?:\s+\(on ([^)]*)\))?\s*$/;
    my ($floor, $lib, $rooms, $links) = ($1, $2, $3, $4 // '');
    my @rooms = split /,\s*/, $rooms;
    # A folder below another of the same library is part of that room (FFT/Kernels of FFT).
    @rooms = grep { my $r = $_; !grep { $r =~ m{^\Q$_\E/} } @rooms } @rooms;
    $floorOf{$lib} = $floor;
    $roomOf{$lib} = join(', ', @rooms);
    $on{$lib} = [split /,\s*/, $links];
}
if (!%floorOf)
{
    open(my $e, '<', $errFile) or die "$errFile: $!\n";
    my $errors = do { local $/; <$e> } // '';
    die "$build: check-link-floors.pl --floors printed no room library:\n$listing$errors";
}

# Everything a library reaches through its links.
my %below;
sub below
{
    my ($lib) = @_;
    return $below{$lib} if $below{$lib};
    my %all;
    for my $n (@{ $on{$lib} // [] })
    {
        $all{$n} = 1;
        $all{$_} = 1 for keys %{ below($n) };
    }
    return $below{$lib} = \%all;
}

sub wingOf
{
    my ($room) = @_;
    return 'core' if $room =~ m{^(Core/|FFT|VST3)};
    return 'audio' if $room =~ m{^Audio/};
    return 'ui' if $room =~ m{^UI/};
    return 'top';
}

# Rows by wing: { room => { floor, libs, on } }.
my %rows;
for my $lib (keys %floorOf)
{
    my $room = $roomOf{$lib};
    my $row = $rows{ wingOf($room) }{$room} //= { floor => 0, libs => [], on => {} };
    $row->{floor} = $floorOf{$lib} if $floorOf{$lib} > $row->{floor};
    push @{ $row->{libs} }, $lib;
    $row->{on}{$_} = 1 for @{ $on{$lib} };
}
for my $wing (values %rows)
{
    for my $row (values %$wing)
    {
        my %own = map { $_ => 1 } @{ $row->{libs} };
        my @links = grep { !$own{$_} } keys %{ $row->{on} };
        # Less each library that another of the row's links brings.
        my @kept = grep { my $n = $_; !grep { $_ ne $n && below($_)->{$n} } @links } @links;
        $row->{on} = [sort @kept];
        $row->{libs} = [sort { lc($a) cmp lc($b) } @{ $row->{libs} }];
    }
}

sub roomCell
{
    my ($room, $libs) = @_;
    my $folders = join(', ', map { "`$_`" } split /, /, $room);
    return "$folders (" . join(', ', map { "`$_`" } @$libs) . ')';
}

# The room folder a row of the document names first: the key of its hand-written cell.
sub rowKey
{
    my ($line) = @_;
    # Cells between the outer bars, trimmed (no cell holds a bar of its own).
    my @cells = map { s/^\s+|\s+$//gr } split /\|/, $line =~ s/^\s*\|//r =~ s/\|\s*$//r, -1;
    return @cells == 4 && $cells[1] =~ /^`([^`]+)`/ ? ($1, $cells[3]) : ();
}

my $header = "| floor | room (libraries) | on (direct links, less those they bring) | what is there |\n"
  . "|---|---|---|---|\n";

sub table
{
    my ($wing, $written) = @_;
    my $rows = $rows{$wing} // {};
    my $text = $header;
    for my $room (sort { $rows->{$a}{floor} <=> $rows->{$b}{floor} || $a cmp $b } keys %$rows)
    {
        my $row = $rows->{$room};
        my ($first) = split /, /, $room;
        my $what = $written->{$first} // '';
        my $on = @{ $row->{on} } ? join(', ', map { "`$_`" } @{ $row->{on} }) : '-';
        $text .= "| $row->{floor} | " . roomCell($room, $row->{libs}) . " | $on | $what |\n";
    }
    return $text;
}

# --- the document with its tables made again

open(my $in, '<', $document) or die "$document: $!\n";
my @lines = <$in>;
close($in);
my ($out, $tables, %seen) = ('', '', ());
for (my $i = 0; $i < @lines; ++$i)
{
    $out .= $lines[$i];
    next unless $lines[$i] =~ /^<!-- floors:(\w+) -->\s*$/;
    my $wing = $1;
    die "$document:" . ($i + 1) . ": no rooms of the wing \"$wing\" (core, audio, ui, top)\n" unless $rows{$wing};
    $seen{$wing} = 1;
    my %written;
    for (++$i; $i < @lines && $lines[$i] !~ /^<!-- \/floors -->\s*$/; ++$i)
    {
        my ($key, $what) = rowKey($lines[$i]);
        $written{$key} = $what if defined $key && $lines[$i] !~ /^\|\s*floor\s*\|/;
    }
    die "$document: the table of \"$wing\" has no closing \"<!-- /floors -->\"\n" if $i >= @lines;
    my $table = table($wing, \%written);
    $out .= $table . $lines[$i];
    $tables .= "<!-- floors:$wing -->\n$table";
}
my @missing = grep { !$seen{$_} } sort keys %rows;
die "$document: no table of the wing(s) " . join(', ', @missing) . " (a line \"<!-- floors:<wing> -->\")\n"
  if @missing;

if ($mode eq 'print')
{
    print $tables;
    exit 0;
}
my $now = join('', @lines);
if ($mode eq 'write')
{
    if ($out ne $now)
    {
        open(my $o, '>', $document) or die "$document: $!\n";
        print $o $out;
        close($o) or die "$document: $!\n";
        print "$document: room tables rewritten\n";
    }
    exit 0;
}
if ($out eq $now)
{
    print "$document: the room tables agree with the link graph of $build\n";
    exit 0;
}
my ($fh, $expected) = tempfile('docs-floors-XXXXXX', TMPDIR => 1, UNLINK => 1);
print $fh $out;
close($fh);
print STDERR "$document: the room tables differ from the link graph of $build (floors, libraries, links):\n";
open(my $diff, '-|', 'diff', '-u', '--label', "$document (now)", '--label', "$document (from the build)", $document,
     $expected) or die "diff: $!\n";
print STDERR <$diff>;
close($diff);
print STDERR "rewrite them with: $regenerate\n";
exit 1;
