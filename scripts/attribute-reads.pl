#!/usr/bin/perl
# Prints, one a line and sorted, every string literal of the code under the given folders that has the form of
# an attribute name ("font-name", "is-hidden"): the names the code reads, through the attribute reads
# (getAttr*, readAttr*, findObjectByAttr ...), their helpers (a command's attrOf, a picker's bind, a text
# source's text, ...) and the constants they take. The data check holds the data sets' attribute names to
# these and to the class information's setters; a literal that is not an attribute (an event's name) only
# widens the list. Comments are left out.
#   perl scripts/attribute-reads.pl <output file> <folder>...
use strict;
use warnings;
use File::Find;

my ($output, @folders) = @ARGV;
die "usage: $0 <output file> <folder>...\n" unless $output && @folders;
my @files;
find(sub { push @files, $File::Find::name if /\.(h|cpp)$/ }, @folders);

my %names;
for my $file (sort @files)
{
    open(my $in, '<', $file) or die "$file: $!\n";
    my $text = do { local $/; <$in> };
    close($in);
    # Comments out, literals kept.
    $text =~ s{("(?:\\.|[^"\\\n])*")|//[^\n]*|/\*.*?\*/}{defined $1 ? $1 : ' '}gse;
    $names{$1} = 1 while $text =~ /"([a-z][a-z0-9]*(?:-[a-z0-9]+)*)"/g;
}
open(my $out, '>', "$output.tmp") or die "$output.tmp: $!\n";
print $out "$_\n" for sort keys %names;
close($out) or die "$output.tmp: $!\n";
rename("$output.tmp", $output) or die "$output: $!\n";
