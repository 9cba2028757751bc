#!/usr/bin/env python3
"""Bytes to the terminal per key, start-up time, peak memory and idle wake-ups of vornek
(also in code pages 866 and 850) beside nano and vi (vim.tiny), each run in a
pseudo-terminal of 80x25 with TERM=xterm-256color on a file of 255 lines of 80 characters.

Usage: editor_bench.py BUILD/vornek [repeats]
"""
import fcntl
import os
import pty
import select
import struct
import sys
import tempfile
import termios
import time

QUIET = 0.15  # seconds without output that end a key's screen update
IDLE_SECONDS = 10  # how long an editor waits for a key while its wake-ups are counted
ESC = b"\x1b"
DOWN = b"\x1b[B"
PGDN = b"\x1b[6~"


WORDS = ("the quick brown fox jumps over a lazy dog while seven wizards quietly "
         "vex jolly kings and pack my box with five dozen liquor jugs at noon").split()


def text_line(number):
    """An 80-character line of ordinary words, different on every line."""
    words, i = ["%03d" % number], number * 7
    while len(" ".join(words)) < 80:
        words.append(WORDS[i % len(WORDS)])
        i = i * 31 + 17
    return " ".join(words)[:80]


# Latin letters to code page 866's small Cyrillic letters (A0h-AFh, E0h-E9h), for a file of
# the same shape as a Russian user's text.
CYRILLIC = bytes.maketrans(b"abcdefghijklmnopqrstuvwxyz", bytes(range(0xA0, 0xB0)) + bytes(range(0xE0, 0xEA)))


def make_files(folder):
    full = [text_line(i + 1).encode() for i in range(255)]
    short = list(full)
    short[0] = short[0][:70]
    cyrillic = [line.translate(CYRILLIC) for line in full]
    paths = {}
    for name, lines in (("full.txt", full), ("short.txt", short), ("cyrillic.txt", cyrillic)):
        path = os.path.join(folder, name)
        with open(path, "wb") as out:
            out.write(b"".join(line + b"\n" for line in lines))
        paths[name] = path
    return paths


class Session:
    """One editor in a pseudo-terminal; every byte it writes is counted."""

    def __init__(self, argv, cwd, environment):
        self.started = time.perf_counter()
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            # The size is set before the program starts, so that it reads 80x25 at once.
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            os.chdir(cwd)
            env = {"TERM": "xterm-256color", "LANG": "C.UTF-8", "HOME": cwd, "PATH": os.environ["PATH"]}
            env.update(environment)
            os.execvpe(argv[0], argv, env)
        self.last_output = self.started

    def drain(self, quiet=QUIET, limit=5.0):
        """Bytes written until the program has been quiet for `quiet` seconds."""
        total = 0
        deadline = time.perf_counter() + limit
        while time.perf_counter() < deadline:
            ready, _, _ = select.select([self.fd], [], [], quiet)
            if not ready:
                break
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            total += len(chunk)
            self.last_output = time.perf_counter()
            self.answer_queries(chunk)
        return total

    def answer_queries(self, chunk):
        """Answers what a real terminal answers; some programs wait for it."""
        if b"\x1b[6n" in chunk:
            os.write(self.fd, b"\x1b[1;1R")
        if b"\x1b[>c" in chunk:
            os.write(self.fd, b"\x1b[>41;380;0c")
        if b"\x1b]11;?" in chunk:
            os.write(self.fd, b"\x1b]11;rgb:0000/0000/0000\x07")

    def key(self, data):
        os.write(self.fd, data)
        return self.drain()

    def status_field(self, name):
        with open("/proc/%d/status" % self.pid) as status:
            for line in status:
                if line.startswith(name + ":"):
                    return int(line.split()[1])
        return None

    def peak_rss_kib(self):
        """The program's own high-water mark (a fresh count since its exec)."""
        return self.status_field("VmHWM")

    def idle_wake_ups(self):
        """Times the program gave up the processor of its own accord while no key came:
        each is a wake-up from a wait that ended without input."""
        before = self.status_field("voluntary_ctxt_switches")
        self.drain(quiet=IDLE_SECONDS, limit=IDLE_SECONDS)
        return self.status_field("voluntary_ctxt_switches") - before

    def finish(self, keys):
        # Each part on its own, once the screen has answered the one before: Esc and a
        # letter sent together are one key, Alt and the letter.
        for part in keys[:-1]:
            os.write(self.fd, part)
            self.drain()
        os.write(self.fd, keys[-1])
        deadline = time.time() + 5
        while time.time() < deadline:
            self.drain(quiet=0.05, limit=0.2)
            pid, _ = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                os.close(self.fd)
                return
        os.kill(self.pid, 9)
        os.waitpid(self.pid, 0)
        os.close(self.fd)


