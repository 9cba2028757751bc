#!/bin/bash
# The console demonstration in a real terminal (a detached tmux pane): keys typed with
# send-keys, the screen read back with capture-pane.
#   terminal_test.sh DEMO keys TERM     every key's code and name, then Esc Esc ends it
#   terminal_test.sh DEMO resize        a larger, a too small and the old size again
#   terminal_test.sh DEMO small         started in a pane smaller than 80x25
#   terminal_test.sh DEMO no-terminal   started with no terminal at all
#   terminal_test.sh DEMO signal NAME   ended by a signal (ABRT: as by a failure): the terminal
#                                       must be as before
#   terminal_test.sh DEMO operations    beep, pause, cursor shapes, writes and scrolls
set -u
demo=$1
what=$2
export LANG=C.UTF-8 LC_ALL=C.UTF-8
socket="console-test-$$"
work=$(mktemp -d)
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() { tmux_ kill-server 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "--- screen:"
  tmux_ capture-pane -p -t test 2>/dev/null
  exit 1
}

screen_row() { tmux_ capture-pane -p -t test | sed -n "$(($1 + 1))p"; }

# Waits up to 5 s for the pane to show a line matching the pattern.
wait_for() {
  for _ in $(seq 100); do
    tmux_ capture-pane -p -t test 2>/dev/null | grep -q -- "$1" && return 0
    sleep 0.05
  done
  fail "the screen never showed: $1"
}

# Starts `command` in a pane of the given size, the shell staying on after it ends.
start_pane() {
  local columns=$1 rows=$2 command=$3
  tmux_ new-session -d -s test -x "$columns" -y "$rows" "$command; echo \"ended with \$?\"; sleep 60"
  tmux_ set-option -t test status off >/dev/null
}

start_demo() {
  local term=$1
  start_pane 80 25 "env TERM=$term LANG=C.UTF-8 $demo"
  wait_for "Console demonstration: each key"
}

NBSP=$(printf '\302\240')  # the glyph of byte 255
# send-keys name, then the line the demonstration must list for it.
KEYS=(
  "Up|code 185  char ╣  Up"
  "Down|code 193  char ┴  Down"
  "Left|code 188  char ╝  Left"
  "Right|code 190  char ╛  Right"
  "Home|code 184  char ╕  Home"
  "End|code 192  char └  End"
  "PageUp|code 186  char ║  PgUp"
  "PageDown|code 194  char ┬  PgDn"
  "IC|code 195  char ├  Ins"
  "DC|code 196  char ─  Del"
  "C-Left|code 228  char Σ  Ctrl+Left"
  "C-Right|code 229  char σ  Ctrl+Right"
  "C-Home|code 232  char Φ  Ctrl+Home"
  "C-End|code 230  char µ  Ctrl+End"
  "C-PageUp|code 245  char ⌡  Tab or Ctrl+PgUp"
  "C-PageDown|code 231  char τ  Ctrl+PgDn"
  "M-s|code 144  char É  Alt+S"
  "M-q|code 129  char ü  Alt+Q"
  "M-1|code 233  char Θ  Alt+1"
  "BSpace|code 139  char ï  Backspace"
  "C-h|code   8  char ◘  Ctrl+H"
  "Tab|code 245  char ⌡  Tab or Ctrl+PgUp"
  "BTab|code 128  char Ç  Shift+Tab"
  "C-y|code  25  char ↓  Ctrl+Y"
  "F1|code 172  char ¼  F1"
  "F10|code 181  char ╡  F10"
  "S-F1|code 197  char ┼  Shift+F1"
  "S-F10|code 206  char ╬  Shift+F10"
  "C-F1|code 207  char ╧  Ctrl+F1"
  "C-F10|code 216  char ╪  Ctrl+F10"
  "M-F1|code 217  char ┘  Alt+F1"
  "M-F10|code 226  char Γ  Alt+F10"
  "a|code  97  char a"
  "Y|code  89  char Y"
  "é|code 130  char é  Alt+W"
  "Enter|code 255  char $NBSP  Enter"
)

