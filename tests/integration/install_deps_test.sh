#!/bin/sh
# The package list's parts: run time within build within all, and neither run time nor build
# pulls in what only the tests need (a server build installs --build).
#   install_deps_test.sh SOURCE_DIR
set -u
script=$1/scripts/install-deps.sh
. "$(dirname "$0")/lib.sh"
setup_dir

sh "$script" --runtime --list | sort > "$T/runtime"
sh "$script" --build --list | sort > "$T/build"
sh "$script" --list | sort > "$T/all"

# within SMALL LARGE: every package of SMALL is in LARGE.
within() {
    extra=$(comm -23 "$T/$1" "$T/$2")
    [ -z "$extra" ] || { printf "in %s, not in %s:\n%s\n" "$1" "$2" "$extra"; return 1; }
}

# none_of PART PACKAGE...: PART lists none of the packages.
none_of() {
    part=$1
    shift
    for p in "$@"; do
        grep -q -x -F -e "$p" "$T/$part" && { echo "$part lists $p"; return 1; }
    done
    return 0
}

# all_of PART PACKAGE...: PART lists every one of the packages.
all_of() {
    part=$1
    shift
    for p in "$@"; do
        grep -q -x -F -e "$p" "$T/$part" || { echo "$part lacks $p"; return 1; }
    done
}

check "run time is within build" within runtime build
check "build is within all" within build all
check "the run time has the libraries and gnupg" all_of runtime libgcrypt20 libssl3 libisal2 gnupg
# cpack -G DEB runs file(1) on every installed file before dpkg-shlibdeps, and stops without it.
check "the build has the headers and what cpack -G DEB runs" all_of build libgcrypt20-dev \
    libisal-dev dpkg-dev file
test_only="libgtest-dev libbenchmark-dev clang dovecot-core procmail postfix maildrop lintian debootstrap"
# shellcheck disable=SC2086 # one argument a package
check "run time and build hold nothing only the tests need" none_of build $test_only
# shellcheck disable=SC2086
check "all holds the test packages" all_of all $test_only
sh "$script" --bogus > /dev/null 2>&1
rc=$?
check "an unknown option is refused" test "$rc" -eq 2
finish
