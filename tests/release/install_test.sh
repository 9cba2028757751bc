#!/bin/sh
# cmake --install into a DESTDIR: exactly the expected files (no test program, nothing DOS
# without the DOS build), then the installed programs' --help and --version, and the
# near misses that must keep their ordinary meaning. Usage: install_test.sh BUILD VERSION DOS
# [LAUNCHER]; a cross build's programs run behind the LAUNCHER's words (its emulator).
set -uf  # no globbing: the cases hold words such as /?
build=$1 version=$2 dos=$3 launcher=${4:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/install-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

DESTDIR="$work/root" cmake --install "$build" --prefix /opt/vz >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; echo "FAIL: cmake --install"; exit 1; }

expected="bin/vornek
bin/zelt
share/doc/vornek/README.md
share/doc/vornek/copyright
share/doc/vornek/samples/high-bytes.tab
share/doc/vornek/samples/two-language.txt
share/doc/vornek/samples/welcome.txt
share/man/man1/vornek.1
share/man/man1/zelt.1"
[ "$dos" = 1 ] && expected="$expected
share/vornek/dos/README.TXT
share/vornek/dos/VORNEK.EXE
share/vornek/dos/ZELT.EXE"
(cd "$work/root/opt/vz" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$work/installed"
echo "$expected" | LC_ALL=C sort >"$work/expected"
diff "$work/expected" "$work/installed" >"$work/diff" || { fail "installed files differ:"; cat "$work/diff"; }
for program in vornek zelt; do
  [ -x "$work/root/opt/vz/bin/$program" ] || fail "bin/$program is not executable"
done

# Each case runs in an empty folder, standard input not a terminal; the folder must stay
# empty when the program answers.
run() {  # run PROGRAM ARGUMENTS...: sets status, out, err, left (files left in the folder)
  rm -rf "$work/cwd" && mkdir "$work/cwd"
  program=$1; shift
  status=0
  (cd "$work/cwd" && exec $launcher "$work/root/opt/vz/bin/$program" "$@") \
    </dev/null >"$work/out" 2>"$work/err" || status=$?
  out=$(cat "$work/out"); err=$(cat "$work/err"); left=$(ls -A "$work/cwd")
}

for program in vornek zelt; do
  run $program --version
  licence="Published under the MIT licence."
  [ "$status:$out:$err:$left" = "0:$program $version
$licence::" ] ||
    fail "$program --version: status $status, out '$out', err '$err', left '$left'"
  run $program --help
  [ "$status:$err:$left" = "0::" ] || fail "$program --help: status $status, err '$err', left '$left'"
  case "$out" in
    "Usage: $program "*) ;;
    *) fail "$program --help does not begin with its usage: $out" ;;
  esac
done
run vornek --help
echo "$out" | grep -q "ESCDELAY" || fail "vornek --help does not name ESCDELAY"
echo "$out" | grep -q "FILE.save" || fail "vornek --help does not name the .save files"
run zelt --help
for word in +D -D zelt.err '\N' '6 output'; do
  echo "$out" | grep -qF -- "$word" || fail "zelt --help does not name $word"
done

# Only the one argument asks; anything else keeps its meaning. For zelt that is the usage
# error with its result file, for vornek a file of that name.
for arguments in "-h" "--HELP" "/?" "--help extra" "--version --help"; do
  run zelt $arguments
  [ "$status" = 1 ] && [ "$(cat "$work/cwd/zelt.err" 2>/dev/null)" = "  1" ] ||
    fail "zelt $arguments: status $status, zelt.err '$(cat "$work/cwd/zelt.err" 2>/dev/null)'"
  run vornek $arguments
  case "$out" in
    "File not found:  ${arguments%% *}"*) ;;
    *) fail "vornek $arguments did not take its first word as a file: $out" ;;
  esac
done

[ $failures -eq 0 ] && echo "install tree and --help/--version: all passed"
[ $failures -eq 0 ]
