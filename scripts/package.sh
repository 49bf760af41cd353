#!/usr/bin/env bash
# Builds the Debian package from this checkout into build-deb/ and checks it
# with lintian (an error or a warning fails; debian/*.lintian-overrides say why
# a tag is accepted). The version is the one of the top CMakeLists.txt.
#   bash scripts/package.sh      -> build-deb/verbanecsv2-portes-monnaies_<version>_<arch>.deb
# Needs what scripts/install-deps.sh installs (debhelper, lintian, ...). The
# package's build is its own (the distribution's hardening flags, the
# machine-wide layout, no tests); ccache keeps a rebuild short.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build-deb
package=verbanecsv2-portes-monnaies

version=$(sed -n 's/^project(VerbaneCSv2Wallets VERSION \([0-9][0-9.]*\)[ )].*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "package.sh: no version in CMakeLists.txt" >&2; exit 1; }

# The sources as a fresh clone has them (tracked files and new ones that are
# not ignored), away from the build trees.
rm -rf "$out"
mkdir -p "$out/src"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf - | tar -xf - -C "$out/src"
  commit=$(git rev-parse --short HEAD)
  date=$(git log -1 --format=%aD)
else
  tar --exclude='./build*' --exclude=./.git -cf - . | tar -xf - -C "$out/src"
  # A copy of a checkout may say which commit it is (scripts/test-debian13.sh).
  commit=${VCS_COMMIT:-inconnu}
  date=$(date -R)
fi

# The changelog takes the version from the build, so that it is written once.
cat >"$out/src/debian/changelog" <<CHANGELOG
$package ($version) unstable; urgency=medium

  * Version $version, construite depuis le dépôt (commit $commit).

 -- Équipe VerbaneCSv2 <paquets@verbanecsv2.example.org>  $date
CHANGELOG

if [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] && command -v ccache >/dev/null 2>&1; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
(cd "$out/src" && dpkg-buildpackage -b -us -uc -j"$(nproc)")

deb=$(ls "$out/${package}_${version}_"*.deb)
echo "Paquet : $deb"
lintian --fail-on error,warning --display-info --tag-display-limit 0 "$deb"
