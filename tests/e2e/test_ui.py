"""The screen and the keys of the real binary in a real terminal."""

import os
import signal
import unittest

from harness import PrivateDatabase, Tmux, migrated_database, styled_runs, tomekit_binary

COLUMNS = ("title", "authors", "sortauthor", "isbn10", "isbn13", "format", "genre", "publisher",
           "series", "volume", "year", "signed", "description", "notes", "coverurl")


def book(title, **fields):
    """A row with every column set: the store reads no NULLs."""
    row = {c: "" for c in COLUMNS}
    row["signed"] = False
    row["title"] = title
    row.update(fields)
    return row


THREE = [book("Dune", authors="Frank Herbert", year="1965"),
         book("Emma", authors="Jane Austen"),
         book("Ulysses", authors="James Joyce")]


WHITE, GRAY = "97", "90"  # palette colours 15 and 8 as tmux reports them


def foreground_at(t, row, column):
    """The foreground colour (the SGR parameter) of one cell of the pane."""
    line = t.capture(escapes=True).split("\n")[row]
    col, fg = 0, "39"
    for state, run in styled_runs(line):
        for p in state:
            if p in ("0", "39") or p.startswith(("3", "9")) and len(p) == 2:
                fg = "39" if p == "0" else p
        if col <= column < col + len(run):
            return fg
        col += len(run)
    return fg


