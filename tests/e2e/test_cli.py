"""The commands for scripts (export, list, import) run as a script runs them: the real binary
with no terminal at all, standard output and error captured."""

import csv
import datetime
import io
import json
import os
import shutil
import re
import shlex
import signal
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import ROOT, PrivateDatabase, Tmux, migrated_database, tomekit_binary
from test_ui import book

# tomekit's own CSV columns, in the export's order, with the store's column behind each.
COLUMNS = [("title", "title"), ("author", "authors"), ("authorlast", "sortauthor"),
           ("isbn-10", "isbn10"), ("isbn-13", "isbn13"), ("format", "format"),
           ("genre", "genre"), ("publisher", "publisher"), ("series", "series"),
           ("volume", "volume"), ("year", "year"), ("signed", "signed"),
           ("description", "description"), ("notes", "notes"), ("coverurl", "coverurl"),
           ("childrens", "childrens"), ("status", "status"), ("owned", "owned"),
           ("rating", "rating"), ("review", "review"), ("tags", "tags"),
           ("location", "location"), ("pages", "pages"), ("language", "language"),
           ("added", "added"), ("readings", "readings"), ("lent-to", "lent-to"),
           ("lent-on", "lent-on"), ("due", "due")]

BOOKS = [
    book("Dune", authors="Frank Herbert", sortauthor="Herbert", year="1965", series="Dune",
         volume="1", isbn13="9780441013593", signed=True, genre="sf"),
    book("Emma, annotated", authors="Jane Austen", year="1815",
         notes='a "quoted"\tnote\nover two lines \\ and a backslash'),
    book("Good Omens", authors="Terry Pratchett;Neil Gaiman", year="c. 1990",
         description="Pérez – 東京 😀", childrens=1),
]


def base_env(home):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(home),
           "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
    for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
        if k in os.environ:
            env[k] = os.environ[k]
    return env


