#!/bin/bash
# Wall time and peak memory of mailunseal against the OpenPGP tools a user would pick instead.
#
# Makes the fixtures with GnuPG (an RSA-3072 key without passphrase; gpg's defaults: AES-256,
# ZLIB, SHA-512), then times mailunseal on each whole PGP/MIME message against
# `gpg --decrypt` (agent already running), `sq decrypt` and `rnp --decrypt` on the same armored
# payload. The authenticated-encryption fixtures come from RNP (the AEAD encrypted data packet
# in OCB, to the same key) and, where node and bench/openpgpjs's pinned OpenPGP.js are at hand,
# from OpenPGP.js (SEIPD v2 in OCB, to a key of its own); gpg 2.2 and sq 0.27 read neither, so
# those are timed against rnp alone (tag 20) or alone (SEIPD v2, which rnp 0.16 cannot read). The commands alternate run by run; medians and the ratio of each pair come from the
# same run, since only ratios measured together mean anything on a shared machine. Peak RSS
# comes from `/usr/bin/time -v`. Every command writes to /dev/null and reads a file.
#
# Every command runs pinned to two processors (taskset), the filter also once on one processor
# (the 64 MiB random fixture: its one-thread figure), the large fixtures once more with the
# filter's runs back to back, and 1000 small messages, 15 at a time, give mailunseal's and
# sq's messages per CPU-second.
#
#   bash bench/run.sh [--binary PATH] [--runs N] [--tiny] [--filter-only] [--keep DIR] [--cpus A,B]
#
#   --binary PATH   the mailunseal to time (default: build-b/mailunseal, else build/mailunseal)
#   --runs N        runs of each command on each fixture (default: 21 small, 11 1 MiB, 7 64 MiB)
#   --tiny          tiny fixtures (2 KiB, 16 KiB, 64 KiB): proves the script works, times nothing;
#                   the SEIPD v2 ones only if bench/openpgpjs/node_modules is installed
#   --filter-only   no peers: only mailunseal is run (and checked)
#   --keep DIR      make the fixtures in DIR and keep them (default: a temporary directory)
#   --cpus A,B      the two processors to pin to (default: the first two this process may use)
#
# As root it installs what it needs (gnupg, sq, rnp, time) when missing.
set -euo pipefail
export LC_ALL=C

cd "$(dirname "$0")/.."

binary=""
runs=""
tiny=0
peers=1
keep=""
cpus=""
while [ $# -gt 0 ]; do
    case "$1" in
        --binary) binary=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --tiny) tiny=1; shift ;;
        --filter-only) peers=0; shift ;;
        --keep) keep=$2; shift 2 ;;
        --cpus) cpus=$2; shift 2 ;;
        *) echo "usage: bash bench/run.sh [--binary PATH] [--runs N] [--tiny] [--filter-only] [--keep DIR] [--cpus A,B]" >&2; exit 2 ;;
    esac
done
if [ -z "$binary" ]; then
    for candidate in build-b/mailunseal build/mailunseal; do
        if [ -x "$candidate" ]; then binary=$candidate; break; fi
    done
fi
if [ -z "$binary" ] || [ ! -x "$binary" ]; then
    echo "bench: no mailunseal binary (build it, or give --binary PATH)" >&2
    exit 2
fi
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
if [ -z "$cpus" ]; then
    cpus=$(taskset -cp $$ | awk -F': ' '{ print $2 }' | tr ',' '\n' |
        awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); c++) print c }' | head -n 2 | paste -sd,)
fi
pin=(taskset -c "$cpus")
pin1=(taskset -c "${cpus%%,*}")

# --- what the script needs ----------------------------------------------------------------
need=()
command -v gpg >/dev/null || need+=(gnupg)
[ -x /usr/bin/time ] || need+=(time)
if [ $peers -eq 1 ]; then
    command -v sq >/dev/null || need+=(sq)
    command -v rnp >/dev/null || need+=(rnp)
