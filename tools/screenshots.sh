#!/usr/bin/env bash
# Pictures of the main window after a run with errors, the wait window, the
# message window and the final message, taken on a virtual X display in a
# throw-away installation. Usage: tools/screenshots.sh [folder]
# (default: build/screenshots). Needs xvfb-run (Debian package xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/screenshots}"
cmake --build build --target vcs_screenshots >/dev/null
mkdir -p "$out"
out="$(cd "$out" && pwd)"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" build/app/demo/vcs_screenshots "$out"
echo "Images dans $out"
