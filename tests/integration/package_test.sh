#!/bin/sh
# The Debian package: cpack -G DEB makes mailunseal_VERSION_amd64.deb with the programs, the
# manual pages, the recipes, the copyright file and the changelog; lintian finds no error in
# it; dpkg -i installs it into a fresh Debian 12 root that holds only the run-time packages,
# and there the filter prints its version and decrypts a message (libcrypto loaded and all).
#   package_test.sh BUILD_DIR SOURCE_DIR DATA_DIR
#
# The root is made once per machine by debootstrap (minbase, with the run-time part of
# scripts/install-deps.sh) from the mirror apt is configured with, and kept as a tarball in
# $MAILUNSEAL_ROOT_CACHE (default /var/cache/mailunseal-tests); each run unpacks a fresh copy.
# Without a mirror to reach the test is skipped.
set -u
build=$1
src=$2
data=$3
. "$(dirname "$0")/lib.sh"

# The package's tools check signatures and dates against the real clock (debootstrap verifies
# the archive's Release file): a faked clock stays outside this test.
unset LD_PRELOAD FAKETIME FAKETIME_SHARED

for tool in cpack dpkg-deb dpkg-shlibdeps lintian; do
    command -v "$tool" > /dev/null || skip "$tool not found (see scripts/install-deps.sh)"
done
setup_dir

