#!/usr/bin/env python3
"""vornek in a pseudo-terminal that answers the device attributes query as xterm does, one
that answers 50 ms late, and one that never answers: every key arrives right, a lone Esc
gives the save question, the terminal gets none of the queries that do harm where they are
unknown, and it is given back its cursor style and its mode 1036 as it said it had them.

    esc_fence_test.py BUILD/vornek
"""
import os
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from answering_terminal import Terminal  # noqa: E402

VORNEK = None
QUESTION = b"Save this file?"
# Queries a terminal that does not know them takes as something else (restore the cursor,
# underline, text), and the status and position queries that are no fence.
NEVER_SENT = (b"\x1b[?u", b"\x1b[<u", b"\x1b[>4;2m", b"\x1b[5n", b"\x1b[6n")
SHAPE = re.compile(rb"\x1b\[(\d*) q")
TERMINALS = (("answers at once", 0.0), ("answers after 50 ms", 0.05), ("never answers", None))
DESCRIBED_RESET = b"\x1b[2 q"  # xterm-256color's Se
ALT_Y = "\u00e5".encode()  # Alt+Y's code 86h, shown in code page 437


class Session:
    def __init__(self, folder, text, delay, **options):
        self.folder = folder
        with open(self.path, "w") as out:
            out.write(text)
        self.terminal = Terminal([VORNEK, "f.txt"], folder, delay=delay, **options)
        if self.terminal.wait_for(b"File: f.txt") is None:
            self.terminal.kill()
            raise AssertionError("the editor did not show its screen: %r" % self.terminal.output[-300:])

    @property
    def path(self):
        return os.path.join(self.folder, "f.txt")

    def saved(self):
        with open(self.path, "rb") as saved:
            return saved.read()

    def question(self):
        """Esc alone; whether the save question came."""
        mark = len(self.terminal.output)
        self.terminal.send(b"\x1b")
        return self.terminal.wait_for(QUESTION, 5, mark) is not None

    def type(self, *keys, gap=0.1):
        for key in keys:
            self.terminal.send(key)
            self.terminal.pump(gap)

    def answer_question(self, answer):
        """Esc alone, then `answer`: the exit status; None when the question never came."""
        if not self.question():
            return None
        self.terminal.send(answer)
        return self.terminal.finish()


class EscFence(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="esc-fence-")
        self.sessions = []

    def tearDown(self):
        for session in self.sessions:
            session.terminal.kill()
        shutil.rmtree(self.folder, ignore_errors=True)

    def session(self, text, delay, **options):
        session = Session(self.folder, text, delay, **options)
        self.sessions.append(session)
        return session

    def test_every_key_right_and_the_terminal_given_back(self):
        for name, delay in TERMINALS:
            with self.subTest(name):
                s = self.session("one\ntwo\n", delay, style=6, meta_mode=2)
                t = s.terminal
                t.send(b"\x1b", held=b"[B")  # Down, split by a slow link
                t.pump(0.15)
                t.send(b"X")
                t.pump(0.05)
                t.send(b"\x1bs")  # Alt+S: an empty line above
                t.pump(0.15)
                self.assertEqual(s.answer_question(b"y"), 0)
                self.assertEqual(s.saved(), b"one\n\nXwo\n")
                for query in NEVER_SENT:
                    self.assertNotIn(query, t.output)
                shapes = SHAPE.findall(t.output)
                last_shape = b"\x1b[%s q" % shapes[-1] if shapes else b""
                on = t.output.rfind(b"\x1b[?1036h")
                self.assertGreaterEqual(on, 0)
                if delay is None:
                    # Nothing said: the description's reset string, and Esc before Alt left on.
                    self.assertEqual(last_shape, DESCRIBED_RESET)
                    self.assertNotIn(b"\x1b[?1036l", t.output[on:])
                else:
                    self.assertEqual(last_shape, b"\x1b[6 q")
                    self.assertIn(b"\x1b[?1036l", t.output[on:])

    def test_mode_1036_that_was_set_stays_set(self):
        s = self.session("abc\n", 0.0, meta_mode=1)
        self.assertEqual(s.answer_question(b"n"), 0)
        self.assertNotIn(b"\x1b[?1036l", s.terminal.output)

    def test_cursor_shapes_go_to_tmux_whatever_term_says(self):
        # The screen description has no shape string; tmux passes the standard one on.
        for tmux, shapes in (("/tmp/tmux-0/default,1,0", {b"2", b"4"}), ("", set())):
            with self.subTest(tmux=tmux):
                s = self.session("abc\n", 0.0, env={"TERM": "screen", "TMUX": tmux})
                s.type(b"\x1b[2~", b"\x1b[2~")  # Ins: a block cursor, then back
                self.assertEqual(s.answer_question(b"n"), 0)
                self.assertEqual(set(SHAPE.findall(s.terminal.output)) & {b"2", b"4"}, shapes)

    def test_esc_then_y_soon_after_saves_where_the_terminal_answers(self):
        s = self.session("abc\n", 0.0)
        s.type(b"x")
        s.terminal.send(b"\x1b")
        s.terminal.pump(0.015)
        s.terminal.send(b"y")
        self.assertEqual(s.terminal.finish(), 0)
        self.assertEqual(s.saved(), b"xbc\n")

    def test_08h_deletes_where_the_erase_character_is_ctrl_h(self):
        # xterm-256color's description names 7Fh for Backspace; the terminal sends 08h.
        for name, delay in TERMINALS[::2]:
            with self.subTest(name):
                s = self.session("abc\n", delay, erase=0x08)
                s.type(b"\x1bOF", b"\x08")  # End, then the terminal's Backspace
                self.assertEqual(s.answer_question(b"y"), 0)
                self.assertEqual(s.saved(), b"ab\n")

    def test_an_answer_after_the_escape_wait_is_no_key(self):
        s = self.session("abc\n", 0.05, env={"ESCDELAY": "10"})
        self.assertTrue(s.question())
        s.terminal.pump(0.1)  # the late answer comes meanwhile
        s.terminal.send(b"y")
        self.assertEqual(s.terminal.finish(), 0)
        self.assertEqual(s.saved(), b"abc\n")

    def test_escdelay_bounds_the_wait_where_the_terminal_never_answers(self):
        # (ESCDELAY, gap between Esc and y in ms, two keys?) Not a number: the usual 100 ms;
        # too large to hold: the longest wait, not a number wrapped round to a short one.
        cases = (("10", 150, True), (None, 30, False), ("ten", 30, False), ("ten", 300, True),
                 ("-5", 300, True), ("99999999999999999999999999", 1500, False))
        for escdelay, gap, two_keys in cases:
            with self.subTest(escdelay=escdelay, gap=gap):
                env = {"ESCDELAY": escdelay} if escdelay is not None else {}
                s = self.session("abc\n", None, env=env)
                t = s.terminal
                s.type(b"x")
                mark = len(t.output)
                t.send(b"\x1b")
                t.pump(gap / 1000)
                t.send(b"y")
                if two_keys:
                    self.assertEqual(t.finish(), 0)
                    self.assertEqual(s.saved(), b"xbc\n")
                    continue
                self.assertIsNotNone(t.wait_for(ALT_Y, 5, mark))
                self.assertNotIn(QUESTION, t.output[mark:])
                t.kill()
                self.assertEqual(s.saved(), b"abc\n")


if __name__ == "__main__":
    VORNEK = os.path.abspath(sys.argv.pop(1))
    unittest.main()
