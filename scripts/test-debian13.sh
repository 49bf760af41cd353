#!/usr/bin/env bash
# Builds and tests this checkout on Debian 13 (trixie), from any Debian host,
# as root: a fresh root file system made by the distribution's own tool
# (mmdebstrap) from the Debian archive that the host's apt sources name, the
# project's dependencies installed in it by scripts/install-deps.sh, then, in
# a network namespace of its own (loopback only: its Firebird server and the
# host's never meet), the whole of scripts/test.sh there: the build with
# warnings as errors, every test on the embedded engine and on the release's
# own Firebird server, the window tests under Xvfb and openbox, the run as an
# ordinary user, and the Debian package built, installed, tried and purged.
#   bash scripts/test-debian13.sh
# Prints how long each part took. Environment:
#   VCS_DEBIAN13_CACHE  where downloaded packages are
#                       kept between runs (default /var/cache/vcs-debian13)
#   VCS_DEBIAN13_KEEP=1 keep the root file system after the run (its path is
#                       printed); by default it is removed, even on failure
set -euo pipefail
cd "$(dirname "$0")/.."

suite=trixie
src=/srv/verbanecsv2
commit=$(git rev-parse --short HEAD 2>/dev/null || echo inconnu)

# ---- Inside the namespaces (the script runs itself there, see below) ----

# Mounts what the build and the tests need in the root file system: the
# namespaces' own proc and loopback-only sys, a /dev of the usual nodes only,
# a pseudo-terminal instance and a shared memory folder of its own, and a
# private /tmp. They go away with the mount namespace.
mount_root() {
  local root=$1 node
  mount -t proc -o nosuid,nodev,noexec proc "$root/proc"
  mount -t sysfs -o nosuid,nodev,noexec,ro sysfs "$root/sys"
  mount -t tmpfs -o nosuid,mode=0755 vcs-dev "$root/dev"
  for node in null zero full random urandom tty; do
    touch "$root/dev/$node"
    mount --bind "/dev/$node" "$root/dev/$node"
  done
  mkdir "$root/dev/pts" "$root/dev/shm"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts "$root/dev/pts"
  ln -s pts/ptmx "$root/dev/ptmx"
  mount -t tmpfs -o nosuid,nodev,mode=1777 vcs-shm "$root/dev/shm"
  ln -s /proc/self/fd "$root/dev/fd"
  ln -s /proc/self/fd/0 "$root/dev/stdin"
  ln -s /proc/self/fd/1 "$root/dev/stdout"
  ln -s /proc/self/fd/2 "$root/dev/stderr"
  mount -t tmpfs -o nosuid,nodev,mode=1777 vcs-tmp "$root/tmp"
}

# --in-namespace ROOT NETWORK COMMAND: mounts, then runs COMMAND in the
# sources' folder there, in a login-like environment; NETWORK is "own" in a
# network namespace of its own (its loopback brought up), "host" when the
# archive must be reached. The root file system becomes the namespace's own
# root (pivot_root, the host's let go): a chrooted process could not make the
# user namespaces that a test makes.
if [ "${1:-}" = --in-namespace ]; then
  root=$2 network=$3 command=$4
  if [ "$network" = own ]; then ip link set lo up; fi
  mount --rbind "$root" "$root"
  mount_root "$root"
  mkdir -p "$root/.host"
  cd "$root"
  pivot_root . .host
  umount -l /.host
  rmdir /.host
  exec /usr/bin/env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 TERM=dumb \
    CI="${CI:-}" VCS_COMMIT="$commit" bash -c "cd $src && $command"
fi

# ---- On the host ----

if [ "$(id -u)" != 0 ]; then
  echo "test-debian13: run it as root" >&2
  exit 2
fi
for tool in mmdebstrap:mmdebstrap unshare:util-linux ip:iproute2; do
  command -v "${tool%%:*}" >/dev/null 2>&1 && continue
  apt-get -o DPkg::Lock::Timeout=900 update -q
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${tool#*:}"
done

# The archive: the one the host's apt sources name for its own release, its
# updates and its security fixes, asked for the same suites of Debian 13.
. /etc/os-release
host_suite=${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}
host_sources() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && awk '$1 == "deb" { i = 2; if ($2 ~ /^\[/) { while ($i !~ /\]$/) i++; i++ } print $i, $(i + 1) }' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # deb822 stanzas: every URI with every suite of a stanza of type deb.
    awk 'function flush() { if (deb && enabled) for (u in uris) for (s in suites) print uris[u], suites[s];
                            deb = 0; enabled = 1; delete uris; delete suites }
         BEGIN { enabled = 1 }
         /^[[:space:]]*$/ { flush(); next }
         /^#/ { next }
         tolower($1) == "types:" { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
         tolower($1) == "enabled:" { enabled = (tolower($2) != "no") }
         tolower($1) == "uris:" { for (i = 2; i <= NF; i++) uris[i] = $i }
         tolower($1) == "suites:" { for (i = 2; i <= NF; i++) suites[i] = $i }
         END { flush() }' "$f"
  done
}
mirrors=()
declare -A seen=()
while read -r uri host_part; do
  case "$host_part" in
    "$host_suite" | "$host_suite"-updates | "$host_suite"-security)
      line="deb $uri $suite${host_part#"$host_suite"} main"
      [ -n "${seen[$line]:-}" ] || mirrors+=("$line")
      seen[$line]=1
      ;;
  esac
