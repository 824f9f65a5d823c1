#!/usr/bin/env bash
# The samples of RFC 9580 Appendix A, transcribed from the RFC text: the v6 secret key of A.4
# (Ed25519 primary, X25519 subkey, unprotected) as keyrings/rfc9580-v6.gpg; the X25519 message
# of A.8.5 (v6 PKESK, SEIPD v2 in OCB, a padding packet after the literal data); and the
# password-only messages of A.9.5 (EAX), A.10.5 (OCB) and A.11.5 (GCM), v6 SKESKs, which the
# filter must decline. Needs gpg (only to dearmor), python3, and node with the pinned OpenPGP.js
# (openpgpjs/), which opens the A.8.5 message as a second implementation.
set -euo pipefail
source "$(dirname "$0")/common.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cd "$here"
(cd openpgpjs && npm ci --no-audit --no-fund --silent)
mkdir -p keyrings
rm -rf rfc9580-* keyrings/rfc9580-*.gpg

cat >"$work/a4.asc" <<'ARMOR'
-----BEGIN PGP PRIVATE KEY BLOCK-----

xUsGY4d/4xsAAAAg+U2nu0jWCmHlZ3BqZYfQMxmZu52JGggkLq2EVD34laMAGXKB
exK+cH6NX1hs5hNhIB00TrJmosgv3mg1ditlsLfCsQYfGwoAAABCBYJjh3/jAwsJ
BwUVCg4IDAIWAAKbAwIeCSIhBssYbE8GCaaX5NUt+mxyKwwfHifBilZwj2Ul7Ce6
2azJBScJAgcCAAAAAK0oIBA+LX0ifsDm185Ecds2v8lwgyU2kCcUmKfvBXbAf6rh
RYWzuQOwEn7E/aLwIwRaLsdry0+VcallHhSu4RN6HWaEQsiPlR4zxP/TP7mhfVEe
7XWPxtnMUMtf15OyA51YBMdLBmOHf+MZAAAAIIaTJINn+eUBXbki+PSAld2nhJh/
LVmFsS+60WyvXkQ1AE1gCk95TUR3XFeibg/u/tVY6a//1q0NWC1X+yui3O24wpsG
GBsKAAAALAWCY4d/4wKbDCIhBssYbE8GCaaX5NUt+mxyKwwfHifBilZwj2Ul7Ce6
2azJAAAAAAQBIKbpGG2dWTX8j+VjFM21J0hqWlEg+bdiojWnKfA5AQpWUWtnNwDE
M0g12vYxoWM8Y81W+bHBw805I8kWVkXU6vFOi+HWvv/ira7ofJu16NnoUkhclkUr
k0mXubZvyl4GBg==
-----END PGP PRIVATE KEY BLOCK-----
ARMOR
cat >"$work/rfc9580-x25519-ocb.asc" <<'ARMOR'
-----BEGIN PGP MESSAGE-----

wV0GIQYSyD8ecG9jCP4VGkF3Q6HwM3kOk+mXhIjR2zeNqZMIhRmHzxjV8bU/gXzO
WgBM85PMiVi93AZfJfhK9QmxfdNnZBjeo1VDeVZheQHgaVf7yopqR6W1FT6NOrfS
aQIHAgZhZBZTW+CwcW1g4FKlbExAf56zaw76/prQoN+bAzxpohup69LA7JW/Vp0l
yZnuSj3hcFj0DfqLTGgr4/u717J+sPWbtQBfgMfG9AOIwwrUBqsFE9zW+f1zdlYo
bhF30A+IitsxxA==
-----END PGP MESSAGE-----
ARMOR
cat >"$work/rfc9580-password-eax.asc" <<'ARMOR'
-----BEGIN PGP MESSAGE-----

w0AGHgcBCwMIpa5XnR/F2Cv/aSJPkZmTs1Bvo7WaanPP+MXvxfQcV/tU4cImgV14
KPX5LEVOtl6+AKtZhsaObnxV0mkCBwEGn/kOOzIZZPOkKRPI3MZhkyUBUifvt+rq
pJ8EwuZ0F11KPSJu1q/LnKmsEiwUcOEcY9TAqyQcapOK1Iv5mlqZuQu6gyXeYQR1
QCWKt5Wala0FHdqW6xVDHf719eIlXKeCYVRuM5o=
-----END PGP MESSAGE-----
ARMOR
cat >"$work/rfc9580-password-ocb.asc" <<'ARMOR'
-----BEGIN PGP MESSAGE-----

wz8GHQcCCwMIVqKY0vXjZFP/z8xcEWZO2520JZDX3EawckG2EsOBLP/76gDyNHsl
ZBEj+IeuYNT9YU4IN9gZ02zSaQIHAgYgpmH3MfyaMDK1YjMmAn46XY21dI6+/wsM
WRDQns3WQf+f04VidYA1vEl1TOG/P/+n2tCjuBBPUTPPQqQQCoPu9MobSAGohGv0
K82nyM6dZeIS8wHLzZj9yt5pSod61CRzI/boVw==
-----END PGP MESSAGE-----
ARMOR
cat >"$work/rfc9580-password-gcm.asc" <<'ARMOR'
-----BEGIN PGP MESSAGE-----

wzwGGgcDCwMI6dOXhbIHAAj/tC58SD70iERXyzcmubPbn/d25fTZpAlS4kRymIUa
v/91Jt8t1VRBdXmneZ/SaQIHAwb8uUSQvLmLvcnRBsYJAmaUD3LontwhtVlrFXax
Ae0Pn/xvxtZbv9JNzQeQlm5tHoWjAFN4TLHYtqBpnvEhVaeyrWJYUxtXZR/Xd3kS
+pXjXZtAIW9ppMJI2yj/QzHxYykHOZ5v+Q==
-----END PGP MESSAGE-----
ARMOR

gpg --dearmor <"$work/a4.asc" >keyrings/rfc9580-v6.gpg
# A.8's cleartext, the literal data without a header block.
printf 'Hello, world!' >"$work/rfc9580-x25519-ocb.entity"
node openpgpjs/make.mjs unwrap "$work" rfc9580-x25519-ocb keyrings/rfc9580-v6.gpg no
fixture rfc9580-x25519-ocb "$work/rfc9580-x25519-ocb.asc" "$work/rfc9580-x25519-ocb.entity" \
    --inner "$work/rfc9580-x25519-ocb.inner" --not-entity
for mode in eax ocb gcm; do
    python3 fixture.py "rfc9580-password-$mode" "rfc9580-password-$mode" "$work/rfc9580-password-$mode.asc" --declined
done
echo "RFC 9580 samples written to $here"
