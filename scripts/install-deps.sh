#!/bin/sh
# Installs the Debian 12 packages that running, building and testing mailunseal need; the one
# place that lists them, in three named parts. Only what is missing is installed, and no package
# may start a daemon.
#   install-deps.sh            all three parts
#   install-deps.sh --build    run time and build: what a server that builds mailunseal needs
#   install-deps.sh --runtime  the run-time part only (a mail server that installs a build)
#   ... --list                 prints the packages of the parts, one a line, installs nothing
set -eu

# Run time: the shared libraries the filter is linked with (the C++ runtime is linked in), GnuPG
# for mailunseal-keyring.
runtime="
libgcrypt20 libgpg-error0 libssl3 zlib1g libbz2-1.0 libisal2
gnupg
"
# Build: the compiler, CMake and Ninja, the libraries' headers, and dpkg-dev and file for the
# Debian package (cpack -G DEB picks the programs to hand dpkg-shlibdeps with file(1), and stops
# without it).
build="
g++ cmake ninja-build pkg-config
libgcrypt20-dev libssl-dev zlib1g-dev libbz2-dev libisal-dev
dpkg-dev file
"
# Test: the test and benchmark libraries, the sanitizer toolchain, the MTA (Postfix, whose tests
# start a private instance of their own) and the mail delivery agents and man the integration
# tests run, libfaketime (with python3 to set it up) for the run with the clock set ahead, the
# readers that verify signed results besides gpg (notmuch, and rnp for the SHA3 signatures that
# GnuPG 2.2 cannot), a German locale and GnuPG's translations for the keyring maker's test,
# debootstrap and lintian for the package's test, and perl beyond perl-base (File::Find) for the
# man page's failure-text check.
test="
libgtest-dev libbenchmark-dev perl
clang libclang-rt-14-dev
dovecot-core dovecot-sieve dovecot-lmtpd procmail man-db libfaketime python3
rnp notmuch
postfix maildrop
locales gnupg-l10n
debootstrap lintian
"

parts=all
list=no
for arg in "$@"; do
    case $arg in
        --runtime) parts=runtime ;;
        --build) parts=build ;;
        --list) list=yes ;;
        *)
            echo "usage: install-deps.sh [--runtime | --build] [--list]" >&2
            exit 2
            ;;
    esac
done
case $parts in
    runtime) packages=$runtime ;;
    build) packages="$runtime $build" ;;
    *) packages="$runtime $build $test" ;;
esac
if [ "$list" = yes ]; then
    # shellcheck disable=SC2086
    printf '%s\n' $packages
    exit 0
fi

# The keyring maker's test runs gpg in de_DE.UTF-8, which Debian's locales package only defines.
german_locale_missing() {
    [ "$parts" = all ] && ! locale -a 2> /dev/null | grep -q -i '^de_DE\.utf-\?8$'
}

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing="$missing $p"
    fi
done
if [ -z "$missing" ] && ! german_locale_missing; then
    exit 0
fi

if [ "$(id -u)" != 0 ]; then
    echo "install-deps: missing packages:${missing:- none} (run as root to install them)" >&2
    german_locale_missing && echo "install-deps: missing the de_DE.UTF-8 locale" >&2
    exit 1
fi

if [ -n "$missing" ]; then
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
fi
if german_locale_missing; then
    localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