check_keys() {
  start_demo "$1"
  [ "$(screen_row 24)" = "Glyphs: ☺☻♥♦♣♠ ♫☼►◄↑↓→←⌂ ░▒▓█ ┌─┐╔═╗ Çüéßπ±√" ] || fail "the glyph row"
  local count=0 entry key expected
  for entry in "${KEYS[@]}"; do
    key=${entry%%|*}
    expected=${entry#*|}
    tmux_ send-keys -t test "$key"
    count=$((count + 1))
    wait_for "^Keys *$count "
    [ "$(screen_row 23 | sed 's/ *$//')" = "  $expected" ] || fail "$key listed as '$(screen_row 23)', not '$expected'"
  done
  # A lone Esc is Esc once the short wait is over; Esc quickly followed by a letter is Alt.
  tmux_ send-keys -t test Escape
  count=$((count + 1))
  wait_for "Esc again ends"
  [ "$(screen_row 23 | sed 's/ *$//')" = "  code 141  char ì  Esc" ] || fail "Esc alone"
  tmux_ send-keys -t test Escape x
  count=$((count + 1))
  wait_for "^Keys *$count "
  [ "$(screen_row 23 | sed 's/ *$//')" = "  code 158  char ₧  Alt+X" ] || fail "Esc then x listed as '$(screen_row 23)'"
  tmux_ send-keys -t test Escape
  sleep 0.2
  tmux_ send-keys -t test Escape
  wait_for "Console demonstration ended after $((count + 2)) keys."
  wait_for "ended with 0"
  [ "$(tmux_ display -p -t test '#{alternate_on}')" = 0 ] || fail "still on the alternate screen"
}

check_resize() {
  start_demo screen
  tmux_ send-keys -t test Up
  wait_for "code 185  char ╣  Up"
  tmux_ resize-window -t test -x 100 -y 30
  sleep 0.3
  tmux_ send-keys -t test Down
  wait_for "^Keys *2 "
  local title
  title=$(screen_row 0)
  [ "${title:0:40}" = " Console demonstration: each key shows i" ] || fail "title after growing"
  tmux_ resize-window -t test -x 60 -y 20
  wait_for "The terminal is smaller than 80x25"
  tmux_ resize-window -t test -x 80 -y 25
  wait_for "Console demonstration: each key"
  [ "$(screen_row 22 | sed 's/ *$//')" = "  code 185  char ╣  Up" ] || fail "the list after the resizes"
  [ "$(screen_row 23 | sed 's/ *$//')" = "  code 193  char ┴  Down" ] || fail "the list after the resizes"
}

check_small() {
  start_pane 70 20 "env TERM=xterm-256color $demo"
  wait_for "ended with 1"
  wait_for "smaller than the 80x25"
}

check_no_terminal() {
  local output status
  output=$("$demo" </dev/null 2>&1)
  status=$?
  [ "$status" = 1 ] || fail "status $status without a terminal"
  echo "$output" | grep -q "needs a terminal" || fail "message '$output'"
}

# The pane's shell records the terminal's modes before and after the demonstration, which
# is ended by the signal; both must match, and the normal screen must be back.
check_signal() {
  local name=$1
  start_pane 80 25 "stty -g > $work/before; echo ready before; sh -c 'echo \$\$ > $work/pid; exec env TERM=xterm-256color $demo'; stty -g > $work/after"
  wait_for "Console demonstration: each key"
  tmux_ send-keys -t test IC IC  # a hidden cursor must come back
  wait_for "^Keys *2 "
  kill -s "$name" "$(cat "$work/pid")"
  wait_for "ended with"
  [ -s "$work/after" ] || fail "no modes recorded after the signal"
  cmp -s "$work/before" "$work/after" || fail "terminal modes changed: $(cat "$work/before") -> $(cat "$work/after")"
  [ "$(tmux_ display -p -t test '#{alternate_on}')" = 0 ] || fail "still on the alternate screen"
  [ "$(tmux_ display -p -t test '#{cursor_flag}')" = 1 ] || fail "the cursor is still hidden"
  screen_row 0 | grep -q "ready before" || fail "the normal screen is not back"
}

blank_row() { [ -z "$(screen_row "$1" | sed 's/ *$//')" ]; }

# The output is recorded with script(1) to count the bells and find the cursor shapes.
check_operations() {
  start_pane 80 25 "script -q -c 'env TERM=xterm-256color LANG=C.UTF-8 $demo' $work/typescript"
  wait_for "Console demonstration: each key"
  tmux_ send-keys -t test C-g
  wait_for "Beeps   1 .*beeped"
  local started ended
  started=$(date +%s%N)
  tmux_ send-keys -t test C-t
  wait_for "Pauses   1 .*paused 1 s"
  ended=$(date +%s%N)
  [ $(((ended - started) / 1000000)) -ge 900 ] || fail "the pause took only $(((ended - started) / 1000000)) ms"
  tmux_ send-keys -t test IC
  wait_for "Cursor block"
  [ "$(tmux_ display -p -t test '#{cursor_flag}')" = 1 ] || fail "block cursor not shown"
  tmux_ send-keys -t test IC
  wait_for "Cursor hidden"
  [ "$(tmux_ display -p -t test '#{cursor_flag}')" = 0 ] || fail "cursor not hidden"
  tmux_ send-keys -t test IC
  wait_for "Cursor normal"
  [ "$(tmux_ display -p -t test '#{cursor_flag}')" = 1 ] || fail "cursor not shown again"
  [ "$(tmux_ display -p -t test '#{cursor_x},#{cursor_y}')" = "11,2" ] || fail "cursor not after 'Last key:'"
  tmux_ send-keys -t test C-w
  wait_for "wrote at the cursor"
  local row2
  row2=$(screen_row 2)
  [ "${row2:60:15}" = "<at the cursor>" ] || fail "write at the cursor"
  # Ctrl+D is listed (the list moves up), then moves the list down: its own line drops out.
  tmux_ send-keys -t test C-d
  wait_for "list scrolled down"
  blank_row 6 || fail "row 6 after scrolling down"
  [ "$(screen_row 23 | sed 's/ *$//')" = "  code  23  char ↨  Ctrl+W" ] || fail "row 23 after scrolling down"
  tmux_ send-keys -t test C-u
  wait_for "list blanked"
  for row in $(seq 6 23); do blank_row "$row" || fail "row $row not blanked"; done
  tmux_ send-keys -t test Escape
  sleep 0.2
  tmux_ send-keys -t test Escape
  wait_for "ended with 0"
  [ "$(tr -cd '\a' < "$work/typescript" | wc -c)" = 1 ] || fail "not one bell for one beep"
  grep -q $'\e\[2 q' "$work/typescript" || fail "no block cursor shape sent"
}

case "$what" in
  keys) check_keys "$3" ;;
  resize) check_resize ;;
  small) check_small ;;
  no-terminal) check_no_terminal ;;
  signal) check_signal "$3" ;;
  operations) check_operations ;;
  *) echo "unknown check $what"; exit 2 ;;
esac
echo "PASS: $what ${3:-}"