done < <(host_sources)
# The release's own suite first.
mapfile -t mirrors < <(printf '%s\n' "${mirrors[@]}" | sort -t ' ' -k3,3)
if ! printf '%s\n' "${mirrors[@]}" | grep -q " $suite main$"; then
  echo "test-debian13: the host's apt sources name no archive for $host_suite" >&2
  exit 1
fi
printf 'Debian 13 archive: %s\n' "${mirrors[@]}"

cache=${VCS_DEBIAN13_CACHE:-/var/cache/vcs-debian13}
mkdir -p "$cache/archives/partial"
times=()
work=$(mktemp -d /var/tmp/vcs-debian13.XXXXXX)
root=$work/root
log=$work/tests.log
cleanup() {
  local status=$?
  set +e
  # The parts done, even when one failed.
  echo
  echo "== Debian 13: times"
  printf '%s\n' "${times[@]}"
  if [ "${VCS_DEBIAN13_KEEP:-0}" = 1 ]; then
    echo "test-debian13: root file system kept in $root"
  elif findmnt -rn -o TARGET | grep -q "^$work/"; then
    echo "test-debian13: something is still mounted under $work: left in place" >&2
  else
    rm -rf --one-file-system "$work"
  fi
  exit "$status"
}
trap cleanup EXIT
namespaces() { unshare --mount --pid --kill-child --propagation private "$@"; }
now() { date +%s; }

started=$(now)
echo "== Debian 13: root file system ($suite, variant apt)"
# Packages downloaded by an earlier run are used again (the essential ones
# kept for that), the new ones kept for the next run. A root file system of
# one run: dpkg need not sync each file it unpacks, apt fetches no
# translations.
# mmdebstrap hands apt a descriptor that a dash command line writes to, and
# dash reads one digit only there: no descriptor left open by whoever started
# this script may push that number past 9.
(
  for fd in $(ls /proc/$BASHPID/fd); do
    case $fd in 0 | 1 | 2 | 200 | 255) ;; *) eval "exec $fd>&-" 2>/dev/null || true ;; esac
  done
  flock 200
  mmdebstrap --variant=apt --mode=root --skip=essential/unlink \
    --dpkgopt=force-unsafe-io --aptopt='Acquire::Languages "none"' --include=mount \
    --setup-hook="mkdir -p \"\$1\"/var/cache/apt/archives" \
    --setup-hook="sync-in '$cache/archives' /var/cache/apt/archives/" \
    --customize-hook="sync-out /var/cache/apt/archives '$cache/archives'" \
    "$suite" "$root" "${mirrors[@]}"
) 200>"$cache/lock"
# The loopback names, offline (the tests reach their server as localhost).
printf '127.0.0.1\tlocalhost\n127.0.1.1\t%s\n::1\tlocalhost ip6-localhost ip6-loopback\n' "$(hostname)" >"$root/etc/hosts"
# Services are never started by a package's scripts there.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 0755 "$root/usr/sbin/policy-rc.d"
mkdir -p "$root$src"
# The sources as a fresh clone has them.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf - | tar -xf - -C "$root$src"
else
  tar --exclude='./build*' --exclude=./.git -cf - . | tar -xf - -C "$root$src"
fi
rootfs_done=$(now)
times+=("root file system: $((rootfs_done - started)) s")

echo "== Debian 13: dependencies (scripts/install-deps.sh)"
cp /etc/resolv.conf "$root/etc/resolv.conf"
(
  flock 9
  mount_cache="mount --bind '$cache/archives' '$root/var/cache/apt/archives'"
  namespaces bash -c "$mount_cache && exec bash '$0' --in-namespace '$root' host 'bash scripts/install-deps.sh'"
) 9>"$cache/lock"
rm -f "$root/etc/resolv.conf"
deps_done=$(now)
times+=("dependencies: $((deps_done - rootfs_done)) s")

# From here on, no network: a namespace with its own loopback. The README's
# two commands, the first one's (the programs, the demonstration run), the
# rest of the build, then the tests.
echo "== Debian 13: the programs and the demonstration run (scripts/run-main.sh)"
namespaces --net bash "$0" --in-namespace "$root" own 'bash scripts/run-main.sh'
first_done=$(now)
times+=("programs and demonstration (run-main.sh): $((first_done - deps_done)) s")

echo "== Debian 13: the rest of the build (scripts/build.sh)"
namespaces --net bash "$0" --in-namespace "$root" own 'bash scripts/build.sh'
build_done=$(now)
times+=("rest of the build: $((build_done - first_done)) s")

echo "== Debian 13: tests (scripts/test.sh)"
status=0
namespaces --net bash "$0" --in-namespace "$root" own 'bash scripts/test.sh' 2>&1 | tee "$log" || status=$?
tests_done=$(now)
package=$(sed -n 's/^Paquet : construit en \([0-9]*\) s, essayé en \([0-9]*\) s$/\1 \2/p' "$log")
times+=("tests: $((tests_done - build_done)) s${package:+ (the package: built in ${package% *} s, tried in ${package#* } s)}")
times+=("total: $((tests_done - started)) s")
exit "$status"
