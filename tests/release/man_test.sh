#!/bin/sh
# The manual pages render with no warning from man and groff, carry the project's version,
# and have the sections a reader looks for. Usage: man_test.sh DOCS VERSION
set -u
docs=$1 version=$2
failures=0
for page in vornek zelt; do
  file="$docs/$page.1"
  warnings=$(MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "FAIL: $page.1 renders with warnings:"; echo "$warnings"; failures=$((failures + 1)); }
  grep -q "^\.TH $(echo $page | tr a-z A-Z) 1 [0-9-]* \"$page $version\"" "$file" ||
    { echo "FAIL: $page.1 does not give version $version in .TH"; failures=$((failures + 1)); }
  text=$(MANWIDTH=80 man -l "$file" 2>/dev/null)
  case $page in
    vornek) own="KEYS" ;;
    zelt) own="ARGUMENTS NOTATION" ;;
  esac
  for section in NAME SYNOPSIS DESCRIPTION $own FILES ENVIRONMENT "EXIT STATUS" EXAMPLES DOS COPYRIGHT "SEE ALSO"; do
    echo "$text" | grep -q "^$section\$" || { echo "FAIL: $page.1 has no $section section"; failures=$((failures + 1)); }
  done
  grep -q "MIT licence" "$file" || { echo "FAIL: $page.1 does not name the licence"; failures=$((failures + 1)); }
done
[ $failures -eq 0 ] && echo "manual pages: all passed"
[ $failures -eq 0 ]
