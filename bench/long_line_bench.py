#!/usr/bin/env python3
"""How long vornek takes over a file of one line without a line end (a sparse file of
SIZE GiB): to its fit question, and after Y to the editing screen, beside `wc -l` reading the
same file (a pass over every byte that does nothing else) and `head -c 81`.

Usage: long_line_bench.py BUILD/vornek [GiB]
"""
import os
import subprocess
import sys
import tempfile
import time

from editor_bench import Session

QUESTION = b"Edit it anyway? (y/n) : "
SCREEN = b"File: "


def wait_for(session, marker, limit):
    """Seconds until the program has written `marker`, reading all it writes."""
    seen = b""
    deadline = time.perf_counter() + limit
    while time.perf_counter() < deadline:
        try:
            chunk = os.read(session.fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        session.answer_queries(chunk)
        seen += chunk
        if marker in seen:
            return time.perf_counter()
    raise SystemExit("no %r within %d s" % (marker, limit))


def timed(argv):
    started = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - started


def main():
    vornek = os.path.abspath(sys.argv[1])
    gib = int(sys.argv[2]) if len(sys.argv) > 2 else 4
    folder = tempfile.mkdtemp(prefix="long-line-bench-")
    path = os.path.join(folder, "line.txt")
    with open(path, "wb") as out:
        out.truncate(gib << 30)
    try:
        # Once, so that the file's pages are as warm for every reader.
        wc = min(timed(["wc", "-l", path]) for _ in range(3))
        head = min(timed(["head", "-c", "81", path]) for _ in range(3))
        asked, loaded = [], []
        for _ in range(3):
            s = Session([vornek, path], folder)
            asked.append(wait_for(s, QUESTION, 120) - s.started)
            os.write(s.fd, b"y")
            answered = time.perf_counter()
            loaded.append(wait_for(s, SCREEN, 120) - answered)
            s.finish([b"\x1b", b"n"])
        print("a line of %d GiB without a line end (sparse), best of 3:" % gib)
        print("  vornek to the fit question:   %8.3f s   head -c 81: %.3f s" % (min(asked), head))
        print("  vornek after Y to the screen: %8.3f s   wc -l: %.3f s   ratio %.2f"
              % (min(loaded), wc, min(loaded) / wc))
    finally:
        os.unlink(path)
        os.rmdir(folder)


if __name__ == "__main__":
    main()
