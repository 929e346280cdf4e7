"""The real binary quits its connection (COM_QUIT) at every end that is not a fault, so that the
server counts no aborted client. The count is the second private server's, which these tests hold
for themselves (CTest's lock): nothing else connects to it meanwhile."""

import os
import shutil
import signal
import tempfile
import unittest
from pathlib import Path

from harness import Tmux, tomekit_binary
from test_connection import TlsServer
from test_startup import run_detached


class DisconnectTest(unittest.TestCase):
    def setUp(self):
        self.db = TlsServer()
        self.db.require(self)
        self.addCleanup(self.db.close)
        self.name = self.db.fresh()
        self.env = self.db.env_for(self.name)

    def aborted_clients(self) -> int:
        row = self.db.sql("SHOW GLOBAL STATUS LIKE 'Aborted_clients'").split()
        return int(row[1])

    def assert_quits_its_connection(self, end, status, ready="tomekit ─", width=80):
        before = self.aborted_clients()
        with Tmux(width, 24) as t:
            t.start([tomekit_binary()], env=self.env)
            t.wait_for(ready, what="the first frame")
            end(t)
            self.assertEqual(t.wait_exit(), status, t.stderr())
        self.assertEqual(self.aborted_clients(), before)

    def test_q_and_ctrl_c(self):
        for key in ("q", "C-c"):
            with self.subTest(key=key):
                self.assert_quits_its_connection(lambda t, k=key: t.send_keys(k), 0)

    def test_the_end_signals(self):
        # Each is raised again once the terminal is restored and the connection quit.
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT):
            with self.subTest(signal=sig.name):
                self.assert_quits_its_connection(lambda t, s=sig: os.kill(t.pid(), s), 128 + sig)

    def test_an_end_signal_during_an_import(self):
        # Taken between two batches, with the import's transaction open (the server rolls back
        # what was not committed yet).
        directory = Path(tempfile.mkdtemp(prefix="tomekit-disconnect-"))
        self.addCleanup(shutil.rmtree, directory, ignore_errors=True)
        csv = directory / "many.csv"
        with open(csv, "w") as f:
            f.write("title,author\n")
            for i in range(300_000):
                f.write(f"Book {i},Author {i % 97}\n")

        def import_then_terminate(t):
            t.send_keys("i")
            t.wait_for("import csv file", what="the import popup")
            t.send_keys("C-u")
            t.type_text(str(csv))
            t.send_keys("Enter")
            t.wait_for("stored", timeout=30, what="the import's progress")
            os.kill(t.pid(), signal.SIGTERM)

        self.assert_quits_its_connection(import_then_terminate, 128 + signal.SIGTERM, width=200)

    def test_a_start_up_error_after_connecting(self):
        # Connected and migrated, then no terminal to draw on.
        before = self.aborted_clients()
        done = run_detached(dict(self.env, TERM="xterm"))
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(self.aborted_clients(), before)


if __name__ == "__main__":
    unittest.main()
