#!/usr/bin/env bash
# Runs, as an ordinary user (never root, as the people who use the programs),
# on the embedded default: the demonstration set-up and the headless job, the
# window program's start-up under a virtual display, and every test that does
# not need the server (the server tests need its administrator's password:
# they stay with root). Run as root from scripts/test.sh, after the build and
# root's own test run.
set -euo pipefail
cd "$(dirname "$0")/.."
umask 022
user=${VCS_TEST_USER:-vcs-ci}
id -u "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/bash "$user"
home=$(getent passwd "$user" | cut -d: -f6)

# The user must reach the tree: let it through any folder above it that is
# closed to others (a clone under /root), and nothing more (search only; for
# everyone where the file system keeps no access lists).
dir=$PWD
while [ "$dir" != / ]; do
  runuser -u "$user" -- test -x "$dir" || setfacl -m "u:$user:x" "$dir" || chmod o+x "$dir"
  dir=$(dirname "$dir")
done
if ! runuser -u "$user" -- test -r CMakeLists.txt -a -x build/app/batch/CreationPortesMonnaiesBatch; then
  echo "test-as-user: $user cannot read the tree or the build" >&2
  exit 1
fi
# ctest keeps its logs in build/Testing: the user's while it runs. The lists
# of tests are brought up to date first, by root, who may write them, and
# made readable.
ctest --test-dir build -N >/dev/null
find build/tests -maxdepth 1 -name '*_tests.cmake' -exec chmod a+r {} +
mkdir -p build/Testing
chown -R "$user:" build/Testing
trap 'chown -R root: build/Testing' EXIT

# A clean environment, as a login gives it: no variable of root's run (the
# server's password, a lock folder) reaches the user.
as_user() {
  runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" SHELL=/bin/bash \
    PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 "$@"
}

echo "== $user: demonstration set-up and headless job"
demo_root="$home/vcs-demo"
rm -rf "$demo_root"
out=$(as_user VERBANECSV2_ROOT="$demo_root" bash scripts/demo.sh)
echo "$out"
grep -q "^Après : 300 individus, 580 portes monnaies, 0 individus sans porte monnaie$" <<<"$out"

echo "== $user: the window program's start-up, ended by SIGTERM"
rm -f "$demo_root/user.reg"
as_user VERBANECSV2_ROOT="$demo_root" xvfb-run -a bash -c '
  build/app/main/CreationPortesMonnaies & pid=$!
  for _ in $(seq 300); do
    xwininfo -root -tree 2>/dev/null | grep -q "Création des portes monnaies resto" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  xwininfo -root -tree | grep -q "Création des portes monnaies resto" || { echo "no window" >&2; exit 1; }
  kill -TERM "$pid"
  wait "$pid"'
grep -q '"InstallPath"' "$demo_root/user.reg"

echo "== $user: the tests that need no server"
as_user ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 600 -LE server
