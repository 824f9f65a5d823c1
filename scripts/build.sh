#!/bin/sh
# Configures and builds mailunseal into build/ (or the directory given) with warnings as errors.
set -eu
cd "$(dirname "$0")/.."
dir=${1:-build}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMAILUNSEAL_WERROR=ON >/dev/null
cmake --build "$dir" -j "$(nproc)"
