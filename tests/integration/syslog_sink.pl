#!/usr/bin/perl
# A syslog receiver for the tests: binds a datagram socket at SOCKET (the /dev/log of the
# test's own mount namespace) and appends each message, as syslog(3) and logger(1) send it
# ("<PRI>TIMESTAMP TAG[PID]: TEXT"), as one line to FILE. FILE exists once the socket is ready.
#   syslog_sink.pl SOCKET FILE
use strict;
use warnings;
use IO::Handle;
use IO::Socket::UNIX;

my ($path, $file) = @ARGV;
die "usage: syslog_sink.pl SOCKET FILE\n" unless defined $file;
unlink $path;
my $socket = IO::Socket::UNIX->new(Type => SOCK_DGRAM(), Local => $path)
    or die "syslog_sink.pl: cannot bind $path: $!\n";
chmod 0666, $path or die "syslog_sink.pl: chmod $path: $!\n";
open(my $out, '>>', $file) or die "syslog_sink.pl: $file: $!\n";
$out->autoflush(1);
while (defined $socket->recv(my $message, 65536)) {
    $message =~ s/\n+\z//;
    print $out "$message\n";
}
