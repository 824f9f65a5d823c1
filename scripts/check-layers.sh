#!/bin/sh
# Fails when an include of platform/ or filter/ crosses a layer line. The layers, each allowed the
# ones after its colon:
#   wire (platform/wire/):              wire
#   core (platform/core/, platform/io/): core
#   codec (platform/codec/):            core, codec
#   crypto (platform/crypto/):          wire, core, crypto, the C crypto libraries
#   mime (platform/mime/):              core, codec, mime
#   openpgp (platform/openpgp/):        wire, core, codec, crypto, openpgp
#   filter (filter/):                   everything but the C crypto libraries
# So mime and openpgp never see each other, only crypto touches libgcrypt and libcrypto, and
# nothing below filter/ includes it. The build holds the same lines for includes written from the
# source root (each library sees only the include roots of what it links); this script also
# catches what the build cannot: an include relative to the including file ("../mime/entity.h"),
# which the compiler looks up in that file's own folder first, and a quoted include that names
# nothing of the tree.
#   scripts/check-layers.sh [source root, default the checkout]
set -eu
cd "${1:-$(dirname "$0")/..}"

find platform filter -name '*.h' -o -name '*.cpp' | sort |
    xargs grep -Hn '^[[:space:]]*#[[:space:]]*include' |
    awk '
    function layer(path) {
        if (path ~ /^filter\//) return "filter"
        if (path ~ /^platform\/(core|io)\//) return "core"
        if (path ~ /^platform\/(wire|codec|crypto|mime|openpgp)\//) {
            split(path, parts, "/")
            return parts[2]
        }
        return ""
    }
    # The path a quoted include names, from the source root: as written when it starts at one of
    # the two top folders, else from the including file'"'"'s folder, with "." and ".." resolved.
    function resolved(target, file,    count, parts, i, depth, out, result) {
        if (target ~ /^(platform|filter)\//) return target
        sub(/\/[^\/]*$/, "", file)
        count = split(file "/" target, parts, "/")
        depth = 0
        for (i = 1; i <= count; i++) {
            if (parts[i] == "" || parts[i] == ".") continue
            if (parts[i] == "..") {
                if (depth == 0) return ""
                depth--
                continue
            }
            out[++depth] = parts[i]
        }
        result = ""
        for (i = 1; i <= depth; i++) result = result (i > 1 ? "/" : "") out[i]
        return result
    }
    BEGIN {
        allowed["wire"] = " wire "
        allowed["core"] = " core "
        allowed["codec"] = " core codec "
        allowed["crypto"] = " wire core crypto cryptolib "
        allowed["mime"] = " core codec mime "
        allowed["openpgp"] = " wire core codec crypto openpgp "
        allowed["filter"] = " wire core codec crypto mime openpgp filter "
        bad = 0
    }
    {
        split($0, at, ":")
        file = at[1]
        line = at[2]
        from = layer(file)
        if (match($0, /"[^"]*"/)) {
            target = substr($0, RSTART + 1, RLENGTH - 2)
            to = layer(resolved(target, file))
            if (to == "") {
                to = "outside the layers"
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
