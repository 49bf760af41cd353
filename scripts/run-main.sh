#!/usr/bin/env bash
# Installs what is needed, builds the programs and the demonstration set-up
# (the tests, fuzz targets and benchmarks are left to scripts/test.sh), prepares
# the demonstration installation when none is there and runs the main job on
# it (on the embedded default).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build --target CreationPortesMonnaies --target CreationPortesMonnaiesBatch \
  --target vcs_demo_setup
exec scripts/demo.sh
