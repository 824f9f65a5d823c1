#!/bin/bash
# Wall time and memory of mailunseal against the OpenPGP tools a user would pick instead.
#
# Makes the fixtures with GnuPG (an RSA-3072 key and a Curve25519 key without passphrase; gpg's
# defaults: AES-256, ZLIB, SHA-512), then times mailunseal on each whole PGP/MIME message
# against `gpg --decrypt` (agent already running), `sq decrypt` and `rnp --decrypt` on the same
# armored payload. The authenticated-encryption fixtures come from RNP (the AEAD encrypted data
# packet in OCB, to the same key) and, where node and bench/openpgpjs's pinned OpenPGP.js are at
# hand, from OpenPGP.js (SEIPD v2 in OCB, to a key of its own); gpg 2.2 and sq 0.27 read
# neither, so those are timed against rnp alone (tag 20) or alone (SEIPD v2).
#
# bench_runner (bench/bench_runner.c, built beside the binary) starts every run itself: one
# vfork and execve of the command, its processor affinity set in the child, standard input a
# file and output /dev/null, so that nothing but the command is timed. The commands of a
# fixture take turns, the order rotated every round; medians and the ratio of each pair come
# from the same invocation, since only ratios measured together mean anything on a shared
# machine. Small fixtures run back to back, beside /bin/true (the process floor); large ones
# run twice: the filter alone back to back, and every command after IDLE seconds of sleep
# before each run (the way a mail server meets a large message: memory freed long ago is
# slower to fault in on a virtual machine that hands it back to its host). Peak RSS (VmHWM)
# and peak address space (VmPeak) come from one run of each command traced to its exit.
# Last, 1000 runs of the small message, 15 at a time, give each command's messages per
# CPU-second.
#
#   bash bench/run.sh [--binary PATH] [--runs N] [--idle S] [--only A,B] [--tiny]
#                     [--filter-only] [--keep DIR] [--cpus A,B]
#
#   --binary PATH   the mailunseal to time (default: build-b/mailunseal, else build/mailunseal)
#   --runs N        rounds on each fixture (default: 101 small, 31 1 MiB, 11 64 MiB back to
#                   back, 7 after idle)
#   --idle S        seconds of sleep before each run of the large fixtures' idle table
#                   (default 3; 0 leaves that table out)
#   --only A,B      only the fixtures named (small, small-cv25519, plain, attach-1m,
#                   random-64m, ...); the batch only when small is among them
#   --tiny          tiny fixtures (2 KiB, 16 KiB, 64 KiB), one round, idle 0.01 s: proves the
#                   script works, times nothing; the SEIPD v2 ones only if
#                   bench/openpgpjs/node_modules is installed
#   --filter-only   no peers: only mailunseal is run (and checked)
#   --keep DIR      make the fixtures in DIR and keep them (default: a temporary directory)
#   --cpus A,B      the two processors to pin to (default: the first two this process may use)
#
# As root it installs what it needs (gnupg, sq, rnp) when missing.
set -euo pipefail
export LC_ALL=C

cd "$(dirname "$0")/.."

binary=""
runs=""
idle=""
only=""
tiny=0
peers=1
keep=""
cpus=""
while [ $# -gt 0 ]; do
    case "$1" in
        --binary) binary=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --idle) idle=$2; shift 2 ;;
        --only) only=,$2,; shift 2 ;;
        --tiny) tiny=1; shift ;;
        --filter-only) peers=0; shift ;;
        --keep) keep=$2; shift 2 ;;
        --cpus) cpus=$2; shift 2 ;;
        *) echo "usage: bash bench/run.sh [--binary PATH] [--runs N] [--idle S] [--only A,B] [--tiny] [--filter-only] [--keep DIR] [--cpus A,B]" >&2; exit 2 ;;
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
cpu1=${cpus%%,*}
if [ -z "$idle" ]; then
    if [ $tiny -eq 1 ]; then idle=0.01; else idle=3; fi