fi
if [ ${#need[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "bench: missing ${need[*]}; run as root to install them" >&2
        exit 2
    fi
    # No service may start from inside an install.
    policy=/usr/sbin/policy-rc.d
    made_policy=0
    if [ ! -e $policy ]; then
        printf '#!/bin/sh\nexit 101\n' >$policy && chmod +x $policy && made_policy=1
    fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}" \
        >/dev/null || { apt-get update >/dev/null &&
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}" >/dev/null; }
    [ $made_policy -eq 1 ] && rm -f $policy
fi

# --- fixtures ------------------------------------------------------------------------------
if [ -n "$keep" ]; then
    mkdir -p "$keep"
    work=$(cd "$keep" && pwd)
else
    work=$(mktemp -d /tmp/mailunseal-bench.XXXXXX)
fi
export GNUPGHOME=$work/gnupg
cleanup() {
    gpgconf --kill gpg-agent >/dev/null 2>&1 || true
    if [ -z "$keep" ]; then rm -rf "$work"; fi
}
trap cleanup EXIT

if [ $tiny -eq 1 ]; then
    small=2048; medium=16384; large=65536
else
    small=2048; medium=$((1 << 20)); large=$((64 << 20))
fi

if [ ! -s "$work/home/.gnupg/secring.gpg" ]; then
    rm -rf "${GNUPGHOME:?}" "${work:?}/home"
    mkdir -p "$GNUPGHOME" "$work/home/.gnupg"
    chmod 700 "$GNUPGHOME" "$work/home/.gnupg"
    gpg --batch --quiet --gen-key 2>/dev/null <<'EOF'
%no-protection
Key-Type: RSA
Key-Length: 3072
Key-Usage: sign
Subkey-Type: RSA
Subkey-Length: 3072
Subkey-Usage: encrypt
Name-Real: Bench Recipient
Name-Email: bench@example.org
Expire-Date: 0
%commit
EOF
    # Unprotected secret keys: the filter's keyring, and the key file that sq and rnp are given.
    gpg --batch --export-secret-keys bench@example.org >"$work/home/.gnupg/secring.gpg"
    gpg --batch --armor --export-secret-keys bench@example.org >"$work/secret.asc"
    gpg --batch --armor --export bench@example.org >"$work/cert.asc"
fi
# A Curve25519 key (EdDSA primary, ECDH cv25519 subkey), also without passphrase, joins the
# filter's keyring.
if [ ! -s "$work/curve.asc" ]; then
    gpg --batch --quiet --gen-key 2>/dev/null <<'EOF'
%no-protection
Key-Type: EDDSA
Key-Curve: ed25519
Key-Usage: sign
Subkey-Type: ECDH
Subkey-Curve: cv25519
Subkey-Usage: encrypt
Name-Real: Bench Curve
Name-Email: curve@example.org
Expire-Date: 0
%commit
EOF
    gpg --batch --export-secret-keys curve@example.org >>"$work/home/.gnupg/secring.gpg"
    gpg --batch --armor --export-secret-keys curve@example.org >"$work/curve.asc"
fi
gpgconf --launch gpg-agent

# A MIME entity of `size` octets of content: a short text part and an attachment, CR LF lines.
#   random: random octets, base64-encoded; text: compressible 7bit text lines; note: a text.
make_entity() {
    local kind=$1 size=$2 out=$3
    local b="=_inner_7c1d0e"
    {
        printf 'Content-Type: multipart/mixed; boundary="%s"\r\n\r\n' "$b"
        printf -- '--%s\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n' "$b"
        printf 'The attachment follows.\r\n'
        case $kind in
            random)
                printf -- '--%s\r\nContent-Type: application/octet-stream; name="random.bin"\r\n' "$b"
                printf 'Content-Transfer-Encoding: base64\r\n'
                printf 'Content-Disposition: attachment; filename="random.bin"\r\n\r\n'
                head -c "$size" /dev/urandom | base64 -w 76 | sed 's/$/\r/'
                ;;
            text)
                printf -- '--%s\r\nContent-Type: text/plain; charset=us-ascii; name="log.txt"\r\n' "$b"
                printf 'Content-Transfer-Encoding: 7bit\r\n'
                printf 'Content-Disposition: attachment; filename="log.txt"\r\n\r\n'
                text_lines "$size"
                ;;
        esac
        printf -- '--%s--\r\n' "$b"
    } >"$out"
}

