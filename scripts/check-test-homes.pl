#!/usr/bin/perl
# Fails when a test of a configured build tree would run in the world of the account that runs it: every test
# must have its own HOME and temporary folders inside the tree (cmake/ZekHelpers.cmake, zek_test_environment),
# so that none reads or writes the account's settings (~/.config), its home or the machine's /tmp.
#
#   perl scripts/check-test-homes.pl build/asan [build/release-test ...]
#
# Reads each tree's tests from CTest itself (ctest --show-only=json-v1): a test passes when its environment
# sets TEST_TMPDIR, TMPDIR, HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_DATA_HOME and XDG_STATE_HOME to folders
# inside the tree. Prints each test that does not, with what it lacks, and exits 1.
use strict;
use warnings;
use Cwd qw(abs_path);
use JSON::PP;

my @names = qw(TEST_TMPDIR TMPDIR HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME XDG_STATE_HOME);
die "usage: $0 BUILD_TREE ...\n" unless @ARGV;
my $faults = 0;
for my $tree (@ARGV) {
    my $root = abs_path($tree) or die "$tree: no such build tree\n";
    open(my $ctest, '-|', 'ctest', '--test-dir', $root, '--show-only=json-v1') or die "ctest: $!\n";
    my $json = do { local $/; <$ctest> };
    close($ctest) or die "ctest --show-only failed in $root\n";
    my $tests = decode_json($json)->{tests} // [];
    for my $test (@$tests) {
        my %set;
        for my $property (@{ $test->{properties} // [] }) {
            next unless $property->{name} eq 'ENVIRONMENT_MODIFICATION';
            for my $entry (@{ $property->{value} }) {
                $set{$1} = $2 if $entry =~ /^([A-Z_]+)=set:(.*)$/;
            }
        }
        my @lacks = grep { !defined $set{$_} || index($set{$_}, "$root/") != 0 } @names;
        next unless @lacks;
        print "$tree: $test->{name} does not set @lacks inside the tree (zek_test_environment)\n";
        ++$faults;
    }
    printf "%s: %d tests, each with its own home and temporary folders\n", $tree, scalar(@$tests) unless $faults;
}
exit($faults ? 1 : 0);