fi

# --- what the script needs ----------------------------------------------------------------
need=()
command -v gpg >/dev/null || need+=(gnupg)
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
[ -s "$work/curve-cert.asc" ] || gpg --batch --armor --export curve@example.org >"$work/curve-cert.asc"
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
        rnpkeys --homedir "$rnphome" --import "$work/curve.asc" >/dev/null 2>&1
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
    "plain note $small unsigned none"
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

# Only the fixtures asked for.
if [ -n "$only" ]; then
    chosen=()
    for fixture in "${fixtures[@]}"; do
        read -r name _ <<<"$fixture"
        case $only in *,"$name",*) chosen+=("$fixture") ;; esac
    done
    fixtures=("${chosen[@]}")
fi

# A plain message, not encrypted: the filter declines it (exit 1, nothing written).
make_plain_message() {
    local entity=$1 out=$2
    {
        printf 'Return-Path: <alice@example.org>\n'
        printf 'From: Alice <alice@example.org>\nTo: Bench Recipient <bench@example.org>\n'
        printf 'Subject: benchmark message\nDate: Sun, 20 Dec 2026 07:00:00 +0000\n'
        printf 'Message-ID: <bench.plain@example.org>\nMIME-Version: 1.0\n'
        tr -d '\r' <"$entity"
    } >"$out"
}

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
        none) make_plain_message "$work/$name.plain" "$work/$name.eml"; continue ;;
    esac
    make_message "$work/$name.asc" "$work/$name.eml"
done


# --- the runner ----------------------------------------------------------------------------
runner=$(dirname "$binary")/bench/bench_runner
if [ ! -x "$runner" ]; then
    # A build without the benchmarks: the runner is one C file.
    runner=$work/bench_runner
    cc -O2 -o "$runner" bench/bench_runner.c
fi
gpg_bin=$(command -v gpg)
sq_bin=$(command -v sq || true)
rnp_bin=$(command -v rnp || true)
true_bin=$(command -v true)
[ "${true_bin#/}" != "$true_bin" ] || true_bin=/bin/true

# One command line of the runner: name, processors, standard input, environment, argv.
runner_line() {
    local IFS=$'\t'
    printf '%s\n' "$*"
}

# The runner's line of a command on a fixture: the filter reads the whole message, the peers the
# armored payload (a file they are given; their standard input is empty).
command_line() {
    local cmd=$1 name=$2 signed=$3 producer=$4
    local payload=$work/$name.asc key=$work/secret.asc cert=$work/cert.asc
    if [ "$producer" = gpg-cv25519 ]; then key=$work/curve.asc cert=$work/curve-cert.asc; fi
    local signer=()
    [ "$signed" = signed ] && signer=(--signer-cert "$cert")
    case $cmd in
        mailunseal) runner_line mailunseal "$cpus" "$work/$name.eml" "HOME=$work/home" "$binary" ;;
        # The filter on one processor, where it does not start its second thread.
        mailunseal1) runner_line mailunseal1 "$cpu1" "$work/$name.eml" "HOME=$work/home" "$binary" ;;
        gpg) runner_line gpg "$cpus" /dev/null - "$gpg_bin" --batch --quiet --decrypt "$payload" ;;
        # sq checks signatures only when given the signer's certificate, and then insists on one.
        sq) runner_line sq "$cpus" /dev/null - "$sq_bin" decrypt --recipient-key "$key" "${signer[@]}" "$payload" ;;
        rnp) runner_line rnp "$cpus" /dev/null - "$rnp_bin" --homedir "$rnphome" --decrypt "$payload" --output - ;;
        true) runner_line true "$cpus" /dev/null - "$true_bin" ;;
    esac
}

