#!/usr/bin/perl
# Lists every function declaration under the given folders that returns CErrorRecord* without [[nodiscard]]
# (overrides inherit it and are left out; an out-of-line definition, Class::name, follows its declaration).
# A definition in a source file of a function that a header declares is left out too. Exits 1 when it finds
# one: an error record that nobody reads is a leaked record and a lost failure.
use strict;
use warnings;
use File::Find;

my @files;
find(sub { push @files, $File::Find::name if /\.(h|hpp|cpp)$/ }, @ARGV ? @ARGV : ('Sources'));
@files = sort @files;

# The text with comments, string and character literals blanked (line breaks kept, so lines still count).
sub strip
{
    my ($text) = @_;
    $text =~ s{(//[^\n]*)|(/\*.*?\*/)|("(?:\\.|[^"\\\n])*")|('(?:\\.|[^'\\\n])*')}{
        my $m = $&; $m =~ s/[^\n]/ /g; $m }gse;
    return $text;
}

# Pass 1: the unqualified functions declared in headers (their source-file definitions are left out).
my %texts;
my %declaredInHeader;
for my $file (@files)
{
    open(my $fh, '<', $file) or die "$file: $!";
    local $/;
    $texts{$file} = strip(<$fh>);
    close $fh;
    next unless $file =~ /\.(h|hpp)$/;
    while ($texts{$file} =~ /CErrorRecord\s*\*\s*(\w+)\s*\(/g)
    {
        $declaredInHeader{$1} = 1;
    }
}

my $specifier = qr/(?:static|virtual|inline|constexpr|friend|extern|explicit|\[\[\s*\w+\s*\]\]|template\s*<[^;{}]*>|
    (?:public|protected|private)\s*:)/x;
my $found = 0;
for my $file (@files)
{
    my $text = $texts{$file};
    while ($text =~ /CErrorRecord\s*\*\s*((?:\w+\s*::\s*)*~?\w+)\s*\(/g)
    {
        my ($name, $start, $end) = ($1, $-[0], $+[0]);
        next if $name =~ /::/;
        # The declaration's start: back to the last ';', '{' or '}' (or the file's start); what stands between
        # must be specifiers only, or this is no declaration (a local variable, a cast, a return).
        my $before = substr($text, 0, $start);
        my $from = 0;
        $from = $-[0] + 1 while $before =~ /[;{}]/g;
        my $prefix = substr($before, $from);
        $prefix =~ s/^\s*#[^\n]*//mg;
        $prefix =~ s/\bextern\s+"\s*"//g;
        my $rest = $prefix;
        $rest =~ s/$specifier//g;
        next if $rest =~ /\S/;
        next if $prefix =~ /\[\[\s*nodiscard\s*\]\]/;
        # After the parameter list, up to the body or the ';': an override inherits the attribute.
        my $depth = 1;
        my $pos = $end;
        while ($pos < length($text) && $depth > 0)
        {
            my $c = substr($text, $pos++, 1);
            $depth++ if $c eq '(';
            $depth-- if $c eq ')';
        }
        my $tail = substr($text, $pos);
        $tail =~ s/[;{=].*//s;
        next if $tail =~ /\b(override|final)\b/;
        next if $file =~ /\.cpp$/ && $declaredInHeader{$name};
        my $line = 1 + (substr($text, 0, $start) =~ tr/\n//);
        print "$file:$line: CErrorRecord* $name(...) is declared without [[nodiscard]]\n";
        $found = 1;
    }
}
exit $found;
