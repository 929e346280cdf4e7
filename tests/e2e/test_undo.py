"""Undo, redo and the history with the real binary against the private server."""

import unittest

from harness import PrivateDatabase, Tmux, migrated_database, tomekit_binary
from test_ui import book


class UndoTest(unittest.TestCase):
    def setUp(self):
        self.db = PrivateDatabase()
        self.db.require(self)
        self.addCleanup(self.db.close)
        self.name = migrated_database(self.db, [book("Dune", authors="Frank Herbert"),
                                                book("Emma", authors="Jane Austen")])

    def titles(self):
        return self.db.sql("SELECT title FROM books ORDER BY id", self.name).split("\n")

    def test_undo_then_redo_after_a_restart_and_the_history(self):
        with Tmux(80, 24) as t:
            t.start([tomekit_binary()], env=self.db.env_for(self.name))
            t.wait_for("Title: Dune", what="the first frame")
            t.send_keys("Enter")
            t.wait_for("Title: Dune <", what="the Title row selected")
            t.send_keys("Enter")
            t.wait_for("⏎ save", what="the row open for typing")
            t.type_text(" Messiah")
            t.send_keys("Enter")
            t.wait_for(lambda s: "Dune Messiah <" in t.lines()[1], what="the new title listed")
            t.send_keys("Escape")
            self.assertEqual(self.titles()[0], "Dune Messiah")

            t.send_keys("u")
            t.wait_for("undone: Title Dune Messiah → Dune", what="the undo told")
            t.wait_for(lambda s: "Dune <" in t.lines()[1], what="the old title listed")
            self.assertEqual(self.titles()[0], "Dune")
            t.send_keys("q")
            self.assertEqual(t.wait_exit(), 0)

        with Tmux(80, 24) as t:
            t.start([tomekit_binary()], env=self.db.env_for(self.name))
            t.wait_for("Title: Dune", what="the first frame")
            t.send_keys("C-r")
            t.wait_for("redone: Title Dune → Dune Messiah", what="the redo told")
            t.wait_for(lambda s: "Dune Messiah <" in t.lines()[1], what="the new title again")
            self.assertEqual(self.titles()[0], "Dune Messiah")

            t.send_keys("h")
            screen = t.wait_for("history", what="the history popup")
            self.assertIn("Title Dune → Dune Messiah", screen)
            self.assertIn(": undid Dune Messiah: Title Dune → Dune", screen)
            self.assertIn(": redid ", screen)
            t.send_keys("Escape")
            t.wait_for(lambda s: "history" not in s, what="the history closed")
            t.send_keys("q")
            self.assertEqual(t.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
