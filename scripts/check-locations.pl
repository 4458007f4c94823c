#!/usr/bin/perl
# Lists every error-record location under the given folders that does not lead to its code or to a fixed
# location of the table, and exits 1 when it finds one. The location of a makeError or wrapError call (its
# second and third arguments) must be one of:
#
#   ZEK_HERE                 the file and line of the call itself;
#   ZEK_FILE, line           in a helper that is handed its caller's bare __LINE__ ("int line" is its parameter);
#   file, line               a helper's own parameters (const CString& file, int line), passed on: its callers
#                            pass ZEK_HERE;
#   kTablePath, 42           a fixed location documented with the class's behaviour: a file-local constant
#                            named kTable...Path whose text is a path of the fixed-location table, and a line
#                            that, with that path, is a row of the table: a number, a named constant of the file
#                            or of a header of its folder, "cond ? a : b" of those, or a parameter of a helper
#                            of the file (int line, or a member of a parameter) whose callers give the number;
#   "tests/Fixture", 7       outside Sources only: a test's own location text with a number.
#
# The fixed-location table (tests/support/fixed-locations.txt, or --table FILE) has one row per fixed location:
# the path, a tab, the line, a tab, the failure. Every row must be given by the file holding its path: its
# number must appear in that file's code (a row given by no file was replaced by a live location).
#
# __LINE__ may only be a whole argument of a function defined in the same file (such a helper joins it with
# ZEK_FILE, the path of that same file), and never one whose parameter is the line of a fixed location.
# Paths are checked from the folder the check runs in (the root).
#
#   perl scripts/check-locations.pl [--table FILE] [folder...]     (Sources tests bench fuzz tools by default)
use strict;
use warnings;
use File::Find;

my $tableFile = 'tests/support/fixed-locations.txt';
if (@ARGV >= 2 && $ARGV[0] eq '--table')
{
    $tableFile = $ARGV[1];
    splice(@ARGV, 0, 2);
}
my @roots = @ARGV ? @ARGV : grep { -d } qw(Sources tests bench fuzz tools);

