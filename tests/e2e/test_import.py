"""Importing a CSV file through the popup of the real binary."""

import os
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

    def import_path(self, t, path):
        t.send_keys("i")
        t.wait_for("import csv file", what="the import popup")
        t.send_keys("C-u")  # whatever the path line holds
        t.type_text(str(path))
        t.send_keys("Enter")

    def test_a_goodreads_export_imports_with_its_isbns_years_and_series(self):
        header = ("Book Id,Title,Author,Author l-f,Additional Authors,ISBN,ISBN13,My Rating,"
                  "Average Rating,Publisher,Binding,Number of Pages,Year Published,"
                  "Original Publication Year,Date Read,Date Added,Bookshelves,"
                  "Bookshelves with positions,Exclusive Shelf,My Review,Spoiler,Private Notes,"
                  "Read Count,Owned Copies")
        rows = [
            '234225,"Dune (Dune, #1)",Frank Herbert,"Herbert, Frank",,"=""0441172717""",'
            '"=""9780441172719""",5,4.27,Ace,Paperback,688,1990,1965,2021/03/01,2020/12/24,,,'
            'read,,,,1,0',
            '42036538,Gideon the Ninth (The Locked Tomb #1),Tamsyn Muir,"Muir, Tamsyn",,"=""""",'
            '"=""""",0,4.13,Tor.com,Kindle Edition,448,2019,2019,,2021/01/02,to-read,to-read (#1),'
            'to-read,,,,0,0',
        ]
        path = self.dir / "goodreads_library_export.csv"
        path.write_text(header + "\n" + "\n".join(rows) + "\n")
        with Tmux(80, 24) as t:
            t.start([tomekit_binary()], env=self.db.env_for(self.name), cwd=self.dir)
            t.wait_for("Title: Dune", what="the first frame")
            self.import_path(t, path)
            screen = t.wait_for("2 read, 2 stored", what="the summary")
            self.assertIn("(Goodreads)", screen)
            t.send_keys("Down")
            t.wait_for("Title: Dune", what="the imported Dune")
            lines = t.lines()
            self.assertIn("Sort Author: Herbert, Frank", lines[3])
            self.assertIn("ISBN-10: 0441172717", lines[4])
            self.assertIn("ISBN-13: 9780441172719", lines[5])
            self.assertIn("Series: Dune", lines[9])
            self.assertIn("Volume: 1", lines[10])
            self.assertIn("Year: 1990", lines[11])
            t.send_keys("Down")
            t.wait_for("Title: Gideon the Ninth", what="the second book")
            self.assertIn("Series: The Locked Tomb", t.lines()[9])
            t.send_keys("q")
            self.assertEqual(t.wait_exit(), 0)
        self.assertIn("Dune\t0441172717\t9780441172719\tDune\t1",
                      self.db.sql("SELECT title, isbn10, isbn13, series, volume FROM books",
                                  self.name))

    def test_a_goodreads_history_found_by_its_fields_and_kept_in_step_with_a_newer_export(self):
        header = ("Book Id,Title,Author,Author l-f,Additional Authors,ISBN,ISBN13,My Rating,"
                  "Publisher,Binding,Number of Pages,Year Published,Original Publication Year,"
                  "Date Read,Date Added,Bookshelves,Bookshelves with positions,Exclusive Shelf,"
                  "My Review,Spoiler,Private Notes,Read Count,Owned Copies\n")

        def row(n, title, author, rating, shelf, shelves="", read="", count=0, review="",
                owned=1):
            first, last = author.rsplit(" ", 1)
            return (f'{n},"{title}",{author},"{last}, {first}",,"=""""","=""""",{rating},Ace,'
                    f'Paperback,612,1965,1965,{read},2020/01/02,"{shelves}",,{shelf},"{review}",'
                    f',,{count},{owned}\n')

        dune = row(1, "Dune", "Frank Herbert", 5, "read", "science-fiction, favourites",
                   "2021/03/15", 2, "A desert.<br/><br/>Worth it &amp; more.")
        neuromancer = row(3, "Neuromancer", "William Gibson", 4, "currently-reading",
                          "science-fiction")
        first = self.dir / "goodreads_library_export.csv"
        first.write_text(header + dune + row(2, "Emma", "Jane Austen", 3, "read", "classics",
                                             "2019/07/01", 1) + neuromancer
                         + row(4, "Ulysses", "James Joyce", 0, "to-read", owned=0))
        # A year on: Emma read again and rated higher, Ulysses begun.
        newer = self.dir / "goodreads_newer.csv"
        newer.write_text(header + dune + row(2, "Emma", "Jane Austen", 4, "read",
                                             "classics, comfort", "2023/02/01", 2)
                         + neuromancer
                         + row(4, "Ulysses", "James Joyce", 0, "currently-reading", owned=0))
        with Tmux(80, 24) as t:
            t.start([tomekit_binary()], env=self.db.env_for(self.name), cwd=self.dir)
            t.wait_for("Title: Dune", what="the first frame")
            # The Dune held already takes the file's reading life.
            self.import_path(t, first)
            t.wait_for("1 of 4 books are already in your collection", what="the question")
            t.send_keys("u")
            t.wait_for("4 read, 3 stored, 1 updated", what="the summary")
            t.send_keys("/")
            t.type_text("status:read rating:>=4")
            t.wait_for("1 of 4", what="the filter's count")
            t.send_keys("Enter")
            lines = t.lines()
            self.assertIn("Dune <", lines[1])
            self.assertNotIn("Emma", "\n".join(lines[1:5]))
            screen = t.capture()
            self.assertIn("Rating: ★★★★★ 5", screen)
            self.assertIn("Tags: science-fiction, favourites", screen)
            self.assertIn("Readings: undated; – 2021-03-15", screen)

            self.import_path(t, newer)
            t.wait_for("(u)pdate them", what="the duplicates question")
            t.send_keys("u")
            t.wait_for("4 updated", what="the summary")
            # The filter kept: Emma now rated 4 joins Dune.
            t.wait_for("2 of 4", what="the filter's new count")
            t.send_keys("q")
            self.assertEqual(t.wait_exit(), 0)
        emma = self.db.sql("SELECT b.rating, b.status, (SELECT COUNT(*) FROM book_readings r "
                           "WHERE r.book = b.id), (SELECT GROUP_CONCAT(tag ORDER BY position) "
                           "FROM book_tags t WHERE t.book = b.id) FROM books b "
                           "WHERE title = 'Emma'", self.name)
        self.assertEqual(emma, "4.00\tread\t2\tclassics,comfort\n")
        ulysses = self.db.sql("SELECT status, owned FROM books WHERE title = 'Ulysses'", self.name)
        self.assertEqual(ulysses, "currently-reading\t0\n")

    def test_a_file_without_a_column_tomekit_reads_is_refused_and_nothing_stored(self):
        (self.dir / "goodreads.csv").write_text("Name,Writer,Code\nEmma,Jane Austen,1\n"
                                                "Ulysses,James Joyce,2\n")
        with Tmux(80, 24) as t:
            t.start([tomekit_binary()], env=self.db.env_for(self.name), cwd=self.dir)
            t.wait_for("Title: Dune", what="the first frame")
            for path, shown in ((self.dir / "goodreads.csv", "(Name, Writer, Code)"),
                                (Path("/proc/self/maps"), "maps: no column of this file")):
                self.import_path(t, path)
                screen = t.wait_for("─ error ─", what="the refusal")
                flat = " ".join(" ".join(line.strip("│ ").split()) for line in t.lines())
                self.assertIn(f"{path.name}: no column of this file is one that tomekit reads",
                              flat)
                self.assertIn(shown, flat)
                self.assertIn("import csv file", screen)  # the popup stays for another path
                t.send_keys("Enter")  # the error popup
                t.wait_for(lambda s: "─ error ─" not in s, what="the error popup to close")
                t.send_keys("Escape")
                t.wait_for(lambda s: "import csv file" not in s, what="the popup to close")
            self.assertEqual(self.titles(), ["Dune"])
            t.send_keys("q")
            self.assertEqual(t.wait_exit(), 0)

    def test_special_files_are_refused_at_once(self):
        fifo = self.dir / "pipe.csv"
        os.mkfifo(fifo)
        with Tmux(80, 24) as t:
            t.start([tomekit_binary()], env=self.db.env_for(self.name), cwd=self.dir)
            t.wait_for("Title: Dune", what="the first frame")
            for path in (fifo, Path("/dev/zero")):
                self.import_path(t, path)
                t.wait_for(f"{path}: not a regular file", timeout=5, what="the refusal")
                t.send_keys("Enter")  # the error popup
                t.wait_for(lambda s: "─ error ─" not in s, what="the error popup to close")
                t.send_keys("Escape")
                t.wait_for(lambda s: "import csv file" not in s, what="the popup to close")
            self.assertEqual(self.titles(), ["Dune"])
            t.send_keys("q")
            self.assertEqual(t.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
