#!/bin/sh
# Installs the Debian 12 packages that running, building and testing mailunseal need; the one
# place that lists them, in two parts. Only what is missing is installed, and no package may
# start a daemon.
#   install-deps.sh              both parts
#   install-deps.sh --runtime    the run-time part only (a mail server that installs a build)
set -eu

# Run time: the libraries the filter is linked with (shared by default; with
# -DMAILUNSEAL_STATIC_LIBS=ON only libisal2 stays shared), libssl3 for the libcrypto it loads
# for RSA keys, GnuPG for mailunseal-keyring.
runtime="
libgcrypt20 libgpg-error0 libssl3 zlib1g libbz2-1.0 libisal2 libstdc++6 libgcc-s1
gnupg
"
# Build and test: compilers and headers, the test and benchmark libraries, the sanitizer
# toolchain, the MTA (Postfix, whose tests start a private instance of their own) and the mail
# delivery agents and man the integration tests run, libfaketime (with
# python3 to set it up) for the run with the clock set ahead, and rnp, which verifies the SHA3
# signatures of signed results that GnuPG 2.2 cannot.
build="
g++ cmake ninja-build pkg-config
libgcrypt20-dev libssl-dev zlib1g-dev libbz2-dev libisal-dev
libgtest-dev libbenchmark-dev
clang libclang-rt-14-dev
dovecot-core dovecot-sieve dovecot-lmtpd procmail man-db libfaketime python3
rnp
postfix maildrop
"

packages="$runtime $build"
if [ "${1:-}" = --runtime ]; then
    packages=$runtime
fi

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" != 0 ]; then
    echo "install-deps: missing packages:$missing (run as root to install them)" >&2
    exit 1
fi

policy=/usr/sbin/policy-rc.d
had_policy=no
[ -e "$policy" ] && had_policy=yes
if [ "$had_policy" = no ]; then
    printf '#!/bin/sh\nexit 101\n' > "$policy"
    chmod 755 "$policy"
    trap 'rm -f "$policy"' EXIT
fi
apt-get update
# Postfix without a system configuration: the tests bring their own, and nothing listens.
echo "postfix postfix/main_mailer_type select No configuration" | debconf-set-selections
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
