#!/bin/sh
# Installs the Debian packages listed in the files named as arguments (blank-separated,
# '#' starts a comment) that are not installed yet, as root or through sudo. Does nothing
# when all of them are there.
set -e
missing=""
for package in $(sed 's/#.*//' "$@"); do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing="$missing $package"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then as_root=""; else as_root="sudo"; fi
$as_root apt-get update -qq
DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq $missing
