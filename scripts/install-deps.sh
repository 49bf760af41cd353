#!/usr/bin/env bash
# Installs (idempotently) every Debian package the build, the tests and the
# demonstration run need, on Debian 12 (bookworm) or 13 (trixie). Run as root.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
# The Firebird series of the release: the client library, the embedded engine
# and the server of the server tests are of one series (Debian 13 has the 4.0
# client library only; its 3.0 engine and server are not used here).
. /etc/os-release
# The compositor's module headers are named after its major version.
case "${VERSION_ID:-}" in
  12) fb=3.0 weston=10 ;;
  *) fb=4.0 weston=14 ;;
esac
packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev
  qt6-base-dev
  firebird-dev libfbclient2 "firebird$fb-server-core" "firebird$fb-utils"
  "firebird$fb-server" "firebird$fb-examples"
  xvfb xauth
  libxcb1-dev openbox xdotool x11-utils x11-apps acl
  # the Debian package: its build, lintian, and the checks of scripts/package-test.sh
  build-essential debhelper lintian librsvg2-bin desktop-file-utils man-db
  # the window tests on Wayland: the compositor, its input module's headers, Qt's platform
  weston
  "libweston-$weston-dev"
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
if command -v systemctl >/dev/null 2>&1 && systemctl is-active --quiet "firebird$fb" 2>/dev/null; then
  systemctl stop "firebird$fb" || true
fi
