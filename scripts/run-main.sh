#!/usr/bin/env bash
# Installs what is needed, builds, prepares the demonstration installation when
# none is there and runs the main job on it (on the embedded default).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec scripts/demo.sh
