#!/usr/bin/env bash
# NeoMutt 20220429 with GPGME, as Debian 12 sets it up ($crypt_use_gpgme), driven in a terminal
# under tmux (in batch mode it sends unencrypted): a message with a UTF-8 text and an attachment
# from Alice to Bob, signed and encrypted (GPGME's combined sign and encrypt: a binary-mode
# signature over the entity's LF lines), the same encrypted only, and signed and encrypted with
# Debian's classic gpg commands instead of GPGME (/etc/neomuttrc.d/gpg.rc: --textmode). The sendmail program is a
# stub that keeps the message as NeoMutt hands it over. Writes keyrings/neomutt-bob.gpg,
# keys/neomutt-alice.pub and the neomutt-* case directories.
# Needs neomutt, tmux, gpg and python3. Fresh keys, session keys, dates and Message-IDs on every
# run; the signatures' creation time is frozen through gpg.conf.
set -euo pipefail
source "$(dirname "$0")/common.sh"
command -v neomutt >/dev/null && command -v tmux >/dev/null || {
    echo "$0: neomutt and tmux are needed" >&2
    exit 1
}

work=$(mktemp -d)
session=mailunseal-fixture-$$
trap 'tmux kill-session -t "$session" 2>/dev/null || true
      gpgconf --homedir "$work/gnupg" --kill all >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
export GNUPGHOME=$work/gnupg
mkdir -m 700 "$GNUPGHOME"
echo 'faked-system-time 20240101T120000' >"$GNUPGHOME/gpg.conf"
gpgq() { gpg --batch --quiet --no-tty --yes "$@" 2> >(grep -v -e 'faked system time' >&2); }
fpr_of() { gpg --with-colons --list-keys "$1" 2>/dev/null | awk -F: '/^fpr/ { print $10; exit }'; }

cd "$here"
mkdir -p keyrings keys
rm -rf neomutt-* keyrings/neomutt-*.gpg keys/neomutt-*.pub

# Ed25519 with a Curve25519 subkey, no expiry, no passphrase; both ultimately trusted, so that
# NeoMutt asks nothing about them.
gpgq --passphrase '' --quick-gen-key 'Alice Example <alice@example.org>' future-default default never
gpgq --passphrase '' --quick-gen-key 'Bob Example <bob@example.org>' future-default default never
gpgq --export-secret-keys --export-options export-minimal bob@example.org >keyrings/neomutt-bob.gpg
gpgq --export --export-options export-minimal alice@example.org >keys/neomutt-alice.pub
alice=$(fpr_of alice@example.org)

printf 'Gr\303\274\303\237e, Bob!\n\nThe notes of the meeting are attached.\n\n-- \nAlice\n' >"$work/body.txt"
printf 'notes for the meeting\n' >"$work/notes.txt"
printf '#!/bin/sh\ncat >"%s/sent.eml"\n' "$work" >"$work/sendmail"
chmod +x "$work/sendmail"
muttrc() {  # autosign(yes|no) gpgme(yes|no)
    # Without GPGME: Debian's classic gpg commands, which sign with --textmode.
    [[ $2 == no ]] && echo 'source /etc/neomuttrc.d/gpg.rc'
    cat <<MUTTRC
set crypt_use_gpgme = $2
set pgp_default_key = "$alice"
set pgp_sign_as = "$alice"
set crypt_autosign = $1
set crypt_autoencrypt = yes
set pgp_self_encrypt = no
set sendmail = "$work/sendmail"
set from = "Alice Example <alice@example.org>"
set use_from = yes
set hostname = "example.org"
set editor = "true"
set charset = "utf-8"
set send_charset = "us-ascii:utf-8"
set record = ""
set postpone = no
set folder = "$work/mail"
set spoolfile = "$work/mail"
set header_cache = ""
set abort_noattach = no
# Recipients and Subject come from the command line: no prompts for them.
set fast_reply = yes
MUTTRC
}

# One message: NeoMutt opens its compose screen with the body and the attachment, "y" sends.
send() {  # name autosign gpgme fixture-option
    local name=$1 autosign=$2 gpgme=$3 option=$4
    muttrc "$autosign" "$gpgme" >"$work/muttrc"
    rm -f "$work/sent.eml"
    tmux new-session -d -s "$session" -x 200 -y 50 \
        "env GNUPGHOME='$GNUPGHOME' HOME='$work' LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm \
         neomutt -n -F '$work/muttrc' -s 'Meeting notes' -i '$work/body.txt' \
         -a '$work/notes.txt' -- 'Bob Example <bob@example.org>'"
    for _ in $(seq 50); do
        tmux capture-pane -p -t "$session" | grep -q 'y:Send' && break
        sleep 0.2
    done
    # NeoMutt may draw the compose screen before it reads keys, and a first key can go
    # unread: "y" again every two seconds until it has sent and ended.
    for _ in $(seq 10); do
        tmux send-keys -t "$session" y 2>/dev/null || true
        for _ in $(seq 10); do
            [[ -s $work/sent.eml ]] && ! tmux has-session -t "$session" 2>/dev/null && break 2
            sleep 0.2
        done
    done
    if [[ ! -s $work/sent.eml ]]; then
        tmux capture-pane -p -t "$session" 2>/dev/null | grep -v '^ *$' >&2 || true
        echo "$0: NeoMutt sent nothing for $name" >&2
        exit 1
    fi
    tmux kill-session -t "$session" 2>/dev/null || true
    python3 - "$work/sent.eml" "$work/$name.asc" <<'PY'
import sys
m = open(sys.argv[1], "rb").read()
start, end = m.index(b"-----BEGIN PGP MESSAGE-----"), m.index(b"-----END PGP MESSAGE-----")
open(sys.argv[2], "wb").write(m[start:end + 25] + b"\n")
PY
    gpgq --decrypt --unwrap -o "$work/$name.inner" "$work/$name.asc"
    # The entity is the literal data as it stands in the payload (gpg --decrypt would take the
    # CRs out of a text-mode literal).
    python3 - "$here" "$work/$name.inner" "$work/$name.entity" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import fixture
literal, signatures = [], []
fixture.walk(open(sys.argv[2], "rb").read(), literal, signatures)
open(sys.argv[3], "wb").write(b"".join(literal))
PY
    # shellcheck disable=SC2086
    fixture "$name" "$work/$name.asc" "$work/$name.entity" --inner "$work/$name.inner" \
        --message "$work/sent.eml" $option
}
send neomutt-gpgme-signed yes yes --left-out
send neomutt-gpgme-encrypted no yes ""
send neomutt-classic-signed yes no --signed
echo "NeoMutt fixtures written to $here"
