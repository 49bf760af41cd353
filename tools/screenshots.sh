#!/usr/bin/env bash
# Pictures of every window of the kit, frames and titles included: the main
# window after a run with errors, the wait window while the job runs (also
# after it was moved partly off the screen and back, and after it was minimised
# and restored, during the run), the final message, the message window and the
# information memo window, each in the platform's look and in the suite's skin
# (files ending in "-habille"). They are taken on a virtual X display managed
# by openbox, in a throw-away installation; then the same windows on a Wayland
# compositor (weston's headless back end), as whole-screen pictures named
# "wayland-*". Usage: tools/screenshots.sh [folder] (default:
# build/screenshots). Needs Xvfb, openbox, weston and Qt's Wayland platform
# (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/screenshots}"
cmake --build build --target vcs_screenshots >/dev/null
mkdir -p "$out"
out="$(cd "$out" && pwd)"

work="$(mktemp -d)"
server_pid=""
manager_pid=""
weston_pid=""
cleanup() {
  [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null || true
  [ -n "$manager_pid" ] && kill "$manager_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A free display number, chosen by the server itself.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb ne démarre pas" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
openbox >"$work/openbox.log" 2>&1 &
manager_pid=$!
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done

QT_QPA_PLATFORM=xcb build/app/demo/vcs_screenshots "$out"

# The same windows on Wayland: a compositor of this run's own, its socket in a
# runtime folder of its own.
runtime="$work/runtime"
mkdir -m 700 "$runtime"
socket="vcs-screenshots-$$"
XDG_RUNTIME_DIR="$runtime" weston --backend=headless-backend.so --use-pixman --debug --no-config \
  --idle-time=0 --width=1024 --height=768 --socket="$socket" >"$work/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 100); do [ -S "$runtime/$socket" ] && break; sleep 0.1; done
[ -S "$runtime/$socket" ] || { echo "weston ne démarre pas" >&2; cat "$work/weston.log" >&2; exit 1; }
sleep 1 # its desktop (background, panel) drawn first
env -u DISPLAY XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland \
  build/app/demo/vcs_screenshots "$out"
echo "Images dans $out"