# Checks each command once, by its output: the peers give the plaintext back; the filter's
# output holds the entity's last line, and it declines the plain message silently.
check() {
    local cmd=$1 name=$2 signed=$3 producer=$4 out=$work/check.out status=0
    local -a line
    [ "$cmd" = true ] && return 0
    IFS=$'\t' read -r -a line <<<"$(command_line "$cmd" "$name" "$signed" "$producer")"
    local assign=()
    [ "${line[3]}" = - ] || assign=("${line[3]}")
    env "${assign[@]}" "${line[@]:4}" <"${line[2]}" >"$out" 2>"$work/check.err" || status=$?
    case $cmd in
        mailunseal | mailunseal1)
            if [ "$producer" = none ]; then
                if [ $status -ne 1 ] || [ -s "$out" ] || [ -s "$work/check.err" ]; then
                    echo "bench: mailunseal did not decline $name silently" >&2; exit 1
                fi
            else
                [ $status -eq 0 ] || { echo "bench: mailunseal failed on $name" >&2; exit 1; }
                grep -qF -- "$(tail -n 1 "$work/$name.plain" | tr -d '\r')" "$out" ||
                    { echo "bench: mailunseal output on $name lacks the plaintext" >&2; exit 1; }
            fi
            ;;
        *)
            [ $status -eq 0 ] || { echo "bench: $cmd failed on $name" >&2; exit 1; }
            cmp -s "$out" "$work/$name.plain" ||
                { echo "bench: $cmd does not give the plaintext of $name" >&2; exit 1; }
            ;;
    esac
    rm -f "$out" "$work/check.err"
}

# The commands that read a fixture of each producer.
commands_for() {
    local name=$1 producer=$2 size=$3
    local filter=mailunseal
    [ "$name" = random-64m ] && filter="mailunseal mailunseal1"
    if [ $peers -eq 0 ]; then
        case $producer in none) echo "mailunseal true" ;; *) echo "$filter" ;; esac
        return
    fi
    case $producer in
        gpg) echo "$filter gpg sq rnp" ;;
        gpg-cv25519) echo "mailunseal gpg sq rnp" ;;
        rnp-ocb) echo "mailunseal rnp" ;;
        seipd2) echo "mailunseal" ;;
        none) echo "mailunseal true" ;;
    esac
}

is_large() { [ "$1" -gt $((1 << 20)) ] || { [ $tiny -eq 1 ] && [ "$1" -gt 16384 ]; }; }

# Medians of the runner's output by command name: "name median_s median_cpu_s runs exits".
medians() {
    awk '{ wall[$1] = wall[$1] " " $3; cpu[$1] = cpu[$1] " " ($4 + $5); n[$1]++; ex[$1] = ex[$1] == "" || ex[$1] == $7 ? $7 : "mixed" }
        END { for (c in n) print c, med(wall[c]), med(cpu[c]), n[c], ex[c] }
        function med(list,   v, k, i, j, t) {
            k = split(substr(list, 2), v, " ")
            for (i = 2; i <= k; i++) { t = v[i]; for (j = i - 1; j >= 1 && v[j] + 0 > t + 0; j--) v[j + 1] = v[j]; v[j + 1] = t }
            return k % 2 ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2
        }'
}

declare -A M=() MI=() BB=() P=() S=() HWM=() PEAK=()  # medians (rotation, idle, filter alone), sizes, memory

# Times the commands of a fixture: "times" output of the runner, medians into the array named.
time_fixture() {
    local label=$1 rounds=$2 idle_s=$3 array=$4 name=$5 signed=$6 producer=$7
    shift 7
    local list=$work/commands.$label
    : >"$list"
    for cmd in "$@"; do command_line "$cmd" "$name" "$signed" "$producer" >>"$list"; done
    local load_before load_after
    load_before=$(cut -d' ' -f1 /proc/loadavg)
    "$runner" times "$list" "$rounds" "$idle_s" >"$work/raw.$label.$name"
    load_after=$(cut -d' ' -f1 /proc/loadavg)
    while read -r c med cpu n exits; do
        eval "$array[\$name:\$c]=\$med"
        eval "$array[\$name:\$c:cpu]=\$cpu"
        eval "$array[\$name:\$c:n]=\$n"
        eval "$array[\$name:\$c:load]=\"\$load_before-\$load_after\""
    done < <(medians <"$work/raw.$label.$name")
}

