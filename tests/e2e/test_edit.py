"""Editing, adding and deleting books with the real binary against the private server."""

import shutil
import tempfile
import unittest
from pathlib import Path

from harness import PrivateDatabase, Tmux, migrated_database, tomekit_binary
from test_ui import book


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
            for _ in range(14):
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
            lines = t.lines()
            at = next(i for i, line in enumerate(lines) if "Notes: first line" in line)
            self.assertIn("second line", lines[at + 1])
            self.assertIn("from the editor", lines[at + 2])
            t.send_keys("q")
            self.assertEqual(t.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
