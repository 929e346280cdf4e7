"""Finding and sorting in the real binary against the private server's collection."""

import unittest

from harness import PrivateDatabase, Tmux, migrated_database, tomekit_binary

COLUMNS = ("title", "authors", "sortauthor", "isbn10", "isbn13", "format", "genre", "publisher",
           "series", "volume", "year", "signed", "description", "notes", "coverurl")


def book(title, **fields):
    row = {c: "" for c in COLUMNS}
    row["signed"] = False
    row["title"] = title
    row.update(fields)
    return row


BOOKS = [book("Dune", authors="Frank Herbert", sortauthor="Herbert", year="1965"),
         book("Émile", authors="Jean-Jacques Rousseau", sortauthor="Rousseau", year="1762"),
         book("The Hobbit", authors="J. R. R. Tolkien", sortauthor="Tolkien", year="1937"),
         book("Dune Messiah", authors="Frank Herbert", sortauthor="Herbert", year="1969"),
         book("Emma", authors="Jane Austen", sortauthor="Austen", year="1815")]


class FindTest(unittest.TestCase):
    def setUp(self):
        self.db = PrivateDatabase()
        self.db.require(self)
        self.addCleanup(self.db.close)

    def listed(self, t):
        """The titles in the list box, top to bottom (the selected one without its mark)."""
        rows = []
        for line in t.lines()[1:22]:
            cell = line[2:24].replace("<", "").strip()
            if cell:
                rows.append(cell)
        return rows

    def test_filter_as_you_type_and_step_the_order(self):
        with Tmux(80, 24) as t:
            name = migrated_database(self.db, BOOKS)
            t.start([tomekit_binary()], env=self.db.env_for(name))
            t.wait_for("Title: Dune", what="the first book's details")

            t.send_keys("/")
            t.type_text("EMI")
            t.wait_for(lambda _: self.listed(t) == ["Émile"], what="only Émile listed")
            self.assertIn("/EMI", t.lines()[22])
            self.assertIn("1 of 5", t.lines()[22])
            t.wait_for("Title: Émile", what="the first match's details")

            t.send_keys("BSpace", "BSpace")
            t.wait_for(lambda _: self.listed(t) == ["Dune", "Émile", "The Hobbit",
                                                   "Dune Messiah", "Emma"],
                       what="the list widened again")
            t.send_keys("BSpace")
            t.type_text("herbert")
            t.send_keys("Enter")
            t.wait_for(lambda _: self.listed(t) == ["Dune", "Dune Messiah"], what="Herbert's")
            self.assertIn("/herbert", t.lines()[22])

            t.send_keys("Escape")
            t.wait_for(lambda _: len(self.listed(t)) == 5, what="the filter cleared")
            self.assertNotIn("/", t.lines()[22][:24])

            t.send_keys("s")
            t.wait_for("by title", what="the order's name")
            self.assertEqual(self.listed(t), ["Dune", "Dune Messiah", "Émile", "Emma",
                                              "The Hobbit"])
            t.send_keys("s")
            t.wait_for("by author", what="the author order")
            self.assertEqual(self.listed(t), ["Emma", "Dune", "Dune Messiah", "Émile",
                                              "The Hobbit"])
            t.send_keys("s", "s")
            t.wait_for("by year", what="the year order")
            self.assertEqual(self.listed(t), ["Émile", "Emma", "The Hobbit", "Dune",
                                              "Dune Messiah"])
            t.send_keys("S")
            t.wait_for("by year, reversed", what="the order reversed")
            self.assertEqual(self.listed(t), ["Dune Messiah", "Dune", "The Hobbit", "Emma",
                                              "Émile"])
            t.send_keys("/")
            t.type_text("year:1900..1966")
            t.wait_for(lambda _: self.listed(t) == ["Dune", "The Hobbit"], what="a range")
            t.type_text(" -author:tolkien")
            t.wait_for(lambda _: self.listed(t) == ["Dune"], what="Tolkien left out")
            t.type_text(" x:1")
            t.wait_for('no field "x"', what="the unknown name named")
            self.assertEqual(self.listed(t), ['no field "x"'])
            t.send_keys("Escape")
            t.wait_for(lambda _: len(self.listed(t)) == 5, what="the filter cleared")
            t.send_keys("S")
            t.wait_for(lambda s: "reversed" not in s, what="the order forwards again")

            t.send_keys("?")
            t.wait_for("─ keys ─", what="the help popup")
            t.send_keys("q")  # closes the popup only
            t.wait_for(lambda s: "─ keys ─" not in s, what="the popup closed")
            t.send_keys("q")
            self.assertEqual(t.wait_exit(), 0)
            self.assertEqual(t.stderr(), "")

    def test_the_pane_keeps_the_book_it_edits_when_the_filter_leaves_it_out(self):
        with Tmux(80, 24) as t:
            name = migrated_database(self.db, BOOKS)
            t.start([tomekit_binary()], env=self.db.env_for(name))
            t.wait_for("Title: Dune", what="the first book's details")
            t.send_keys("/")
            t.type_text("dune")
            t.send_keys("Enter")
            t.wait_for(lambda _: self.listed(t) == ["Dune", "Dune Messiah"], what="Dune's")

            def rows():
                return self.db.sql("SELECT title, authors FROM books ORDER BY id", name)

            # A new book that the filter leaves out: its next row still goes into it.
            t.send_keys("n")
            t.wait_for("⏎ save", what="the new book's Title row")
            t.type_text("Foundation")
            t.send_keys("Enter")
            t.wait_for("Title: Foundation <", what="the new book still in the pane")
            self.assertEqual(self.listed(t), ["Dune", "Dune Messiah"])
            t.send_keys("Down", "Enter")
            t.wait_for("⏎ save", what="the Authors row open")
            t.type_text("Isaac Asimov")
            t.send_keys("Enter")
            t.wait_for("Authors: Isaac Asimov <", what="the author saved")
            self.assertIn("Foundation\tIsaac Asimov\n", rows())
            self.assertIn("Dune\tFrank Herbert\n", rows())
            t.send_keys("Escape")
            t.wait_for(lambda s: "Dune <" in t.lines()[1] and "Title: Dune" in s,
                       what="Dune selected again")

            # A book renamed out of the filter: the same, and no blank book made.
            t.send_keys("Down", "Enter")
            t.wait_for("Title: Dune Messiah <", what="Dune Messiah's Title row")
            t.send_keys("Enter")
            t.wait_for("⏎ save", what="the Title row open")
            t.send_keys("C-u")
            t.type_text("Messiah")
            t.send_keys("Enter")
            t.wait_for("Title: Messiah <", what="the renamed book still in the pane")
            self.assertEqual(self.listed(t), ["Dune"])
            t.send_keys("Down", "Enter")
            t.wait_for("⏎ save", what="the Authors row open")
            t.type_text(" Jr")
            t.send_keys("Enter")
            t.wait_for("Authors: Frank Herbert Jr <", what="the author saved")
            self.assertEqual(rows(), "Dune\tFrank Herbert\nÉmile\tJean-Jacques Rousseau\n"
                                     "The Hobbit\tJ. R. R. Tolkien\nMessiah\tFrank Herbert Jr\n"
                                     "Emma\tJane Austen\nFoundation\tIsaac Asimov\n")
            t.send_keys("Escape")
            t.wait_for(lambda s: "Dune <" in t.lines()[1] and "Title: Dune" in s,
                       what="the nearest book selected")
            self.assertEqual(self.listed(t), ["Dune"])
            t.send_keys("q")
            self.assertEqual(t.wait_exit(), 0)
            self.assertEqual(t.stderr(), "")


if __name__ == "__main__":
    unittest.main()