# About `size` octets of text lines of words, which ZLIB packs about 3:1 like ordinary prose.
text_lines() {
    awk -v size="$1" 'BEGIN {
        srand(1847)
        n = split("the of and to in is was for that with as on by at from this which be or are " \
                  "mail message filter header body part boundary key signature packet session " \
                  "armor literal data compressed encrypted delivery mailbox reader octets line " \
                  "server client queue error status 2026-12-20 07:14:03 INFO WARN DEBUG id=", w, " ")
        total = 0
        for (;;) {
            line = sprintf("%06d", total % 1000000)
            len = 40 + int(rand() * 30)
            while (length(line) < len) line = line " " w[1 + int(rand() * n)]
            if (total + length(line) + 2 > size) break
            printf "%s\r\n", line
            total += length(line) + 2
        }
    }'
}

# A single binary attachment as the whole entity, base64-encoded: a plain result re-encodes it.
make_binary() {
    local size=$1 out=$2
    {
        printf 'Content-Type: application/octet-stream; name="random.bin"\r\n'
        printf 'Content-Transfer-Encoding: base64\r\n'
        printf 'Content-Disposition: attachment; filename="random.bin"\r\n\r\n'
        head -c "$size" /dev/urandom | base64 -w 76 | sed 's/$/\r/'
    } >"$out"
}

make_note() {
    local size=$1 out=$2
    {
        printf 'Content-Type: text/plain; charset=us-ascii\r\n\r\n'
        text_lines "$size"
    } >"$out"
}

# The PGP/MIME message around an armored payload (RFC 3156 section 4), LF lines like a mailbox.
make_message() {
    local payload=$1 out=$2
    local b="----=_Part_0_1847205993.1766214843512"
    {
        printf 'Return-Path: <alice@example.org>\n'
        printf 'From: Alice <alice@example.org>\nTo: Bench Recipient <bench@example.org>\n'
        printf 'Subject: benchmark message\nDate: Sun, 20 Dec 2026 07:00:00 +0000\n'
        printf 'Message-ID: <bench.%s@example.org>\nMIME-Version: 1.0\n' "$(basename "$out" .eml)"
        printf 'Content-Type: multipart/encrypted; protocol="application/pgp-encrypted";\n'
        printf ' boundary="%s"\n\n' "$b"
        printf 'This is an OpenPGP/MIME encrypted message (RFC 4880 and 3156)\n'
        printf -- '--%s\nContent-Type: application/pgp-encrypted\n' "$b"
        printf 'Content-Description: PGP/MIME version identification\n\nVersion: 1\n\n'
        printf -- '--%s\nContent-Type: application/octet-stream; name="encrypted.asc"\n' "$b"
        printf 'Content-Description: OpenPGP encrypted message\n'
        printf 'Content-Disposition: inline; filename="encrypted.asc"\n\n'
        cat "$payload"
        printf '\n--%s--\n' "$b"
    } >"$out"
}

# RNP makes the OCB fixtures; without it (a filter-only run) they are left out.
rnphome=$work/rnp
ocb=0
if command -v rnp >/dev/null; then
    ocb=1
    if [ ! -d "$rnphome" ]; then
        mkdir -p "$rnphome"
        rnpkeys --homedir "$rnphome" --import "$work/secret.asc" >/dev/null 2>&1
    fi
fi

