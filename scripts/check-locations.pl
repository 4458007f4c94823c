#!/usr/bin/perl
# Lists every error-record location under the given folders that does not lead to its code, and exits 1 when
# it finds one. The location of a makeError or wrapError call (its second and third arguments) must be one of:
#
#   ZEK_HERE                 the file and line of the call itself;
#   ZEK_FILE, line           in a helper that is handed its caller's __LINE__ ("int line" is its parameter);
#   file, line               a helper's own parameters (const CString& file, int line), passed on: its callers
#                            pass ZEK_HERE;
#   kTablePath, 42           a fixed location documented with the class's behaviour: a file-local constant
#                            named kTable...Path whose text is a file of the tree, and a line that is not
#                            __LINE__ (a number or a named line constant);
#   "tests/Fixture", 7       outside Sources only: a test's own location text with a number.
#
# Every other __LINE__ must be an argument of a function defined in the same file (such a helper joins it with
# ZEK_FILE, the path of that same file). Paths are checked from the folder the check runs in (the root).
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
    return map { s/^\s+|\s+$//gr =~ s/\s+/ /gr } @args;
}

# The name an argument reads, without a CString(...) around it.
sub unwrapped
{
    my ($expression) = @_;
    $expression = $1 while $expression =~ /^(?:::)?(?:zek\s*::\s*)?CString\s*[({]\s*(.*?)\s*[)}]$/s;
    return $expression;
}

my $found = 0;
sub fault
{
    my ($file, $text, $pos, $message) = @_;
    my $line = 1 + (substr($text, 0, $pos) =~ tr/\n//);
    print "$file:$line: $message\n";
    $found = 1;
}

for my $file (@files)
{
    open(my $fh, '<', $file) or die "$file: $!";
    local $/;
    my $text = strip(<$fh>);
    close $fh;
    my $sources = $file =~ m{(?:^|/)Sources/};

    # The functions this file defines (a name followed by its parameters and a body), lambdas included.
    my %defined;
    $defined{$1} = 1 while $text =~ /\b(\w+)\s*\([^;{}]*\)\s*(?:const\s*)?(?:noexcept\s*)?(?:->[^{;]*)?\{/g;
    $defined{$1} = 1 while $text =~ /\b(\w+)\s*=\s*\[[^\]]*\]\s*\(/g;
    # The file's fixed-location constants and the files they name.
    my %table;
    $table{$1} = $2 while $text =~ /\b(kTable\w*Path)\s*(?:=\s*|\(\s*|\{\s*)"([^"]*)"/g;
    for my $name (sort keys %table)
    {
        next if -f $table{$name};
        $text =~ /\b\Q$name\E\s*(?:=|\(|\{)/;
        fault($file, $text, $-[0], "$name names \"$table{$name}\", no file");
    }

    while ($text =~ /\b(\w+)\s*\(/g)
    {
        my ($callee, $pos, $at) = ($1, pos($text), $-[0]);
        next if $callee =~ /^(?:if|while|for|switch|return|sizeof|defined)$/;
        my @args = callArguments($text, $pos);
        pos($text) = $pos;
        if ($callee ne 'makeError' && $callee ne 'wrapError')
        {
            if (grep { $_ eq '__LINE__' } @args and !$defined{$callee})
            {
                fault($file, $text, $at,
                    "__LINE__ handed to $callee, which this file does not define: pass ZEK_HERE to a helper "
                    . "that takes (const CString& file, int line)");
            }
            next;
        }
        next if @args < 2 || $args[1] =~ /\bconst\b/;
        my $path = unwrapped($args[1]);
        next if $path eq 'ZEK_HERE';
        my $line = $args[2] // '';
        next if $path eq 'ZEK_FILE' && $line =~ /^\w+$/ && $line ne '__LINE__' && $text =~ /\bint\s+\Q$line\E\b/;
        next if $path =~ /^[a-z]\w*$/ && $line =~ /^[a-z]\w*$/
            && $text =~ /CString\s*&\s*\Q$path\E\s*,\s*int\s+\Q$line\E\b/;
        if ($path =~ /^kTable\w*Path$/ && $line ne '__LINE__')
        {
            next if exists $table{$path};
            fault($file, $text, $at, "$path is no file-local constant naming a file of the tree");
            next;
        }
        next if !$sources && $path =~ /^"[^"]*"$/ && $line =~ /^\d+$/;
        fault($file, $text, $at,
            "location \"$args[1], $line\" is neither ZEK_HERE nor a fixed documented one (kTablePath and "
            . "a number)");
    }
}
exit $found;
