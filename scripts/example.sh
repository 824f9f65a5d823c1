#!/bin/sh
# Sets everything up on a fresh Debian 12 machine (as root), builds mailunseal and runs it on
# the bundled example message with the example keyring.
set -eu
cd "$(dirname "$0")/.."
export LC_ALL=C.UTF-8
sh scripts/install-deps.sh
sh scripts/build.sh build
status=0
HOME="$PWD/examples/home" ./build/mailunseal < examples/message.eml || status=$?
echo "mailunseal exit status: $status" >&2
