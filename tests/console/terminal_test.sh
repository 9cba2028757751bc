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

# Waits up to 5 s for the pane to have the size COLUMNSxROWS.
wait_for_size() {
  for _ in $(seq 100); do
    [ "$(tmux_ display -p -t test '#{pane_width}x#{pane_height}')" = "$1" ] && return 0
    sleep 0.05
  done
  fail "the pane never became $1"
}

screen_row() { tmux_ capture-pane -p -t test | sed -n "$(($1 + 1))p"; }

# The cursor keys' and the keypad's transmit modes of the pane: "1 1" while the program's
# screen shows, "0 0" once it has ended, however it ended.
keypad_modes() { tmux_ display -p -t test '#{keypad_cursor_flag} #{keypad_flag}'; }

# Waits up to 5 s for the pane to show a line matching the pattern.
wait_for() {
  for _ in $(seq 100); do
    tmux_ capture-pane -p -t test 2>/dev/null | grep -q -- "$1" && return 0
    sleep 0.05
  done
  fail "the screen never showed: $1"
}

# Starts `command` in a pane of the given size, the shell staying on after it ends. The
# command names the program and the work folder as "$DEMO" and "$WORK", set in the pane's
# environment, so that a path with a blank in it stays one word.
start_pane() {
  local columns=$1 rows=$2 command=$3
  tmux_ new-session -d -s test -x "$columns" -y "$rows" -e "DEMO=$demo" -e "WORK=$work" \
    "$command; echo \"ended with \$?\"; sleep 60"
  tmux_ set-option -t test status off >/dev/null
}

start_demo() {
  local term=$1
  start_pane 80 25 "env TERM=$term LANG=C.UTF-8 \"\$DEMO\""
  wait_for "Console demonstration: each key"
}

NBSP=$(printf '\302\240')  # the glyph of byte 255
KEY_TABLE=$(dirname "$0")/../support/keys.txt

# A column of the shared key table for the key of that name: 4 the KeyCode, 5 the tmux name.
key_field() {
  awk -v name="$1" -v column="$2" '$1 == name { print $column; found = 1; exit } END { exit !found }' \
    "$KEY_TABLE" || fail "no key $1 in $KEY_TABLE"
}

# Keys of the table, by name, then the glyph and the name the demonstration lists for them.
KEYS=(
  "Up|╣  Up"
  "Down|┴  Down"
  "Left|╝  Left"
  "Right|╛  Right"
  "Home|╕  Home"
  "End|└  End"
  "PgUp|║  PgUp"
  "PgDn|┬  PgDn"
  "Ins|├  Ins"
  "Del|─  Del"
  "Ctrl+Left|Σ  Ctrl+Left"
  "Ctrl+Right|σ  Ctrl+Right"
  "Ctrl+Home|Φ  Ctrl+Home"
  "Ctrl+End|µ  Ctrl+End"
  "Ctrl+PgUp|⌡  Tab or Ctrl+PgUp"
  "Ctrl+PgDn|τ  Ctrl+PgDn"
  "Alt+S|É  Alt+S"
  "Alt+Q|ü  Alt+Q"
  "Alt+1|Θ  Alt+1"
  "Backspace|ï  Backspace"
  "Ctrl+H|◘  Ctrl+H"
  "Tab|⌡  Tab or Ctrl+PgUp"
  "Shift+Tab|Ç  Shift+Tab"
  "Ctrl+Y|↓  Ctrl+Y"
  "F1|¼  F1"
  "F10|╡  F10"
  "Shift+F1|┼  Shift+F1"
  "Shift+F10|╬  Shift+F10"
  "Ctrl+F1|╧  Ctrl+F1"
  "Ctrl+F10|╪  Ctrl+F10"
  "Alt+F1|┘  Alt+F1"
  "Alt+F10|Γ  Alt+F10"
  "Enter|$NBSP  Enter"
)
# Typed characters: send-keys text, then the line the demonstration lists for it.
TYPED=(
  "a|code  97  char a"
  "Y|code  89  char Y"
  "é|code 130  char é  Alt+W"
)

