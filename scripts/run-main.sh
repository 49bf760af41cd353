#!/usr/bin/env bash
# Installs what is needed, builds, and runs the main job on the embedded default.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec build/bench/wallet_bench --small
