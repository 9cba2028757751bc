#!/usr/bin/env python3
"""What a terminal says of itself, and what its Alt key sends, read from inside it.

    terminal_state.py OUT READY

Asks the terminal for its cursor style (DECRQSS), the state of mode 1036 (Esc before Alt
keys) and, as the end mark, its device attributes; then creates READY and records the bytes
of the next key typed (the caller types Alt with a letter). Writes one line per item to OUT:
`style`, `meta`, `alt`, each the answer's bytes escaped, or `none`. The terminal's modes are
given back as they were.
"""
import os
import re
import select
import sys
import termios
import time

QUERIES = b"\x1bP$q q\x1b\\\x1b[?1036$p\x1b[c"
STYLE = re.compile(rb"\x1bP[01]\$r([^\x1b]*)\x1b\\")
META = re.compile(rb"\x1b\[\?1036;(\d)\$y")
END = re.compile(rb"\x1b\[\?[\d;]*c")


def read_until(done, seconds):
    got = b""
    deadline = time.monotonic() + seconds
    while not done(got):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([0], [], [], left)[0]:
            break
        got += os.read(0, 1024)
    return got


def escaped(data):
    return data.decode("latin-1").encode("unicode_escape").decode() if data else "none"


def main():
    out, ready = sys.argv[1], sys.argv[2]
    saved = termios.tcgetattr(0)
    raw = termios.tcgetattr(0)
    raw[3] &= ~(termios.ICANON | termios.ECHO | termios.ISIG)
    raw[6][termios.VMIN], raw[6][termios.VTIME] = 1, 0
    termios.tcsetattr(0, termios.TCSANOW, raw)
    try:
        os.write(1, QUERIES)
        answers = read_until(lambda got: END.search(got), 2)
        style, meta = STYLE.search(answers), META.search(answers)
        open(ready, "w").close()
        # The key's bytes come together; a little quiet after the first ends them.
        alt = read_until(lambda got: bool(got), 10)
        alt += read_until(lambda got: False, 0.2)
    finally:
        termios.tcsetattr(0, termios.TCSANOW, saved)
    with open(out, "w") as record:
        record.write("style %s\n" % escaped(style.group(1) if style else b""))
        record.write("meta %s\n" % (meta.group(1).decode() if meta else "none"))
        record.write("alt %s\n" % escaped(alt))


if __name__ == "__main__":
    main()
