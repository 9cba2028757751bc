#!/usr/bin/env python3
"""Which keys arrive right in a live xterm.

Runs the console demonstration in an xterm on a private Xvfb display, types each key with
xdotool and reads back what the demonstration listed. The demonstration runs under
`script`, which records the bytes xterm sent (the input log) and the screen output (the
output log); the output log is streamed into a detached tmux pane, which serves as the
screen reader (capture-pane), so no pixels are read.

    xterm_check.py DEMO [--meta-sends-escape] [--ask-meta-escape] [--term NAME] [--only LABEL...]

Prints one row per key: key, expected KeyCode, arrived KeyCode(s), the bytes xterm sent.
Exits 1 when a key arrived wrong, 2 when xterm or the demonstration did not start, 77 (a
skip) when a tool is not installed.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

KEY_TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "keys.txt")
# Keys the demonstration acts on (beep, pause, scrolls, blanking): they would upset its list.
DEMO_ACTIONS = {"Ctrl+D", "Ctrl+W", "Ctrl+G", "Ctrl+T", "Ctrl+U", "Ctrl+L"}
# Typed after every key: once its code shows, everything the key gave has arrived.
MARKER = ("z", ord("z"))


def key_table():
    """(label, xdotool keysym, expected KeyCode), from the keys every test driver shares."""
    keys = []
    with open(KEY_TABLE) as table:
        for line in table:
            fields = line.split()
            if not fields or fields[0].startswith("#"):
                continue
            name, _character, _scan, code, _tmux, xdotool = fields
            if xdotool != "-" and name not in DEMO_ACTIONS:
                keys.append((name, xdotool, int(code)))
    keys.sort(key=lambda key: key[0] == "Esc")  # last: a second Esc would end the demonstration
    return keys


class Screen:
    """The demonstration's screen, replayed from the output log into a tmux pane."""

    def __init__(self, work, output_log):
        self.socket = "xterm-check-%d" % os.getpid()
        self.tmux("new-session", "-d", "-s", "show", "-x", "80", "-y", "25",
                  "tail -c +1 -f %s; sleep 600" % output_log)
        self.tmux("set-option", "-t", "show", "status", "off")

    def tmux(self, *arguments):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *arguments],
                              capture_output=True, text=True).stdout

    def rows(self):
        return self.tmux("capture-pane", "-p", "-t", "show").split("\n")

    def key_count(self):
        for row in self.rows():
            found = re.match(r"Keys +(\d+)", row)
            if found:
                return int(found.group(1))
        return None

    def close(self):
        self.tmux("kill-server")


def history_codes(rows, count):
    """The codes of the newest `count` keys in the list (rows 6..23, newest at the bottom)."""
    codes = []
    for row in rows[6:24]:
        found = re.search(r"code +(\d+)", row)
        if found:
            codes.append(int(found.group(1)))
    return codes[-count:] if count else []


def marker_arrived(screen, before):
    """The marker is the newest key listed, after at least one key since `before`."""
    count = screen.key_count()
    return count is not None and count > before and history_codes(screen.rows(), 1) == [MARKER[1]]