class CommandTest(unittest.TestCase):
    def setUp(self):
        self.db = PrivateDatabase()
        self.dir = Path(tempfile.mkdtemp(prefix="tomekit-cli-"))
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.name = None

    def use_database(self, books=BOOKS):
        self.db.require(self)
        self.addCleanup(self.db.close)
        self.name = migrated_database(self.db, books)

    def env(self, **more):
        env = base_env(self.dir)
        if self.name:
            env.update(self.db.env_for(self.name))
        env.update(more)
        return env

    def run_tomekit(self, *args, env=None, stdin=subprocess.DEVNULL):
        """The binary run with no terminal: a session of its own, no standard input."""
        return subprocess.run([tomekit_binary(), *args], cwd=self.dir, env=env or self.env(),
                              stdin=stdin, capture_output=True, timeout=120,
                              start_new_session=True)

    def ok(self, *args, env=None):
        done = self.run_tomekit(*args, env=env)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertEqual(done.stderr, b"")
        return done.stdout.decode()

    def expected_rows(self, books=BOOKS):
        """The books as the CSV writes them, one dict of column name to text a book."""
        rows = []
        for b in books:
            row = {}
            for name, column in COLUMNS:
                # A book stored before the reading life is owned.
                v = b.get(column, True if column == "owned" else "")
                if column in ("signed", "childrens", "owned"):
                    v = "yes" if v else "no"
                row[name] = str(v)
            rows.append(row)
        return rows

    # -- the command line --------------------------------------------------------------------
    def test_help_and_version_go_to_standard_output_with_status_0(self):
        for flag in ("--help", "-h"):
            out = self.ok(flag, env=base_env(self.dir))
            for word in ("export", "list", "import", "stats", "--filter", "--order", "--format",
                         "--fields", "--duplicates"):
                self.assertIn(word, out)
        self.assertEqual(self.ok("--version", env=base_env(self.dir)), "tomekit 0.3.0\n")

    def test_a_wrong_command_line_is_one_line_on_standard_error_with_status_2(self):
        cases = [(["frobnicate"], "unknown command frobnicate"),
                 (["--bogus"], "unknown option --bogus"),
                 (["export", "--format", "xml"], "unknown format xml"),
                 (["list", "--fields", "title,price"], "unknown field price; the fields are title,"),
                 (["import"], "import needs a file"),
                 (["stats", "--format", "csv"], "unknown format csv")]
        for args, says in cases:
            with self.subTest(args=args):
                done = self.run_tomekit(*args, env=base_env(self.dir))
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stdout, b"")
                err = done.stderr.decode()
                self.assertEqual(err.count("\n"), 1, err)
                self.assertIn(says, err)
                self.assertIn("--help", err)

    def test_missing_settings_and_a_server_gone_fail_with_one_line_and_status_1(self):
        done = self.run_tomekit("list", env=base_env(self.dir))
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout, b"")
        self.assertIn(b"missing or empty: TOMEKIT_DBUSER", done.stderr)
        # A port nothing listens on: the server is gone.
        gone = {"TOMEKIT_DBUSER": "u", "TOMEKIT_DBPASS": "p", "TOMEKIT_DBHOST": "127.0.0.1",
                "TOMEKIT_DBPORT": "1", "TOMEKIT_DBNAME": "d"}
        for args in (["list"], ["export", "-"], ["import", str(ROOT / "examples" / "books.csv")]):
            with self.subTest(args=args):
                done = self.run_tomekit(*args, env={**base_env(self.dir), **gone})
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stdout, b"")
                self.assertEqual(done.stderr.decode().count("\n"), 1, done.stderr.decode())
                self.assertIn(b"127.0.0.1:1", done.stderr)

    # -- stats -------------------------------------------------------------------------------
    def expected_stats(self, books):
        """The figures tomekit stats gives for books as the store holds them before the reading
        life's columns: every book owned, without a status, a rating, a reading or a loan."""
        def top(values):
            counts = {}
            for v in values:
                if v.strip():
                    counts[v.strip()] = counts.get(v.strip(), 0) + 1
            ranked = sorted(counts.items(), key=lambda kv: (-kv[1], kv[0].encode()))
            return [{"value": v, "books": n} for v, n in ranked[:10]]

        n = len(books)
        stars = [0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5]
        return {
            "books": n, "owned": n, "wished": 0,
            "status": {"none": n, "to-read": 0, "currently-reading": 0, "read": 0,
                       "did-not-finish": 0},
            "rated": 0, "average_rating": None, "year": datetime.date.today().year,
            "pages_read_this_year": 0, "loans_out": 0, "overdue": 0, "read_per_year": [],
            "ratings": [{"stars": s, "books": 0} for s in stars],
            "authors": top(a for b in books for a in b["authors"].split(";")),
            "tags": [],
            "publishers": top(b["publisher"] for b in books),
            "years": top(b["year"] for b in books),
        }

    def test_stats_writes_the_popups_figures_as_json_and_text(self):
        books = BOOKS + [book(f"Extra {i:02}", authors=f"Author {i % 12:02};Terry Pratchett",
                              publisher=("Ace" if i % 2 else "Tor"), year=str(1990 + i % 11))
                         for i in range(40)]
        self.use_database(books)
        got = json.loads(self.ok("stats", "--format", "json"))
        want = self.expected_stats(books)
        self.assertEqual(list(got), list(want))
        for key, value in want.items():
            self.assertEqual(got[key], value, key)
        self.assertEqual(len(got["authors"]), 10)
        self.assertEqual(got["authors"][0], {"value": "Terry Pratchett", "books": 41})

        # The filter's words: the books they show only.
        only = json.loads(self.ok("stats", "dune", "--format=json"))
        self.assertEqual(only, self.expected_stats([BOOKS[0]]))

        text = self.ok("stats").split("\n")
        year = datetime.date.today().year
        self.assertEqual(text[:10], [
            "books               43", "owned               43", "wished for          0",
            "no status           43", "to read             0", "currently reading   0",
            "read                0", "did not finish      0", "average rating      none",
            f"pages read in {year}  0"])
        self.assertIn("books read per year", text)
        self.assertIn("Terry Pratchett  41", text)
        self.assertEqual(text[-1], "")
        self.assertEqual(self.ok("stats", "--format", "text"), "\n".join(text))

    # -- export ------------------------------------------------------------------------------
    def test_export_writes_csv_tsv_and_json_field_for_field(self):
        self.use_database()
        want = self.expected_rows()
        got_csv = list(csv.DictReader(io.StringIO(self.ok("export"), newline="")))
        self.assertEqual(got_csv, want)
        self.assertEqual(self.ok("export", "-", "--format", "csv"), self.ok("export"))

        tsv = self.ok("export", "--format", "tsv")
        lines = tsv.split("\n")
        self.assertEqual(lines[-1], "")
        self.assertEqual(len(lines), 1 + len(BOOKS) + 1, "one line a book")
        header = lines[0].split("\t")
        self.assertEqual(header, [name for name, _ in COLUMNS])
        unescape = {"\\t": "\t", "\\n": "\n", "\\\\": "\\", "\\r": "\r"}

        def cell(text):
            out, i = "", 0
            while i < len(text):
                if text[i] == "\\":
                    out += unescape[text[i:i + 2]]
                    i += 2
                else:
                    out += text[i]
                    i += 1
            return out

        got_tsv = [dict(zip(header, map(cell, line.split("\t")))) for line in lines[1:-1]]
        self.assertEqual(got_tsv, want)

        got_json = json.loads(self.ok("export", "--format", "json"))
        self.assertEqual(len(got_json), len(BOOKS))
        for obj, row in zip(got_json, want):
            self.assertEqual(list(obj), [name for name, _ in COLUMNS])
            for name, value in row.items():
                j = obj[name]
                if name == "author":
                    self.assertEqual(j, [n for n in value.split(";") if n])
                elif name in ("signed", "childrens", "owned"):
                    self.assertIs(j, value == "yes")
                elif name in ("tags", "readings"):
                    self.assertEqual(j, [], name)
                elif value == "":
                    self.assertIsNone(j, name)
                elif name == "year" and value.isdigit():
                    self.assertEqual(j, int(value))
                else:
                    self.assertEqual(j, value, name)

    def test_export_to_a_file_filters_orders_and_replaces_the_file_whole(self):
        self.use_database()
        (self.dir / "out.csv").write_text("an old export\n")
        self.assertEqual(self.ok("export", "out.csv", "--order", "title"), "")
        rows = list(csv.DictReader(io.StringIO((self.dir / "out.csv").read_text(), newline="")))
        self.assertEqual([r["title"] for r in rows], ["Dune", "Emma, annotated", "Good Omens"])
        self.assertEqual(self.ok("export", "out.json", "--format", "json", "--filter", "gaiman",
                                 "--order", "year"), "")
        got = json.loads((self.dir / "out.json").read_text())
        self.assertEqual([b["title"] for b in got], ["Good Omens"])
        self.assertEqual(sorted(p.name for p in self.dir.iterdir()), ["out.csv", "out.json"])
        done = self.run_tomekit("export", str(self.dir / "no-such-dir" / "x.csv"))
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"no such directory", done.stderr)

    def test_an_export_piped_into_head_ends_quietly_with_status_0(self):
        self.use_database([book(f"Book {i:05}", authors="A") for i in range(20000)])
        p = subprocess.Popen([tomekit_binary(), "export"], cwd=self.dir, env=self.env(),
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, start_new_session=True)
        self.assertTrue(p.stdout.readline().startswith(b"title,author,"))
        self.assertEqual(p.stdout.readline(), b"Book 00000,A,,,,,,,,,,no,,,,no,,yes,,,,,,,,,,,\r\n")
        p.stdout.close()  # what head does once it has its lines
        err = p.stderr.read()
        p.stderr.close()
        self.assertEqual(p.wait(timeout=120), 0)
        self.assertEqual(err, b"")

    # -- list --------------------------------------------------------------------------------
    def test_list_shows_title_author_and_year_as_tsv_in_the_order_asked(self):
        self.use_database()
        self.assertEqual(self.ok("list", "--order", "title"),
                         "title\tauthor\tyear\n"
                         "Dune\tFrank Herbert\t1965\n"
                         "Emma, annotated\tJane Austen\t1815\n"
                         "Good Omens\tTerry Pratchett;Neil Gaiman\tc. 1990\n")
        self.assertEqual(self.ok("list", "herbert"), "title\tauthor\tyear\nDune\tFrank Herbert\t1965\n")
        self.assertEqual(self.ok("list", "nothing matches this"), "title\tauthor\tyear\n")
        self.assertEqual(json.loads(self.ok("list", "--fields", "isbn-13,signed", "--format", "json",
                                            "dune")),
                         [{"isbn-13": "9780441013593", "signed": True}])
        rows = list(csv.reader(io.StringIO(self.ok("list", "--format", "csv", "--fields",
                                                   "title,year", "--order", "year"), newline="")))
        self.assertEqual(rows, [["title", "year"], ["Emma, annotated", "1815"], ["Dune", "1965"],
                                ["Good Omens", "c. 1990"]])

    def test_list_takes_the_filters_language_and_a_reversed_order(self):
        self.use_database()
        self.assertEqual(self.ok("list", "year:<1970", "--order", "-year", "--fields", "title"),
                         "title\nDune\nEmma, annotated\n")
        self.assertEqual(self.ok("list", "year:1980..2000", "author:GAIMAN", "--fields", "title"),
                         "title\nGood Omens\n")
        self.assertEqual(self.ok("list", '"good omens"', "--fields", "title"), "title\nGood Omens\n")
        self.assertEqual(self.ok("list", 'title:"omens good"', "--fields", "title"), "title\n")
        # A word that starts with "-" goes after "--", as any operand would.
        self.assertEqual(self.ok("list", "--fields", "title", "--order", "-title", "--", "-dune"),
                         "title\nGood Omens\nEmma, annotated\n")
        self.assertEqual(self.ok("list", "--fields", "title", "--order", "-stored"),
                         "title\nGood Omens\nEmma, annotated\nDune\n")
        got = json.loads(self.ok("export", "--filter", "genre:sf -genre:", "--format", "json"))
        self.assertEqual(got, [])
        got = json.loads(self.ok("export", "--filter", "genre:sf", "--format", "json"))
        self.assertEqual([b["title"] for b in got], ["Dune"])
        for args, says in ((("list", "x:1"), 'list: the filter: no field "x"'),
                           (("export", "--filter", "rating:>=abc"),
                            'export: the filter: rating: "abc" is not a rating (0.25 to 5)'),
                           (("list", "--order", "-price"), "unknown order -price")):
            done = self.run_tomekit(*args)
            self.assertEqual(done.returncode, 2, args)
            self.assertIn(says, done.stderr.decode())
            self.assertEqual(done.stdout, b"")

    # -- import ------------------------------------------------------------------------------
    def test_import_then_list_shows_the_books_and_a_second_import_skips_them(self):
        self.use_database([])
        (self.dir / "goodreads.csv").write_text(
            "Book Id,Title,Author,Author l-f,Additional Authors,ISBN,ISBN13,My Rating,"
            "Publisher,Year Published,Original Publication Year,Date Read,Date Added,"
            "Bookshelves,Exclusive Shelf\n"
            '1,"Dune (Dune, #1)",Frank Herbert,"Herbert, Frank",,"=""0441013597""",'
            '"=""9780441013593""",5,Ace,2005,1965,,2020/01/01,,read\n'
            '2,Emma,Jane Austen,"Austen, Jane",,,,4,Penguin,2003,1815,,2020/01/02,,read\n')
        (self.dir / "mine.csv").write_text("title,author,year\nUlysses,James Joyce,1922\n")
        self.assertEqual(self.ok("import", "goodreads.csv", "mine.csv"),
                         "goodreads.csv (Goodreads): 2 read, 2 stored, not kept: Book Id\n"
                         "mine.csv: 1 read, 1 stored\n")
        self.assertEqual(self.ok("list", "--fields", "title,series,volume,year"),
                         "title\tseries\tvolume\tyear\n"
                         "Dune\tDune\t1\t2005\nEmma\t\t\t2003\nUlysses\t\t\t1922\n")
        # Skipped by default, added when asked; neither is a failure.
        self.assertEqual(self.ok("import", "mine.csv"), "mine.csv: 1 read, 0 stored, 1 skipped\n")
        self.assertEqual(self.ok("import", "mine.csv", "--duplicates", "add"),
                         "mine.csv: 1 read, 1 stored\n")
        self.assertEqual(self.ok("list", "ulysses"),
                         "title\tauthor\tyear\nUlysses\tJames Joyce\t1922\n"
                         "Ulysses\tJames Joyce\t1922\n")

    def test_a_lending_programs_file_and_tomekits_own_round_trip_the_open_loan(self):
        self.use_database([])
        (self.dir / "librarything.tsv").write_text(
            "Book Id\tTitle\tPrimary Author\tLending Patron\tLending Status\tLending Start\t"
            "Lending End\n"
            "1\tDune\tHerbert, Frank\tAnna\tOn loan\t[2026-12-01]\t\n"
            "2\tEmma\tAusten, Jane\tBoris\tReturned\t[2025-01-05]\t[2025-02-01]\n"
            "3\tUlysses\tJoyce, James\t\t\t\t\n")
        self.ok("import", "librarything.tsv")
        fields = ("--fields", "title,lent-to", "--order", "title")
        self.assertEqual(self.ok("list", *fields),
                         "title\tlent-to\tlent-on\tdue\n"
                         "Dune\tAnna\t2026-12-01\t\nEmma\t\t\t\nUlysses\t\t\t\n")
        # A filter by columns alone still reads the loans a field it writes shows.
        self.assertEqual(self.ok("list", "author:herbert", *fields),
                         "title\tlent-to\tlent-on\tdue\nDune\tAnna\t2026-12-01\t\n")
        self.assertEqual(self.ok("list", "author:herbert", "--fields", "title"), "title\nDune\n")
        got = json.loads(self.ok("list", "--format", "json", *fields))
        self.assertEqual(got, [{"title": "Dune", "lent-to": "Anna", "lent-on": "2026-12-01",
                                "due": None},
                               {"title": "Emma", "lent-to": None, "lent-on": None, "due": None},
                               {"title": "Ulysses", "lent-to": None, "lent-on": None,
                                "due": None}])
        # The past loan is in the store; the export has the open one, which reads back as open.
        self.assertEqual(self.db.sql("SELECT GROUP_CONCAT(CONCAT(borrower, ' ', lent, ' ', "
                                     "IFNULL(returned, '-')) ORDER BY borrower) FROM book_loans",
                                     self.name).strip(),
                         "Anna 2026-12-01 -,Boris 2025-01-05 2025-02-01")
        self.assertEqual(self.ok("export", "mine.csv", "--filter", "dune"), "")
        self.db.sql("DELETE FROM books", self.name)
        self.ok("import", "mine.csv")
        self.assertEqual(self.ok("list", *fields), "title\tlent-to\tlent-on\tdue\n"
                                                   "Dune\tAnna\t2026-12-01\t\n")

    def test_an_import_with_duplicates_update_gives_the_held_books_the_files_values(self):
        self.use_database([])
        (self.dir / "mine.csv").write_text(
            "title,author,year,publisher\nUlysses,James Joyce,1922,\nEmma,Jane Austen,1815,Penguin\n")
        self.assertEqual(self.ok("import", "mine.csv"), "mine.csv: 2 read, 2 stored\n")
        # Ulysses is held (the same title and first author, case aside): its empty year keeps the
        # held one, its publisher replaces the empty one; Middlemarch is new.
        (self.dir / "again.csv").write_text(
            "title,author,year,publisher\n"
            "ulysses,JAMES JOYCE,,Shakespeare and Company\nMiddlemarch,George Eliot,1871,\n")
        self.assertEqual(self.ok("import", "again.csv", "--duplicates", "update"),
                         "again.csv: 2 read, 1 stored, 1 updated\n")
        self.assertEqual(self.ok("list", "--fields", "title,year,publisher"),
                         "title\tyear\tpublisher\n"
                         "ulysses\t1922\tShakespeare and Company\n"
                         "Emma\t1815\tPenguin\n"
                         "Middlemarch\t1871\t\n")

    def test_refused_rows_and_unreadable_files_fail_with_status_1(self):
        self.use_database([])
        (self.dir / "long.csv").write_text("title,year\nFits,1999\nToo long,123456789012345\n")
        done = self.run_tomekit("import", "long.csv")
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout, b"long.csv: 2 read, 1 stored, 1 refused\n")
        self.assertRegex(done.stderr.decode(), r"^long\.csv: line 3: .*too long.*'year'.*\n$")

        (self.dir / "notitle.csv").write_text("author,year\nA,1\n")
        (self.dir / "fine.csv").write_text("title\nKept\n")
        done = self.run_tomekit("import", "missing.csv", "notitle.csv", "fine.csv")
        self.assertEqual(done.returncode, 1)
        # A file that fails does not stop the ones after it.
        self.assertEqual(done.stdout, b"notitle.csv: 1 read, 0 stored, 1 refused\n"
                                      b"fine.csv: 1 read, 1 stored\n")
        err = done.stderr.decode().split("\n")
        self.assertIn("missing.csv: no such file or directory", err[0])
        self.assertEqual(err[1], "notitle.csv: line 2: no title: the file has no column of titles")
        self.assertEqual(err[2:], [""])
        self.assertEqual(self.db.sql("SELECT title FROM books ORDER BY id", self.name),
                         "Fits\nKept\n")
        # Nothing of it goes anywhere else: no log file in the state directory.
        self.assertFalse((self.dir / ".local").exists())

    def test_an_interrupted_import_stops_between_batches_with_its_summary(self):
        self.use_database([])
        rows = 200000
        with open(self.dir / "big.csv", "w") as f:
            f.write("title,author\n")
            for i in range(rows):
                f.write(f"Book {i},Author {i % 101}\n")
        # Standard error on the terminal, where the progress line shows.
        with Tmux(100, 10) as t:
            t.start(["sh", "-c", 'exec "$0" import big.csv 2>/dev/tty', tomekit_binary()],
                    env=self.db.env_for(self.name), cwd=self.dir)
            t.wait_for(lambda s: re.search(r"big\.csv: [\d,]+ of 200,000 books read, [\d,]+ stored",
                                           s), timeout=60, what="the progress of the storing")
            os.kill(t.pid(), signal.SIGINT)
            self.assertEqual(t.wait_exit(timeout=60), 1)
            m = re.fullmatch(r"big\.csv: 200,000 read, ([\d,]+) stored, cancelled\n", t.stdout())
            self.assertIsNotNone(m, t.stdout())
            stored = int(m.group(1).replace(",", ""))
            # Stopped at the store's next commit, well before the end.
            self.assertTrue(0 < stored < rows, stored)
            count = self.db.sql("SELECT COUNT(*) FROM books", self.name).strip()
            self.assertEqual(int(count), stored)
            # The progress line is cleared at the end.
            self.assertNotIn("books read", t.capture())

    def test_no_progress_line_when_standard_error_is_no_terminal(self):
        self.use_database([])
        with open(self.dir / "some.csv", "w") as f:
            f.write("title\n" + "".join(f"B{i}\n" for i in range(20000)))
        self.assertEqual(self.ok("import", "some.csv"), "some.csv: 20,000 read, 20,000 stored\n")


