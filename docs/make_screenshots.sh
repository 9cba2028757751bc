#!/bin/sh
# Makes the README's pictures: vornek in an xterm and VORNEK.EXE in DOSBox, each on a
# private Xvfb display, on the bundled sample file, and vornek on the two-language sample
# in code page 866. Run after a build:
#   docs/make_screenshots.sh [build folder]
set -e
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)"
"$here/../scripts/ensure-packages.sh" xvfb xterm x11-apps xdotool dosbox xfonts-base
work="$(mktemp -d)"
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
display=":$((500 + $$ % 300))"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1
export DISPLAY="$display"
keys() { for key in "$@"; do xdotool key "$key" 2>/dev/null; sleep 0.1; done; }

# vornek in a terminal, a few keys into the sample.
cp "$here/../samples/welcome.txt" "$work/welcome.txt"
xterm -geometry 80x25+0+0 -fn 10x20 -bg black -fg grey85 -T vornek \
  -e sh -c "cd '$work' && '$build/vornek' welcome.txt" &
term=$!
window="$(xdotool search --sync --name '^vornek$' | head -1)"
xdotool windowfocus --sync "$window" 2>/dev/null
sleep 1
keys Down Down Down Down Down Down Down Down Down Down End
sleep 0.5
xwd -silent -id "$window" > "$work/vornek.xwd"
python3 "$here/xwd_to_png.py" "$work/vornek.xwd" "$here/vornek-terminal.png"
keys Escape n
wait $term || true

# vornek in code page 866 on the two-language sample, its Russian written in that page.
iconv -f CP1251 -t CP866 "$here/../samples/two-language.txt" > "$work/russian.txt"
xterm -geometry 80x25+0+0 -fn -misc-fixed-medium-r-normal--20-200-75-75-c-100-iso10646-1 \
  -bg black -fg grey85 -T vornek-866 \
  -e sh -c "cd '$work' && VORNEK_CODEPAGE=866 '$build/vornek' russian.txt" &
term=$!
window="$(xdotool search --sync --name '^vornek-866$' | head -1)"
xdotool windowfocus --sync "$window" 2>/dev/null
sleep 1
keys Down Down Down Down End
sleep 0.5
xwd -silent -id "$window" > "$work/vornek-866.xwd"
python3 "$here/xwd_to_png.py" "$work/vornek-866.xwd" "$here/vornek-cp866.png"
keys Escape n
wait $term || true

# VORNEK.EXE in DOSBox; Ctrl+F5 saves DOSBox's own picture of the screen.
mkdir -p "$work/c" "$work/shots"
cp "$build/VORNEK.EXE" "$work/c/VORNEK.EXE"
cp "$here/../samples/welcome.txt" "$work/c/WELCOME.TXT"
cat > "$work/dosbox.conf" <<CONF
[sdl]
usescancodes=false
[dosbox]
machine=svga_s3
captures=$work/shots
[cpu]
cycles=max
[autoexec]
mount c "$work/c"
c:
cls
VORNEK.EXE WELCOME.TXT
exit
CONF
SDL_AUDIODRIVER=dummy dosbox -conf "$work/dosbox.conf" >/dev/null 2>&1 &
box=$!
window="$(xdotool search --sync --class dosbox | head -1)"
xdotool windowfocus --sync "$window" 2>/dev/null
sleep 2
keys Down Down Down Down Down Down Down Down Down Down End
sleep 0.5
keys ctrl+F5
sleep 1
cp "$(ls "$work"/shots/*.png | head -1)" "$here/vornek-dosbox.png"
keys Escape n
wait $box || true
echo "wrote $here/vornek-terminal.png, $here/vornek-cp866.png and $here/vornek-dosbox.png"
