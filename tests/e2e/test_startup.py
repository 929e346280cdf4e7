"""Start-up of the real binary: settings, the store, the terminal, the exit message."""

import re
import shutil
import socket
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import PrivateDatabase, Tmux, tomekit_binary

LOG_LINE = r"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} "
NO_SETTINGS = ("vars: {DBType:sql DBUser: DBPass: DBHost: DBPort: DBName: DiscogsToken: "
               "DiscogsUser: DiscogsPersist:false DiscogsCacheFile:.recordsCache Debug:false}")


def run_detached(env, timeout=30):
    """Runs tomekit without a controlling terminal and with exactly env, and HOME (an empty
    directory) unless env has one: no ~/.my.cnf of the user's gives a setting."""
    with tempfile.TemporaryDirectory(prefix="tomekit-home-") as home:
        return subprocess.run([tomekit_binary()], env={"HOME": home, **env},
                              capture_output=True, text=True, timeout=timeout,
                              stdin=subprocess.DEVNULL, start_new_session=True)


def closed_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class SettingsTest(unittest.TestCase):
    def test_no_environment_reports_the_missing_settings(self):
        done = run_detached({})
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout, "")
        self.assertRegex(done.stderr, "^" + LOG_LINE + re.escape(NO_SETTINGS) + "\n" + LOG_LINE +
                         re.escape("missing or empty: TOMEKIT_DBUSER TOMEKIT_DBPASS "
                                   "TOMEKIT_DBHOST TOMEKIT_DBPORT TOMEKIT_DBNAME") + "\n$")

    def test_masked_password_in_the_report(self):
        done = run_detached({"TOMEKIT_DBUSER": "me", "TOMEKIT_DBPASS": "secret-pass!"})
        self.assertEqual(done.returncode, 1)
        self.assertIn("DBUser:me DBPass:************ DBHost:", done.stderr)
        self.assertTrue(done.stderr.endswith(
            " missing or empty: TOMEKIT_DBHOST TOMEKIT_DBPORT TOMEKIT_DBNAME\n"), done.stderr)
        self.assertNotIn("secret", done.stderr)

    def test_malformed_boolean_stops_before_the_database_settings(self):
        done = run_detached({"TOMEKIT_DEBUG": "yes"})
        self.assertEqual(done.returncode, 1)
        self.assertRegex(
            done.stderr,
            "^" + LOG_LINE + re.escape("config: assigning TOMEKIT_DEBUG to Debug: converting "
                                       "'yes' to type bool. details: parsing \"yes\": "
                                       "invalid syntax (true is one of 1 t T TRUE true True, "
                                       "false one of 0 f F FALSE false False)") + "\n$")

    def test_unreachable_server_is_one_logger_line(self):
        port = closed_port()
        done = run_detached({"TOMEKIT_DBUSER": "u", "TOMEKIT_DBPASS": "hunter2",
                             "TOMEKIT_DBHOST": "127.0.0.1", "TOMEKIT_DBPORT": str(port),
                             "TOMEKIT_DBNAME": "books"})
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout, "")
        self.assertRegex(done.stderr, "^" + LOG_LINE + ".+\n$")
        self.assertIn(f"127.0.0.1:{port}", done.stderr)
        self.assertNotIn("hunter2", done.stderr)

    def test_port_that_is_not_a_number(self):
        done = run_detached({"TOMEKIT_DBUSER": "u", "TOMEKIT_DBPASS": "p",
                             "TOMEKIT_DBHOST": "127.0.0.1", "TOMEKIT_DBPORT": "33o6",
                             "TOMEKIT_DBNAME": "books"})
        self.assertEqual(done.returncode, 1)
        self.assertRegex(done.stderr, "^" + LOG_LINE + ".*33o6.*\n$")


class OptionFilesTest(unittest.TestCase):
    """The database settings that the environment lacks, from ~/.my.cnf."""

    def setUp(self):
        self.home = Path(tempfile.mkdtemp(prefix="tomekit-home-"))
        self.addCleanup(shutil.rmtree, self.home, ignore_errors=True)

    def write_my_cnf(self, text):
        path = self.home / ".my.cnf"
        path.write_text(text)
        path.chmod(0o600)

    def test_the_report_names_only_what_neither_gives_and_masks_the_password(self):
        self.write_my_cnf("[client]\nuser = reader\npassword = \"from the file\"\n"
                          "host = db.example.org\n[tomekit]\nuser = me\n")
        done = run_detached({"HOME": str(self.home), "TOMEKIT_DBPORT": "3306"})
        self.assertEqual(done.returncode, 1)
        self.assertIn("DBUser:me DBPass:************* DBHost:db.example.org DBPort:3306 DBName: ",
                      done.stderr)
        self.assertTrue(done.stderr.endswith(" missing or empty: TOMEKIT_DBNAME\n"), done.stderr)
        self.assertNotIn("from the file", done.stderr)

    def test_a_bad_line_is_one_logger_line_naming_the_file(self):
        self.write_my_cnf("[client\nuser = me\n")
        done = run_detached({"HOME": str(self.home)})
        self.assertEqual(done.returncode, 1)
        self.assertRegex(done.stderr, "^" + LOG_LINE + re.escape(
            f"reading the option file {self.home}/.my.cnf: line 1: a group without its ']'") +
            "\n$")


