"""The real binary's connections: encryption modes and time-outs against the second private
server, which runs with TLS (scripts/db-server start --tls) and which these tests pause."""

import os
import re
import signal
import time
import unittest
import uuid

from harness import PrivateDatabase, Tmux, tomekit_binary
from test_startup import LOG_LINE, run_detached


class TlsServer(PrivateDatabase):
    def __init__(self):
        super().__init__()
        self.user = os.environ.get("TOMEKIT_TEST_TLS_DBUSER", "")
        self.password = os.environ.get("TOMEKIT_TEST_TLS_DBPASS", "")
        self.host = os.environ.get("TOMEKIT_TEST_TLS_DBHOST", "")
        self.port = os.environ.get("TOMEKIT_TEST_TLS_DBPORT", "")
        self.ca = os.environ.get("TOMEKIT_TEST_TLS_CA", "")
        self.other_ca = os.environ.get("TOMEKIT_TEST_TLS_OTHERCA", "")
        self.pid_file = os.environ.get("TOMEKIT_TEST_TLS_PIDFILE", "")

    def available(self) -> bool:
        return super().available() and all([self.ca, self.other_ca, self.pid_file])

    def pid(self) -> int:
        with open(self.pid_file) as f:
            return int(f.read().strip())

    def pause(self) -> None:
        """SIGSTOP, then waits until every thread has taken the stop: each does so on its own."""
        pid = self.pid()
        os.kill(pid, signal.SIGSTOP)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            states = []
            for task in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{task}/stat") as f:
                    states.append(f.read().rsplit(")", 1)[1].split()[0])
            if all(s in ("T", "t") for s in states):
                return
            time.sleep(0.01)

    def resume(self) -> None:
        os.kill(self.pid(), signal.SIGCONT)


class ConnectionTest(unittest.TestCase):
    def setUp(self):
        self.db = TlsServer()
        self.db.require(self)
        self.addCleanup(self.db.close)
        self.name = self.db.fresh()
        # An account that the server lets in over TLS only: a login proves the encryption.
        self.account = f"tls_{uuid.uuid4().hex[:8]}"
        self.db.sql(f"CREATE USER '{self.account}'@'{self.db.host}' IDENTIFIED BY 'pw' "
                    f"REQUIRE SSL; GRANT ALL ON `{self.name}`.* TO "
                    f"'{self.account}'@'{self.db.host}'")
        self.addCleanup(self.db.sql, f"DROP USER '{self.account}'@'{self.db.host}'")

    def env(self, **more) -> dict:
        env = dict(self.db.env_for(self.name), TOMEKIT_DBUSER=self.account, TOMEKIT_DBPASS="pw")
        env.update(more)
        return env

    def assert_runs_and_quits(self, env):
        with Tmux(80, 24) as t:
            t.start([tomekit_binary()], env=env)
            t.wait_for("tomekit", what="the first frame")
            t.send_keys("q")
            self.assertEqual(t.wait_exit(), 0, t.stderr())
            self.assertEqual(t.stderr(), "")

    def assert_fails_at_start_up(self, env, message):
        done = run_detached(env)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout, "")
        self.assertRegex(done.stderr, "^" + LOG_LINE + ".+\n$")
        self.assertIn(message, done.stderr)
        self.assertNotIn("pw", done.stderr.replace(self.name, ""))
        return done.stderr

    def test_verify_with_the_servers_ca_runs_encrypted(self):
        self.assert_runs_and_quits(self.env(TOMEKIT_DBTLS="verify", TOMEKIT_DBTLSCA=self.db.ca))

    def test_verify_without_a_ca_file_uses_the_system_store(self):
        # OpenSSL's default store can be pointed elsewhere: here, at the test CA.
        self.assert_runs_and_quits(self.env(TOMEKIT_DBTLS="verify", SSL_CERT_FILE=self.db.ca))

    def test_require_runs_encrypted(self):
        self.assert_runs_and_quits(self.env(TOMEKIT_DBTLS="require"))

    def test_off_and_the_loopback_default_connect_in_the_clear(self):
        for env in (self.env(TOMEKIT_DBTLS="off"), self.env()):
            with self.subTest(tls=env.get("TOMEKIT_DBTLS", "(default)")):
                self.assert_fails_at_start_up(env, "Access denied")

    def test_encryption_failures_are_one_logger_line(self):
        address = f"{self.db.host}:{self.db.port}"
        self.assert_fails_at_start_up(
            self.env(TOMEKIT_DBTLS="verify", TOMEKIT_DBTLSCA=self.db.other_ca),
            f"connecting to {address}: the server's certificate is not trusted by "
            f"{self.db.other_ca}")
        self.assert_fails_at_start_up(
            self.env(TOMEKIT_DBTLS="verify", TOMEKIT_DBTLSCA=self.db.ca, TOMEKIT_DBHOST="localhost"),
            f"connecting to localhost:{self.db.port}: the server's certificate is not for the "
            "host name \"localhost\"")

    def test_a_setting_that_does_not_parse(self):
        self.assert_fails_at_start_up(self.env(TOMEKIT_DBTLS="yes"),
                                      "config: TOMEKIT_DBTLS is 'yes'; it takes off, prefer, "
                                      "require or verify")
        self.assert_fails_at_start_up(self.env(TOMEKIT_DBTIMEOUT="soon"),
                                      "config: TOMEKIT_DBTIMEOUT is 'soon'")

    def test_a_paused_server_at_start_up_ends_the_program_after_the_time_out(self):
        self.db.pause()
        try:
            started = time.monotonic()
            stderr = self.assert_fails_at_start_up(
                self.env(TOMEKIT_DBTLS="verify", TOMEKIT_DBTLSCA=self.db.ca, TOMEKIT_DBTIMEOUT="2"),
                f"connecting to {self.db.host}:{self.db.port}: no answer within 2 s")
            took = time.monotonic() - started
        finally:
            self.db.resume()
        print(f"\nexit after {took:.1f} s with: {stderr.strip()}")



if __name__ == "__main__":
    unittest.main()
