#!/bin/sh
# Builds the clang sanitizer+fuzz tree (build-fuzz), replays every saved regression input, then
# runs each libFuzzer target for a bounded time, several side by side.
#   scripts/fuzz.sh [seconds per target, default 20] [jobs side by side, default nproc]
# Seeds come from tests/data and, where it exists, from ../shared/corpus (set MAILUNSEAL_CORPUS
# to use another); they are laid out under build-fuzz/ at run time and never committed. Crash
# inputs land in build-fuzz/fuzz-artifacts/<target>/: minimise one with
#   build-fuzz/fuzz/<target>_fuzz -minimize_crash=1 -runs=10000 <input>
# and save it under tests/data/fuzz-regressions/<target>/.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-20}
jobs=${2:-$(nproc)}
dir=build-fuzz
corpus=${MAILUNSEAL_CORPUS:-../shared/corpus}
export LC_ALL=C.UTF-8

cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DMAILUNSEAL_FUZZ=ON \
    -DMAILUNSEAL_BENCH=OFF -DMAILUNSEAL_WERROR=ON >/dev/null
cmake --build "$dir" -j "$(nproc)"

ctest --test-dir "$dir" -L fuzz --output-on-failure -j "$jobs"

[ "$seconds" -gt 0 ] || exit 0

