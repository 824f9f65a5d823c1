#!/bin/sh
# Sets everything up on a fresh Debian 12 machine (as root) and passes the whole test suite.
set -eu
cd "$(dirname "$0")/.."
export LC_ALL=C.UTF-8
sh scripts/install-deps.sh
sh scripts/build.sh build
ctest --test-dir build --output-on-failure -j "$(nproc)"
# The same suite with the clock at 2040-01-01: nothing may depend on today's date.
sh scripts/test-faked-clock.sh build
# The benchmark script once on tiny fixtures, the filter alone: proves it works, times nothing.
bash bench/run.sh --tiny --filter-only --binary build/mailunseal
# Every fuzz target for a bounded time in the clang tree (AddressSanitizer and
# UndefinedBehaviorSanitizer), then the whole suite again in that tree, LeakSanitizer included.
sh scripts/fuzz.sh 20
sh scripts/sanitize.sh
