"""Lending with the real binary: a book lent is still out at the next start, and comes back."""

import unittest

from harness import PrivateDatabase, Tmux, migrated_database, tomekit_binary
from test_ui import book


class LendTest(unittest.TestCase):
    def setUp(self):
        self.db = PrivateDatabase()
        self.db.require(self)
        self.addCleanup(self.db.close)
        self.name = migrated_database(self.db, [book("Dune", authors="Frank Herbert"),
                                                book("Emma", authors="Jane Austen")])

    def test_a_book_lent_is_out_at_the_next_start_and_comes_back(self):
        with Tmux(80, 24) as t:
            t.start([tomekit_binary()], env=self.db.env_for(self.name))
            t.wait_for("Title: Dune", what="the first frame")
            t.send_keys("Down", "l")
            t.wait_for("lend to", what="the lend popup")
            t.type_text("Anna")
            t.send_keys("Enter")
            t.wait_for(lambda s: "↗ Emma <" in t.lines()[2], what="Emma marked as out")
            t.send_keys("q")
            self.assertEqual(t.wait_exit(), 0)

        with Tmux(80, 24) as t:
            t.start([tomekit_binary()], env=self.db.env_for(self.name))
            t.wait_for(lambda s: "↗ Emma" in t.lines()[2], what="Emma still out")
            t.send_keys("Down", "l")
            t.wait_for('"Emma" back from Anna?', what="the return question")
            t.send_keys("y")
            t.wait_for(lambda s: "Emma <" in t.lines()[2] and "↗" not in t.lines()[2],
                       what="Emma back in")
            t.send_keys("q")
            self.assertEqual(t.wait_exit(), 0)

        with Tmux(80, 24) as t:
            t.start([tomekit_binary()], env=self.db.env_for(self.name))
            t.wait_for("Title: Dune", what="the first frame")
            self.assertNotIn("↗", t.lines()[2])
            t.send_keys("q")
            self.assertEqual(t.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
