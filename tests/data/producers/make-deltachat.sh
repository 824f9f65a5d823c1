#!/usr/bin/env bash
# Delta Chat 2.x fixtures: the real core (deltachat-rpc-server from the npm package pinned in
# deltachat/package.json and package-lock.json, installed into a temporary directory, never
# committed) sends one message from Alice to Bob over a private Dovecot IMAP server and an SMTP
# listener on 127.0.0.1 (deltachat/send.py). Delta Chat writes RFC 9788 header protection
# (hp="cipher" beside protected-headers="v1"): an outer Date days early, To "hidden-recipients",
# a From without its display name, the real fields and HP-Outer records inside, signed by
# Alice's key in binary mode over CR LF lines. Writes keyrings/deltachat-bob.gpg,
# keys/deltachat-alice.pub (from the Autocrypt header inside) and deltachat-hp-cipher-signed.
# Needs node, npm, dovecot-imapd, gpg and python3; run as root (Dovecot's mail processes run as
# nobody). Fresh keys, dates and Message-ID on every run.
set -euo pipefail
source "$(dirname "$0")/common.sh"

work=$(mktemp -d)
chmod 755 "$work"
stop() {
    [[ -s $work/run/master.pid ]] && kill "$(cat "$work/run/master.pid")" 2>/dev/null
    gpgconf --homedir "$work/gnupg" --kill all >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap stop EXIT
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
imap_port=$(free_port)
smtp_port=$(free_port)

cp "$here/deltachat/package.json" "$here/deltachat/package-lock.json" "$work/"
(cd "$work" && npm ci --no-audit --no-fund --silent)
server=$work/node_modules/@deltachat/stdio-rpc-server-linux-x64/deltachat-rpc-server

# The IMAP account Delta Chat logs in to: alice@example.org, password "pass", no TLS.
mkdir -p "$work/run" "$work/state" "$work/mail"
chown nobody "$work/mail"
cat >"$work/dovecot.conf" <<CONF
base_dir = $work/run
state_dir = $work/state
log_path = $work/dovecot.log
protocols = imap
listen = 127.0.0.1
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain login
default_internal_user = dovecot
default_login_user = dovenull
mail_location = maildir:~/Maildir
passdb {
  driver = static
  args = password=pass
}
userdb {
  driver = static
  args = uid=$(id -u nobody) gid=$(id -g nobody) home=$work/mail/%n
}
service imap-login {
  inet_listener imap {
    address = 127.0.0.1
    port = $imap_port
  }
  inet_listener imaps {
    port = 0
  }
}
CONF
/usr/sbin/dovecot -c "$work/dovecot.conf"

# Bob's key, which the vCard that makes him a key contact carries.
export GNUPGHOME=$work/gnupg
mkdir -m 700 "$GNUPGHOME"
gpgq() { gpg --batch --quiet --no-tty --yes "$@"; }
gpgq --passphrase '' --quick-gen-key 'Bob Example <bob@example.org>' future-default default never
gpgq --export --export-options export-minimal bob@example.org >"$work/bob.pub"

cd "$here"
mkdir -p keyrings keys
rm -rf deltachat-* keyrings/deltachat-*.gpg keys/deltachat-*.pub
gpgq --export-secret-keys --export-options export-minimal bob@example.org >keyrings/deltachat-bob.gpg

name=deltachat-hp-cipher-signed
python3 deltachat/send.py "$server" "$work" "$imap_port" "$smtp_port" "$work/bob.pub" "$work/sent.eml" \
    2> >(grep -v -e ' WARN ' >&2)
python3 - "$work/sent.eml" "$work/$name.asc" <<'PY'
import sys
m = open(sys.argv[1], "rb").read()
start, end = m.index(b"-----BEGIN PGP MESSAGE-----"), m.index(b"-----END PGP MESSAGE-----")
open(sys.argv[2], "wb").write(m[start:end + 25] + b"\n")
PY
# Both entries have key ID 0 (Alice's and Bob's): gpg tries Alice's with Bob's key first, says
# so and exits 2, and then opens Bob's.
gpgq --decrypt --unwrap -o "$work/$name.inner" "$work/$name.asc" 2>/dev/null || true
gpgq --decrypt -o "$work/$name.entity" "$work/$name.asc" 2>/dev/null || true
[[ -s $work/$name.inner && -s $work/$name.entity ]] || { echo "$0: gpg could not open it" >&2; exit 1; }
# Alice's certificate, as her Autocrypt header inside the encryption hands it over.
python3 - "$work/$name.entity" keys/deltachat-alice.pub <<'PY'
import base64, re, sys
entity = open(sys.argv[1], "rb").read().split(b"\r\n\r\n", 1)[0].decode()
field = re.search(r"^Autocrypt:([^\r\n]*(?:\r\n[ \t][^\r\n]*)*)", entity, re.M | re.I).group(1)
keydata = re.sub(r"\s", "", field.split("keydata=", 1)[1])
open(sys.argv[2], "wb").write(base64.b64decode(keydata))
PY
fixture "$name" "$work/$name.asc" "$work/$name.entity" --inner "$work/$name.inner" \
    --message "$work/sent.eml" --signed
echo "Delta Chat fixtures written to $here"
