#!/bin/sh
# Builds the clang tree with AddressSanitizer, UndefinedBehaviorSanitizer (no recovery) and
# LeakSanitizer (build-fuzz, shared with scripts/fuzz.sh) and runs the whole test suite there:
# unit, end-to-end (on the sanitized filter binary), corpus and integration tests, and the
# replay of the saved fuzz regression inputs. Then the read-ahead thread once under
# ThreadSanitizer (build-tsan): its tests and the end-to-end test that runs the filter with it
# and without it.
#   scripts/sanitize.sh [ctest arguments...]
set -eu
cd "$(dirname "$0")/.."
dir=build-fuzz
export LC_ALL=C.UTF-8
# The filter binary the end-to-end tests run inherits these.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="report_objects=1"

cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DMAILUNSEAL_FUZZ=ON \
    -DMAILUNSEAL_BENCH=OFF -DMAILUNSEAL_WERROR=ON >/dev/null
cmake --build "$dir" -j "$(nproc)"
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" "$@"

tsan=build-tsan
cmake -S . -B "$tsan" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DMAILUNSEAL_TSAN=ON \
    -DMAILUNSEAL_BENCH=OFF -DMAILUNSEAL_WERROR=ON >/dev/null
cmake --build "$tsan" -j "$(nproc)" --target mailunseal io_tests e2e_tests
TSAN_OPTIONS="halt_on_error=1" ctest --test-dir "$tsan" --output-on-failure -R "^ReadAhead\\."
