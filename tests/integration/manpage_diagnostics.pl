#!/usr/bin/perl
# Every failure text that the filter's code can raise appears in the DIAGNOSTICS section of the
# manual page: the first string literal of each fail(FailureKind::..., ...) and
# Failure(FailureKind::..., ...) in filter/ and platform/. Texts that helpers pass on as the
# detail of such a call (a REASON of the page) are not checked one by one.
#   manpage_diagnostics.pl SOURCE_DIR PAGE
use strict;
use warnings;
use File::Find;

my ($root, $page) = @ARGV;
die "usage: manpage_diagnostics.pl SOURCE_DIR PAGE\n" unless defined $page;

# The entries of the DIAGNOSTICS section: the text after each .TP or .TQ, roff undone, without
# the kind name, as a pattern in which the upper-case words that stand for what a report fills
# in (PATH, N, REASON, ...) match anything.
open(my $fh, '<', $page) or die "$page: $!\n";
my $man = do { local $/; <$fh> };
close $fh;
my ($section) = $man =~ /^\.SH DIAGNOSTICS\n(.*?)^\.SH /ms or die "no DIAGNOSTICS section in $page\n";
my @entries;
my @lines = split /\n/, $section;
for my $i (0 .. $#lines - 1) {
    next unless $lines[$i] =~ /^\.T[PQ]$/;
    my $line = $lines[$i + 1];
    $line =~ s/^\.(B|BI|BR|I|IR)\s+//;
    my @args = $line =~ /"([^"]*)"|(\S+)/g;
    my $text = join '', grep { defined } @args;
    $text =~ s/\\f[BIPR]//g;
    $text =~ s/\\-/-/g;
    $text =~ s/\\e/\\/g;
    $text =~ s/\\\(aq/'/g;
    $text =~ s/^(io error|openpgp error|mime error|mime parse error|type mismatch|internal error): //;
    my $pattern = join '.*', map { quotemeta } split /\b(?:PATH|N|M|X|Y|REASON|KIND|OID|NAME|TYPE|TEXT)\b/, $text, -1;
    push @entries, [$text, qr/^$pattern$/s];
}
die "no entries in the DIAGNOSTICS section of $page\n" unless @entries;

# A code text is listed when an entry holds it (the code adds the rest around it) or matches it
# (the code's text fills in a placeholder).
sub listed {
    my ($text) = @_;
    for my $entry (@entries) {
        return 1 if index($entry->[0], $text) >= 0 || $text =~ $entry->[1];
    }
    return 0;
}

my @missing;
my $count = 0;
find(sub {
    return unless /\.(cpp|h)$/;
    my $file = $File::Find::name;
    open(my $in, '<', $_) or die "$file: $!\n";
    my $code = do { local $/; <$in> };
    close $in;
    while ($code =~ /\b(fail|Failure)\s*\(/g) {
        my $start = pos($code);
        my ($depth, $end) = (1, $start);
        while ($depth > 0 && $end < length $code) {
            my $c = substr($code, $end++, 1);
            $depth++ if $c eq '(';
            $depth-- if $c eq ')';
        }
        my $args = substr($code, $start, $end - $start - 1);
        next unless $args =~ /^\s*(platform::)?FailureKind::\w+\s*,/;
        my ($text) = $args =~ /"((?:[^"\\]|\\.)*)"/ or next;
        $text =~ s/\\"/"/g;
        # Pieces that are not a text of their own: separators and what joins a path.
        next if $text =~ /^[\s:;,.]*$/ || $text =~ /^: /;
        $count++;
        push @missing, "$file: \"$text\"" unless listed($text);
    }
}, map { "$root/$_" } qw(filter platform));

if (@missing) {
    print "FAIL: failure texts not listed in the DIAGNOSTICS section of $page (add each with its cause and what to do):\n";
    print "  $_\n" for sort @missing;
    exit 1;
}
print "ok: all $count failure texts of the code are in DIAGNOSTICS\n";