# SEIPD v2 comes from OpenPGP.js, to a key of its own that announces it; the key joins the
# filter's keyring. Installing the pinned package needs the npm registry, so tiny runs (the
# test command) use it only when it is already installed.
seipd2=0
openpgpjs=bench/openpgpjs
if command -v node >/dev/null; then
    if [ ! -d $openpgpjs/node_modules ] && [ $tiny -eq 0 ] && command -v npm >/dev/null; then
        (cd $openpgpjs && npm ci --no-audit --no-fund --silent) || true
    fi
    if [ -d $openpgpjs/node_modules ]; then
        seipd2=1
        if [ ! -s "$work/seipd2.key" ]; then
            node $openpgpjs/seipd2.mjs key "$work/seipd2.key"
            cat "$work/seipd2.key" >>"$work/home/.gnupg/secring.gpg"
        fi
    fi
fi

# name kind content-size signed producer (gpg: gpg's defaults; rnp-ocb: tag 20 in OCB with
# ZLIB; seipd2: SEIPD v2 in OCB with ZLIB)
fixtures=(
    "small note $small signed gpg"
    "small-cv25519 note $small signed gpg-cv25519"
    "attach-1m random $medium signed gpg"
    "random-64m random $large signed gpg"
    "random-64m-unsigned random $large unsigned gpg"
    "text-64m text $large signed gpg"
    "text-64m-unsigned text $large unsigned gpg"
    "binary-64m-unsigned binary $large unsigned gpg"
)
if [ $ocb -eq 1 ]; then
    fixtures+=("random-64m-ocb random $large unsigned rnp-ocb"
               "text-64m-ocb text $large unsigned rnp-ocb")
else
    echo "bench: no rnp: the OCB fixtures are left out" >&2
fi
if [ $seipd2 -eq 1 ]; then
    fixtures+=("random-64m-seipd2 random $large unsigned seipd2"
               "text-64m-seipd2 text $large unsigned seipd2")
else
    echo "bench: no OpenPGP.js in $openpgpjs/node_modules: the SEIPD v2 fixtures are left out" >&2
fi

for fixture in "${fixtures[@]}"; do
    read -r name kind size signed producer <<<"$fixture"
    [ -s "$work/$name.eml" ] && continue
    case $kind in
        note) make_note "$size" "$work/$name.plain" ;;
        binary) make_binary "$size" "$work/$name.plain" ;;
        *) make_entity "$kind" "$size" "$work/$name.plain" ;;
    esac
    case $producer in
        gpg)
            sign=()
            [ "$signed" = signed ] && sign=(--sign -u bench@example.org)
            gpg --batch --quiet --yes --armor --encrypt "${sign[@]}" -r bench@example.org \
                -o "$work/$name.asc" "$work/$name.plain"
            ;;
        gpg-cv25519)
            gpg --batch --quiet --yes --armor --encrypt --sign -u curve@example.org \
                -r curve@example.org -o "$work/$name.asc" "$work/$name.plain"
            ;;
        rnp-ocb)
            rnp --homedir "$rnphome" --encrypt -r bench@example.org --aead=ocb --zlib --armor \
                --output "$work/$name.asc" "$work/$name.plain" >/dev/null 2>&1
            ;;
        seipd2) node $openpgpjs/seipd2.mjs encrypt "$work/seipd2.key" "$work/$name.plain" "$work/$name.asc" ;;
    esac
    make_message "$work/$name.asc" "$work/$name.eml"
done

# --- running -------------------------------------------------------------------------------
# Each command reads the file named by $in and writes to standard output; the runner sets $in.
run_mailunseal() { HOME=$work/home "${pin[@]}" "$binary" <"$in"; }
# The filter on one processor, where it does not start its second thread.
run_mailunseal1() { HOME=$work/home "${pin1[@]}" "$binary" <"$in"; }
run_gpg() { "${pin[@]}" gpg --batch --quiet --decrypt "$in" 2>/dev/null; }
# sq checks signatures only when given the signer's certificate, and then insists on one.
run_sq() { "${pin[@]}" sq decrypt --recipient-key "$work/secret.asc" "${sq_signer[@]}" "$in" 2>/dev/null; }
run_rnp() { "${pin[@]}" rnp --homedir "$rnphome" --decrypt "$in" --output - 2>/dev/null; }

