#!/bin/sh
# Installs the Debian 12 packages that building, testing and running mailunseal need; the one
# place that lists them. Only what is missing is installed, and no package may start a daemon.
set -eu

packages="
g++ cmake ninja-build pkg-config
libgcrypt20-dev libssl-dev zlib1g-dev libbz2-dev libisal-dev
libgtest-dev libbenchmark-dev
gnupg
clang libclang-rt-14-dev
dovecot-core dovecot-sieve dovecot-lmtpd procmail man-db
"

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
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