class ManPageTest(unittest.TestCase):
    def test_the_man_page_renders_and_documents_every_command_option_and_status(self):
        page = ROOT / "doc" / "tomekit.1"
        done = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", str(page)],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stderr, "")
        text = subprocess.run(["groff", "-man", "-Tascii", "-P", "-cbou", str(page)],
                              capture_output=True, text=True, check=True,
                              env={**os.environ, "MANWIDTH": "80"}).stdout
        for word in ("tomekit export", "tomekit list", "tomekit import", "--help", "--version",
                     "--filter", "--order", "--format", "--fields", "--duplicates", "csv", "tsv",
                     "json", "EXIT STATUS", "bash-completion"):
            self.assertIn(word, text)


class CompletionTest(unittest.TestCase):
    def complete(self, line):
        """The words the completion offers for line, the cursor at its end."""
        script = ROOT / "completion" / "tomekit.bash"
        words = line.split(" ")
        quoted = " ".join(shlex.quote(w) for w in words)
        program = (f"source {script}\n"
                   f"COMP_WORDS=({quoted})\n"
                   f"COMP_CWORD={len(words) - 1}\nCOMP_LINE={line!r}\nCOMP_POINT={len(line)}\n"
                   "_tomekit\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n")
        done = subprocess.run(["bash", "--norc", "-c", program], capture_output=True, text=True,
                              cwd=ROOT / "examples")
        self.assertEqual(done.stderr, "")
        return [w for w in done.stdout.split("\n") if w]

    def test_commands_options_orders_formats_and_files_complete(self):
        if not shutil.which("bash"):
            self.skipTest("no bash")
        self.assertEqual(self.complete("tomekit "), ["export", "import", "list", "stats",
                                                     "--help", "--version"])
        self.assertEqual(self.complete("tomekit ex"), ["export"])
        self.assertEqual(self.complete("tomekit export --order "),
                         ["stored", "title", "author", "series", "year", "rating", "read",
                          "added", "due"])
        self.assertEqual(self.complete("tomekit export --format j"), ["json"])
        self.assertEqual(self.complete("tomekit list --format "), ["tsv", "csv", "json"])
        self.assertEqual(self.complete("tomekit stats --format "), ["text", "json"])
        self.assertEqual(self.complete("tomekit import --duplicates "), ["skip", "add", "update"])
        self.assertEqual(sorted(self.complete("tomekit list --")),
                         ["--fields", "--format", "--help", "--order"])
        self.assertIn("--duplicates", self.complete("tomekit import --d"))
        self.assertEqual(self.complete("tomekit import boo"), ["books.csv"])


if __name__ == "__main__":
    unittest.main()