printf '# mailunseal benchmark, %s\n' "$(date -u '+%Y-%m-%d %H:%M UTC')"
printf '# machine: %s, %s CPUs, %s; %s\n' "$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)" \
    "$(nproc)" "$(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)" "$(uname -r)"
printf '# binary: %s; pinned to processors %s (mailunseal1: %s); load average %s\n' "$binary" \
    "$cpus" "$cpu1" "$(cut -d' ' -f1-3 /proc/loadavg)"
if [ $peers -eq 1 ]; then
    printf '# peers: %s; %s; %s\n' "$(gpg --version | head -n 1)" "$(sq --version 2>&1 | head -n 1)" \
        "$(rnp --version 2>&1 | head -n 1)"
fi

for fixture in "${fixtures[@]}"; do
    read -r name kind size signed producer <<<"$fixture"
    read -r -a commands <<<"$(commands_for "$name" "$producer" "$size")"
    for cmd in "${commands[@]}"; do check "$cmd" "$name" "$signed" "$producer"; done
    S[$name]=$(stat -c %s "$work/$name.eml")
    P[$name]=$(stat -c %s "$work/$name.plain")
    [ "$producer" = none ] && P[$name]=0
    if is_large "$size"; then
        n=${runs:-11}; ni=${runs:-7}
        [ $tiny -eq 1 ] && { n=1; ni=1; }
        filter=(mailunseal)
        [ "$name" = random-64m ] && filter=(mailunseal mailunseal1)
        time_fixture alone "$n" 0 BB "$name" "$signed" "$producer" "${filter[@]}"
        if awk -v s="$idle" 'BEGIN { exit !(s > 0) }'; then
            time_fixture idle "$ni" "$idle" MI "$name" "$signed" "$producer" "${commands[@]}"
        fi
    else
        n=${runs:-101}
        [ "$size" -gt 4096 ] && n=${runs:-31}
        [ $tiny -eq 1 ] && n=1
        time_fixture rotation "$n" 0 M "$name" "$signed" "$producer" "${commands[@]}"
    fi
    list=$work/commands.memory
    : >"$list"
    for cmd in "${commands[@]}"; do
        [ "$cmd" = true ] || command_line "$cmd" "$name" "$signed" "$producer" >>"$list"
    done
    while read -r c vmpeak vmhwm _; do
        PEAK[$name:$c]=$vmpeak HWM[$name:$c]=$vmhwm
    done < <("$runner" memory "$list")
done

mb() { awk -v b="$1" 'BEGIN { if (b < 0) printf "n/a"; else printf "%.1f", b / 1e6 }'; }
ms() { awk -v s="$1" 'BEGIN { printf "%.2f", s * 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
rate() { awk -v p="$1" -v t="$2" 'BEGIN { printf "%.0f", p / t / 1e6 }'; }

# One table of medians: each command's median, and mailunseal's ratio to it (or the filter's
# plaintext rate).
print_table() {
    local array=$1 title=$2
    shift 2
    local printed=0
    for fixture in "${fixtures[@]}"; do
        read -r name kind size signed producer <<<"$fixture"
        local -a cmds
        read -r -a cmds <<<"$(commands_for "$name" "$producer" "$size")"
        [ "$array" = BB ] && { cmds=(mailunseal); [ "$name" = random-64m ] && cmds=(mailunseal mailunseal1); }
        local base
        eval "base=\${$array[\$name:mailunseal]:-}"
        [ -n "$base" ] || continue
        if [ $printed -eq 0 ]; then
            printf '\n%s\n\n| fixture | command | median ms | CPU ms | runs | load | mailunseal / command |\n|---|---|---:|---:|---:|---|---:|\n' "$title"
            printed=1
        fi
        for cmd in "${cmds[@]}"; do
            local t cpu n load
            eval "t=\${$array[\$name:\$cmd]:-}"
            [ -n "$t" ] || continue
            eval "cpu=\${$array[\$name:\$cmd:cpu]} n=\${$array[\$name:\$cmd:n]} load=\${$array[\$name:\$cmd:load]}"
            local last
            case $cmd in
                mailunseal*) if [ "${P[$name]}" -gt 65536 ]; then last="$(rate "${P[$name]}" "$t") MB/s"; else last=""; fi ;;
                *) last=$(ratio "$base" "$t") ;;
            esac
            printf '| %s | %s | %s | %s | %s | %s | %s |\n' "$name" "$cmd" "$(ms "$t")" "$(ms "$cpu")" \
                "$n" "$load" "$last"
        done
    done
}
print_table M "Small messages, every command in turn, back to back:"
print_table BB "Large messages, the filter alone, back to back:"
print_table MI "Large messages, every command in turn, $idle s of sleep before each run:"

