# /etc/dovecot/sieve/decrypt.sieve: compile it as root with "sievec" after every change.
require ["vnd.dovecot.filter"];
filter "mailunseal";
