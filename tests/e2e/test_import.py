"""Importing a CSV file through the popup of the real binary."""

import shutil
import tempfile
import unittest
from pathlib import Path

from harness import PrivateDatabase, Tmux, migrated_database, tomekit_binary
from test_ui import book


def cursor(t):
    """The terminal cursor's column and row, and whether it is shown."""
    x, y, shown = t.tmux("display-message", "-p", "-t", "main",
                         "#{cursor_x} #{cursor_y} #{cursor_flag}").split()
    return int(x), int(y), shown == "1"


class ImportTest(unittest.TestCase):
    def setUp(self):
        self.db = PrivateDatabase()
        self.db.require(self)
        self.addCleanup(self.db.close)
        self.dir = Path(tempfile.mkdtemp(prefix="tomekit-import-"))
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.name = migrated_database(self.db, [book("Dune", authors="Frank Herbert")])

    def titles(self):
        return self.db.sql("SELECT title FROM books ORDER BY id", self.name).split("\n")[:-1]

    def test_a_paste_of_20000_characters_lands_in_the_path_line_whole(self):
        with Tmux(80, 24) as t:
            t.start([tomekit_binary()], env=self.db.env_for(self.name), cwd=self.dir)
            t.wait_for("Title: Dune", what="the first frame")
            t.send_keys("i")
            t.wait_for("import csv file", what="the import popup")
            text = "/" + "x" * 19999
            (self.dir / "paste").write_text(text + "\n")
            t.tmux("load-buffer", str(self.dir / "paste"))
            # bracketed: one event, its line break dropped
            t.tmux("paste-buffer", "-p", "-t", "main")
            # The line scrolls to keep the cursor in view: the last 73 of its 74 cells show the
            # text's end, and the frame stays whole.
            t.wait_for(lambda _: cursor(t) == (3 + 73, 5, True), what="the cursor at the end")
            row = t.lines()[5]
            self.assertEqual(row[:3] + row[3:76].replace("x", "") + row[76:], "││   ││")
            t.send_keys("Escape")
            t.wait_for(lambda s: "import csv file" not in s, what="the popup to close")
            self.assertEqual(self.titles(), ["Dune"])

    def test_a_typed_path_imports_and_a_bad_one_shows_the_error(self):
        (self.dir / "books.csv").write_text("Title,Author,Year\nEmma,Jane Austen,1815\n"
                                            "\"Ulysses, annotated\",James Joyce,1922\n")
        with Tmux(80, 24) as t:
            t.start([tomekit_binary()], env=self.db.env_for(self.name), cwd=self.dir)
            t.wait_for("Title: Dune", what="the first frame")

            # The path line starts as the working directory.
            t.send_keys("i")
            t.wait_for("import csv file", what="the import popup")
            self.assertIn(str(self.dir), t.lines()[5])
            # The cursor stands after the path, two columns into the popup's frame, which keeps a
            # column free on either side of an 80-column screen.
            t.wait_for(lambda _: cursor(t) == (3 + len(str(self.dir)), 5, True),
                       what="the cursor after the path")
            t.type_text("/nope.csv")
            t.send_keys("Enter")
            error = f"open {self.dir}/nope.csv: no such file or directory"
            screen = t.wait_for(error[:60], what="the open error")
            self.assertIn("─ error ─", screen)
            self.assertIn("import csv file", screen)  # the import popup stays open
            self.assertEqual(self.titles(), ["Dune"])
            # The error popup takes the keys: no cursor shows through it.
            t.wait_for(lambda _: not cursor(t)[2], what="the cursor hidden under the error")

            t.send_keys("Enter")  # closes the error popup only
            t.wait_for(lambda s: "─ error ─" not in s, what="the error popup to close")
            self.assertIn("import csv file", t.capture())
            t.wait_for(lambda _: cursor(t) == (3 + len(str(self.dir)) + len("/nope.csv"), 5, True),
                       what="the cursor back in the path line")
            t.send_keys(*["BSpace"] * len("nope.csv"))
            t.type_text("books.csv")
            t.send_keys("Enter")
            t.wait_for(lambda s: "import csv file" not in s, what="the popup to close")
            rows = t.lines()
            self.assertEqual(rows[1][:8], "│ Dune <")
            self.assertEqual(rows[2][:7], "│ Emma ")
            self.assertEqual(rows[3][:22], "│ Ulysses, annotated  ")
            self.assertNotIn("─ error ─", t.capture())
            self.assertEqual(self.titles(), ["Dune", "Emma", "Ulysses, annotated"])
            t.wait_for(lambda _: not cursor(t)[2], what="the cursor to be hidden")

            t.send_keys("Down", "Down")
            t.wait_for("Title: Ulysses, annotated", what="the imported book's details")
            self.assertIn("Authors: James Joyce", t.lines()[2])
            self.assertIn("Year: 1922", t.lines()[11])

            t.send_keys("q")
            self.assertEqual(t.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