input_of() {  # the whole message for the filter, the armored payload for the peers
    if [ "${1%1}" = mailunseal ]; then echo "$work/$2.eml"; else echo "$work/$2.asc"; fi
}

# Checks each command once, by its output: the peers give the plaintext back; the filter's
# output holds the entity's last line.
check() {
    local cmd=$1 name=$2
    in=$(input_of "$cmd" "$name")
    case $cmd in
        mailunseal | mailunseal1)
            HOME=$work/home "$binary" <"$in" >"$work/check.out" ||
                { echo "bench: mailunseal failed on $name" >&2; exit 1; }
            grep -qF -- "$(tail -n 1 "$work/$name.plain" | tr -d '\r')" "$work/check.out" ||
                { echo "bench: mailunseal output on $name lacks the plaintext" >&2; exit 1; }
            ;;
        gpg | sq | rnp)
            "run_$cmd" >"$work/check.out" || { echo "bench: $cmd failed on $name" >&2; exit 1; } ;;
    esac
    if [ "${cmd%1}" != mailunseal ] && ! cmp -s "$work/check.out" "$work/$name.plain"; then
        echo "bench: $cmd does not give the plaintext of $name" >&2
        exit 1
    fi
    rm -f "$work/check.out"
}

peak_rss_kib() {
    local cmd=$1 name=$2
    in=$(input_of "$cmd" "$name")
    local log=$work/time.log
    case $cmd in
        mailunseal) HOME=$work/home "${pin[@]}" /usr/bin/time -v -o "$log" "$binary" <"$in" >/dev/null ;;
        mailunseal1) HOME=$work/home "${pin1[@]}" /usr/bin/time -v -o "$log" "$binary" <"$in" >/dev/null ;;
        gpg) /usr/bin/time -v -o "$log" gpg --batch --quiet --decrypt "$in" >/dev/null 2>&1 ;;
        sq) /usr/bin/time -v -o "$log" sq decrypt --recipient-key "$work/secret.asc" \
                "${sq_signer[@]}" "$in" >/dev/null 2>&1 ;;
        rnp) /usr/bin/time -v -o "$log" rnp --homedir "$rnphome" --decrypt "$in" --output - \
                 >/dev/null 2>&1 ;;
    esac
    awk -F': ' '/Maximum resident set size/ { print $2 }' "$log"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The commands that read a fixture of each producer.
commands_for() {
    if [ $peers -eq 0 ]; then echo mailunseal; return; fi
    case $1 in
        gpg) if [ "$2" = random-64m ]; then echo mailunseal mailunseal1 gpg sq rnp
             else echo mailunseal gpg sq rnp; fi ;;
        gpg-cv25519) echo mailunseal gpg ;;
        rnp-ocb) echo mailunseal rnp ;;
        seipd2) echo mailunseal ;;
    esac
}
declare -A M=() R=() B=() P=()  # median s, peak RSS KiB, RSS bound and plaintext octets by fixture

printf '# mailunseal benchmark, %s\n' "$(date -u '+%Y-%m-%d %H:%M UTC')"
printf '# machine: %s, %s CPUs, %s; %s\n' "$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)" \
    "$(nproc)" "$(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)" "$(uname -r)"
printf '# binary: %s; pinned to processors %s (one-processor runs: %s); load average %s\n' "$binary" \
    "$cpus" "${cpus%%,*}" "$(cut -d' ' -f1-3 /proc/loadavg)"
if [ $peers -eq 1 ]; then
    printf '# peers: %s; %s; %s\n' "$(gpg --version | head -n 1)" "$(sq --version 2>&1 | head -n 1)" \
        "$(rnp --version 2>&1 | head -n 1)"
fi
printf '\n| fixture | message MB | plaintext MB | command | median s | runs | peak RSS MB | mailunseal / command |\n'
printf '|---|---:|---:|---|---:|---:|---:|---:|\n'