class Editor:
    def __init__(self, name, argv, quit_keys, insert=b"", redraw=None, text_rows=23, environment=None):
        self.name, self.argv, self.quit_keys = name, argv, quit_keys
        self.environment = environment or {}
        self.insert, self.redraw, self.text_rows = insert, redraw, text_rows


def measure(editor, files, folder, repeats):
    def session(path):
        s = Session(editor.argv + [path], folder, editor.environment)
        s.startup_bytes = s.drain(quiet=0.3)
        s.startup_time = s.last_output - s.started
        return s

    results = {}
    s = session(files["full.txt"])
    results["start-up bytes (first full screen)"] = s.startup_bytes
    results["Down inside the window"] = s.key(DOWN)
    # Down until the view scrolls: the first Down that costs far more than one inside.
    inside = max(results["Down inside the window"], 1)
    scroll = None
    for _ in range(40):
        count = s.key(DOWN)
        if count > 4 * inside + 20:
            scroll = count
            break
    results["Down on the last row (scroll)"] = scroll
    results["peak RSS (KiB)"] = s.peak_rss_kib()
    s.finish(editor.quit_keys)

    s = session(files["full.txt"])
    results["idle wake-ups in %d s" % IDLE_SECONDS] = s.idle_wake_ups()
    s.finish(editor.quit_keys)

    s = session(files["full.txt"])
    results["PgDn"] = s.key(PGDN)
    if editor.redraw:
        results["full redraw (Ctrl+L)"] = s.key(editor.redraw)
    s.finish(editor.quit_keys)

    s = session(files["cyrillic.txt"])
    results["start-up bytes, Cyrillic bytes of 866"] = s.startup_bytes
    results["PgDn, Cyrillic bytes of 866"] = s.key(PGDN)
    s.finish(editor.quit_keys)

    for label, name in (("typed letter, full line", "full.txt"), ("typed letter, 70-char line", "short.txt")):
        s = session(files[name])
        if editor.insert:
            s.key(editor.insert)
        results[label] = s.key(b"x")
        s.finish(editor.quit_keys)

    times = []
    for _ in range(repeats):
        s = session(files["full.txt"])
        times.append(s.startup_time)
        s.finish(editor.quit_keys)
    times.sort()
    results["start-up to first full screen (ms, median)"] = round(1000 * times[len(times) // 2], 1)
    return results


def main():
    vornek = os.path.abspath(sys.argv[1])
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    folder = tempfile.mkdtemp(prefix="editor-bench-")
    vi = os.path.join(folder, "vi")
    os.symlink("/usr/bin/vim.tiny", vi)
    files = make_files(folder)
    editors = [
        Editor("vornek", [vornek], [ESC, b"n"]),
        Editor("vornek (insert mode)", [vornek], [ESC, b"n"], insert=b"\x1b[2~"),
        Editor("vornek 866", [vornek], [ESC, b"n"], environment={"VORNEK_CODEPAGE": "866"}),
        Editor("vornek 850", [vornek], [ESC, b"n"], environment={"VORNEK_CODEPAGE": "850"}),
        Editor("nano", ["nano"], [b"\x18", b"n"], redraw=b"\x0c"),
        Editor("vi", [vi], [ESC, b":q!\r"], insert=b"i", redraw=b"\x0c"),
    ]
    table = {e.name: measure(e, files, folder, repeats) for e in editors}
    # Reading the file alone, for scale.
    started = time.perf_counter()
    for _ in range(repeats):
        os.system("cat %s > /dev/null" % files["full.txt"])
    cat_ms = 1000 * (time.perf_counter() - started) / repeats
    labels = list(table["vornek"].keys())
    for label in table["nano"]:
        if label not in labels:
            labels.append(label)
    names = [e.name for e in editors]
    print("| measure | " + " | ".join(names) + " |")
    print("|---|" + "---|" * len(names))
    for label in labels:
        row = [str(table[n].get(label, "-")) for n in names]
        print("| %s | %s |" % (label, " | ".join(row)))
    print("\ncat of the file: %.1f ms a run (process start included)" % cat_ms)


if __name__ == "__main__":
    main()
