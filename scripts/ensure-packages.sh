#!/bin/sh
# Installs the Debian packages named as arguments that are not installed yet, as root or
# through sudo; an argument that is a file is a list of them (blank-separated, '#' starts a
# comment), as scripts/build-packages.txt. A line of a list that begins with [ARCH ...] names
# packages for those architectures alone (as dpkg --print-architecture names them). Does
# nothing when all of them are there.
set -e
machine=$(dpkg --print-architecture)
wanted=""
for argument in "$@"; do
  if [ -f "$argument" ]; then
    wanted="$wanted $(sed 's/#.*//' "$argument" | while read -r line; do
      case "$line" in
        \[*\]*)
          architectures=${line%%\]*}
          case " ${architectures#\[} " in *" $machine "*) echo "${line#*\]}" ;; esac ;;
        *) echo "$line" ;;
      esac
    done)"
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
# Another apt run on this machine may hold the lock for a while: wait for it.
DEBIAN_FRONTEND=noninteractive $as_root apt-get -o DPkg::Lock::Timeout=900 install -y -qq $missing
