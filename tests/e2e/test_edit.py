"""Editing, adding and deleting books with the real binary against the private server."""

import shutil
import tempfile
import unittest
from pathlib import Path

from harness import PrivateDatabase, Tmux, migrated_database, tomekit_binary
from test_ui import book


# The rows of the book pane, from 0 (the field table's order).
RATING_ROW = 15
NOTES_ROW = 24

GOODREADS_HEADER = (
    "Book Id,Title,Author,Author l-f,Additional Authors,ISBN,ISBN13,My Rating,Average Rating,"
    "Publisher,Binding,Number of Pages,Year Published,Original Publication Year,Date Read,"
    "Date Added,Bookshelves,Bookshelves with positions,Exclusive Shelf,My Review,Spoiler,"
    "Private Notes,Read Count,Owned Copies")
GIDEON = ('42036538,Gideon the Ninth (The Locked Tomb #1),Tamsyn Muir,"Muir, Tamsyn",,"=""""",'
          '"=""""",0,4.13,Tor.com,Kindle Edition,448,2019,2019,,2021/01/02,to-read,to-read (#1),'
          'to-read,,,,0,0')


class EditTest(unittest.TestCase):
    def setUp(self):
        self.db = PrivateDatabase()
        self.db.require(self)
        self.addCleanup(self.db.close)
        self.name = migrated_database(self.db, [book("Dune", authors="Frank Herbert"),
                                                book("Emma", authors="Jane Austen"),
                                                book("Ulysses", authors="James Joyce")])

    def rows(self):
        return self.db.sql("SELECT id, title, authors FROM books ORDER BY id", self.name)

    def test_edit_add_delete_and_find_them_again_at_the_next_start(self):
        with Tmux(80, 24) as t:
            t.start([tomekit_binary()], env=self.db.env_for(self.name))
            t.wait_for("Title: Dune", what="the first frame")

            # Edit Emma's title: the list and the details show it, the database holds it.
            t.send_keys("Down", "Enter")
            t.wait_for("Title: Emma <", what="the Title row selected")
            t.send_keys("Enter")
            t.wait_for("⏎ save", what="the row open for typing")
            t.type_text(" Woodhouse")
            t.send_keys("Enter")
            t.wait_for(lambda s: "Emma Woodhouse <" in t.lines()[2], what="the list's new title")
            self.assertIn("Title: Emma Woodhouse <", t.lines()[1])
            self.assertIn("2\tEmma Woodhouse\tJane Austen", self.rows())
            t.send_keys("Escape")

            # A new book: stored at its first save, selected where it lands.
            t.send_keys("n")
            t.wait_for("⏎ save", what="the new book's Title row")
            t.type_text("Middlemarch")
            t.send_keys("Enter")
            t.wait_for(lambda s: "Middlemarch <" in t.lines()[4], what="the new book listed")
            t.send_keys("Down", "Enter")
            t.type_text("George Eliot")
            t.send_keys("Enter")
            t.wait_for("Authors: George Eliot", what="the author saved")
            self.assertIn("4\tMiddlemarch\tGeorge Eliot", self.rows())
            t.send_keys("Escape")

            # Delete Dune after the question.
            t.send_keys("Up", "Up", "Up")
            t.wait_for(lambda s: "Dune <" in t.lines()[1], what="Dune selected")
            t.send_keys("d")
            t.wait_for('Delete "Dune"?', what="the question")
            t.send_keys("y")
            t.wait_for(lambda s: "Emma Woodhouse <" in t.lines()[1], what="the next book selected")
            self.assertNotIn("\tDune\t", self.rows())
            t.send_keys("q")
            self.assertEqual(t.wait_exit(), 0)

        # The changes are there at the next start.
        with Tmux(80, 24) as t:
            t.start([tomekit_binary()], env=self.db.env_for(self.name))
            t.wait_for("Title: Emma Woodhouse", what="the first frame")
            lines = t.lines()
            self.assertIn("Emma Woodhouse <", lines[1])
            self.assertIn("Ulysses", lines[2])
            self.assertIn("Middlemarch", lines[3])
            t.send_keys("q")
            self.assertEqual(t.wait_exit(), 0)

    def test_a_line_break_typed_into_notes_is_stored_and_shown_after_a_restart(self):
        # The user's editor for Ctrl-X: a script that adds a line to the file it is given.
        editor = Path(tempfile.mkdtemp(prefix="tomekit-editor-")) / "add a line"
        self.addCleanup(shutil.rmtree, editor.parent)
        editor.write_text("#!/bin/sh\nprintf '\\nfrom the editor' >> \"$1\"\n")
        editor.chmod(0o755)
        env = dict(self.db.env_for(self.name), VISUAL=f"'{editor}'")
        with Tmux(80, 24) as t:
            t.start([tomekit_binary()], env=env)
            t.wait_for("Title: Dune", what="the first frame")
            t.send_keys("Enter")
            for _ in range(NOTES_ROW):
                t.send_keys("Down")
            t.wait_for("Notes:  <", what="the Notes row selected")
            t.send_keys("Enter")
            t.wait_for("^S save", what="the text area open")
            t.type_text("first line")
            t.send_keys("Enter")
            t.type_text("second line")
            t.send_keys("C-s")
            t.wait_for("second line <", what="the notes stored")
            notes = "SELECT notes FROM books WHERE title = 'Dune'"
            self.assertEqual(self.db.sql(notes, self.name), "first line\\nsecond line\n")
            # Ctrl-X hands the terminal to the editor; the text comes back into the area.
            t.send_keys("Enter")
            t.wait_for("^S save", what="the text area open again")
            t.send_keys("C-x")
            t.wait_for("from the editor", what="the editor's line in the area")
            t.send_keys("C-s")
            t.wait_for("from the editor <", what="the editor's line stored")
            t.send_keys("Escape")
            t.send_keys("q")
            self.assertEqual(t.wait_exit(), 0)

        with Tmux(80, 24) as t:
            t.start([tomekit_binary()], env=self.db.env_for(self.name))
            t.wait_for("Title: Dune", what="the first frame")
            # Below the pane's 22 rows at 80x24: the pane scrolls to it.
            t.send_keys("Enter")
            for _ in range(NOTES_ROW):
                t.send_keys("Down")
            # The selection's mark ends the row's last line.
            t.wait_for("from the editor <", what="the Notes row selected")
            lines = t.lines()
            at = next(i for i, line in enumerate(lines) if "Notes: first line" in line)
            self.assertIn("second line", lines[at + 1])
            self.assertIn("from the editor", lines[at + 2])
            t.send_keys("Escape", "q")
            self.assertEqual(t.wait_exit(), 0)

    def import_file(self, t, path):
        t.send_keys("i")
        t.wait_for("import csv file", what="the import popup")
        t.send_keys("C-u")
        t.type_text(str(path))
        t.send_keys("Enter")

    def select_gideon(self, t):
        t.send_keys("End")
        t.wait_for(lambda s: "Gideon the Ninth" in t.lines()[4] and "<" in t.lines()[4],
                   what="the imported book selected")
        t.send_keys("Enter")
        for _ in range(RATING_ROW):
            t.send_keys("Down")

    def test_a_rating_typed_into_an_imported_book_stays_through_an_update_and_a_restart(self):
        workdir = Path(tempfile.mkdtemp(prefix="tomekit-goodreads-"))
        self.addCleanup(shutil.rmtree, workdir)
        path = workdir / "goodreads_library_export.csv"
        path.write_text(GOODREADS_HEADER + "\n" + GIDEON + "\n")
        with Tmux(80, 24) as t:
            t.start([tomekit_binary()], env=self.db.env_for(self.name), cwd=workdir)
            t.wait_for("Title: Dune", what="the first frame")
            self.import_file(t, path)
            t.wait_for("1 read, 1 stored", what="the summary")
            self.select_gideon(t)
            t.wait_for("Rating:  <", what="the Rating row selected")
            # A rating of 7 is refused, the row kept open; 4.5 is stored.
            t.send_keys("Enter")
            t.type_text("7")
            t.send_keys("Enter")
            t.wait_for("a rating is 0.25 to 5", what="the refusal on the edge")
            t.send_keys("BSpace")
            t.type_text("4.5")
            t.send_keys("Enter")
            t.wait_for("Rating: ★★★★½ 4.5 <", what="the rating stored")
            t.send_keys("Escape")
            # The file again: its book is held, and updated; its rating of none keeps the one
            # typed.
            self.import_file(t, path)
            t.wait_for("(u)pdate them", what="the duplicates question")
            t.send_keys("u")
            t.wait_for("1 read, 0 stored, 1 updated", what="the summary")
            t.send_keys("q")
            self.assertEqual(t.wait_exit(), 0)

        with Tmux(80, 24) as t:
            t.start([tomekit_binary()], env=self.db.env_for(self.name))
            t.wait_for("Title: Dune", what="the first frame")
            self.select_gideon(t)
            t.wait_for("Rating: ★★★★½ 4.5 <", what="the rating after the restart")
            t.send_keys("Escape", "q")
            self.assertEqual(t.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
