#!/usr/bin/env python3
"""Which keys arrive right in a live terminal emulator, and what the terminal is left with.

Runs the console demonstration in one terminal of tests/support/terminals.txt on a private
Xvfb display, types each key of tests/support/keys.txt that the terminal does not keep for
itself with xdotool, and reads back what the demonstration listed. Inside the terminal the
demonstration runs under `script`, which records the bytes the terminal sent (the input log)
and the program's output (the output log); the output log is replayed into a detached tmux
pane, which serves as the screen reader (capture-pane), so no pixels are read.

After the demonstration has ended (Esc twice) the check also asks of its output: the cursor
took two different shapes and the keypad-transmit mode was undone; and of the terminal
itself (tests/support/terminal_state.py, run in it before and after the demonstration): its
cursor style and mode 1036 as it reports them, the bytes its Alt+Q sends and `stty -a` read
as before. Where the terminal does not report its cursor style, the last shape sent must be
its description's reset string (or shape 0 where it has none).

    terminal_check.py DEMO TERMINAL [--only LABEL...] [--all]
    terminal_check.py DEMO TERMINAL --code-page 866|850

With --code-page the demonstration runs with VORNEK_CODEPAGE set and letters are typed
instead of the keys: each the page has must arrive as its byte and be listed with its own
glyph; one the page lacks must give no key at all.

Prints one row per key: key, expected KeyCode, arrived KeyCode(s), the bytes the terminal
sent. Exits 1 when a key arrived wrong or the terminal was left changed, 2 when the terminal
or the demonstration did not start, 77 (a skip) when a package it needs is not installed.
Every process it starts, the ones that leave their parent included, ends with it.
"""
import argparse
import ctypes
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support")
TERMINAL_STATE = os.path.join(SUPPORT, "terminal_state.py")
# Typed to terminal_state.py before and after the program: how the terminal sends Alt.
ALT_PROBE = "alt+q"
# Terminals whose Alt setting cannot be read back (mlterm reports mode 1036 reset even where
# it sends ESC before Alt keys): there the program leaves ESC before Alt keys on, so Alt+Q
# may go from its 8-bit form before to ESC q after, never the other way.
ALT_UNREADABLE = ("mlterm",)
KEY_TABLE = os.path.join(SUPPORT, "keys.txt")
TERMINAL_TABLE = os.path.join(SUPPORT, "terminals.txt")
# Keys the demonstration acts on (beep, pause, scrolls, blanking): they would upset its list.
DEMO_ACTIONS = {"Ctrl+D", "Ctrl+W", "Ctrl+G", "Ctrl+T", "Ctrl+U", "Ctrl+L"}
# Typed after every key: once its code shows, everything the key gave has arrived.
MARKER = ("z", ord("z"))
PR_SET_CHILD_SUBREAPER = 36
# The check ends itself after this long, so that it still ends what it started: a test
# runner's own timeout (longer than this) may kill it with no chance to clean up.
OWN_TIMEOUT_SECONDS = 200
# The cursor-shape sequence (ESC [ n SP q).
SHAPE = re.compile(rb"\x1b\[(\d*) q")
# Letters typed in a session in a code page: (the letter, its xdotool keysym, its byte in
# the page, None where the page has none).
PAGE_LETTERS = {
    "866": [("м", "Cyrillic_em", 0xAC), ("Ё", "shift+Cyrillic_io", 0xF0), ("я", "Cyrillic_ya", 0xEF),
            ("é", "eacute", None)],
    "850": [("Ø", "shift+oslash", 0x9D), ("ð", "eth", 0xD0), ("é", "eacute", 0x82),
            ("м", "Cyrillic_em", None)],
}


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
    keys.sort(key=lambda key: key[0] == "Esc")  # last: a second Esc ends the demonstration
    return keys


def terminal_table():
    """name: (packages, command words, TERM inside, how the cursor changes, keys kept)."""
    terminals = {}
    with open(TERMINAL_TABLE) as table:
        for line in table:
            if not line.strip() or line.startswith("#"):
                continue
            name, packages, command, term, cursor, kept = [field.strip() for field in line.split(" | ")]
            terminals[name] = (packages.split(), shlex.split(command), term, cursor,
                               set() if kept == "-" else set(kept.split()))
    return terminals


def installed(package):
    status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package], capture_output=True,
                            text=True).stdout
    return status.endswith("installed") and "not-installed" not in status


