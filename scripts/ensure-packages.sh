#!/bin/sh
# Installs the Debian packages named as arguments that are not installed yet, as root or
# through sudo; an argument that is a file is a list of them (blank-separated, '#' starts a
# comment), as scripts/build-packages.txt. Does nothing when all of them are there.
set -e
wanted=""
for argument in "$@"; do
  if [ -f "$argument" ]; then
    wanted="$wanted $(sed 's/#.*//' "$argument")"
  else
    wanted="$wanted $argument"
  fi
done
missing=""
for package in $wanted; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing="$missing $package"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then as_root=""; else as_root="sudo"; fi
$as_root apt-get update -qq
DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq $missing
