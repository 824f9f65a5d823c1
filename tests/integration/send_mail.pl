#!/usr/bin/perl
# Delivers one message over LMTP (RFC 2033) on a UNIX socket, or over SMTP (RFC 5321) to
# HOST:PORT: LHLO or EHLO, MAIL FROM, one RCPT TO, DATA with dot-stuffing and CR LF line ends,
# QUIT. Prints the server's final reply line for the recipient; exit status 0 when it is a 2xx
# reply.
#   send_mail.pl SOCKET|HOST:PORT SENDER RECIPIENT < MESSAGE
use strict;
use warnings;
use IO::Socket::INET;
use IO::Socket::UNIX;

my ($path, $sender, $recipient) = @ARGV;
die "usage: send_mail.pl SOCKET|HOST:PORT SENDER RECIPIENT < MESSAGE\n" unless defined $recipient;
my ($socket, $hello);
if ($path =~ /\A([0-9.]+):([0-9]+)\z/) {
    $socket = IO::Socket::INET->new(PeerAddr => $1, PeerPort => $2, Proto => 'tcp');
    $hello = 'EHLO';
} else {
    $socket = IO::Socket::UNIX->new(Type => SOCK_STREAM(), Peer => $path);
    $hello = 'LHLO';
}
die "send_mail.pl: cannot connect to $path: $!\n" unless $socket;
$socket->autoflush(1);

# The last line of a reply (continuation lines have "-" after the code).
sub reply {
    while (defined(my $line = <$socket>)) {
        $line =~ s/\r?\n\z//;
        return $line if $line =~ /^\d{3} /;
    }
    die "send_mail.pl: connection closed\n";
}

sub expect {
    my ($command, $want) = @_;
    print $socket "$command\r\n" if defined $command;
    my $line = reply();
    die "send_mail.pl: " . ($command // "greeting") . ": $line\n" unless $line =~ /^$want/;
    return $line;
}

expect(undef, '220');
expect("$hello localhost", '250');
expect("MAIL FROM:<$sender>", '250');
expect("RCPT TO:<$recipient>", '250');
expect('DATA', '354');
my $message = do { local $/; <STDIN> };
$message =~ s/\r?\n/\r\n/g;
$message .= "\r\n" unless $message =~ /\r\n\z/;
$message =~ s/^\./../mg;
print $socket $message, ".\r\n";
my $final = reply();
print $socket "QUIT\r\n";
print "$final\n";
exit($final =~ /^2/ ? 0 : 1);
