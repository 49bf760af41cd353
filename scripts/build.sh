#!/usr/bin/env bash
# Configures and builds everything (warnings are errors).
#   scripts/build.sh [FOLDER [CMAKE_OPTION...]]   default folder: ./build
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
shift $(($# > 0 ? 1 : 0))
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVCS_WARNINGS_AS_ERRORS=ON "$@"
cmake --build "$build" -j"$(nproc)"
