#!/usr/bin/perl
# Every line that the pass-through wrapper logs is an entry of the DIAGNOSTICS section of its
# manual page: the text of each 'log PRIORITY "TEXT"' in the script, where what the shell fills
# in ($name, ${...}, $(...)) may be anything and the page's upper-case words (FILTER, COMMAND,
# DIR, N, REASON, REPORT) stand for it. A line that is only a variable (the filter's own report)
# is the page's REPORT entry.
#   passthrough_diagnostics.pl WRAPPER PAGE
use strict;
use warnings;

my ($wrapper, $page) = @ARGV;
die "usage: passthrough_diagnostics.pl WRAPPER PAGE\n" unless defined $page;

sub slurp {
    open(my $fh, '<', $_[0]) or die "$_[0]: $!\n";
    local $/;
    return <$fh>;
}
my $code = slurp($wrapper);
my $man = slurp($page);
my ($section) = $man =~ /^\.SH DIAGNOSTICS\n(.*?)^\.SH /ms or die "no DIAGNOSTICS in $page\n";

# The entries: the line after each .TP, roff undone.
my @entries;
my @lines = split /\n/, $section;
for my $i (0 .. $#lines - 1) {
    next unless $lines[$i] eq '.TP';
    my $line = $lines[$i + 1];
    $line =~ s/^\.(B|BI|IB|BR|I|IR)\s+//;
    my $text = join '', grep { defined } $line =~ /"([^"]*)"|(\S+)/g;
    $text =~ s/\\f[BIPR]//g;
    $text =~ s/\\-/-/g;
    push @entries, $text;
}
die "no entries in the DIAGNOSTICS section of $page\n" unless @entries;

# Variables that hold a fixed text.
my %fixed;
$fixed{$1} = $2 while $code =~ /^\s*(\w+)="([^"\$]*)"$/mg;

my ($count, @missing) = (0);
while ($code =~ /\blog (?:err|notice) "(.*)"\s*(?:;;)?$/mg) {
    my ($original, $text) = ($1, $1);
    $text =~ s/\$(\w+)/exists $fixed{$1} ? $fixed{$1} : "\0"/ge;
    # Expansions, nested ones included, and what they leave around them.
    1 while $text =~ s/\$\((?:[^()]|\([^()]*\))*\)/\0/g;
    1 while $text =~ s/\$\{[^{}]*\}/\0/g;
    my @pieces = grep { length > 2 } split /\0+/, $text;
    next unless @pieces;
    $count++;
    my $found = grep {
        my $entry = $_;
        !grep { index($entry, $_) < 0 } @pieces
    } @entries;
    push @missing, $original unless $found;
}
if (@missing) {
    print "FAIL: log lines of $wrapper not in the DIAGNOSTICS of $page:\n";
    print "  $_\n" for @missing;
    exit 1;
}
print "ok: all $count log lines of the wrapper are in DIAGNOSTICS\n";