class ScreenTest(unittest.TestCase):
    def setUp(self):
        self.db = PrivateDatabase()
        self.db.require(self)
        self.addCleanup(self.db.close)

    def start(self, t, books):
        name = migrated_database(self.db, books)
        t.start([tomekit_binary()], env=self.db.env_for(name))

    def test_panes_keys_focus_resize_popup_and_quit(self):
        with Tmux(80, 24) as t:
            self.start(t, THREE)
            # The details come one turn after the first frame, with the first EventLoadBook.
            screen = t.wait_for("Title: Dune", what="the first book's details")
            rows = t.lines()
            self.assertTrue(rows[0].startswith("┌─ tomekit ─"), rows[0])
            self.assertEqual(rows[0][25], "┐")  # the list pane is 26 columns wide
            self.assertEqual(rows[0][26:34], "┌─ book ")
            self.assertEqual(rows[0][79], "┐")  # the book pane 54
            self.assertEqual(rows[1][:8], "│ Dune <")
            self.assertEqual(rows[2][:9], "│ Emma   ")
            self.assertEqual(rows[3][:10], "│ Ulysses ")
            self.assertIn("Authors: Frank Herbert", rows[2])
            self.assertIn("Year: 1965", rows[11])
            # The list's hints take their short forms so that import, quit and help show.
            self.assertTrue(rows[23].startswith("└─ ˄˅ ⏎ (i)mp (q)uit (?) ┘└─ ˄˅ select ⏎ edit "
                                                "(esc) close (?)help ─"), rows[23])
            self.assertNotIn("BEFORE-TOMEKIT", screen)

            t.send_keys("Down")
            t.wait_for("Title: Emma", what="the second book")
            self.assertEqual(t.lines()[2][:8], "│ Emma <")

            # The frames show the focus: the list's white, the book box's gray.
            self.assertEqual((foreground_at(t, 0, 0), foreground_at(t, 0, 26)), (WHITE, GRAY))
            self.assertEqual(foreground_at(t, 1, 2), "39")  # the titles keep the default colours
            t.send_keys("Enter")
            t.wait_for(lambda _: foreground_at(t, 0, 26) == WHITE, what="the book box's focus")
            self.assertEqual(foreground_at(t, 0, 0), GRAY)
            t.send_keys("Up")  # nothing in the book box
            t.send_keys("Escape")
            t.wait_for(lambda _: foreground_at(t, 0, 0) == WHITE, what="the list's focus again")
            self.assertEqual(foreground_at(t, 0, 26), GRAY)
            self.assertIn("Title: Emma", t.lines()[1])

            t.resize(120, 24)
            t.wait_for(lambda _: t.lines()[0][39:41] == "┐┌", what="panes of 40 and 80")
            self.assertEqual(t.lines()[0][119], "┐")

            t.send_keys("i")
            t.wait_for("import csv file", what="the import popup")
            rows = t.lines()
            self.assertEqual(rows[3][6:26], "┌─ import csv file ─")
            self.assertEqual(rows[5][6:9], "│ /")
            self.assertEqual(rows[7][6:30], "└─ ⏎ submit (esc)close ─")
            t.send_keys("Escape")
            t.wait_for(lambda s: "import csv file" not in s, what="the popup to close")

            t.send_keys("q")
            self.assertEqual(t.wait_exit(), 0)
            self.assertEqual(t.stdout(), "Thank you for playing Wing Commander!\n\n")
            self.assertEqual(t.stderr(), "")
            t.wait_for("BEFORE-TOMEKIT", what="the restored terminal")

    def test_sigterm_restores_the_terminal(self):
        with Tmux(80, 24) as t:
            self.start(t, THREE)
            t.wait_for("Title: Dune", what="the first frame")
            os.kill(t.pid(), signal.SIGTERM)
            self.assertEqual(t.wait_exit(), 128 + signal.SIGTERM)
            screen = t.wait_for("BEFORE-TOMEKIT", what="the restored terminal")
            self.assertNotIn("tomekit ─", screen)
            self.assertEqual(t.stdout(), "")

    def test_a_fault_restores_the_terminal_and_reports(self):
        report = "fatal panic; signal SIGSEGV: segmentation violation\n"
        for debug in ("0", "1"):
            with self.subTest(debug=debug), Tmux(80, 24) as t:
                name = migrated_database(self.db, THREE)
                t.start([tomekit_binary()], env={**self.db.env_for(name), "TOMEKIT_DEBUG": debug})
                t.wait_for("Title: Dune", what="the first frame")
                os.kill(t.pid(), signal.SIGSEGV)
                self.assertEqual(t.wait_exit(), 2)
                screen = t.wait_for("BEFORE-TOMEKIT", what="the restored terminal")
                self.assertNotIn("tomekit ─", screen)
                if debug == "0":
                    self.assertEqual(t.stdout(), report)
                else:
                    self.assertTrue(t.stdout().startswith(report + "stacktrace: \n"), t.stdout())
                    self.assertIn("tomekit", t.stdout()[len(report):])  # frames of the binary
                    self.assertTrue(t.stdout().endswith("\n\n"), t.stdout())

    def test_walking_down_a_long_list_keeps_the_selection_in_view(self):
        with Tmux(80, 24) as t:
            self.start(t, [book(f"Book {i:03d}") for i in range(1, 201)])
            t.wait_for("Title: Book 001", what="the first frame")
            for _ in range(199 // 50 + 1):
                t.send_keys(*["Down"] * 50)
            t.wait_for("Title: Book 200", what="the last book's details")
            rows = t.lines()
            self.assertEqual(rows[22][:12], "│ Book 200 <")
            self.assertTrue(rows[23].startswith("└─ ˄˅ ⏎"))  # the list stays in its frame
            self.assertEqual(rows[21][:12], "│ Book 199  ")

    def test_a_burst_of_keys_is_handled_whole(self):
        # Sent at once, far faster than frames: every key counts, ignored ones included.
        with Tmux(80, 24) as t:
            self.start(t, [book(f"Book {i:04d}") for i in range(1, 3001)])
            t.wait_for("Title: Book 0001", what="the first frame")
            t.tmux("send-keys", "-t", "main", "-N", "5000", "x")
            t.tmux("send-keys", "-t", "main", "-N", "2000", "Down")
            t.tmux("send-keys", "-t", "main", "-N", "500", "Up")
            t.wait_for("Title: Book 1501", what="the book 1,500 rows down")
            self.assertTrue(t.lines()[22].startswith("│ Book 1501 <"), t.lines()[22])
            t.send_keys("q")
            self.assertEqual(t.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
