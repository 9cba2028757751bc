#!/bin/sh
# The Debian package as a user gets it: cpack builds it from the build folder, its fields,
# contents and Debian's own checks (lintian) are looked at; then dpkg installs it on this
# machine, the programs and manual pages work from PATH, and it goes away cleanly. The
# install changes the machine's own package database, so it runs only where that is meant
# to happen: in CI (CI set) or in a container, and as root; elsewhere the test says so and
# skips (status 77) after the checks of the package itself. Usage: deb_test.sh BUILD VERSION
set -u
build=$1 version=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/deb-test.XXXXXX")
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
trap 'rm -rf "$work"' EXIT
# Ends the test here as skipped, unless a check of the package failed already.
skip() {
  [ $failures -eq 0 ] || exit 1
  echo "SKIP: $*"
  exit 77
}
in_container() {
  systemd-detect-virt --container --quiet 2>/dev/null || [ -f /.dockerenv ] || [ -f /run/.containerenv ]
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
# A cross build's package is for its own architecture, not this machine's.
deb=$(ls "$work"/vornek_"${version}"_*.deb 2>/dev/null)
[ -f "$deb" ] || { ls "$work"; echo "FAIL: no vornek_${version}_ARCH.deb"; exit 1; }
architecture=$(dpkg-deb -f "$deb" Architecture)
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vornek ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = editors ] || fail "Section: $(field Section)"
field Maintainer | grep -q '<.*@.*>' || fail "Maintainer: $(field Maintainer)"
# The shared-library scan names the C library and the terminal library vornek uses.
for library in libc6 libncursesw6; do
  field Depends | grep -q "$library" || fail "Depends lacks $library: $(field Depends)"
done
[ "$(field Description | wc -l)" -gt 3 ] || fail "Description has no long text"
dpkg-deb -c "$deb" | awk '{print $6}' >"$work/contents"
for path in ./usr/bin/vornek ./usr/bin/zelt ./usr/share/man/man1/vornek.1.gz \
            ./usr/share/man/man1/zelt.1.gz ./usr/share/doc/vornek/copyright \
            ./usr/share/doc/vornek/changelog.gz; do
  grep -qx "$path" "$work/contents" || fail "the package lacks $path"
done
grep -q '\.1$' "$work/contents" && fail "the package holds uncompressed manual pages"

# Debian's own checks: no error and no warning, beyond what docs/lintian-overrides explains.
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log"; fail "lintian"; }

if [ "$architecture" != "$(dpkg --print-architecture)" ]; then
  skip "not installed: a package for $architecture, and this machine is $(dpkg --print-architecture)"
fi
if [ -z "${CI:-}" ] && ! in_container; then
  skip "not installed: only in CI (CI set) or in a container is this machine's package database changed"
fi
[ "$(id -u)" -eq 0 ] || skip "not installed: installing the package needs root"
# One run at a time on this machine (other build folders run this test too).
exec 9>"${TMPDIR:-/tmp}/vornek-deb-test.lock"
flock -w 240 9 || { echo "FAIL: another package test holds the lock"; exit 1; }
if dpkg-query -W -f='${Status}' vornek 2>/dev/null | grep -q 'ok installed'; then
  skip "a vornek package is installed on this machine already; it is left alone"
fi
trap 'dpkg --purge vornek >/dev/null 2>&1; rm -rf "$work"' EXIT

# Minimal images often tell dpkg to leave out manual pages and documentation; the test
# installs ours anyway, so that it checks the package, not the machine's settings.
include=""
if grep -qs '^path-exclude' /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/*; then
  echo "note: dpkg here excludes paths ($(grep -hs '^path-exclude' /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/* | tr '\n' ' ')); re-including ours"
  include="--path-include=/usr/share/man/man1/vornek.1.gz --path-include=/usr/share/man/man1/zelt.1.gz --path-include=/usr/share/doc/vornek/*"
fi
# Another dpkg or apt run may hold the lock for a while: wait for it.
installed=no
for attempt in $(seq 60); do
  set -f  # the filters' patterns go to dpkg as they are
  if dpkg $include -i "$deb" >"$work/dpkg.log" 2>&1; then installed=yes; fi
  set +f
  [ $installed = yes ] && break
  grep -q 'lock' "$work/dpkg.log" || break
  sleep 2
done
[ $installed = yes ] || { cat "$work/dpkg.log"; echo "FAIL: dpkg -i"; exit 1; }

for program in vornek zelt; do
  [ "$(cd / && PATH=/usr/bin:/bin $program --version | head -n 1)" = "$program $version" ] ||
    fail "installed $program --version"
done
grep -q '^License: Expat$' /usr/share/doc/vornek/copyright || fail "the copyright file names no Expat licence"
for page in vornek zelt; do
  [ "$(man -w $page 2>/dev/null)" = "/usr/share/man/man1/$page.1.gz" ] || fail "man -w $page: $(man -w $page 2>&1)"
  warnings=$(MANWIDTH=80 man --warnings $page 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man $page warns: $warnings"
done

dpkg --purge vornek >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg --purge"; }
dpkg-query -W -f='${Status}' vornek 2>/dev/null | grep -q 'ok installed' && fail "still installed"
for path in $(grep -v '/$' "$work/contents" | sed 's|^\.||'); do
  [ -e "$path" ] && fail "$path is left after the removal"
done

[ $failures -eq 0 ] && echo "Debian package: all passed"
[ $failures -eq 0 ]
