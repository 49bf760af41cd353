#!/usr/bin/env bash
# Pictures of every window of the kit, frames and titles included: the main
# window after a run with errors, the wait window while the job runs, the final
# message, the message window and the information memo window, each in the
# platform's look and in the suite's skin (files ending in "-habille"). They are
# taken on a virtual X display managed by openbox, in a throw-away
# installation. Usage: tools/screenshots.sh [folder] (default:
# build/screenshots). Needs Xvfb and openbox (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/screenshots}"
cmake --build build --target vcs_screenshots >/dev/null
mkdir -p "$out"
out="$(cd "$out" && pwd)"

work="$(mktemp -d)"
server_pid=""
manager_pid=""
cleanup() {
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
echo "Images dans $out"
