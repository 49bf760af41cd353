#!/usr/bin/env bash
# Installs what is needed, builds, starts a Firebird server on loopback for the
# lost-link tests, runs every test, and stops the server again.
#   scripts/test.sh              the ordinary build, in ./build
#   scripts/test.sh --sanitize   the same suite built with AddressSanitizer and
#                                UndefinedBehaviorSanitizer, in ./build-asan
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
build_options=()
if [ "${1:-}" = --sanitize ]; then
  # Any report fails the test that caused it: undefined behaviour stops the
  # program (built without recovery), errors and leaks abort it. Only the
  # database client library's own process-long allocations are suppressed,
  # silently: tests read the standard error of the programs they run.
  build=build-asan
  # -O1 with line tables only: reports keep their file and line, and the
  # build takes about half the time of the ordinary -O2 -g.
  # No benchmarks: they are never run there.
  build_options=(-DVCS_SANITIZE=ON -DVCS_BENCH=OFF "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")
  # No strict_string_checks: it reports the X keyboard library's legal strndup
  # of names that are not NUL-terminated. No tracking of __tls_get_addr: the
  # database engine leaves a stale dynamic thread-local slot behind it, which
  # the leak checker's tracer then reads and crashes on at the program's end.
  export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:intercept_tls_get_addr=0
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  export LSAN_OPTIONS="suppressions='$PWD/scripts/lsan-suppressions.txt':print_suppressions=0"
elif [ $# -gt 0 ]; then
  echo "usage: $0 [--sanitize]" >&2
  exit 2
fi

scripts/install-deps.sh
scripts/build.sh "$build" "${build_options[@]}"

# shellcheck source=scripts/firebird-server.sh
. scripts/firebird-server.sh
fb_server_stop
# A password of this run only: the server is stopped with the run.
server_password="t$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')"
fb_server_set_password "$server_password"
# The server tests stop, kill and restart this same server through the script:
# they need its port, pid file and log.
export FB_PORT FB_PIDFILE FB_LOG
if [ "$FB_PORT" = 3050 ]; then
  export VERBANECSV2_TEST_SERVER=localhost
else
  export VERBANECSV2_TEST_SERVER="localhost/$FB_PORT"
fi
export VERBANECSV2_TEST_SERVER_USER=SYSDBA
export VERBANECSV2_TEST_SERVER_PASSWORD="$server_password"
export VERBANECSV2_TEST_SERVER_DIR=/tmp/vcs-fbserver-dbs
rm -rf "$VERBANECSV2_TEST_SERVER_DIR"
fb_dbdir "$VERBANECSV2_TEST_SERVER_DIR"
# A test may have restarted the server: find it again through the pid file.
trap 'unset FB_SERVER_PID; fb_server_stop' EXIT
fb_server_start
# fb_server_start exports ISC_USER/ISC_PASSWORD for isql; the tests must not
# inherit them, or the embedded tests would silently go through the server.
unset ISC_USER ISC_PASSWORD

ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 600

# The ordinary build only: the sanitized run is about our code's memory and
# behaviour, not about crashes, accounts or packaging.
if [ "$build" = build ]; then
  # A short crash campaign: runs killed at random moments, on the embedded
  # engine and on the server, then checked (the full one: 50 kills a mode).
  scripts/crash-campaign.sh --kills 5
  # The same programs and tests as an ordinary user.
  scripts/test-as-user.sh
  # The Debian package, built, installed, tried as ordinary users and purged.
  bash scripts/package-test.sh
fi
