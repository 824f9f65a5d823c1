#!/bin/sh
# Sets everything up on a fresh Debian 12 machine (as root) and passes the whole test suite.
set -eu
cd "$(dirname "$0")/.."
export LC_ALL=C.UTF-8
sh scripts/install-deps.sh
sh scripts/build.sh build
ctest --test-dir build --output-on-failure -j "$(nproc)"
# The same suite under AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer (clang),
# then every fuzz target for a bounded time in that tree.
sh scripts/sanitize.sh
sh scripts/fuzz.sh 20
# The benchmark script once on tiny fixtures, the filter alone: proves it works, times nothing.
bash bench/run.sh --tiny --filter-only --binary build/mailunseal
