#!/bin/sh
# Fails when an include of platform/ or filter/ crosses a layer line. The layers, each allowed the
# ones after its colon:
#   core (platform/*.h, platform/io/):  core
#   codec (platform/codec/):            core, codec
#   crypto (platform/crypto/):          core, crypto, the C crypto libraries, and of the packet
#                                       layer only platform/openpgp/vocabulary.h (which includes
#                                       nothing of ours)
#   mime (platform/mime/):              core, codec, mime
#   openpgp (platform/openpgp/):        core, codec, crypto, openpgp
#   filter (filter/):                   everything but the C crypto libraries
# So mime and openpgp never see each other, only crypto touches libgcrypt and libcrypto, and
# nothing below filter/ includes it.
#   scripts/check-layers.sh [source root, default the checkout]
set -eu
cd "${1:-$(dirname "$0")/..}"

find platform filter -name '*.h' -o -name '*.cpp' | sort |
    xargs grep -Hn '^[[:space:]]*#[[:space:]]*include' |
    awk '
    function layer(path) {
        if (path ~ /^filter\//) return "filter"
        if (path ~ /^platform\/io\// || path ~ /^platform\/[^\/]*$/) return "core"
        if (path ~ /^platform\/(codec|crypto|mime|openpgp)\//) {
            split(path, parts, "/")
            return parts[2]
        }
        return ""
    }
    BEGIN {
        allowed["core"] = " core "
        allowed["codec"] = " core codec "
        allowed["crypto"] = " core crypto cryptolib "
        allowed["mime"] = " core codec mime "
        allowed["openpgp"] = " core codec crypto openpgp "
        allowed["filter"] = " core codec crypto mime openpgp filter "
        bad = 0
    }
    {
        split($0, at, ":")
        file = at[1]
        line = at[2]
        from = layer(file)
        if (match($0, /"[^"]*"/)) {
            target = substr($0, RSTART + 1, RLENGTH - 2)
            to = layer(target)
            if (to == "" || (from == "crypto" && target == "platform/openpgp/vocabulary.h")) {
                to = from
            }
            if (file == "platform/openpgp/vocabulary.h") {
                to = "ours"  # the header the crypto layer may see stays free of our headers
            }
        } else if (match($0, /<(gcrypt\.h|gpg-error\.h|openssl\/[^>]*)>/)) {
            target = substr($0, RSTART, RLENGTH)
            to = "cryptolib"
        } else {
            next
        }
        if (index(allowed[from], " " to " ") == 0) {
            printf "%s:%s: the %s layer includes %s (%s): across a layer line\n", file, line, from, target, to
            bad = 1
        }
    }
    END { exit bad }
    '
