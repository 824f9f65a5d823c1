#!/bin/sh
# The hostile-sender bombs against the filter: small messages made to cost the filter time and
# memory out of all proportion to their size (bench/make-bombs.py says what each holds), each
# run once under /usr/bin/time -v with standard output to /dev/null. Prints one table row a
# bomb: message size, wall time, peak RSS, exit status and report. Every bomb must end within
# 2 s and under 256 MiB; the rows just below a limit show the cost of what is still allowed.
#   bench/bombs.sh [build directory, default build] [bomb name...]
# Needs node with bench/openpgpjs's pinned OpenPGP.js (installed by npm ci when missing) for the
# v6 X25519 key and its session key packet, and python3 with the cryptography package.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
[ $# -gt 0 ] && shift
binary=$build/mailunseal
[ -x "$binary" ] || { echo "bombs: no $binary: build first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "bombs: /usr/bin/time (GNU time) is missing" >&2; exit 1; }

openpgpjs=bench/openpgpjs
[ -d $openpgpjs/node_modules ] || (cd $openpgpjs && npm ci --no-audit --no-fund --silent)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home/.gnupg" "$work/bombs"
node $openpgpjs/seipd2.mjs v6key "$work/home/.gnupg/secring.gpg"
session=$(od -An -tx1 -N32 /dev/urandom | tr -d ' \n')
node $openpgpjs/seipd2.mjs entry "$work/home/.gnupg/secring.gpg" "$session" "$work/entry.bin"
python3 bench/make-bombs.py "$work/entry.bin" "$session" "$work/bombs" "$@"

printf '| bomb | message | time | peak RSS | status | report |\n|---|---:|---:|---:|---:|---|\n'
for eml in "$work"/bombs/*.eml; do
    name=$(basename "$eml" .eml)
    status=0
    HOME=$work/home /usr/bin/time -v -o "$work/time" "$binary" <"$eml" >/dev/null \
        2>"$work/err" || status=$?
    wall=$(sed -n 's/^.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time")
    rss=$(sed -n 's/^.*Maximum resident set size (kbytes): //p' "$work/time")
    printf '| %s | %s B | %s | %s MiB | %s | %s |\n' "$name" "$(wc -c <"$eml" | tr -d ' ')" \
        "$wall" "$((rss / 1024))" "$status" "$(head -c 100 "$work/err" | tr '\n' ' ')"
done
