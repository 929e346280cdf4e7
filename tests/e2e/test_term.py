"""The ncurses screen on a real terminal: the cells, the colours, the keys, the way back."""

import os
import unittest
from pathlib import Path

from harness import ROOT, SGR, Tmux


def demo_binary() -> str:
    """The demo program: TOMEKIT_TERM_DEMO (set by CTest) or build/term_demo."""
    return os.environ.get("TOMEKIT_TERM_DEMO") or str(ROOT / "build" / "term_demo")


FRAME = [
    "┌────────────────────────────┐",
    "│ wide:漢字|                 │",
    "│ red maroon bold            │",
    "│ ctl:␛[31mX                 │",
]


def run_of(line: str, text: str):
    """The (foreground, bold) in force where text starts in a line captured with escapes;
    foreground is the SGR colour parameter or None for the default."""
    fg, bold = None, False
    start = line.index(text)
    for m in SGR.finditer(line):
        if m.start() > start:
            break
        params = [int(p) for p in m.group(1).split(";") if p != ""] or [0]
        i = 0
        while i < len(params):
            p = params[i]
            if p == 0:
                fg, bold = None, False
            elif p == 1:
                bold = True
            elif p == 22:
                bold = False
            elif 30 <= p <= 37 or 90 <= p <= 97:
                fg = p
            elif p == 39:
                fg = None
            elif p == 38 and i + 2 < len(params) and params[i + 1] == 5:
                fg = 1000 + params[i + 2]
                i += 2
            i += 1
    return fg, bold


