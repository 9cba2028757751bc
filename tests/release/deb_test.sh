#!/bin/sh
# The Debian package as a user gets it: cpack builds it from the build folder, dpkg installs
# it on this machine, the programs and manual pages work from PATH, and it goes away
# cleanly. Needs root (else status 77: skipped). Usage: deb_test.sh BUILD VERSION
set -u
build=$1 version=$2
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: installing the package needs root"
  exit 77
fi
# One run at a time on this machine (other build folders run this test too).
exec 9>"${TMPDIR:-/tmp}/vornek-deb-test.lock"
flock -w 240 9 || { echo "FAIL: another package test holds the lock"; exit 1; }
if dpkg-query -W -f='${Status}' vornek 2>/dev/null | grep -q 'ok installed'; then
  echo "SKIP: a vornek package is installed on this machine already; it is left alone"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/deb-test.XXXXXX")
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
trap 'dpkg --purge vornek >/dev/null 2>&1; rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb="$work/vornek_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { ls "$work"; echo "FAIL: no $deb"; exit 1; }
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

[ "$(cd / && PATH=/usr/bin:/bin vornek --version)" = "vornek $version" ] || fail "installed vornek --version"
[ "$(cd / && PATH=/usr/bin:/bin zelt --version)" = "zelt $version" ] || fail "installed zelt --version"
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
