"""The statistics popup (`t`) and the list's columns in the real binary, at 80x24 and 200x60."""

import unittest

from harness import PrivateDatabase, Tmux, migrated_database, tomekit_binary
from test_ui import book

BOOKS = [book(f"Book {i:02}", authors=("Frank Herbert" if i % 3 == 0 else "Ursula K. Le Guin"),
              publisher=("Ace" if i % 2 == 0 else "Harper & Row"), year=str(1960 + i % 5))
         for i in range(30)]
BOOKS.append(book("A title long enough to be cut in the list's own column of titles, surely",
                  authors="An author whose name is too long for the author's column",
                  year="1999"))


class StatsScreenTest(unittest.TestCase):
    def setUp(self):
        self.db = PrivateDatabase()
        self.db.require(self)
        self.addCleanup(self.db.close)

    def start(self, t):
        name = migrated_database(self.db, BOOKS)
        t.start([tomekit_binary()], env=self.db.env_for(name))
        t.wait_for("Title: Book 00", what="the first book's details")

    def popup(self, t):
        """The popup's rows: from its top edge to its bottom edge, its columns only."""
        rows = t.lines()
        top = next(i for i, r in enumerate(rows) if "┌─ statistics ─" in r)
        left = rows[top].index("┌─ statistics ─")
        right = rows[top].index("┐", left)
        bottom = next(i for i in range(top + 1, len(rows)) if rows[i][left] == "└")
        return [r[left:right + 1] for r in rows[top:bottom + 1]]

    def test_at_80x24_the_popup_fits_scrolls_and_closes(self):
        with Tmux(80, 24) as t:
            self.start(t)
            # The list is the titles alone at this size.
            self.assertEqual(t.lines()[1][:11], "│ Book 00 <")
            t.send_keys("t")
            t.wait_for("─ statistics ─", what="the statistics popup")
            box = self.popup(t)
            self.assertEqual(len(box), 24)
            self.assertTrue(all(len(r) == len(box[0]) <= 80 for r in box), box)
            self.assertTrue(all(r.endswith(("│", "┐", "┘")) for r in box), box)
            self.assertIn("│ books              31", box[2])
            self.assertIn("│ owned              31", box[3])
            self.assertTrue(box[22].endswith("▼│"), box[22])
            self.assertIn("(esc)/(q) close", box[23])
            # Down to the end: the authors' bars and the years'.
            for _ in range(8):
                t.send_keys("PageDown")
            t.wait_for("years of publication", what="the last chart")
            box = self.popup(t)
            self.assertTrue(box[1].endswith("▲│"), box[1])
            self.assertTrue(any("Ace" in r or "1960" in r for r in box), box)
            bars = [r for r in box if "█" in r]
            self.assertTrue(bars, box)
            self.assertTrue(all(r.endswith(" │") or r.endswith("▲│") for r in bars), bars)
            t.send_keys("PageUp")
            t.send_keys("Escape")
            t.wait_for(lambda s: "statistics" not in s, what="the popup to close")
            t.send_keys("t")
            t.wait_for("─ statistics ─", what="the popup again")
            t.send_keys("q")  # closes it, and the program stays
            t.wait_for(lambda s: "statistics" not in s, what="q to close it")
            t.send_keys("q")
            self.assertEqual(t.wait_exit(), 0)

    def test_at_200x60_the_bars_and_the_list_s_columns(self):
        with Tmux(200, 60) as t:
            self.start(t)
            rows = t.lines()
            # The list box is 66 columns: the title, the first author and the year in columns.
            self.assertIn("Book 00 <", rows[1])
            self.assertIn("Frank Herbert", rows[1])
            self.assertTrue(rows[1][:66].rstrip("│ ").endswith("1960"), rows[1][:66])
            long_row = next(r for r in rows if "A title long" in r)
            self.assertIn("…", long_row[:66])
            self.assertEqual(long_row[65], "│")
            t.send_keys("s", "s")  # by author: the author first
            t.wait_for("by author", what="the author order")
            self.assertTrue(t.lines()[1].startswith("│ An author whose n…  A title long"), t.lines()[1])

            t.send_keys("/")
            t.type_text("guin")
            t.send_keys("Enter")
            t.wait_for("20 of 31", what="the filter")
            t.send_keys("t")
            t.wait_for("─ statistics ─", what="the statistics popup")
            box = self.popup(t)
            self.assertIn("│ books              20", box[2])
            authors = next(i for i, r in enumerate(box) if "authors with the most books" in r)
            self.assertIn("Ursula K. Le Guin", box[authors + 1])
            self.assertIn("█ 20", box[authors + 1])
            publishers = next(i for i, r in enumerate(box) if "publishers" in r)
            # Le Guin's 20 books: 10 of each publisher, two bars as long as each other.
            first, second = box[publishers + 1], box[publishers + 2]
            self.assertEqual(first.count("█"), second.count("█"))
            self.assertIn("10", first)
            t.send_keys("Escape")
            t.wait_for(lambda s: "statistics" not in s, what="the popup to close")
            t.send_keys("q")
            self.assertEqual(t.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
