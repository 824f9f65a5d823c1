#!/bin/sh
# Runs scripts/check-layers.sh on trees with one planted file each: the includes that cross a layer
# line, written from the source root or relative to the including file, must be refused with the
# line that names them; the includes a layer may make must pass.
#   check_layers_test.sh SCRIPT
set -u
script=$1
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
failures=0

# plant FILE INCLUDE EXPECTED: a tree holding FILE, whose one line includes INCLUDE (with its
# quotes or angle brackets); EXPECTED is "pass" or the layer the script must name as crossed to.
plant() {
    file=$1
    include=$2
    expected=$3
    rm -rf "$T/tree"
    mkdir -p "$T/tree/platform" "$T/tree/filter" "$T/tree/$(dirname "$file")"
    printf '#include %s\n' "$include" > "$T/tree/$file"
    out=$(sh "$script" "$T/tree" 2>&1)
    status=$?
    if [ "$expected" = pass ]; then
        if [ $status -ne 0 ]; then
            echo "FAIL: $file including $include was refused: $out"
            failures=$((failures + 1))
        fi
    elif [ $status -eq 0 ] || ! printf '%s\n' "$out" | grep -qF "$file:1: " ||
         ! printf '%s\n' "$out" | grep -qF "($expected): across a layer line"; then
        echo "FAIL: $file including $include: expected a refusal naming $expected, got status $status: $out"
        failures=$((failures + 1))
    fi
}

# Across a layer line, from the source root.
plant platform/crypto/planted.cpp '"platform/openpgp/object.h"' openpgp
plant platform/crypto/planted.cpp '"platform/mime/content_type.h"' mime
plant platform/mime/planted.cpp '"platform/openpgp/object.h"' openpgp
plant platform/openpgp/planted.cpp '"platform/mime/entity.h"' mime
plant platform/wire/planted.h '"platform/core/failure.h"' core
plant platform/core/planted.cpp '"platform/codec/radix64.h"' codec
plant platform/openpgp/planted.cpp '<gcrypt.h>' cryptolib
plant filter/planted.cpp '<openssl/evp.h>' cryptolib
# Across a layer line, relative to the including file.
plant platform/crypto/planted.cpp '"../mime/content_type.h"' mime
plant platform/crypto/planted.cpp '"./../openpgp/object.h"' openpgp
plant platform/mime/codec/planted.cpp '"../../openpgp/object.h"' openpgp
plant platform/io/planted.cpp '"../../filter/decryptor.h"' filter
# Naming nothing of the tree, or a file loose in platform/.
plant platform/crypto/planted.cpp '"../../../elsewhere.h"' 'outside the layers'
plant platform/crypto/planted.cpp '"../../tests/support/run_filter.h"' 'outside the layers'
plant platform/planted.cpp '"platform/core/failure.h"' core
# Allowed.
plant platform/crypto/planted.cpp '"platform/wire/vocabulary.h"' pass
plant platform/crypto/planted.cpp '<gcrypt.h>' pass
plant platform/crypto/planted.cpp '"hash.h"' pass
plant platform/openpgp/planted.cpp '"../crypto/hash.h"' pass
plant platform/openpgp/packets/planted.cpp '"../../wire/vocabulary.h"' pass
plant platform/mime/planted.cpp '"platform/codec/radix64.h"' pass
plant filter/planted.cpp '"platform/mime/entity.h"' pass
plant filter/mime_support/planted.cpp '"../../platform/openpgp/object.h"' pass

[ $failures -eq 0 ] || exit 1
echo "PASS"