class TermTest(unittest.TestCase):
    def setUp(self):
        if not Path(demo_binary()).exists():
            self.fail(f"no demo program at {demo_binary()} (set TOMEKIT_TERM_DEMO)")

    def start(self, width=40, height=10, term="tmux-256color", env=None) -> Tmux:
        t = Tmux(width, height, term)
        self.addCleanup(t.close)
        t.start([demo_binary()], env=env)
        t.wait_for("key=none", what="the demo's first frame")
        return t

    def test_cells_land_where_they_were_set(self):
        t = self.start()
        lines = t.lines()
        self.assertEqual(lines[:4], FRAME)
        self.assertEqual(lines[5], "└────────────────────────────┘")
        self.assertEqual(lines[4].rstrip(), "│ size=40x10                 │")
        # each wide character takes two columns: the bar after them is at column 11
        self.assertEqual(lines[1].index("|"), 9)
        self.assertEqual(lines[9], " " * 39 + "#")

    def test_colours_and_attributes_reach_the_terminal(self):
        # eight colours: the bright red falls back to bold red
        for term, red in (("tmux-256color", (91, False)), ("screen", (31, True))):
            with self.subTest(term=term):
                t = self.start(term=term)
                line = t.capture(escapes=True).split("\n")[2]
                self.assertEqual(run_of(line, "red"), red, line)
                self.assertEqual(run_of(line, "maroon"), (31, False), line)
                self.assertEqual(run_of(line, "bold"), (None, True), line)
                self.assertEqual(run_of(line, "│"), (None, False), line)
                t.send_keys("q")
                self.assertEqual(t.wait_exit(), 0)

    def test_an_escape_sequence_in_a_text_is_shown_not_obeyed(self):
        t = self.start()
        line = t.capture(escapes=True).split("\n")[3]
        self.assertIn("␛[31mX", line)
        self.assertEqual(run_of(line, "X"), (None, False), line)

    def test_keys_arrive_as_the_programs_key_codes(self):
        t = self.start()
        cases = [
            (["Up"], "key=257 rune=0"),
            (["Left"], "key=260 rune=0"),
            (["Enter"], "key=13 rune=13"),
            (["Escape"], "key=27 rune=0"),
            (["BSpace"], "key=127 rune=0"),
            (["Tab"], "key=9 rune=9"),
            (["C-c"], "key=3 rune=3"),
            (["-l", "é"], "key=256 rune=233"),
            (["-l", "漢"], "key=256 rune=28450"),
            (["F1"], "key=267 rune=0"),
            (["DC"], "key=266 rune=0"),
        ]
        for n, (keys, want) in enumerate(cases, start=1):
            with self.subTest(keys=keys):
                t.send_keys(*keys)
                t.wait_for(f"{want} n={n}", what=want)

    def test_modified_and_other_forms_of_keys(self):
        t = self.start()
        cases = [
            (["M-Left"], "key=260 rune=0 mods=2"),
            (["M-Right"], "key=259 rune=0 mods=2"),
            (["C-Left"], "key=260 rune=0 mods=4"),
            (["C-Right"], "key=259 rune=0 mods=4"),
            (["Escape", "b"], "key=260 rune=0 mods=2"),  # the shells' Alt words
            (["Escape", "f"], "key=259 rune=0 mods=2"),
            (["Home"], "key=261 rune=0"),
            (["End"], "key=262 rune=0"),
            # the forms other terminals send for Home, End and Delete
            (["-l", "\x1b[1~"], "key=261 rune=0"),
            (["-l", "\x1b[4~"], "key=262 rune=0"),
            (["-l", "\x1bOH"], "key=261 rune=0"),
            (["-l", "\x1b[F"], "key=262 rune=0"),
            (["-l", "\x1b[3~"], "key=266 rune=0"),
            (["C-a"], "key=1 rune=1"),
            (["C-w"], "key=23 rune=23"),
        ]
        for n, (keys, want) in enumerate(cases, start=1):
            with self.subTest(keys=keys):
                t.send_keys(*keys)
                t.wait_for(f"{want} n={n}", what=want)

    def test_a_paste_arrives_as_one_event_with_its_line_breaks(self):
        t = self.start()
        text = "line one\nline two\n" + "x" * 20000
        buffer = t.dir / "paste"
        buffer.write_text(text)
        t.tmux("load-buffer", str(buffer))
        t.tmux("paste-buffer", "-p", "-t", "main")  # bracketed, as the program asked for
        t.wait_for(f"paste={len(text)} text=line one|lin n=1", what="the paste event")
        t.send_keys("q")
        self.assertEqual(t.wait_exit(), 0)
        self.assertEqual(t.stdout(), "term_demo: done after 2 events\n")  # the paste and q

    def test_grapheme_clusters_take_the_cells_the_terminal_gives_them(self):
        # Each cluster between brackets, a bar at column 20: the bracket and the bar land where the
        # program put them only when the terminal gives the cluster the same cells.
        clusters = [
            ("\U0001F468\u200D\U0001F469\u200D\U0001F467", 2),  # a family, one glyph
            ("\U0001F1EB\U0001F1F7", 2),  # a flag's two regional indicators
            ("e\u0301\u0302\u0303", 1),  # a letter with three marks
            ("\u2764\uFE0F", 1),  # the emoji selector leaves the heart narrow
            ("\U0001F44D\U0001F3FD", 4),  # a skin tone stands on cells of its own
            ("\u1100\u1161\u11A8", 2),  # a Hangul syllable in jamo
            ("\u0915\u094D\u0937", 2),  # a Devanagari conjunct
            ("\U0001F3F3\uFE0F\u200D\U0001F308", 1),  # rainbow flag, as narrow as its flag
            ("1\uFE0F\u20E3", 1),  # keycap
        ]
        t = self.start(height=20)
        lines = t.lines()
        for row, (cluster, cells) in enumerate(clusters, start=8):
            with self.subTest(cluster=cluster):
                want = "[" + cluster + "]" + " " * (18 - cells) + "|"
                self.assertEqual(lines[row].rstrip(), want)

    def test_without_colours_attributes_remain(self):
        cases = (("xterm-mono", None, "mono"), ("tmux-256color", {"NO_COLOR": "1"}, "mono"),
                 ("tmux-256color", {"NO_COLOR": ""}, "colors"))  # empty: colours stay
        for term, env, word in cases:
            with self.subTest(term=term, env=env):
                t = self.start(height=12, term=term, env=env)
                screen = t.capture(escapes=True).split("\n")
                self.assertIn(word, screen[7])
                if word == "mono":
                    self.assertEqual(run_of(screen[2], "red"), (None, False), screen[2])
                self.assertEqual(run_of(screen[7], "bold"), (None, True), screen[7])
                self.assertRegex(screen[7], r"\x1b\[[0-9;]*7[0-9;]*mrev")
                t.send_keys("q")
                self.assertEqual(t.wait_exit(), 0)

    def test_resize_arrives_with_the_new_size(self):
        t = self.start()
        t.resize(52, 14)
        t.wait_for("resize=52x14", what="the resize event")
        lines = t.lines()
        self.assertEqual(lines[:4], FRAME)
        self.assertEqual(lines[4].rstrip(), "│ size=52x14                 │")
        self.assertEqual(lines[13], " " * 51 + "#")

    def test_q_gives_the_terminal_back(self):
        t = self.start()
        t.send_keys("Up", "q")
        self.assertEqual(t.wait_exit(), 0)
        screen = t.wait_for("BEFORE-TOMEKIT", what="the shell's screen")
        self.assertNotIn("┌", screen)
        self.assertNotIn("key=", screen)
        self.assertEqual(t.stdout(), "term_demo: done after 2 events\n")
        self.assertEqual(t.stderr(), "")


if __name__ == "__main__":
    unittest.main()