# The fixed-location table: path => { line => failure }.
my %rows;
if (-f $tableFile)
{
    open(my $th, '<', $tableFile) or die "$tableFile: $!";
    while (my $row = <$th>)
    {
        chomp $row;
        next if $row =~ /^\s*(?:#|$)/;
        my ($path, $line, $failure) = split /\t/, $row, 3;
        die "$tableFile:$.: a row is path<TAB>line<TAB>failure\n"
            unless defined $failure && $line =~ /^\d+$/ && $path =~ /\S/;
        die "$tableFile:$.: $path( $line ) is listed twice\n" if exists $rows{$path}{$line};
        $rows{$path}{$line} = $failure;
    }
    close $th;
}
my %given; # path => { line => 1 }: the rows that the files holding their paths give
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

# The named integer constants of a text: "kName = 42" (constants, enumerators) and "kName{42}".
sub constantsOf
{
    my ($text, $into) = @_;
    $into->{$1} = $2 while $text =~ /\b(k\w+)\s*(?:=\s*|\{\s*)(\d+)\b(?!\s*[.\w])/g;
}

# The parameter names of a parameter list, in order.
sub parameterNames
{
    my ($list) = @_;
    my @names;
    for my $parameter (split /,/, $list)
    {
        $parameter =~ s/=.*//s;
        push @names, $parameter =~ /(\w+)\s*(?:\[[^\]]*\])?\s*$/ ? $1 : '';
    }
    return @names;
}

for my $file (@files)
{
    open(my $fh, '<', $file) or die "$file: $!";
    local $/;
    my $text = strip(<$fh>);
    close $fh;
    my $sources = $file =~ m{(?:^|/)Sources/};
    (my $folder = $file) =~ s{/[^/]*$}{};

    # The functions this file defines (a name followed by its parameters and a body), lambdas included, with
    # their parameter names.
    my (%defined, %parameters, @starts);
    while ($text =~ /\b(\w+)\s*\(([^;{}]*)\)\s*(?:const\s*)?(?:noexcept\s*)?(?:override\s*)?(?:->[^{;]*)?\{/g)
    {
        next if $1 =~ /^(?:if|while|for|switch|catch|return)$/;
        $defined{$1} = 1;
        $parameters{$1} = [parameterNames($2)];
        push @starts, [$-[0], $1];
    }
    while ($text =~ /\b(\w+)\s*=\s*\[[^\]]*\]\s*\(([^)]*)\)/g)
    {
        $defined{$1} = 1;
        $parameters{$1} = [parameterNames($2)];
        push @starts, [$-[0], $1];
    }
    @starts = sort { $a->[0] <=> $b->[0] } @starts;
    # The function whose definition holds a position (the nearest one that starts before it).
    my $enclosing = sub
    {
        my ($at) = @_;
        my $name = '';
        for my $start (@starts)
        {
            last if $start->[0] > $at;
            $name = $start->[1];
        }
        return $name;
    };
    # The file's fixed-location constants and the paths they hold.
    my %table;
    $table{$1} = $2 while $text =~ /\b(kTable\w*Path)\s*(?:=\s*|\(\s*|\{\s*)"([^"]*)"/g;
    for my $name (sort keys %table)
    {
        next if exists $rows{$table{$name}};
        $text =~ /\b\Q$name\E\s*(?:=|\(|\{)/;
        fault($file, $text, $-[0], "$name holds \"$table{$name}\", a path no row of $tableFile has");
    }
    # The named line constants it may use: its own and those of the headers of its folder it includes.
    my %constants;
    if (%table)
    {
        while ($text =~ /#\s*include\s*"([^"\/]+)"/g)
        {
            next unless -f "$folder/$1" && open(my $hh, '<', "$folder/$1");
            constantsOf(strip(<$hh>), \%constants);
            close $hh;
        }
        constantsOf($text, \%constants);
        # Every number the file's code hands on (an argument, an initialiser, a constant, a choice) gives the row
        # of that line for each of its fixed paths.
        for my $path (values %table)
        {
            $given{$path}{$1} = 1 while $text =~ /[(,{<?:=]\s*(\d+)(?=\s*[),}>:;])/g;
            $given{$path}{$_} = 1 for values %constants;
        }
    }

    # The line expressions of fixed locations: their parameter names (filled by the first pass) and the check
    # of each against the table.
    my (%fixedParameters, %liveParameters);
    my $checkFixedLine = sub
    {
        my ($at, $pathName, $line, $report) = @_;
        my $path = $table{$pathName};
        my @choices = $line =~ /^[^?]+\?\s*([^:]+?)\s*:\s*(.+)$/ ? ($1, $2) : ($line);
        for my $choice (@choices)
        {
            my $number = $choice =~ /^\d+$/ ? $choice : $constants{$choice};
            if (defined $number)
            {
                next if !$report || exists $rows{$path}{$number};
                fault($file, $text, $at, "$path( $number ) is no row of $tableFile");
                next;
            }
            my ($base, $member) = $choice =~ /^(\w+)(?:\s*\.\s*(\w+))?$/;
            if (defined $base && $base ne '__LINE__' && $text =~ /\b(?:int|int32_t|int64_t|[\w:<>]+\s*&)\s+\Q$base\E\b/)
            {
                $fixedParameters{$enclosing->($at) . "/$base"} = 1 unless defined $member;
                next;
            }
            fault($file, $text, $at,
                "location \"$pathName, $line\": a fixed location's line must be a number of the table (or a "
                . "named one), not \"$choice\"") if $report;
        }
    };

    for my $pass (0, 1)
    {
        pos($text) = 0;
        while ($text =~ /\b(\w+)\s*(?:<[^<>;{}()]*>\s*)?\(/g)
        {
            my ($callee, $pos, $at) = ($1, pos($text), $-[0]);
            next if $callee =~ /^(?:if|while|for|switch|return|sizeof|defined)$/;
            my @args = callArguments($text, $pos);
            pos($text) = $pos;
            if ($callee ne 'makeError' && $callee ne 'wrapError')
            {
                next unless $pass;
                for my $i (0 .. $#args)
                {
                    next unless $args[$i] eq '__LINE__';
                    if (!$defined{$callee})
                    {
                        fault($file, $text, $at,
                            "__LINE__ handed to $callee, which this file does not define: pass ZEK_HERE to a "
                            . "helper that takes (const CString& file, int line)");
                    }
                    elsif (my $name = ($parameters{$callee} // [])->[$i])
                    {
                        fault($file, $text, $at,
                            "__LINE__ handed to $callee as $name, the line of a fixed location: give the "
                            . "table's number") if $fixedParameters{"$callee/$name"};
                    }
                }
                for my $i (0 .. $#args)
                {
                    next unless $defined{$callee} && $args[$i] =~ /^\d+$/;
                    my $name = ($parameters{$callee} // [])->[$i] // '';
                    fault($file, $text, $at,
                        "$args[$i] handed to $callee as $name, the line of this file's own location: pass "
                        . "__LINE__, or make the location a fixed one of the table") if $liveParameters{"$callee/$name"};
                }
                next;
            }
            next if @args < 2 || $args[1] =~ /\bconst\b/;
            my $path = unwrapped($args[1]);
            my $line = $args[2] // '';
            if ($path =~ /^kTable\w*Path$/ && exists $table{$path})
            {
                if ($line =~ /__LINE__/)
                {
                    fault($file, $text, $at, "location \"$path, $line\": the live line in place of a fixed one")
                        if $pass;
                    next;
                }
                $checkFixedLine->($at, $path, $line, $pass);
                next;
            }
            if ($path eq 'ZEK_FILE' && $line =~ /^\w+$/ && $line ne '__LINE__' && $text =~ /\bint\s+\Q$line\E\b/)
            {
                $liveParameters{$enclosing->($at) . "/$line"} = 1;
                next;
            }
            next unless $pass;
            next if $path eq 'ZEK_HERE';
            next if $path =~ /^[a-z]\w*$/ && $line =~ /^[a-z]\w*$/
                && $text =~ /CString\s*&\s*\Q$path\E\s*,\s*int\s+\Q$line\E\b/;
            if ($path =~ /^kTable\w*Path$/)
            {
                fault($file, $text, $at, "$path is no file-local constant of a fixed path");
                next;
            }
            next if !$sources && $path =~ /^"[^"]*"$/ && $line =~ /^\d+$/;
            fault($file, $text, $at,
                "location \"$args[1], $line\" is neither ZEK_HERE nor a fixed one of the table (kTablePath and "
                . "its line)");
        }
    }

    # __LINE__ only as a whole argument (or ending the definition of ZEK_HERE): never an expression such as
    # __LINE__ + 2.
    (my $code = $text) =~ s{"(?:\\.|[^"\\\n])*"}{'"' . (' ' x (length($&) - 2)) . '"'}ge;
    while ($code =~ /__LINE__/g)
    {
        my $at = $-[0];
        my $before = substr($code, 0, $at) =~ /[(,]\s*$/ ? 1 : 0;
        my $after = substr($code, $at + 8) =~ /^\s*(?:[),]|\n)/ ? 1 : 0;
        fault($file, $text, $at, "__LINE__ in an expression: a location's line is the call's own or a fixed one")
            unless $before && $after;
    }
}

for my $path (sort keys %rows)
{
    for my $line (sort { $a <=> $b } keys %{$rows{$path}})
    {
        next if $given{$path}{$line};
        print "$tableFile: $path( $line ) ($rows{$path}{$line}) is given by no file: a live location in its "
            . "place?\n";
        $found = 1;
    }
}
exit $found;
