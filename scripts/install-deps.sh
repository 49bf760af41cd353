#!/usr/bin/env bash
# Installs (idempotently) every Debian 12 package the build, the tests and the
# demonstration run need. Run as root.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev
  qt6-base-dev
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils
  firebird3.0-server firebird3.0-examples
  xvfb xauth
  libxcb1-dev openbox xdotool x11-utils x11-apps acl
  # the Debian package: its build, lintian, and the checks of scripts/package-test.sh
  debhelper lintian librsvg2-bin desktop-file-utils man-db
  # the window tests on Wayland: the compositor, its input module's headers, Qt's platform
  weston
  libweston-10-dev
  qt6-wayland
  # the window tests through the accessibility bus, as a screen reader reads them
  dbus
  at-spi2-core
  python3-pyatspi
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get -o DPkg::Lock::Timeout=900 update -q
  apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${missing[@]}"
fi
# On a machine with systemd the package starts its own server on port 3050; the
# tests start and stop one of their own, so that one is stopped.
if command -v systemctl >/dev/null 2>&1 && systemctl is-active --quiet firebird3.0 2>/dev/null; then
  systemctl stop firebird3.0 || true
fi