# Seeds. The targets that pick a read size take it from the first octet: the seeds get one.
seeds=$dir/fuzz-seeds
rm -rf "$seeds"
data=tests/data
messages="$data/messages/*.eml $data/producers/*/message.eml"
[ -d "$corpus" ] && messages="$messages $corpus/*/message.eml"
prefixed() {  # target file...
    t=$1
    shift
    mkdir -p "$seeds/$t"
    for f in "$@"; do
        [ -f "$f" ] || continue
        { printf '\005'; cat "$f"; } >"$seeds/$t/$(echo "$f" | tr / _)"
    done
}
plain() {  # target file...
    t=$1
    shift
    mkdir -p "$seeds/$t"
    for f in "$@"; do
        [ -f "$f" ] && cp "$f" "$seeds/$t/$(echo "$f" | tr / _)"
    done
    return 0
}
# shellcheck disable=SC2086
{
    plain decrypt $messages
    prefixed header $messages $data/plaintexts/*.bin
    prefixed structure $messages $data/plaintexts/*.bin $data/fuzz-regressions/structure/*
    mkdir -p "$seeds/multipart"
    for f in $messages $data/plaintexts/*.bin; do
        { printf '\005\000'; cat "$f"; } >"$seeds/multipart/$(echo "$f" | tr / _)"
    done
    mkdir -p "$seeds/content_type"
    n=0
    cat $messages $data/plaintexts/*.bin | grep -ai '^content-type:' | sort -u |
        while IFS= read -r line; do
            n=$((n + 1))
            printf '%s' "${line#*:}" | tr -d '\r' >"$seeds/content_type/$n"
        done
    prefixed base64 $messages $data/plaintexts/binary-attachment.bin
    prefixed quoted_printable $data/plaintexts/*.bin
    prefixed uuencode fuzz/seeds/uuencode/*
    prefixed armor $messages $data/keyrings/armored.asc
    prefixed keyring $data/keyrings/*.gpg $data/keys/*.gpg $data/producers/keyrings/*.gpg
    [ -d "$corpus" ] && prefixed keyring "$corpus"/*/home/.gnupg/secring.gpg
    prefixed packet $data/signatures/*.sig $data/keyrings/*.gpg $data/keys/*.gpg
    # Packets made for the target's fixed session key (fuzz/seeds/make-encrypted-data.py).
    plain encrypted_data $data/fuzz-regressions/encrypted_data/*
}
# Decrypted payloads as GnuPG lays them down: compressed literal data in each algorithm, with
# signatures in front, for the payload loop and the result assembly.
gnupghome=$(mktemp -d)
trap 'rm -rf "$gnupghome"' EXIT
mkdir -p "$seeds/payload" "$seeds/assembly"
# The protected header sections (RFC 9788) of the producer fixtures too.
for p in $data/plaintexts/signed-sha256.bin $data/plaintexts/binary-attachment.bin \
    $data/plaintexts/nonascii-nocharset.bin $data/plaintexts/not-mime-entity.bin \
    $data/producers/mail-hp-cipher/plaintext.bin \
    $data/producers/deltachat-hp-cipher-signed/plaintext.bin; do
    for algo in uncompressed zip zlib bzip2; do
        out="$seeds/payload/$(basename "$p" .bin)-$algo"
        { printf '\005'; gpg --homedir "$gnupghome" --batch --quiet --compress-algo "$algo" \
            --store -o - "$p" 2>/dev/null; } >"$out" || rm -f "$out"
    done
done
for s in $data/signatures/*.sig; do
    p=$data/plaintexts/$(basename "$s" .sig).bin
    # An old-format literal packet of indeterminate length runs to the end of the data.
    { printf '\005'; cat "$s"; printf '\257b\000\000\000\000\000'; cat "$p"; } \
        >"$seeds/payload/$(basename "$s" .sig)-signed"
done
# What hostile senders send, none of it needing a key: decompression bombs (a few hundred
# octets that inflate to 256 MiB and 64 MiB) for the payload loop, a boundary as long as the
# target takes over a mebibyte line of its own octets for the multipart reader, and 30 000
# distinct content headers for the header reader.
for b in $data/hostile/bomb-*.pgp; do
    { printf '\005'; cat "$b"; } >"$seeds/payload/$(basename "$b" .pgp)"
done
dashes() { head -c "$1" /dev/zero | tr '\000' -; }
{ printf '\005\377'; dashes 255; printf '\r\nx'; dashes 1000000; printf '\r\n--'; dashes 255
    printf '\r\n\r\nA\r\n--'; dashes 255; printf -- '--\r\n'; } >"$seeds/multipart/long-boundary"
awk 'BEGIN { printf "\005"; for (i = 0; i < 30000; i++) printf "Content-X%d: v\r\n", i
             printf "\r\nbody\r\n" }' >"$seeds/header/many-content-headers"
cp "$seeds/payload/"* "$seeds/assembly/"

# Each target fuzzes from its own working corpus (kept between runs in build-fuzz) and its seeds.
logs=$dir/fuzz-logs
rm -rf "$logs"
mkdir -p "$logs"
export dir seeds logs seconds
# shellcheck disable=SC2016
ls "$dir"/fuzz/*_fuzz | xargs -P "$jobs" -n 1 sh -c '
    name=$(basename "$1" _fuzz)
    mkdir -p "$dir/fuzz-corpus/$name" "$dir/fuzz-artifacts/$name" "$seeds/$name"
    # The readers that hostile inputs drove to quadratic time or to memory exhaustion only with
    # inputs of more than 64 KiB take inputs up to 1 MiB.
    case $name in
    multipart | header | payload | assembly | structure) max_len=1048576 ;;
    *) max_len=65536 ;;
    esac
    if "$1" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 -max_len="$max_len" \
        -print_final_stats=1 -artifact_prefix="$dir/fuzz-artifacts/$name/" \
        "$dir/fuzz-corpus/$name" "$seeds/$name" >"$logs/$name.log" 2>&1; then
        echo ok >"$logs/$name.status"
    else
        echo crash >"$logs/$name.status"
    fi' sh
status=0
for bin in "$dir"/fuzz/*_fuzz; do
    name=$(basename "$bin" _fuzz)
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$name.log")
    cov=$(grep -o 'cov: [0-9]*' "$logs/$name.log" | tail -n 1)
    if [ "$(cat "$logs/$name.status" 2>/dev/null)" = ok ]; then
        echo "fuzz $name: ok, ${runs:-?} runs, ${cov:-cov: ?}"
    else
        echo "fuzz $name: CRASH (see $logs/$name.log and $dir/fuzz-artifacts/$name/)"
        status=1
    fi
done
exit $status
