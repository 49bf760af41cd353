#!/usr/bin/env bash
# Configures and builds (warnings are errors): everything, or only the targets
# named with --target.
#   scripts/build.sh [FOLDER [CMAKE_OPTION... | --target TARGET...]]   default folder: ./build
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
shift $(($# > 0 ? 1 : 0))
options=()
targets=()
while [ $# -gt 0 ]; do
  if [ "$1" = --target ] && [ $# -gt 1 ]; then
    targets+=(--target "$2")
    shift 2
  else
    options+=("$1")
    shift
  fi
done
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVCS_WARNINGS_AS_ERRORS=ON "${options[@]}"
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