# The number of keys the demonstration says it has taken.
keys_taken() { tmux_ capture-pane -p -t test | sed -n 's/^Keys *\([0-9]*\) .*/\1/p'; }

# Esc twice ends the demonstration; the second only once the first is known as a lone Esc,
# else the two are one key, Alt+Esc.
end_with_esc_esc() {
  tmux_ send-keys -t test Escape
  wait_for "^Keys *$(($1 + 1)) .*Esc again ends"
  tmux_ send-keys -t test Escape
}

check_keys() {
  start_demo "$1"
  [ "$(screen_row 24)" = "Glyphs: ☺☻♥♦♣♠ ♫☼►◄↑↓→←⌂ ░▒▓█ ┌─┐╔═╗ Çüéßπ±√" ] || fail "the glyph row"
  local count=0 entry key expected
  for entry in "${KEYS[@]}" "${TYPED[@]}"; do
    key=${entry%%|*}
    expected=${entry#*|}
    if [[ $expected != code* ]]; then
      expected=$(printf 'code %3d  char %s' "$(key_field "$key" 4)" "$expected")
      key=$(key_field "$key" 5)
    fi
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
  end_with_esc_esc "$count"
  wait_for "Console demonstration ended after $((count + 2)) keys."
  wait_for "ended with 0"
  [ "$(tmux_ display -p -t test '#{alternate_on}')" = 0 ] || fail "still on the alternate screen"
  [ "$(keypad_modes)" = "0 0" ] || fail "keypad modes left on: $(keypad_modes)"
}

check_resize() {
  start_demo screen
  tmux_ send-keys -t test Up
  wait_for "code 185  char ╣  Up"
  tmux_ resize-window -t test -x 100 -y 30
  # Once the pane has its new size the demonstration has been told (SIGWINCH), before the key.
  wait_for_size 100x30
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
  start_pane 70 20 "env TERM=xterm-256color \"\$DEMO\""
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
  start_pane 80 25 "stty -g > \"\$WORK/before\"; echo ready before; sh -c 'echo \$\$ > \"\$WORK/pid\"; exec env TERM=xterm-256color \"\$DEMO\"'; stty -g > \"\$WORK/after\""
  wait_for "Console demonstration: each key"
  tmux_ send-keys -t test IC IC  # a hidden cursor must come back
  wait_for "^Keys *2 "
  [ "$(keypad_modes)" = "1 1" ] || fail "keypad modes not on while the screen shows: $(keypad_modes)"
  kill -s "$name" "$(cat "$work/pid")"
  wait_for "ended with"
  [ -s "$work/after" ] || fail "no modes recorded after the signal"
  cmp -s "$work/before" "$work/after" || fail "terminal modes changed: $(cat "$work/before") -> $(cat "$work/after")"
  [ "$(tmux_ display -p -t test '#{alternate_on}')" = 0 ] || fail "still on the alternate screen"
  [ "$(tmux_ display -p -t test '#{cursor_flag}')" = 1 ] || fail "the cursor is still hidden"
  [ "$(keypad_modes)" = "0 0" ] || fail "keypad modes left on: $(keypad_modes)"
  screen_row 0 | grep -q "ready before" || fail "the normal screen is not back"
}

blank_row() { [ -z "$(screen_row "$1" | sed 's/ *$//')" ]; }

# The output is recorded with script(1) to count the bells and find the cursor shapes.
check_operations() {
  start_pane 80 25 "script -q -c 'env TERM=xterm-256color LANG=C.UTF-8 \"\$DEMO\"' \"\$WORK/typescript\""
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
  end_with_esc_esc "$(keys_taken)"
  wait_for "ended with 0"
  [ "$(tr -cd '\a' < "$work/typescript" | wc -c)" = 1 ] || fail "not one bell for one beep"
  grep -q $'\e\[2 q' "$work/typescript" || fail "no block cursor shape sent"
  # The user's own cursor style back at the end, not a shape of ours: tmux does not say
  # which it had, so the description's reset string (steady block; shape 0 blinks).
  [ "$(grep -ao $'\e\[[0-9]* q' "$work/typescript" | tail -1)" = "$(tput -T xterm-256color Se)" ] ||
    fail "the cursor style not given back"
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
