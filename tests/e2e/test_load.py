"""The collection loads with the screen on: the frame at once, whatever the collection's size."""

import unittest

from harness import PrivateDatabase, Tmux, migrated_database, tomekit_binary

BOOKS = 300_000


class LargeCollectionTest(unittest.TestCase):
    """One database of many books, made once by SQL for the tests below."""

    @classmethod
    def setUpClass(cls):
        cls.db = PrivateDatabase()
        cls.name = None
        if not cls.db.available():
            return
        cls.name = migrated_database(cls.db)
        cls.db.sql("ALTER TABLE books ADD COLUMN uid CHAR(36) CHARACTER SET ascii NULL, "
                   "ADD UNIQUE KEY uid (uid); "
                   "INSERT INTO migrations VALUES (4, 'add-uid-column', UTC_DATE())", cls.name)
        cls.db.sql("SET max_recursive_iterations = 1000000; "
                   "INSERT INTO books (title, authors, description) "
                   f"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {BOOKS}) "
                   "SELECT CONCAT('Book ', LPAD(i, 6, '0')), 'Some One', "
                   "REPEAT('a description of some length ', 4) FROM n", cls.name)

    @classmethod
    def tearDownClass(cls):
        cls.db.close()

    def setUp(self):
        self.db.require(self)

    def test_the_frame_and_the_loading_message_come_first_then_the_list(self):
        with Tmux(80, 24) as t:
            t.start([tomekit_binary()], env=self.db.env_for(self.name))
            screen = t.wait_for("loading 300,000 books…", what="the loading frame")
            self.assertIn("┌─ tomekit ", screen)
            self.assertIn(" read (", screen)
            # A key typed meanwhile waits for the list.
            t.send_keys("Down")
            screen = t.wait_for("Title: Book 000002", timeout=60, what="the list, the Down done")
            self.assertNotIn("loading", screen)
            self.assertIn("Book 000002 <", screen)
            t.send_keys("End")
            t.wait_for(f"Title: Book {BOOKS:06d}", what="the last book")
            t.send_keys("q")
            self.assertEqual(t.wait_exit(), 0)

    def test_q_during_the_load_ends_the_program_and_gives_the_terminal_back(self):
        with Tmux(80, 24) as t:
            t.start([tomekit_binary()], env=self.db.env_for(self.name))
            t.wait_for("loading 300,000 books…", what="the loading frame")
            t.send_keys("q")
            self.assertEqual(t.wait_exit(), 0)
            self.assertEqual(t.stdout(), "Thank you for playing Wing Commander!\n\n")
            self.assertEqual(t.stderr(), "")
            t.wait_for("BEFORE-TOMEKIT", what="the restored terminal")


if __name__ == "__main__":
    unittest.main()