def end_descendants():
    """Ends every process started from here: as the subreaper, the ones whose parent went
    (script and the program after the terminal closed, tmux's server) come back to us."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        deadline = time.time() + 3
        while True:
            children = descendants(os.getpid())
            if not children:
                return
            for pid in children:
                try:
                    os.kill(pid, sig)
                except ProcessLookupError:
                    pass
            reap()
            if time.time() > deadline:
                break
            time.sleep(0.05)


def descendants(pid):
    """Every process below `pid`, from the parent of each process in /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, waiting = [], [pid]
    while waiting:
        for child in children.get(waiting.pop(), []):
            found.append(child)
            waiting.append(child)
    return found


def reap():
    while True:
        try:
            pid, _status = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


class Screen:
    """The demonstration's screen, replayed from the output log into a tmux pane. tmux answers
    the queries in it into the pane's input, which must not echo them onto the screen."""

    def __init__(self, output_log, columns, rows):
        self.socket = "terminal-check-%d" % os.getpid()
        self.tmux("new-session", "-d", "-s", "show", "-x", str(columns), "-y", str(rows),
                  "stty -echo; tail -c +1 -f %s; sleep 600" % output_log)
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


def listed_glyph(rows, newest):
    """The glyph listed for a key, the newest (1) or one before it (2)."""
    listed = [row for row in rows[6:24] if re.search(r"code +\d+", row)]
    found = re.search(r"char (.)", listed[-newest]) if len(listed) >= newest else None
    return found.group(1) if found else None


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


def read(path, mode="r"):
    try:
        with open(path, mode) as source:
            return source.read()
    except OSError:
        return None


def capability(term, name):
    return subprocess.run(["tput", "-T", term, name], capture_output=True).stdout


def left_as_found(work, output, term, cursor, insert_typed, name):
    """What the program changed in the terminal and did not put back, as lines to print."""
    faults = []
    before, after = read(os.path.join(work, "stty-before")), read(os.path.join(work, "stty-after"))
    if before is None or after is None:
        faults.append("stty -a was not read before and after")
    elif before != after:
        faults.append("stty -a differs after the program:\n  before: %s\n  after:  %s" % (before, after))
    shapes = [match.group(1) or b"0" for match in SHAPE.finditer(output)]
    if cursor == "shape":
        different = b"2" in shapes and b"4" in shapes
    else:
        different = capability(term, "cvvis") in output and capability(term, "cnorm") in output
    if insert_typed and not different:
        faults.append("overwrite and insert did not get different cursors (shapes sent: %s)"
                      % b",".join(shapes).decode())
    states = [read(os.path.join(work, name)) for name in ("state-before", "state-after")]
    if None in states:
        faults.append("the terminal's state was not read before and after")
    else:
        before, after = [dict(line.split(" ", 1) for line in state.splitlines()) for state in states]
        if name.startswith(ALT_UNREADABLE) and after.get("alt") == "\\x1bq":
            before = dict(before, meta=after.get("meta"), alt=after.get("alt"))
        for item, what in (("style", "cursor style"), ("meta", "mode 1036"), ("alt", "Alt+Q's bytes")):
            if before.get(item) != after.get(item):
                faults.append("the terminal's %s was %s before and is %s after"
                              % (what, before.get(item), after.get(item)))
        reset = capability(term, "Se") or b"\x1b[0 q"
        if shapes and before.get("style") == "none" and not output.endswith(reset) and \
                output.rfind(reset) < output.rfind(b"\x1b[%s q" % shapes[-1]):
            faults.append("the cursor's last shape is %s, not the description's reset %r"
                          % (shapes[-1].decode(), reset))
    keypad_on, keypad_off = capability(term, "smkx"), capability(term, "rmkx")
    if keypad_on and keypad_on not in output:
        faults.append("the keypad-transmit mode was never asked for")
    elif keypad_on and output.rfind(keypad_off) < output.rfind(keypad_on):
        faults.append("the keypad-transmit mode was left on")
    return faults


def write_inner_command(work, demo):
    """The program as the terminal runs it: under script, with stty -a read around it."""
    path = os.path.join(work, "run")
    quoted = {name: shlex.quote(os.path.join(work, name))
              for name in ("term", "size", "input", "output", "stty-before", "stty-after", "state-before",
                           "ready-before", "state-after", "ready-after")}
    state = "python3 %s %%s %%s" % shlex.quote(TERMINAL_STATE)
    inner = "stty -a > %s; %s; %s; %s; stty -a > %s" % (
        quoted["stty-before"], state % (quoted["state-before"], quoted["ready-before"]), shlex.quote(demo),
        state % (quoted["state-after"], quoted["ready-after"]), quoted["stty-after"])
    with open(path, "w") as script:
        script.write("#!/bin/sh\n")
        script.write('printf "%%s\\n" "$TERM" > %s\n' % quoted["term"])
        # A terminal under load may give its window's size a moment after the program starts.
        script.write('until size=$(stty size 2>/dev/null) && [ "${size#0 }" = "$size" ]; do sleep 0.1; done\n')
        script.write('printf "%%s\\n" "$size" > %s\n' % quoted["size"])
        script.write("exec script -q -f -I %s -O %s -c %s\n"
                     % (quoted["input"], quoted["output"], shlex.quote(inner)))
    os.chmod(path, 0o755)
    return path


