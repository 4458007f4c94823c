#!/usr/bin/perl
# Lists every error-location constant under the given folders that does not name the file it is declared in,
# as a path from the folder the check runs in (the repository's root): "Sources/Core/Files/CFileReader.cpp"
# in that source file, "Sources/Core/Files/CFileReader.h" for a header's kHeaderPath. Exits 1 when it finds
# one, naming whether the path is no file at all or another file.
#
# A location constant is a constant that an error record's location line is made from: a name given as the
# path (the second argument) of makeError or wrapError, as kPath or as CClass::kHeaderPath, or a constant
# that such a name is initialised from (const CString kPath(CClass::kHeaderPath) makes kHeaderPath one).
# Names are matched wherever they are declared with a string literal, in every scope: a constant of such a
# name is held to the rule even where this file's own records do not use it.
#
#   perl scripts/check-locations.pl [folder...]     (Sources tests bench fuzz tools by default)
use strict;
use warnings;
use File::Find;

my @roots = @ARGV ? @ARGV : grep { -d } qw(Sources tests bench fuzz tools);
my @files;
find(sub { push @files, $File::Find::name if /\.(h|hpp|cpp)$/ }, @roots);
@files = sort map { s{^\./}{}r } @files;

# The text with comments blanked (string literals kept; line breaks kept, so lines still count).
sub strip
{
    my ($text) = @_;
    $text =~ s{(//[^\n]*)|(/\*.*?\*/)|("(?:\\.|[^"\\\n])*")|('(?:\\.|[^'\\\n])*')}{
        my $m = $&; if (defined $1 || defined $2) { $m =~ s/[^\n]/ /g } $m }gse;
    return $text;
}

# The arguments of the call whose '(' ends at $pos, split at the top level's commas.
sub callArguments
{
    my ($text, $pos) = @_;
    my ($depth, $current, @args) = (1, '');
    while ($pos < length($text))
    {
        my $c = substr($text, $pos++, 1);
        if ($c eq '"' || $c eq "'")
        {
            my $quote = $c;
            $current .= $c;
            while ($pos < length($text))
            {
                my $d = substr($text, $pos++, 1);
                $current .= $d;
                if ($d eq '\\')
                {
                    $current .= substr($text, $pos++, 1);
                    next;
                }
                last if $d eq $quote;
            }
            next;
        }
        $depth++ if $c =~ /[([{]/;
        $depth-- if $c =~ /[)\]}]/;
        last if $depth == 0;
        if ($c eq ',' && $depth == 1)
        {
            push @args, $current;
            $current = '';
            next;
        }
        $current .= $c;
    }
    push @args, $current;
    return @args;
}

# The unqualified constant's name (kName) an argument or initialiser reads (kPath, C::kHeaderPath,
# CString(kPath)), or undef: a variable or parameter (path) is no location constant, but what it is made from
# may be.
sub nameOf
{
    my ($expression) = @_;
    $expression =~ s/^\s+|\s+$//g;
    $expression = $1 while $expression =~ /^(?:::)?(?:zek\s*::\s*)?CString\s*[({]\s*(.*?)\s*[)}]$/s;
    return $expression =~ /^(?:\w+\s*::\s*)*(k[A-Z]\w*)$/ ? $1 : undef;
}

my %texts;
my %locationNames;
for my $file (@files)
{
    open(my $fh, '<', $file) or die "$file: $!";
    local $/;
    $texts{$file} = strip(<$fh>);
    close $fh;
    while ($texts{$file} =~ /\b(?:makeError|wrapError)\s*\(/g)
    {
        my $pos = pos($texts{$file});
        my @args = callArguments($texts{$file}, $pos);
        pos($texts{$file}) = $pos;
        next if @args < 2;
        my $name = nameOf($args[1]);
        $locationNames{$name} = 1 if defined $name;
    }
}

# The declarations of constants: a string literal or another name as the initialiser.
my $type = qr/(?:\bCString|\bchar\s*(?:const\s*)?\*\s*(?:const\b)?)/;
my @literals;
my $grown = 1;
while ($grown)
{
    $grown = 0;
    @literals = ();
    for my $file (@files)
    {
        my $text = $texts{$file};
        while ($text =~ /$type\s*(\w+)\s*(?:=\s*|\(\s*|\{\s*)((?:"(?:\\.|[^"\\\n])*")|(?:::)?(?:\w+\s*::\s*)*\w+)\s*[;)},]/g)
        {
            my ($name, $init, $start) = ($1, $2, $-[0]);
            next unless $locationNames{$name};
            if ($init =~ /^"(.*)"$/s)
            {
                my $line = 1 + (substr($text, 0, $start) =~ tr/\n//);
                push @literals, [$file, $line, $name, $1];
            }
            elsif (defined(my $from = nameOf($init)))
            {
                next if $locationNames{$from};
                $locationNames{$from} = 1;
                $grown = 1;
            }
        }
    }
}

my $found = 0;
for my $literal (@literals)
{
    my ($file, $line, $name, $path) = @$literal;
    next if $path eq $file;
    my $what = -f $path ? "another file" : "no file";
    print "$file:$line: $name names \"$path\", $what; a location constant names the file it is declared in: "
        . "\"$file\"\n";
    $found = 1;
}
exit $found;