for fixture in "${fixtures[@]}"; do
    read -r name kind size signed producer <<<"$fixture"
    read -r -a commands <<<"$(commands_for "$producer" "$name")"
    sq_signer=()
    [ "$signed" = signed ] && sq_signer=(--signer-cert "$work/cert.asc")
    for cmd in "${commands[@]}"; do check "$cmd" "$name"; done

    n=$runs
    if [ -z "$n" ]; then
        if [ $tiny -eq 1 ]; then n=1
        elif [ "$size" -le 4096 ]; then n=21
        elif [ "$size" -le $((1 << 20)) ]; then n=11
        else n=7
        fi
    fi
    declare -A times=()
    for cmd in "${commands[@]}"; do times[$cmd]=""; done
    count=${#commands[@]}
    for ((r = 0; r < n; r++)); do
        # Rotate the order each run, so that no command always follows the same one.
        for ((k = 0; k < count; k++)); do
            cmd=${commands[$(((r + k) % count))]}
            in=$(input_of "$cmd" "$name")
            start=$EPOCHREALTIME
            "run_$cmd" >/dev/null
            end=$EPOCHREALTIME
            times[$cmd]+="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }') "
        done
    done

    msg_mb=$(awk -v s="$(stat -c %s "$work/$name.eml")" 'BEGIN { printf "%.1f", s / 1e6 }')
    plain_bytes=$(stat -c %s "$work/$name.plain")
    plain_mb=$(awk -v s="$plain_bytes" 'BEGIN { printf "%.1f", s / 1e6 }')
    declare -A med=()
    for cmd in "${commands[@]}"; do
        med[$cmd]=$(tr ' ' '\n' <<<"${times[$cmd]}" | grep . | median)
    done
    for cmd in "${commands[@]}"; do
        rss=$(peak_rss_kib "$cmd" "$name")
        M[$name:$cmd]=${med[$cmd]}
        R[$name:$cmd]=$rss
        rss_mb=$(awk -v k="$rss" 'BEGIN { printf "%.1f", k * 1024 / 1e6 }')
        if [ "${cmd%1}" = mailunseal ]; then
            ratio=$(awk -v t="${med[$cmd]}" -v p="$plain_bytes" 'BEGIN { printf "%.1f MB/s plaintext", p / t / 1e6 }')
            bound=$(awk -v m="$(stat -c %s "$work/$name.eml")" -v p="$plain_bytes" \
                'BEGIN { printf "%.1f", (m + p + 16 * 1048576) / 1e6 }')
            rss_mb="$rss_mb (bound $bound)"
            B[$name]=$bound
            P[$name]=$plain_bytes
        else
            ratio=$(awk -v a="${med[mailunseal]}" -v b="${med[$cmd]}" 'BEGIN { printf "%.2f", a / b }')
        fi
        printf '| %s | %s | %s | %s | %.3f | %d | %s | %s |\n' "$name" "$msg_mb" "$plain_mb" "$cmd" \
            "${med[$cmd]}" "$n" "$rss_mb" "$ratio"
    done
    unset times med
done

# --- the filter alone -----------------------------------------------------------------------
# The large fixtures again, the filter's runs back to back with no peer between them: on a
# virtual machine that hands freed memory back to its host (free page reporting), a run that
# follows a peer which freed much memory (sq) pays a host fault for each fresh page it touches.
declare -A A=()  # median s back to back by fixture and command
printf '\n| fixture | command | median s, back to back | runs | plaintext MB/s |\n|---|---|---:|---:|---:|\n'
for pair in random-64m:mailunseal random-64m:mailunseal1 text-64m:mailunseal; do
    name=${pair%%:*} cmd=${pair#*:}
    [ -n "${P[$name]:-}" ] || continue
    in=$(input_of "$cmd" "$name")
    n=${runs:-7}
    [ $tiny -eq 1 ] && n=1
    alone=""
    for ((r = 0; r < n; r++)); do
        start=$EPOCHREALTIME
        "run_$cmd" >/dev/null
        end=$EPOCHREALTIME
        alone+="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }') "
    done
    A[$name:$cmd]=$(tr ' ' '\n' <<<"$alone" | grep . | median)
    printf '| %s | %s | %.3f | %d | %s |\n' "$name" "$cmd" "${A[$name:$cmd]}" "$n" \
        "$(awk -v p="${P[$name]}" -v t="${A[$name:$cmd]}" 'BEGIN { printf "%.0f", p / t / 1e6 }')"
done

# --- many small messages at once ----------------------------------------------------------
# CPU seconds (user and system, of every process started) of 1000 runs on the small fixture,
# 15 at a time, pinned like the runs above; each run is a subshell that execs the command.
batch_cpu_seconds() {
    local cmd=$1 count=$2 log=$work/batch.log
    CMD=$cmd COUNT=$count BIN=$binary W=$work IN=$(input_of "$cmd" small) \
        "${pin[@]}" /usr/bin/time -f '%U %S' -o "$log" bash -c '
        for ((i = 0; i < COUNT; i++)); do
            if ((i >= 15)); then wait -n; fi
            case $CMD in
                mailunseal) (export HOME=$W/home; exec "$BIN" <"$IN" >/dev/null) & ;;
                sq) (exec sq decrypt --recipient-key "$W/secret.asc" --signer-cert "$W/cert.asc" \
                        "$IN" >/dev/null 2>&1) & ;;
            esac
        done
        wait'
    awk '{ print $1 + $2 }' "$log"
}
batch_count=1000
[ $tiny -eq 1 ] && batch_count=15
declare -A PCS=()  # messages per CPU-second by command
printf '\n| %d small messages, 15 at a time | CPU s | messages per CPU-second |\n|---|---:|---:|\n' \
    "$batch_count"
