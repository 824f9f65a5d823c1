#!/bin/sh
# A build needs ISA-L unless told otherwise: configuring where pkg-config finds no libisal stops
# with a message naming libisal-dev and the switch; -DMAILUNSEAL_ISAL=OFF configures and builds
# a filter whose --version says that ISA-L is not built in, and which inflates with zlib.
#   isal_configure_test.sh SOURCE_DIR DATA_DIR
set -u
src=$1
data=$2
. "$(dirname "$0")/lib.sh"
command -v pkg-config > /dev/null || skip "pkg-config not found"
setup_dir

# A pkg-config directory that holds libgcrypt's files and nothing else.
mkdir "$T/pc"
for module in libgcrypt gpg-error; do
    dir=$(pkg-config --variable pcfiledir "$module") || skip "no $module.pc"
    cp "$dir/$module.pc" "$T/pc/"
done

# configure NAME [OPTION...]: a fresh build directory $T/NAME, its output in $T/NAME.log.
configure() {
    name=$1
    shift
    env PKG_CONFIG_LIBDIR="$T/pc" PKG_CONFIG_PATH= cmake -S "$src" -B "$T/$name" -G Ninja \
        -DMAILUNSEAL_TESTS=OFF -DMAILUNSEAL_BENCH=OFF "$@" > "$T/$name.log" 2>&1
}

configure default
rc=$?
check "without libisal: configuring fails" test "$rc" -ne 0
check "the message names libisal-dev" grep -q 'install libisal-dev' "$T/default.log"
check "the message names the switch" grep -q -e '-DMAILUNSEAL_ISAL=OFF' "$T/default.log"
# Unoptimised: the test only needs the binary to exist.
configure off -DMAILUNSEAL_ISAL=OFF -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0
rc=$?
check "-DMAILUNSEAL_ISAL=OFF configures" test "$rc" -eq 0
[ "$rc" -eq 0 ] || { cat "$T/off.log"; finish; }
cmake --build "$T/off" --target mailunseal > "$T/build.log" 2>&1
rc=$?
check "-DMAILUNSEAL_ISAL=OFF builds" test "$rc" -eq 0
[ "$rc" -eq 0 ] || { tail -n 20 "$T/build.log"; finish; }
"$T/off/mailunseal" --version > "$T/version"
check "--version says ISA-L is not built in" grep -q -x 'ISA-L not built in (zlib inflates)' \
    "$T/version"
install_home "$data/secring.gpg"
clean_env HOME="$T/home" "$T/off/mailunseal" < "$data/encrypted.eml" > "$T/out" 2> "$T/err"
rc=$?
check "zlib alone decrypts a compressed message" test "$rc" -eq 0 -a ! -s "$T/err"
finish
