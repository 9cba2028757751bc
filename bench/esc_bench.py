#!/usr/bin/env python3
"""Milliseconds from a lone Esc to the save question on the screen, through a pseudo-terminal
that answers the device attributes query at once, one that answers 50 ms late and one that
never answers (tests/support/answering_terminal.py), for one or more builds side by side.

Usage: esc_bench.py [--runs N] VORNEK [VORNEK...]
"""
import argparse
import os
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from answering_terminal import Terminal  # noqa: E402

TERMINALS = (("answers at once", 0.0), ("answers after 50 ms", 0.05), ("never answers", None))


def esc_to_question(vornek, delay, folder):
    with open(os.path.join(folder, "f.txt"), "w") as out:
        out.write("one\ntwo\n")
    terminal = Terminal([vornek, "f.txt"], folder, delay=delay)
    try:
        if terminal.wait_for(b"File: f.txt") is None:
            return None
        terminal.pump(0.2)
        mark = len(terminal.output)
        terminal.send(b"\x1b")
        took = terminal.wait_for(b"Save this file?", 5, mark)
        terminal.send(b"n")
        terminal.finish()
        return None if took is None else took * 1000
    finally:
        terminal.kill()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("vornek", nargs="+")
    options = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="esc-bench-")
    try:
        print("| terminal | " + " | ".join(options.vornek) + " |")
        print("|---|" + "---:|" * len(options.vornek))
        for name, delay in TERMINALS:
            cells = []
            for vornek in options.vornek:
                # Alternating builds would be fairer on a busy machine; runs are short enough
                # that each build's runs follow one another.
                times = [esc_to_question(os.path.abspath(vornek), delay, folder) for _ in range(options.runs)]
                times = [t for t in times if t is not None]
                cells.append("%.1f (%.1f-%.1f)" % (statistics.median(times), min(times), max(times))
                             if times else "-")
            print("| %s | %s |" % (name, " | ".join(cells)))
        print("\nmedian (min-max) ms from Esc to the save question, %d runs each" % options.runs)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