def start_xvfb(environment):
    """Xvfb picks a free display and tells its number, so parallel runs never collide."""
    reader, writer = os.pipe()
    subprocess.Popen(["Xvfb", "-displayfd", str(writer), "-screen", "0", "1280x1024x24",
                      "-nolisten", "tcp"], pass_fds=[writer], stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL)
    os.close(writer)
    with os.fdopen(reader) as told:
        number = told.readline().strip()
    if number:
        environment["DISPLAY"] = ":" + number
    return bool(number)


def xdotool(environment, *arguments):
    return subprocess.run(["xdotool", *arguments], env=environment, capture_output=True,
                          text=True).stdout


def focus(environment):
    """No window manager: focus the terminal's window and keep the pointer in it; keys go by
    XTEST (several terminals ignore synthetic events sent to a window). Done again once the
    program shows, since a terminal may take the focus it got while starting for its own."""
    windows = xdotool(environment, "search", "--onlyvisible", "--maxdepth", "1", "--name", "").split()
    if windows:
        xdotool(environment, "windowfocus", "--sync", windows[-1])
        xdotool(environment, "mousemove", "--window", windows[-1], "100", "100")


def press(environment, keysym):
    """Types one key. Modifiers go down first and a moment before the key: some terminals
    learn of them from a separate event and would otherwise see the key alone."""
    *modifiers, key = keysym.split("+")
    for modifier in modifiers:
        xdotool(environment, "keydown", modifier)
    if modifiers:
        time.sleep(0.05)
    xdotool(environment, "key", key)
    for modifier in reversed(modifiers):
        xdotool(environment, "keyup", modifier)


def start_terminal(name, words, environment, work):
    """Starts the terminal; (the size of its window, "") once the program runs in it, else
    ("", what went wrong)."""
    errors_path = os.path.join(work, "terminal-errors")
    with open(errors_path, "w") as errors:
        terminal = subprocess.Popen(words, env=environment, stdout=errors, stderr=errors,
                                    start_new_session=True)

    def ended():
        if terminal.poll() is None:
            return ""
        return " (it ended with status %d: %s)" % (terminal.returncode, read(errors_path)[-2000:].strip())

    window = wait_until(lambda: terminal.poll() is not None or xdotool(
        environment, "search", "--onlyvisible", "--maxdepth", "1", "--name", "").split(), 60)
    if window is not True and not window:
        return "", "no %s window%s" % (name, ended())
    focus(environment)
    size = wait_until(lambda: terminal.poll() is not None or read(os.path.join(work, "size")), 60)
    if size is True or not size:
        return "", "the program never started in %s%s" % (name, ended())
    return size, ""


def check(options, work):
    terminals = terminal_table()
    if options.terminal not in terminals:
        print("unknown terminal %s (known: %s)" % (options.terminal, " ".join(terminals)))
        return 2
    packages, command, term, cursor, kept = terminals[options.terminal]
    missing = [package for package in packages + ["xvfb", "xdotool", "tmux"] if not installed(package)]
    if missing:
        print("skipped: not installed: " + " ".join(missing))
        return 77
    environment = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", HOME=work,
                       XDG_CONFIG_HOME=os.path.join(work, "config"),
                       SCREENDIR=os.path.join(work, "screen"))
    for name in ("TMUX", "STY", "TERM_PROGRAM", "COLORTERM", "VORNEK_CODEPAGE"):
        environment.pop(name, None)
    if options.code_page:
        environment["VORNEK_CODEPAGE"] = options.code_page
    os.mkdir(environment["SCREENDIR"], 0o700)
    if not start_xvfb(environment):
        print("Xvfb did not start")
        return 2
    run = write_inner_command(work, options.demo)
    words = [word.replace("{command}", run).replace("{name}", "check-%d" % os.getpid())
             for word in command]
    # A terminal that ends before the program ran (seen once in a while on a loaded machine)
    # gets one more start; one that cannot start twice fails the check.
    for attempt in (1, 2):
        size, failure = start_terminal(options.terminal, words, environment, work)
        if size or attempt == 2 or read(os.path.join(work, "term")):
            break
        print("%s; starting it again" % failure)
    if not size:
        print(failure)
        return 2
    rows, columns = size.split()
    screen = Screen(os.path.join(work, "output"), columns, rows)
    try:
        return type_keys(options, environment, work, screen, term, cursor, kept)
    finally:
        screen.close()


