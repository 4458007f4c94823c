#!/usr/bin/perl
# Fails when a folder of tests, benchmarks or fuzzers that mirrors a room of Sources (tests/ui/Controls,
# tests/core/Object, bench/ui/Meters, fuzz/audio/Params, tests/fft, tests/product/...) links a library of a room
# that is not below its own, directly or through any target it links (a test-support library, a fixture, a
# tool's library), and when such a folder mirrors no room at all.
#
# The rooms, their floors and the links are read from the configured build tree (no list of floors is kept):
# - the link graph is CMake's own (cmake --graphviz: the links as CMake resolves them); an edge to a program,
#   a loadable module or a custom target is a build-order dependency (add_dependencies), not a link;
# - which folder each target is defined in, and which folders of Sources each library's sources lie in, come
#   from CMake's file API (codemodel-v2);
# - a room is a folder of Sources whose sources make a library; its floor is the longest chain of room
#   libraries that its libraries link (0: none), and each of its libraries stands on that floor. A room's
#   folder may link its own room's libraries, every room library they link, and any room library of a lower
#   floor; a room on the same floor that it does not link is beside it, one on a higher floor is above it.
# A test folder is matched to the room of the same path under Sources, compared without case (tests/ui/Text
# to Sources/UI/Text, tests/fft to Sources/FFT); a folder below it belongs to the same room
# (tests/product/ui to Sources/Product). Every folder of tests, benchmarks or fuzzers that makes a program or a
# library is checked: one that matches no room is a fault (a program at bench/audio/X.cpp belongs in
# bench/audio/<Room>), unless it is named below.
# Three things are given here rather than read from the build:
# - the shared test support that every test program or benchmark links (tests/support: the test main with the
#   process globals of Text, the object-tree builder on Object; bench/support): chains through it are not
#   counted;
# - the support folders, which mirror no room and are not checked themselves: what they link is charged to the
#   folders that link them;
# - the folders of the build tools' tests (tests/tools), which stand on no room: they may link no room library;
# - the links still waiting to be moved, one a line in scripts/link-floors-known.txt ("<folder> <library>
#   <why>", or "<folder>:<target> * <why>" for all of one target's): reported as known, not as faults. A line
#   of a checked folder that matches nothing any more is named, to be removed.
#
#   perl scripts/check-link-floors.pl [--floors] [--known <file>] <build folder>...
# Each build folder must be configured already; the check configures it once more (a second or two) with the
# graph written to <build folder>/link-floors/. --floors prints each room library's floor and rooms as well,
# with the room libraries it links directly less those reached through another of them ("(on a, b)");
# scripts/docs-floors.pl makes the room tables of docs/overview.md from that list.
# Exit status 1 names each folder, target and library that breaks the rule, with the chain of links.
use strict;
use warnings;
use File::Path qw(make_path);
use JSON::PP;

$| = 1; # the faults (standard error) and the summary (standard output) in the order they are found

my %sharedSupport = map { $_ => 1 } qw(zek_test_main zek_test_support zek_test_tree zek_bench_support);
# The support folders, by name: the shared support's targets (made in tests/ from tests/support's sources), its
# object-tree builder and X11 fixture, the wings' fixtures and stand-ins, the benchmarks' helpers.
my %supportFolders = map { $_ => 1 } qw(tests tests/support tests/support/tree tests/support/x11
  tests/audio/support tests/audio/support/fakes tests/ui/support tests/ui/support/fakes bench/support);
# Folders whose programs test the build tools (tools/), which are no room: they link no room library at all.
my %toolFolders = map { $_ => 1 } qw(tests/tools);

