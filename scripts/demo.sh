#!/usr/bin/env bash
# Prepares a demonstration installation under <root> ($VERBANECSV2_ROOT, by
# default ~/.local/share/VerbaneCSv2) when none is there, then runs the wallet
# job on it: in the window when a display is available, without windows
# otherwise. An existing installation is used as it stands.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${VCS_BUILD_DIR:-build}"

"$build/app/demo/vcs_demo_setup"
echo "Avant : $("$build/app/demo/vcs_demo_setup" --summary)"

status=0
window="$build/app/main/CreationPortesMonnaies"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$window" ]; then
  "$window" || status=$?
else
  "$build/app/batch/CreationPortesMonnaiesBatch" || status=$?
fi

echo "Après : $("$build/app/demo/vcs_demo_setup" --summary)"
exit "$status"
