"""Two windows on one collection: the real binary twice against the private server."""

import unittest

from harness import PrivateDatabase, Tmux, migrated_database, tomekit_binary
from test_ui import book


class ShareTest(unittest.TestCase):
    def setUp(self):
        self.db = PrivateDatabase()
        self.db.require(self)
        self.addCleanup(self.db.close)
        self.name = migrated_database(self.db, [book("Dune", authors="Frank Herbert"),
                                                book("Emma", authors="Jane Austen")])

    def title(self):
        return self.db.sql("SELECT title FROM books WHERE id = 1", self.name).strip()

    def test_an_edit_in_one_window_shows_in_the_other_and_a_second_save_asks(self):
        with Tmux(80, 24) as a, Tmux(80, 24) as b:
            for t in (a, b):
                t.start([tomekit_binary()], env=self.db.env_for(self.name))
                t.wait_for("Title: Dune", what="the first frame")

            # A renames Dune; B, left alone, shows it at its next look (once a second).
            a.send_keys("Enter")
            a.wait_for("Title: Dune <", what="the Title row selected")
            a.send_keys("Enter")
            a.wait_for("⏎ save", what="the row open for typing")
            a.type_text(" (A edit)")
            a.send_keys("Enter")
            a.wait_for(lambda s: "Dune (A edit) <" in a.lines()[1], what="A's list")
            self.assertEqual(self.title(), "Dune (A edit)")
            b.wait_for(lambda s: "Dune (A edit)" in b.lines()[1], timeout=2.0,
                       what="B's list within two seconds")
            self.assertIn("Title: Dune (A edit)", b.capture())

            # Both open the row; A saves first, B's save asks, and B keeps its own.
            b.send_keys("Enter")
            b.wait_for("Title: Dune (A edit) <", what="B's Title row selected")
            b.send_keys("Enter")
            b.wait_for("⏎ save", what="B's row open")
            a.send_keys("Enter")
            a.wait_for("⏎ save", what="A's row open again")
            a.type_text("!")
            a.send_keys("Enter")
            a.wait_for(lambda s: "Dune (A edit)! <" in a.lines()[1], what="A's second save")
            b.type_text(" (B)")
            b.send_keys("Enter")
            b.wait_for('Title was changed elsewhere to "Dune (A edit)!"; yours: "Dune (A edit) (B)"',
                       what="the conflict question")
            self.assertIn("(k)eep mine", b.capture())
            b.send_keys("k")
            b.wait_for(lambda s: "Dune (A edit) (B) <" in b.lines()[1], what="B's title kept")
            self.assertEqual(self.title(), "Dune (A edit) (B)")
            a.send_keys("Escape")
            a.wait_for(lambda s: "Dune (A edit) (B)" in a.lines()[1], what="A sees B's answer")
            for t in (a, b):
                t.send_keys("Escape", "q")
                self.assertEqual(t.wait_exit(), 0)
                self.assertEqual(t.stderr(), "")


if __name__ == "__main__":
    unittest.main()
