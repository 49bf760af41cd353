#!/usr/bin/env bash
# Builds one fuzz target with clang and libFuzzer (address and undefined-
# behaviour sanitizers) in build-fuzz/, and runs it for a while on a working
# copy of its corpus. New inputs go to build-fuzz/corpus/<target>/, a crash to
# build-fuzz/artifacts/; copy the ones worth keeping into tests/fuzz/corpus/.
#   scripts/fuzz.sh TARGET [SECONDS]     e.g. scripts/fuzz.sh files_inifile 300
# TARGET is the name of tests/fuzz/TARGET_fuzz.cpp; no TARGET lists them.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ]; then
  echo "usage: scripts/fuzz.sh TARGET [SECONDS]; targets:" >&2
  for f in tests/fuzz/*_fuzz.cpp; do b=$(basename "$f" _fuzz.cpp); echo "  $b" >&2; done
  exit 2
fi
target=$1
seconds=${2:-60}
[ -f "tests/fuzz/${target}_fuzz.cpp" ] || { echo "no tests/fuzz/${target}_fuzz.cpp" >&2; exit 2; }

# CI never fuzzes, so the compiler is installed here rather than by install-deps.sh.
if ! command -v clang++ >/dev/null 2>&1; then
  apt-get -o DPkg::Lock::Timeout=900 update -q
  apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends clang
fi
if [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] && command -v ccache >/dev/null 2>&1; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DVCS_FUZZ=ON >/dev/null
cmake --build build-fuzz --target "${target}_fuzz"

work="build-fuzz/corpus/$target"
mkdir -p "$work" build-fuzz/artifacts
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen
exec "build-fuzz/tests/fuzz/${target}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
  -max_len=8192 -timeout=10 -artifact_prefix="build-fuzz/artifacts/${target}-" \
  "$work" "tests/fuzz/corpus/$target"