printf '\nMemory, one run of each command traced to its exit (MB; bounds: message + plaintext + 16 MiB for RSS, + 64 MiB for the address space):\n\n'
printf '| fixture | message | plaintext | command | peak RSS | RSS bound | VmPeak | VmPeak bound |\n|---|---:|---:|---|---:|---:|---:|---:|\n'
for fixture in "${fixtures[@]}"; do
    read -r name kind size signed producer <<<"$fixture"
    for cmd in $(commands_for "$name" "$producer" "$size"); do
        key=$name:$cmd
        [ -n "${HWM[$key]:-}" ] || continue
        if [ "${cmd%1}" = mailunseal ]; then
            rb=$(mb $((S[$name] + P[$name] + (16 << 20)))) pb=$(mb $((S[$name] + P[$name] + (64 << 20))))
        else
            rb="" pb=""
        fi
        printf '| %s | %s | %s | %s | %s | %s | %s | %s |\n' "$name" "$(mb "${S[$name]}")" "$(mb "${P[$name]}")" \
            "$cmd" "$(mb $((HWM[$key] * 1024)))" "$rb" "$(mb $((PEAK[$key] * 1024)))" "$pb"
    done
done

# --- many small messages at once ----------------------------------------------------------
# The CPU seconds gpg-agent has used so far (it runs gpg's private-key operations).
agent_cpu_seconds() {
    local pid
    pid=$(gpg-connect-agent 'getinfo pid' /bye 2>/dev/null | awk '/^D / { print $2 }')
    if [ -n "$pid" ] && [ -r "/proc/$pid/stat" ]; then
        awk -v hz="$(getconf CLK_TCK)" '{ sub(/.*\) /, ""); print ($12 + $13) / hz }' "/proc/$pid/stat"
    else
        echo 0
    fi
}
declare -A PCS=()  # messages per CPU-second by command
if [ -n "${P[small]:-}" ]; then
    batch_count=1000
    [ $tiny -eq 1 ] && batch_count=15
    printf '\n| %d small messages, 15 at a time | wall s | CPU s | messages per CPU-second |\n|---|---:|---:|---:|\n' \
        "$batch_count"
    batch_commands=(mailunseal)
    [ $peers -eq 1 ] && batch_commands+=(gpg sq rnp)
    for cmd in "${batch_commands[@]}"; do
        command_line "$cmd" small signed gpg >"$work/commands.batch"
        agent_before=$(agent_cpu_seconds)
        read -r _ _ wall cpu < <("$runner" batch "$work/commands.batch" "$batch_count" 15)
        # gpg leaves the private-key operation to its agent, whose time is counted with it.
        [ "$cmd" = gpg ] && cpu=$(awk -v c="$cpu" -v a="$agent_before" -v b="$(agent_cpu_seconds)" 'BEGIN { print c + b - a }')
        PCS[$cmd]=$(awk -v n="$batch_count" -v c="$cpu" 'BEGIN { printf "%.0f", n / c }')
        printf '| %s | %.2f | %.2f | %s |\n' "$cmd" "$wall" "$cpu" "${PCS[$cmd]}"
    done