def read_state(environment, work, when):
    """Types Alt+Q once terminal_state.py is ready for it; whether it wrote its record."""
    if not wait_until(lambda: os.path.exists(os.path.join(work, "ready-" + when)), 30):
        return False
    # A terminal that has only just started may not know of a modifier pressed at once.
    focus(environment)
    time.sleep(0.3)
    press(environment, ALT_PROBE)
    return bool(wait_until(lambda: read(os.path.join(work, "state-" + when)), 15))


def type_keys(options, environment, work, screen, term, cursor, kept):
    input_log = os.path.join(work, "input")
    if not read_state(environment, work, "before"):
        print("the terminal's state was not read before the demonstration")
        return 2
    if wait_until(lambda: screen.key_count() is not None, 30) is None:
        print("the demonstration never showed")
        return 2
    focus(environment)
    seen_term = read(os.path.join(work, "term")).strip()
    print("%s, TERM=%s" % (options.terminal, seen_term))
    if seen_term != term:
        print("TERM inside is %s, the table says %s" % (seen_term, term))
        return 1
    keys = [key for key in key_table() if options.all or key[0] not in kept]
    if options.only:
        keys = [key for key in keys if key[0] in options.only]
    if options.code_page:
        keys = PAGE_LETTERS[options.code_page]
    wrong = 0
    print("%-12s %-8s %-12s %s" % ("key", "expected", "arrived", "bytes sent"))
    for label, keysym, expected in keys:
        before = screen.key_count()
        sent_before = os.path.getsize(input_log) if os.path.exists(input_log) else 0
        press(environment, keysym)
        if label == "Esc":
            # A lone Esc is only known once the escape wait is over: sent sooner, the
            # marker would make it Alt+Z.
            wait_until(lambda: screen.key_count() != before, 5)
        xdotool(environment, "key", MARKER[0])
        marked = wait_until(lambda: marker_arrived(screen, before), 5)
        count = screen.key_count() - before - 1
        arrived = history_codes(screen.rows(), count + 1)[:-1] if marked else []
        sent = read(input_log, "rb")[sent_before:]
        if sent.startswith(b"Script started"):  # script's own header line
            sent = sent[sent.find(b"]\n") + 2:]
        if marked and sent.endswith(MARKER[0].encode()):
            sent = sent[:-1]
        right = arrived == ([] if expected is None else [expected])
        if options.code_page and expected is not None and right:
            right = listed_glyph(screen.rows(), 2) == label
        wrong += not right
        print("%-12s %-8s %-12s %s%s" % (label, "-" if expected is None else expected, ",".join(map(str, arrived)) or "-",
                                        sent.decode("latin-1").encode("unicode_escape").decode(),
                                        "" if right else "   WRONG"))
    print("%d right of %d typed; kept by the terminal: %s" % (len(keys) - wrong, len(keys),
                                                             " ".join(sorted(kept)) or "none"))
    # Esc twice in a row ends the demonstration.
    before = screen.key_count()
    xdotool(environment, "key", "Escape")
    wait_until(lambda: screen.key_count() != before, 5)
    xdotool(environment, "key", "Escape")
    if not read_state(environment, work, "after") or not wait_until(
            lambda: read(os.path.join(work, "stty-after")), 10):
        print("the demonstration did not end after Esc twice")
        return 1
    faults = left_as_found(work, read(os.path.join(work, "output"), "rb"), term, cursor,
                           "Ins" in [key[0] for key in keys], options.terminal)
    for fault in faults:
        print(fault)
    return 1 if wrong or faults else 0


def give_up(number, _frame):
    raise TimeoutError("ended by signal %d before the check was done" % number)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("demo")
    parser.add_argument("terminal")
    parser.add_argument("--only", nargs="*", help="labels of the keys to check")
    parser.add_argument("--all", action="store_true", help="type the keys the terminal keeps too")
    parser.add_argument("--code-page", choices=sorted(PAGE_LETTERS), help="type that page's letters")
    options = parser.parse_args()
    options.demo = os.path.abspath(options.demo)
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    signal.signal(signal.SIGTERM, give_up)
    signal.signal(signal.SIGHUP, give_up)
    signal.signal(signal.SIGALRM, give_up)
    signal.alarm(OWN_TIMEOUT_SECONDS)
    work = tempfile.mkdtemp(prefix="terminal-check-")
    try:
        return check(options, work)
    except TimeoutError as stop:
        print(stop)
        return 1
    finally:
        end_descendants()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
