#!/usr/bin/env bash
# Payloads as mail programs have GnuPG and RNP make them: GPGME's combined sign and encrypt in
# binary mode over the LF lines of a multipart entity labelled 8bit (neomutt and mutt with
# GPGME), a text-mode signature, an RFC 9788 protected header section
# (hp="cipher" beside protected-headers="v1", with an outer From, To, Subject and Date that
# hide the real ones), and SHA3-256 and SHA3-512 signatures from RNP. Writes
# keyrings/gnupg-mail.gpg, keys/gnupg-mail.pub and the mail-* case directories.
# Needs gpg, rnp and python3. Fresh keys and session keys on every run; GnuPG's clock is frozen.
set -euo pipefail
source "$(dirname "$0")/common.sh"

work=$(mktemp -d)
trap 'gpgconf --homedir "$work/gnupg" --kill all >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
export GNUPGHOME=$work/gnupg
mkdir -m 700 "$GNUPGHOME"
clock=20240101T120000
gpgq() {
    gpg --batch --quiet --no-tty --yes --pinentry-mode loopback --faked-system-time "$clock" "$@" \
        2> >(grep -v -e 'faked system time' -e 'trustdb' -e 'marginals needed' -e 'depth: ' >&2)
}

cd "$here"
mkdir -p keyrings keys
rm -rf mail-* keyrings/gnupg-mail.gpg keys/gnupg-mail.pub

# RSA, so that RNP signs with the same key by any hash it offers; no expiry, no passphrase.
email=mail@gnupg.fixtures.example.org
gpgq --passphrase '' --quick-gen-key "Fixture mail <$email>" rsa3072 sign never
fpr=$(gpg --with-colons --list-keys "$email" 2>/dev/null | awk -F: '/^fpr/ { print $10; exit }')
gpgq --passphrase '' --quick-add-key "$fpr" rsa3072 encr never
gpgq --passphrase '' --export-secret-keys --export-options export-minimal "$email" >keyrings/gnupg-mail.gpg
gpgq --export --export-options export-minimal "$email" >keys/gnupg-mail.pub

# What GPGME hands gpg for neomutt and mutt: the MIME entity with LF lines, a multipart labelled
# 8bit because a part holds UTF-8 text.
entity_gpgme() {
    printf 'Content-Type: multipart/mixed; boundary="gpgme-mixed"\nContent-Transfer-Encoding: 8bit\n\n'
    printf -- '--gpgme-mixed\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\n'
    printf 'Gr\303\274\303\237e, Bob: signed in binary mode over LF lines, as GPGME signs.\n\n'
    printf -- '--gpgme-mixed\nContent-Type: text/plain; charset=us-ascii\n'
    printf 'Content-Disposition: attachment; filename="notes.txt"\n\nnotes\n--gpgme-mixed--\n'
}
# gpg --textmode writes the literal data of LF text with CR LF lines, and a text signature.
entity_textmode() {
    printf 'Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n\r\n'
    printf 'Signed in text mode (signature type 0x01): it stays in the signed result.\r\n'
}
# RFC 9788 section 2: the Cryptographic Payload's own header section holds the real fields and
# HP-Outer records of what the sender put outside.
entity_hp() {
    local name=$1
    printf 'Content-Type: multipart/mixed; boundary="hp-mixed"; protected-headers="v1";\r\n hp="cipher"\r\n'
    printf 'Date: Thu, 04 Jan 2024 10:00:00 +0000\r\nFrom: Alice Example <alice@example.org>\r\n'
    printf 'To: Bob Example <bob@example.org>\r\nCc: Carol Example <carol@example.org>\r\n'
    printf 'Subject: The real subject\r\nMessage-ID: <%s@fixtures.example.org>\r\n' "$name"
    printf 'In-Reply-To: <earlier@fixtures.example.org>\r\nReferences: <earlier@fixtures.example.org>\r\n'
    printf 'HP-Outer: From: <alice@example.org>\r\nHP-Outer: To: "hidden-recipients": ;\r\n'
    printf 'HP-Outer: Subject: [...]\r\nHP-Outer: Date: Mon, 01 Jan 2024 12:00:00 +0000\r\n'
    printf 'HP-Outer: Message-ID: <%s@fixtures.example.org>\r\n\r\n' "$name"
    printf -- '--hp-mixed\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n'
    printf 'The fields above are the real ones.\r\n--hp-mixed--\r\n'
}
hp_outer() {
    printf 'From: <alice@example.org>\nTo: "hidden-recipients": ;\nSubject: [...]\n'
    printf 'Date: Mon, 01 Jan 2024 12:00:00 +0000\nChat-Version: 1.0\n'
}
# By the header rules: the protected fields in the outer ones' places, Cc, In-Reply-To and
# References appended; Message-ID, Chat-Version and the HP-Outer records stay where they are.
hp_result_head() {
    local name=$1
    printf 'From: Alice Example <alice@example.org>\nTo: Bob Example <bob@example.org>\n'
    printf 'Subject: The real subject\nDate: Thu, 04 Jan 2024 10:00:00 +0000\nChat-Version: 1.0\n'
    printf 'Message-ID: <%s@fixtures.example.org>\nMIME-Version: 1.0\nContent-Type: @TYPE@\n' "$name"
    printf 'X-Fixture: %s\nCc: Carol Example <carol@example.org>\n' "$name"
    printf 'In-Reply-To: <earlier@fixtures.example.org>\nReferences: <earlier@fixtures.example.org>\n'
}
entity_sha3() {
    printf 'Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n\r\n'
    printf 'Signed by RNP with %s.\r\n' "$2"
}

gnupg_case() {  # name entity-kind fixture-options -- gpg options...
    local name=$1 kind=$2 options=$3
    shift 4
    "entity_$kind" "$name" >"$work/$name.entity"
    gpgq --trust-model always --armor --no-emit-version -o "$work/$name.asc" \
        -r "$email" -u "$email" --sign --encrypt "$@" "$work/$name.entity"
    gpgq --decrypt --unwrap -o "$work/$name.inner" "$work/$name.asc" 2>/dev/null
    # shellcheck disable=SC2086
    fixture "$name" "$work/$name.asc" "$work/$name.entity" --inner "$work/$name.inner" $options
}
gnupg_case mail-gpgme-binary-lf gpgme --left-out --
gnupg_case mail-textmode textmode --signed -- --textmode
hp_outer >"$work/hp.outer"
hp_result_head mail-hp-cipher >"$work/hp.head"
gnupg_case mail-hp-cipher hp "--signed --outer $work/hp.outer --result-head $work/hp.head" --

gpgq --passphrase '' --export-secret-keys --armor "$email" >"$work/secret.asc"
for hash in SHA3-256 SHA3-512; do
    name=mail-rnp-$(echo "$hash" | tr 'A-Z' 'a-z')
    entity_sha3 "$name" "$hash" >"$work/$name.entity"
    rnp --keyfile "$work/secret.asc" --password '' -r "$email" -u "$email" --hash "$hash" \
        --armor --sign --encrypt --output "$work/$name.asc" "$work/$name.entity"
    gpgq --decrypt --unwrap -o "$work/$name.inner" "$work/$name.asc" 2>/dev/null
    fixture "$name" "$work/$name.asc" "$work/$name.entity" --inner "$work/$name.inner" --signed
done
echo "Mail program fixtures written to $here"