def wait_until(condition, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    return condition()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("demo")
    parser.add_argument("--meta-sends-escape", action="store_true")
    parser.add_argument("--ask-meta-escape", action="store_true",
                        help="before the demonstration, ask xterm for ESC before Meta keys (CSI ? 1036 h)")
    parser.add_argument("--term", default=None, help="xterm's termName (default: xterm's own)")
    parser.add_argument("--only", nargs="*", help="labels of the keys to check")
    options = parser.parse_args()

    missing = [tool for tool in ("xterm", "Xvfb", "xdotool", "tmux", "script") if not shutil.which(tool)]
    if missing:
        print("skipped: not installed: " + " ".join(missing))
        return 77
    work = tempfile.mkdtemp(prefix="xterm-check-")
    input_log = os.path.join(work, "input")
    output_log = os.path.join(work, "output")
    open(output_log, "w").close()
    environment = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    started = []
    screen = None
    try:
        # Xvfb picks a free display and tells its number, so parallel runs never collide.
        reader, writer = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(writer), "-screen", "0", "1024x768x24",
                                 "-nolisten", "tcp"], pass_fds=[writer],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started.append(xvfb)
        os.close(writer)
        with os.fdopen(reader) as told:
            number = told.readline().strip()
        if not number:
            print("Xvfb did not start")
            return 2
        environment["DISPLAY"] = ":" + number
        demo = options.demo
        if options.ask_meta_escape:
            demo = "printf '\\033[?1036h'; exec %s" % options.demo
        command = ["xterm", "-geometry", "80x25", "-class", "XtermCheck"]
        if options.term:
            command += ["-tn", options.term]
        if options.meta_sends_escape:
            command += ["-xrm", "*metaSendsEscape: true"]  # any class: ours is XtermCheck
        command += ["-e", "script", "-q", "-f", "-I", input_log, "-O", output_log, "-c", demo]
        xterm = subprocess.Popen(command, env=environment, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        started.append(xterm)
        window = wait_until(lambda: subprocess.run(["xdotool", "search", "--class", "XtermCheck"],
                                                   env=environment, capture_output=True,
                                                   text=True).stdout.split(), 30)
        if not window:
            print("no xterm window" + ("" if xterm.poll() is None else
                                       " (xterm ended with status %d)" % xterm.returncode))
            return 2
        window = window[0]
        # No window manager: focus the window and keep the pointer in it; keys go by XTEST
        # (xterm ignores synthetic events sent to a window).
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=environment,
                       capture_output=True)
        subprocess.run(["xdotool", "mousemove", "--window", window, "100", "100"], env=environment,
                       capture_output=True)
        screen = Screen(work, output_log)
        if wait_until(lambda: screen.key_count() is not None, 10) is None:
            print("the demonstration never showed")
            return 2
        print("xterm %s%s%s" % ("metaSendsEscape " if options.meta_sends_escape else "default ",
                                "asked for ESC before Meta keys " if options.ask_meta_escape else "",
                                options.term or ""))

        keys = key_table()
        if options.only:
            keys = [key for key in keys if key[0] in options.only]
        wrong = 0
        print("%-12s %-8s %-12s %s" % ("key", "expected", "arrived", "bytes sent"))
        for label, keysym, expected in keys:
            before = screen.key_count()
            sent_before = os.path.getsize(input_log) if os.path.exists(input_log) else 0
            subprocess.run(["xdotool", "key", keysym], env=environment,
                           capture_output=True)
            if label == "Esc":
                # A lone Esc is only known once the escape wait is over: sent sooner, the
                # marker would make it Alt+Z.
                wait_until(lambda: screen.key_count() != before, 5)
            subprocess.run(["xdotool", "key", MARKER[0]], env=environment, capture_output=True)
            marked = wait_until(lambda: marker_arrived(screen, before), 5)
            count = screen.key_count() - before - 1
            arrived = history_codes(screen.rows(), count + 1)[:-1] if marked else []
            with open(input_log, "rb") as log:
                log.seek(sent_before)
                sent = log.read()
            if sent.startswith(b"Script started"):  # script's own header line
                sent = sent[sent.find(b"]\n") + 2:]
            if marked and sent.endswith(MARKER[0].encode()):
                sent = sent[:-1]
            right = arrived == [expected]
            wrong += not right
            print("%-12s %-8d %-12s %s%s" % (label, expected, ",".join(map(str, arrived)) or "-",
                                            sent.decode("latin-1").encode("unicode_escape").decode(),
                                            "" if right else "   WRONG"))
        print("%d wrong of %d" % (wrong, len(keys)))
        return 1 if wrong else 0
    finally:
        if screen:
            screen.close()
        for process in reversed(started):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