my $printFloors = 0;
my $knownFile = ($0 =~ m{^(.*)/[^/]+$} ? $1 : '.') . '/link-floors-known.txt';
my @builds;
while (@ARGV)
{
    my $arg = shift @ARGV;
    if ($arg eq '--floors') { $printFloors = 1; }
    elsif ($arg eq '--known') { $knownFile = shift @ARGV // ''; }
    else { push @builds, $arg; }
}
die "usage: $0 [--floors] [--known <file>] <build folder>...\n" unless @builds;

# { "<folder> <library>" => "why" }, and whether each was seen.
my (%known, %knownSeen, %checkedFolders);
if ($knownFile ne '' && -f $knownFile)
{
    open(my $in, '<', $knownFile) or die "$knownFile: $!\n";
    while (my $line = <$in>)
    {
        next if $line =~ /^\s*(#|$)/;
        die "$knownFile:$.: expected \"<folder> <library> <why>\"\n" unless $line =~ /^(\S+)\s+(\S+)\s+(\S.*?)\s*$/;
        $known{"$1 $2"} = $3;
    }
    close($in);
}

sub readJson
{
    my ($file) = @_;
    open(my $in, '<', $file) or die "$file: $!\n";
    my $text = do { local $/; <$in> };
    close($in);
    return JSON::PP->new->decode($text);
}

sub writeFile
{
    my ($file, $text) = @_;
    open(my $out, '>', $file) or die "$file: $!\n";
    print $out $text;
    close($out) or die "$file: $!\n";
}

# Configures the build folder again with the graph and the file API's code model asked for; returns the
# graph file and the code model's file.
sub configure
{
    my ($build) = @_;
    die "$build: not a configured build folder (no CMakeCache.txt)\n" unless -f "$build/CMakeCache.txt";
    my $query = "$build/.cmake/api/v1/query/client-zek-link-floors";
    make_path($query, "$build/link-floors");
    writeFile("$query/codemodel-v2", '');
    # The graph of the whole tree only: no file per target, no system libraries.
    writeFile("$build/CMakeGraphVizOptions.cmake",
              "# Written by scripts/check-link-floors.pl.\n" . "set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)\n" .
                "set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)\n" . "set(GRAPHVIZ_EXTERNAL_LIBS FALSE)\n" .
                "set(GRAPHVIZ_IMPORTED_TARGETS FALSE)\n");
    my $graph = "$build/link-floors/links.dot";
    unlink($graph);
    my $log = `cmake '--graphviz=$graph' '$build' 2>&1`;
    die "$build: configuring for the link graph failed:\n$log" if $? != 0 || !-f $graph;
    my $reply = "$build/.cmake/api/v1/reply";
    opendir(my $dir, $reply) or die "$reply: $!\n";
    my @indexes = sort grep { /^index-.*\.json$/ } readdir($dir);
    closedir($dir);
    die "$reply: no file API answer\n" unless @indexes;
    my $index = readJson("$reply/$indexes[-1]");
    my $answer = $index->{reply}{'client-zek-link-floors'}{'codemodel-v2'};
    die "$reply: the code model is missing from the file API's answer\n" unless $answer && $answer->{jsonFile};
    return ($graph, "$reply/$answer->{jsonFile}", $reply);
}

# The graph: { target => [targets it links] }.
sub readGraph
{
    my ($file) = @_;
    my (%label, %shape, @edges);
    open(my $in, '<', $file) or die "$file: $!\n";
    while (my $line = <$in>)
    {
        if ($line =~ /^\s*"(node\d+)"\s*\[\s*label\s*=\s*"([^"]+)",\s*shape\s*=\s*(\w+)/)
        {
            ($label{$1}, $shape{$1}) = ($2, $3);
        }
        elsif ($line =~ /^\s*"(node\d+)"\s*->\s*"(node\d+)"\s*(\[[^\]]*\])?/) { push @edges, [$1, $2, $3 // '']; }
    }
    close($in);
    # A public link has no style; neither has a build-order dependency (add_dependencies), which is told by
    # what it points at: a program, a loadable module or a custom target is never linked.
    my %links;
    for my $edge (@edges)
    {
        my ($from, $to, $style) = @$edge;
        next if $style eq '' && ($shape{$to} // '') =~ /^(egg|tripleoctagon|box)$/;
        push @{ $links{$from} }, $to;
    }
    my %graph;
    for my $from (keys %links)
    {
        my %seen;
        $graph{ $label{$from} } = [sort grep { !$seen{$_}++ } map { $label{$_} } @{ $links{$from} }];
    }
    $graph{$_} //= [] for values %label;
    return \%graph;
}

sub dirOf
{
    my ($path) = @_;
    return $path =~ m{^(.*)/[^/]+$} ? $1 : '.';
}

sub check
{
    my ($build) = @_;
    my ($graphFile, $modelFile, $reply) = configure($build);
    my $graph = readGraph($graphFile);
    my $config = readJson($modelFile)->{configurations}[0];
    my @dirs = map { $_->{source} } @{ $config->{directories} };

    # Each target's folder; each library's rooms (its folder and those of its sources, under Sources); the
    # programs and libraries of the test, benchmark and fuzz folders (a custom target builds, it links nothing).
    my (%folderOf, %roomLibs, %linked);
    for my $t (@{ $config->{targets} })
    {
        my $folder = $dirs[ $t->{directoryIndex} ];
        $folderOf{ $t->{name} } = $folder;
        my $sources = $folder =~ m{^Sources(/|$)};
        next unless $sources || $folder =~ m{^(tests|bench|fuzz)(/|$)};
        my $target = readJson("$reply/$t->{jsonFile}");
        $linked{ $t->{name} } = 1 if !$sources && $target->{type} =~ /^(EXECUTABLE|.*_LIBRARY)$/;
        next unless $sources && $target->{type} =~ /_LIBRARY$/;
        my %rooms = ($folder => 1);
        for my $source (@{ $target->{sources} })
        {
            $rooms{ dirOf($source->{path}) } = 1 if $source->{path} =~ m{^Sources/};
        }
        $roomLibs{$_}{ $t->{name} } = 1 for keys %rooms;
    }
    my %isRoomLib = map { %{ $roomLibs{$_} } } keys %roomLibs;

    # The room libraries a target reaches first on each of its chains of links.
    my %firstRooms;
    my $firstRooms = sub {
        my ($start) = @_;
        return $firstRooms{$start} if $firstRooms{$start};
        my (%seen, %found);
        my @todo = @{ $graph->{$start} // [] };
        while (@todo)
        {
            my $n = shift @todo;
            next if $seen{$n}++;
            if ($isRoomLib{$n}) { $found{$n} = 1; }
            else { push @todo, @{ $graph->{$n} // [] }; }
        }
        return $firstRooms{$start} = [sort keys %found];
    };
    my (%floor, %closure);
    my $floorOf;
    $floorOf = sub {
        my ($lib, $depth) = @_;
        return $floor{$lib} if defined $floor{$lib};
        die "the room libraries link each other in a circle through $lib\n" if $depth > 1000;
        my $f = 0;
        my %below;
        for my $n (@{ $firstRooms->($lib) })
        {
            my $g = $floorOf->($n, $depth + 1) + 1;
            $f = $g if $g > $f;
            $below{$n} = 1;
            $below{$_} = 1 for keys %{ $closure{$n} };
        }
        $closure{$lib} = \%below;
        return $floor{$lib} = $f;
    };
    $floorOf->($_, 0) for sort keys %isRoomLib;

    my %roomByKey = map { lc($_) => $_ } keys %roomLibs;
    my $roomOfFolder = sub {
        my ($folder) = @_;
        return undef unless $folder =~ m{^(?:tests|bench|fuzz)/(.+)$};
        my @parts = split m{/}, $1;
        for (my $n = @parts; $n > 0; --$n)
        {
            my $room = $roomByKey{ lc(join('/', 'Sources', @parts[0 .. $n - 1])) };
            return $room if $room;
        }
        return undef;
    };
    my $roomFloor = sub {
        my ($room) = @_;
        my $f = 0;
        for my $lib (keys %{ $roomLibs{$room} })
        {
            $f = $floor{$lib} if $floor{$lib} > $f;
        }
        return $f;
    };
    # A room has one floor, its highest library's; a library stands on the highest floor of its rooms (the
    # product's embedded resources are on the product's floor, however little they link).
    my %libFloor;
    for my $room (keys %roomLibs)
    {
        my $f = $roomFloor->($room);
        for my $lib (keys %{ $roomLibs{$room} })
        {
            $libFloor{$lib} = $f if !defined $libFloor{$lib} || $f > $libFloor{$lib};
        }
    }
    my $roomName = sub {
        my ($lib) = @_;
        my @rooms = sort grep { $roomLibs{$_}{$lib} } keys %roomLibs;
        return join(', ', map { s{^Sources/}{}r } @rooms);
    };

    if ($printFloors)
    {
        print "$build: room libraries by floor\n";
        for my $lib (sort { $libFloor{$a} <=> $libFloor{$b} || $a cmp $b } keys %libFloor)
        {
            # The room libraries it links directly, less each one that another of them brings.
            my @first = @{ $firstRooms->($lib) };
            my @on = grep { my $n = $_; !grep { $_ ne $n && $closure{$_}{$n} } @first } @first;
            printf "  %2d  %-28s %s%s\n", $libFloor{$lib}, $lib, $roomName->($lib),
              @on ? '  (on ' . join(', ', @on) . ')' : '';
        }
    }

    my ($checked, %folders, @faults) = (0);
    for my $target (sort keys %folderOf)
    {
        my $folder = $folderOf{$target};
        next unless $linked{$target} && exists $graph->{$target} && !$supportFolders{$folder};
        my $room = $roomOfFolder->($folder);
        if (!$room && !$toolFolders{$folder})
        {
            push @faults,
              "$folder: target $target is in a folder that mirrors no room of Sources (move it into the folder of "
              . "the room it tests)";
            next;
        }
        ++$checked;
        $folders{$folder} = 1;
        $checkedFolders{$folder} = 1;
        # A tools' folder stands below every room.
        my $floor = $room ? $roomFloor->($room) : -1;
        my %allowed;
        for my $lib ($room ? keys %{ $roomLibs{$room} } : ())
        {
            $allowed{$lib} = 1;
            $allowed{$_} = 1 for keys %{ $closure{$lib} };
        }
        # Breadth first from the target, so that each library is named with its shortest chain; a room library
        # that is allowed ends its chain (what it links is below it).
        my %via = ($target => undef);
        my @todo = ($target);
        my %reported;
        while (@todo)
        {
            my $n = shift @todo;
            for my $next (@{ $graph->{$n} // [] })
            {
                next if exists $via{$next} || $sharedSupport{$next};
                $via{$next} = $n;
                if (!$isRoomLib{$next})
                {
                    push @todo, $next;
                    next;
                }
                next if $allowed{$next} || $libFloor{$next} < $floor;
                my @chain = ($next);
                unshift @chain, $via{ $chain[0] } while defined $via{ $chain[0] };
                my ($key) = grep { $known{$_} } ("$folder $next", "$folder:$target *");
                if ($key)
                {
                    $knownSeen{$key}++;
                    next;
                }
                my $where = !$room ? 'in a folder of the tools\' tests, which stands on no room'
                  : sprintf("%s the folder's room %s (floor %d)", $libFloor{$next} > $floor ? 'above' : 'beside',
                            $room =~ s{^Sources/}{}r, $floor);
                push @faults,
                  sprintf("%s: target %s links %s (room %s, floor %d), %s: %s", $folder, $target, $next,
                          $roomName->($next), $libFloor{$next}, $where, join(' -> ', @chain));
            }
        }
    }
    my $count = keys %folders;
    if (@faults)
    {
        print STDERR "$_\n" for @faults;
        print STDERR "$build: a folder of tests, benchmarks or fuzzers links only its room and the rooms below it "
          . "(move the test up to that room's folder or the product's, or give it a stand-in under its wing's "
          . "support/fakes)\n";
        return 0;
    }
    print "$build: $checked targets in $count folders link only their room and the rooms below it\n";
    return 1;
}

my $ok = 1;
for my $build (@builds)
{
    $ok = 0 unless check($build);
}
my $seen = keys %knownSeen;
my $knownName = $knownFile =~ s{^.*/}{}r;
print "known links still waiting to move ($knownName): $seen\n" if $seen;
# A line of a folder that none of the trees has (a fuzz-only tree has no test folders) is not judged.
print "$knownName: no longer found, remove the line: $_\n"
  for sort grep { !$knownSeen{$_} && $checkedFolders{ (split /[ :]/, $_)[0] } } keys %known;
exit($ok ? 0 : 1);
