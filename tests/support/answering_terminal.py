"""A pseudo-terminal that answers a program's queries as a terminal would, for the tests and
the benchmark of the Esc fence.

The program runs in an 80x25 pseudo-terminal; everything it writes is kept in `output`. The
primary device attributes query (ESC [ c) is answered as xterm answers it, after `delay`
seconds, or never (delay None); so are the cursor-style request (DECRQSS, with `style`) and
the report of mode 1036 (`meta_mode`, 1 set or 2 reset). As a terminal does, an answer goes
out only after the key bytes sent before it: bytes held back by `send(..., held=...)` (the
rest of a key that a slow link has split) go first.
"""
import fcntl
import os
import pty
import re
import select
import signal
import struct
import termios
import time

QUERIES = re.compile(rb"\x1b\[c|\x1bP\$q q\x1b\\|\x1b\[\?(\d+)\$p")
DEVICE_ATTRIBUTES = b"\x1b[?64;1;2;6;9;15;18;21;22c"


class Terminal:
    def __init__(self, argv, folder, delay=0.0, style=2, meta_mode=2, env=None, erase=None,
                 held_for=0.03):
        self.delay, self.style, self.meta_mode, self.held_for = delay, style, meta_mode, held_for
        self.output = b""
        self.scanned = 0
        self.answers = []  # (due time, bytes)
        self.held = b""
        self.held_due = None
        self.queries = 0
        environment = {"TERM": "xterm-256color", "LANG": "C.UTF-8", "HOME": folder,
                       "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        environment.update(env or {})
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
                if erase is not None:
                    modes = termios.tcgetattr(0)
                    modes[6][termios.VERASE] = bytes([erase])
                    termios.tcsetattr(0, termios.TCSANOW, modes)
                os.chdir(folder)
                os.execvpe(argv[0], argv, environment)
            finally:
                os._exit(127)

    def send(self, data, held=b""):
        """Types `data`; `held` follows before the next answer, or after held_for seconds."""
        os.write(self.fd, data)
        if held:
            self.held = held
            self.held_due = time.monotonic() + self.held_for

    def _release_held(self):
        if self.held:
            os.write(self.fd, self.held)
        self.held, self.held_due = b"", None

    def _answer_for(self, query):
        if query.group(0) == b"\x1b[c":
            return DEVICE_ATTRIBUTES
        if query.group(0).startswith(b"\x1bP"):
            return b"\x1bP1$r%d q\x1b\\" % self.style if self.style is not None else b"\x1bP0$r\x1b\\"
        return b"\x1b[?%s;%d$y" % (query.group(1), self.meta_mode)

    def pump(self, seconds):
        """Reads what the program writes and answers it for `seconds`; False once it ended."""
        deadline = time.monotonic() + seconds
        while True:
            now = time.monotonic()
            due = [at for at, _ in self.answers] + ([self.held_due] if self.held_due else [])
            wait = min([deadline] + due) - now
            ready, _, _ = select.select([self.fd], [], [], max(wait, 0))
            if ready:
                try:
                    chunk = os.read(self.fd, 65536)
                except OSError:
                    chunk = b""
                if not chunk:
                    return False
                self.output += chunk
                self._queue_answers()
            now = time.monotonic()
            for at, answer in [entry for entry in self.answers if entry[0] <= now]:
                self._release_held()
                os.write(self.fd, answer)
                self.answers.remove((at, answer))
            if self.held_due is not None and self.held_due <= now:
                self._release_held()
            if now >= deadline:
                return True

    def _queue_answers(self):
        # A query split between two reads is found once it is whole.
        start = max(0, self.scanned - 16)
        for query in QUERIES.finditer(self.output, start):
            if query.end() <= self.scanned:
                continue
            self.queries += 1
            if self.delay is not None:
                self.answers.append((time.monotonic() + self.delay, self._answer_for(query)))
        self.scanned = len(self.output)

    def wait_for(self, text, seconds=5.0, since=0):
        """Pumps until `text` appears in the output after offset `since`; the time it took,
        or None."""
        started = time.monotonic()
        while self.output.find(text, since) < 0:
            if time.monotonic() - started > seconds or not self.pump(0.002):
                return None if self.output.find(text, since) < 0 else time.monotonic() - started
        return time.monotonic() - started

    def finish(self, seconds=5.0):
        """Waits for the program to end; its exit status, or None after killing it."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            ended = not self.pump(0.01)
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                os.close(self.fd)
                return os.waitstatus_to_exitcode(status)
            if ended:
                time.sleep(0.01)
        self.kill()
        return None

    def kill(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        except ChildProcessError:
            pass
        except ProcessLookupError:
            pass
        try:
            os.close(self.fd)
        except OSError:
            pass