fi
printf '\n# load average at the end: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"

# --- targets -------------------------------------------------------------------------------
# Tiny sizes prove that the script works; their times mean nothing.
[ $peers -eq 1 ] && [ $tiny -eq 0 ] || exit 0
verdict() { awk -v v="$1" -v limit="$2" -v op="$3" 'BEGIN { ok = op == "<=" ? v <= limit : v >= limit; print ok ? "met" : "NOT met" }'; }
fastest() {
    local best="" t
    for cmd in gpg sq rnp; do
        t=${MI[$1:$cmd]:-}
        [ -n "$t" ] || continue
        if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
    done
    echo "$best"
}
target() {  # text, value, limit, operator
    [ -n "$2" ] && printf '| %s | %s | %s |\n' "$1" "$2" "$(verdict "$2" "$3" "$4")"
}
printf '\n| target | measured | verdict |\n|---|---:|---|\n'
if [ -n "${M[small-cv25519:mailunseal]:-}" ]; then
    target "small Curve25519 signed: at most 0.25 x gpg" "$(ratio "${M[small-cv25519:mailunseal]}" "${M[small-cv25519:gpg]}")" 0.25 "<="
    target "small Curve25519 signed: at most 0.35 x sq" "$(ratio "${M[small-cv25519:mailunseal]}" "${M[small-cv25519:sq]}")" 0.35 "<="
fi
if [ -n "${M[small:mailunseal]:-}" ]; then
    target "small RSA-3072 signed: at most 0.38 x gpg" "$(ratio "${M[small:mailunseal]}" "${M[small:gpg]}")" 0.38 "<="
    target "small RSA-3072 signed: at most 0.52 x sq" "$(ratio "${M[small:mailunseal]}" "${M[small:sq]}")" 0.52 "<="
fi
if [ -n "${BB[random-64m:mailunseal]:-}" ]; then
    target "64 MiB random signed, back to back: at least 450 MB/s" "$(rate "${P[random-64m]}" "${BB[random-64m:mailunseal]}")" 450 ">="
fi
if [ -n "${MI[random-64m:mailunseal]:-}" ]; then
    target "64 MiB random signed, after $idle s idle: at most 0.40 x the fastest peer" "$(ratio "${MI[random-64m:mailunseal]}" "$(fastest random-64m)")" 0.40 "<="
fi
if [ -n "${MI[text-64m:mailunseal]:-}" ]; then
    target "64 MiB text signed, after $idle s idle: at most 0.25 x gpg" "$(ratio "${MI[text-64m:mailunseal]}" "${MI[text-64m:gpg]}")" 0.25 "<="
fi
if [ -n "${PCS[mailunseal]:-}" ]; then
    target "1000 small, 15 at a time: at least 2 x sq's messages per CPU-second" "$(ratio "${PCS[mailunseal]}" "${PCS[sq]}")" 2 ">="
fi
for fixture in "${fixtures[@]}"; do
    read -r name _ <<<"$fixture"
    [ -n "${HWM[$name:mailunseal]:-}" ] || continue
    target "$name: peak RSS at most message + plaintext + 16 MiB ($(mb $((S[$name] + P[$name] + (16 << 20)))) MB)" \
        "$(mb $((HWM[$name:mailunseal] * 1024)))" "$(mb $((S[$name] + P[$name] + (16 << 20))))" "<="
    target "$name: VmPeak at most message + plaintext + 64 MiB ($(mb $((S[$name] + P[$name] + (64 << 20)))) MB)" \
        "$(mb $((PEAK[$name:mailunseal] * 1024)))" "$(mb $((S[$name] + P[$name] + (64 << 20))))" "<="
done