version=$("$build/mailunseal" --version | head -n 1)
version=${version#mailunseal }
deb=mailunseal_${version}_amd64.deb

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$T/pkg" > "$T/cpack.log" 2>&1
rc=$?
check "cpack -G DEB makes $deb" test "$rc" -eq 0 -a -f "$T/pkg/$deb"
[ -f "$T/pkg/$deb" ] || { cat "$T/cpack.log"; finish; }
dpkg-deb --contents "$T/pkg/$deb" | awk '{ print $NF }' | sed 's|^\./|/|' > "$T/contents"
dpkg-deb --field "$T/pkg/$deb" Depends > "$T/depends"
dpkg-deb --field "$T/pkg/$deb" Recommends > "$T/recommends"

holds() {
    grep -q -x -F -e "$1" "$T/contents" || { echo "$1 is not in the package"; return 1; }
}

depends_on() {
    grep -q -e "\\(^\\|, \\)$1\\( \\|,\\|$\\)" "$T/depends" ||
        { echo "Depends: $(cat "$T/depends")"; return 1; }
}

for program in mailunseal mailunseal-keyring mailunseal-passthrough; do
    check "it holds /usr/bin/$program" holds "/usr/bin/$program"
done
for page in "$src"/docs/*.1; do
    name=$(basename "$page")
    check "it holds the manual page $name" holds "/usr/share/man/man1/$name.gz"
done
check "it holds the copyright file" holds /usr/share/doc/mailunseal/copyright
check "it holds the changelog" holds /usr/share/doc/mailunseal/changelog.gz
if [ -d "$src/contrib/examples" ]; then
    (cd "$src/contrib/examples" && find . -type f) | sed 's|^\.|/usr/share/doc/mailunseal/examples|' \
        > "$T/examples"
    while IFS= read -r example; do
        check "it holds $example" holds "$example"
    done < "$T/examples"
fi
# The libraries linked, found by dpkg-shlibdeps, and libcrypto's, which is loaded at run time.
for library in libc6 libgcrypt20 libisal2 zlib1g libbz2-1.0 libssl3; do
    check "it depends on $library" depends_on "$library"
done
check "it recommends gnupg" grep -q -x 'gnupg' "$T/recommends"

lintian --allow-root --fail-on error "$T/pkg/$deb" > "$T/lintian" 2>&1
rc=$?
check "lintian reports no error" test "$rc" -eq 0
sed 's/^/lintian: /' "$T/lintian"

# The fresh root, from the cache or made now.
[ "$(id -u)" = 0 ] || { echo "SKIP: the installation in a fresh root needs root"; finish; }
command -v debootstrap > /dev/null || skip "debootstrap not found (see scripts/install-deps.sh)"
runtime=$(sh "$src/scripts/install-deps.sh" --runtime --list | tr '\n' ',' | sed 's/,$//')

# The first URIs of a Debian source that serves bookworm, in either form apt reads.
debian_mirror() {
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk '/^URIs:/ { uri = $2 } /^Suites:/ && / bookworm( |$)/ && uri != "" { print uri; exit }
             /^$/ { uri = "" }' "$f"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        awk '$1 == "deb" && $0 !~ /security/ { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) {
             if ($(i + 1) == "bookworm") { print $i; exit } } }' "$f"
    done
}
mirror=${MAILUNSEAL_DEBIAN_MIRROR:-$(debian_mirror | head -n 1)}
[ -n "$mirror" ] || skip "no Debian bookworm mirror in /etc/apt/sources.list*"
cache=${MAILUNSEAL_ROOT_CACHE:-/var/cache/mailunseal-tests}
key=$(printf '%s %s\n' "$mirror" "$runtime" | sha256sum | cut -c 1-12)
tarball=$cache/bookworm-minbase-$key.tar.gz
if [ ! -f "$tarball" ]; then
    mkdir -p "$cache" || skip "cannot make $cache"
    echo "making the Debian 12 root (debootstrap from $mirror, once per machine)"
    start=$(date +%s)
    if ! debootstrap --variant=minbase --include="$runtime" bookworm "$T/made" "$mirror" \
        > "$T/debootstrap.log" 2>&1; then
        tail -n 5 "$T/debootstrap.log"
        skip "debootstrap could not make a root from $mirror (no mirror reachable?)"
    fi
    if ! { tar -C "$T/made" -czf "$tarball.part" . && mv "$tarball.part" "$tarball"; }; then
        rm -f "$tarball.part"
        fail "cannot write $tarball"
        finish
    fi
    rm -rf "$T/made"
    echo "made $tarball in $(($(date +%s) - start)) s"
fi
root=$T/root
mkdir "$root"
tar -C "$root" -xzf "$tarball" || { fail "cannot unpack $tarball"; finish; }

cp "$T/pkg/$deb" "$root/tmp/"
chroot "$root" dpkg -i "/tmp/$deb" > "$T/dpkg.log" 2>&1
rc=$?
check "dpkg -i installs it into the fresh root" test "$rc" -eq 0
[ "$rc" -eq 0 ] || { cat "$T/dpkg.log"; finish; }

# Every library the program needs, named in its dynamic section or loaded by name (libcrypto,
# platform/crypto/libcrypto.h), comes from a package that the package depends on.
loaded=$(sed -n 's/.*kLibCryptoSoname = "\(.*\)";.*/\1/p' "$src/platform/crypto/libcrypto.h")
check "the library loaded at run time is known ($loaded)" test -n "$loaded"
if command -v readelf > /dev/null; then
    needed=$(readelf -d "$build/mailunseal" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    for soname in $needed $loaded; do
        owner=$(chroot "$root" dpkg -S "*/$soname" 2> /dev/null | head -n 1 | cut -d : -f 1)
        check "$soname comes from a dependency (${owner:-no package})" depends_on "${owner:-none}"
    done
fi

# in_root COMMAND...: runs COMMAND in the root as a user with a home of its own.
mkdir -p "$root/home/user/.gnupg"
cp "$data/secring.gpg" "$root/home/user/.gnupg/secring.gpg"
chmod 700 "$root/home/user/.gnupg"
chmod 600 "$root/home/user/.gnupg/secring.gpg"
in_root() {
    chroot "$root" env -i HOME=/home/user PATH=/usr/bin:/bin LC_ALL=C.UTF-8 "$@"
}

in_root mailunseal --version > "$T/version" 2> "$T/err"
rc=$?
check "mailunseal --version runs there" test "$rc" -eq 0 -a ! -s "$T/err"
check "it is version $version" test "$(head -n 1 "$T/version")" = "mailunseal $version"
check "ISA-L is built in" grep -q '^ISA-L [0-9]' "$T/version"
in_root mailunseal-keyring --version > "$T/keyring-version" 2>&1
check "mailunseal-keyring --version runs there" \
    test "$(cat "$T/keyring-version")" = "mailunseal-keyring $version"

# One decryption (an RSA key: libcrypto is loaded), the same octets as the build's filter.
in_root mailunseal < "$data/encrypted.eml" > "$T/decrypted" 2> "$T/err"
rc=$?
check "a message decrypts there" test "$rc" -eq 0 -a ! -s "$T/err"
clean_env HOME="$root/home/user" "$build/mailunseal" < "$data/encrypted.eml" > "$T/expected"
check "the same octets as the build's filter" cmp -s "$T/decrypted" "$T/expected"
check "the plaintext is there" grep -q 'PINEAPPLE-7' "$T/decrypted"
finish