class WithServerTest(unittest.TestCase):
    def setUp(self):
        self.db = PrivateDatabase()
        self.db.require(self)
        self.addCleanup(self.db.close)
        self.name = self.db.fresh()

    def test_fresh_database_is_migrated_and_q_exits(self):
        with Tmux(80, 24) as t:
            t.start([tomekit_binary()], env=self.db.env_for(self.name))
            t.wait_for("tomekit", what="the first frame")
            self.assertNotIn("BEFORE-TOMEKIT", t.capture())
            t.send_keys("q")
            self.assertEqual(t.wait_exit(), 0)
            self.assertEqual(t.stdout(), "Thank you for playing Wing Commander!\n\n")
            self.assertEqual(t.stderr(), "")
            # The terminal's own contents are back.
            t.wait_for("BEFORE-TOMEKIT", what="the restored terminal")
        self.assertEqual(self.db.sql("SELECT id, name, datetime = UTC_DATE() FROM migrations "
                                     "ORDER BY id", self.name),
                         "1\tinit\t1\n2\tremove-onloan\t1\n3\tadd-childrens-column\t1\n"
                         "4\tadd-uid-column\t1\n5\tadd-reading-life\t1\n6\tadd-loans\t1\n"
                         "7\tadd-change-log\t1\n")
        columns = self.db.sql("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE "
                              f"TABLE_SCHEMA = '{self.name}' AND TABLE_NAME = 'books' "
                              "ORDER BY ORDINAL_POSITION", self.name).split()
        self.assertEqual(columns, ["id", "title", "authors", "sortauthor", "isbn10", "isbn13",
                                   "format", "genre", "publisher", "series", "volume", "year",
                                   "signed", "description", "notes", "coverurl", "childrens", "uid",
                                   "status", "owned", "rating", "review", "location", "pages",
                                   "language", "added"])

    def test_the_password_only_in_my_cnf(self):
        env = self.db.env_for(self.name)
        password = env.pop("TOMEKIT_DBPASS")
        with Tmux(80, 24) as t:
            # HOME is the pane's own temporary directory.
            (t.dir / ".my.cnf").write_text(
                "# the account's password, kept out of the environment\n"
                f"[tomekit]\npassword = '{password}'\n")
            (t.dir / ".my.cnf").chmod(0o600)
            t.start([tomekit_binary()], env=env)
            t.wait_for("tomekit ─", what="the first frame")
            t.send_keys("q")
            self.assertEqual(t.wait_exit(), 0)
            self.assertEqual(t.stderr(), "")
        self.assertEqual(self.db.sql("SELECT COUNT(*) FROM migrations", self.name), "7\n")

    def test_a_closed_output_pipe_does_not_kill_the_program(self):
        # The reader of standard output is gone before the program writes its exit message:
        # the write fails instead of a SIGPIPE ending the program (status 141).
        with Tmux(80, 24) as t:
            t.start(["bash", "-c", 'set -o pipefail; "$0" | true', tomekit_binary()],
                    env=self.db.env_for(self.name))
            t.wait_for("tomekit ─", what="the first frame")
            t.send_keys("q")
            self.assertEqual(t.wait_exit(), 0)
            t.wait_for("BEFORE-TOMEKIT", what="the restored terminal")

    def test_no_terminal_is_a_fatal_start_up_error(self):
        done = run_detached(dict(self.db.env_for(self.name), TERM="xterm"))
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout, "")
        self.assertRegex(done.stderr, "^" + LOG_LINE + ".+\n$")

    def test_unknown_terminal_type_is_a_fatal_start_up_error(self):
        with Tmux(80, 24, term="no-such-terminal-type") as t:
            t.start([tomekit_binary()], env=self.db.env_for(self.name))
            self.assertEqual(t.wait_exit(), 1)
            self.assertEqual(t.stdout(), "")
            self.assertRegex(t.stderr(), "^" + LOG_LINE + ".+\n$")
            self.assertIn("no-such-terminal-type", t.stderr())


if __name__ == "__main__":
    unittest.main()