batch_commands=(mailunseal)
[ $peers -eq 1 ] && batch_commands+=(sq)
for cmd in "${batch_commands[@]}"; do
    cpu=$(batch_cpu_seconds "$cmd" "$batch_count")
    PCS[$cmd]=$(awk -v n="$batch_count" -v c="$cpu" 'BEGIN { printf "%.0f", n / c }')
    printf '| %s | %.2f | %s |\n' "$cmd" "$cpu" "${PCS[$cmd]}"
done

# --- targets -------------------------------------------------------------------------------
# Tiny sizes prove that the script works; their times mean nothing.
[ $peers -eq 1 ] && [ $tiny -eq 0 ] || exit 0
verdict() { awk -v v="$1" -v limit="$2" -v op="$3" 'BEGIN { ok = op == "<=" ? v <= limit : op == "<" ? v < limit : v >= limit; print ok ? "met" : "NOT met" }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
fastest() {
    local best="" t
    for cmd in gpg sq rnp; do
        t=${M[$1:$cmd]}
        if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
    done
    echo "$best"
}
printf '
| target | measured | verdict |
|---|---:|---|
'
r=$(ratio "${M[small:mailunseal]}" "${M[small:gpg]}")
printf '| small signed: at most 0.3 x gpg --decrypt | %s | %s |\n' "$r" "$(verdict "$r" 0.3 "<=")"
r=$(ratio "${M[small:mailunseal]}" "${M[small:sq]}")
printf '| small signed: at most 0.5 x sq decrypt | %s | %s |\n' "$r" "$(verdict "$r" 0.5 "<=")"
r=$(ratio "${M[small-cv25519:mailunseal]}" "${M[small-cv25519:gpg]}")
printf '| small signed to a Curve25519 key: at most 0.25 x gpg --decrypt | %s | %s |\n' "$r" "$(verdict "$r" 0.25 "<=")"
r=$(ratio "${M[attach-1m:mailunseal]}" "${M[attach-1m:gpg]}")
printf '| 1 MiB attachment, signed: at most 0.5 x gpg --decrypt | %s | %s |\n' "$r" "$(verdict "$r" 0.5 "<=")"
r=$(ratio "${M[random-64m:mailunseal]}" "$(fastest random-64m)")
printf '| 64 MiB random, signed: at most 0.3 x the fastest peer | %s | %s |\n' "$r" "$(verdict "$r" 0.3 "<=")"
r=$(awk -v p="${P[random-64m]}" -v t="${M[random-64m:mailunseal]}" 'BEGIN { printf "%.0f", p / t / 1e6 }')
printf '| 64 MiB random, signed: at least 300 MB/s of plaintext on two processors | %s MB/s | %s |\n' "$r" "$(verdict "$r" 300 ">=")"
r=$(awk -v p="${P[random-64m]}" -v t="${M[random-64m:mailunseal1]}" 'BEGIN { printf "%.0f", p / t / 1e6 }')
printf '| 64 MiB random, signed: at least 220 MB/s of plaintext on one processor | %s MB/s | %s |\n' "$r" "$(verdict "$r" 220 ">=")"
r=$(ratio "${M[text-64m:mailunseal]}" "${M[text-64m:gpg]}")
printf '| 64 MiB text, signed: at most 0.25 x gpg --decrypt | %s | %s |\n' "$r" "$(verdict "$r" 0.25 "<=")"
r=$(ratio "${A[random-64m:mailunseal]}" "$(fastest random-64m)")
printf '| (the filter back to back) 64 MiB random, signed: at most 0.3 x the fastest peer | %s | %s |\n' "$r" "$(verdict "$r" 0.3 "<=")"
r=$(awk -v p="${P[random-64m]}" -v t="${A[random-64m:mailunseal]}" 'BEGIN { printf "%.0f", p / t / 1e6 }')
printf '| (the filter back to back) 64 MiB random, signed: at least 300 MB/s on two processors | %s MB/s | %s |\n' "$r" "$(verdict "$r" 300 ">=")"
r=$(awk -v p="${P[random-64m]}" -v t="${A[random-64m:mailunseal1]}" 'BEGIN { printf "%.0f", p / t / 1e6 }')
printf '| (the filter back to back) 64 MiB random, signed: at least 220 MB/s on one processor | %s MB/s | %s |\n' "$r" "$(verdict "$r" 220 ">=")"
r=$(ratio "${A[text-64m:mailunseal]}" "${M[text-64m:gpg]}")
printf '| (the filter back to back) 64 MiB text, signed: at most 0.25 x gpg --decrypt | %s | %s |\n' "$r" "$(verdict "$r" 0.25 "<=")"
r=$(ratio "${PCS[mailunseal]}" "${PCS[sq]}")
printf '| 1000 small messages, 15 at a time: at least 1.5 x sq'"'"'s messages per CPU-second | %s | %s |\n' "$r" "$(verdict "$r" 1.5 ">=")"
# Authenticated encryption at least as fast as SEIPD v1 on the same kind of content.
for variant in ocb seipd2; do
    for kind in random text; do
        [ -n "${M[$kind-64m-$variant:mailunseal]:-}" ] || continue
        r=$(ratio "${M[$kind-64m-$variant:mailunseal]}" "${M[$kind-64m-unsigned:mailunseal]}")
        printf '| 64 MiB %s, %s: at most 1.0 x its SEIPD v1 time (%s-64m-unsigned) | %s | %s |
' "$kind" "$variant" "$kind" "$r" "$(verdict "$r" 1 "<=")"
    done
done
for fixture in "${fixtures[@]}"; do
    read -r name _ <<<"$fixture"
    rss=$(awk -v k="${R[$name:mailunseal]}" 'BEGIN { printf "%.1f", k * 1024 / 1e6 }')
    printf '| %s: peak RSS at most message + plaintext + 16 MiB (%s MB) | %s MB | %s |
' "$name" \
        "${B[$name]}" "$rss" "$(verdict "$rss" "${B[$name]}" "<=")"
done
