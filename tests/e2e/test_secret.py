"""The password stays in the program: a server that asks for it in the clear does not get it, a
server without TLS under `require` gets no login at all, and no core file keeps it."""

import os
import resource
import shutil
import signal
import socket
import subprocess
import tempfile
import unittest
from pathlib import Path

from fake_server import FakeServer
from harness import PrivateDatabase, Tmux, tomekit_binary
from test_startup import LOG_LINE, run_detached

PASSWORD = "Sekrit-pw-42"
USER = "someone"


def self_signed_certificate(directory: Path):
    """A certificate for 127.0.0.1 and its key, made with openssl."""
    cert, key = directory / "cert.pem", directory / "key.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", str(key), "-out",
                    str(cert), "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-days", "2"], check=True, capture_output=True)
    return cert, key


class PasswordTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory(prefix="tomekit-secret-")
        cls.cert = self_signed_certificate(Path(cls.dir.name))

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def connect(self, server: FakeServer, tls: str, **more):
        env = {"TOMEKIT_DBUSER": USER, "TOMEKIT_DBPASS": PASSWORD, "TOMEKIT_DBHOST": "127.0.0.1",
               "TOMEKIT_DBPORT": str(server.port), "TOMEKIT_DBNAME": "books",
               "TOMEKIT_DBTLS": tls, **more}
        done = run_detached(env)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertRegex(done.stderr, "^" + LOG_LINE + ".+\n$")
        self.assertNotIn(PASSWORD, done.stderr)
        return done.stderr

    def test_a_server_that_asks_for_the_password_in_the_clear_never_gets_it(self):
        # With TLS offered or not, asked for in the greeting or by a switch after the login: in
        # every mode the program ends at start-up and the password is not among the bytes sent.
        for offers_tls in (False, True):
            for switch in (True, False):
                for tls in ("off", "prefer", "require", "verify"):
                    with self.subTest(offers_tls=offers_tls, switch=switch, tls=tls):
                        with FakeServer(self.cert if offers_tls else None, switch=switch) as s:
                            stderr = self.connect(s, tls)
                        self.assertNotIn(PASSWORD.encode(), s.received())
                        self.assertEqual(s.clients, 1)
                        if tls == "verify" and offers_tls:
                            self.assertIn("certificate is not trusted", stderr)
                        elif tls == "verify" or (tls == "require" and not offers_tls and switch):
                            self.assertIn("the server offers no encryption", stderr)
                        else:
                            self.assertIn("the server asks for the password itself", stderr)
                            self.assertIn(f"TOMEKIT_DBTLS=verify, not {tls})", stderr)

    def test_other_plugins_that_send_the_password_are_refused_too(self):
        for plugin in ("dialog", "sha256_password", "caching_sha2_password"):
            with self.subTest(plugin=plugin):
                with FakeServer(self.cert, plugin=plugin) as s:
                    stderr = self.connect(s, "require")
                self.assertEqual(s.encrypted, 1)
                self.assertIn("the server asks for the password itself", stderr)

    def test_a_verified_server_may_ask_for_it(self):
        # The fake server's certificate trusted: the clear-text plugin is allowed, and the password
        # arrives (inside TLS), which shows that the fake server would see one sent.
        for switch in (True, False):
            with self.subTest(switch=switch):
                with FakeServer(self.cert, switch=switch) as s:
                    stderr = self.connect(s, "verify", TOMEKIT_DBTLSCA=str(self.cert[0]))
                self.assertEqual(s.encrypted, 1)
                self.assertIn(PASSWORD.encode(), s.received())
                self.assertIn("Access denied for this fake server", stderr)

    def test_require_sends_no_login_to_a_server_without_tls(self):
        with FakeServer(None, plugin="mysql_native_password") as s:
            stderr = self.connect(s, "require")
        self.assertIn(f"connecting to 127.0.0.1:{s.port}: the server offers no encryption "
                      "(TOMEKIT_DBTLS=require)", stderr)
        self.assertEqual(s.clients, 1)
        self.assertEqual(s.received(), b"")
        # The same server takes the login of a client that does not require TLS: the user name
        # would have been there to see.
        with FakeServer(None, plugin="mysql_native_password") as s:
            self.connect(s, "prefer")
        self.assertIn(USER.encode(), s.received())


def unlimited_cores():
    resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))


def without_asan_core_limit(env: dict) -> dict:
    """AddressSanitizer turns core files off by itself; here that must be the program's doing."""
    return dict(env, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":disable_coredump=0")


class CoreFileTest(unittest.TestCase):
    """A core file holds the process's memory, the password with it."""

    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="tomekit-core-"))
        self.addCleanup(shutil.rmtree, self.dir, True)

    def cores(self, directory: Path):
        return sorted(p.name for p in directory.iterdir() if p.name.startswith("core"))

    def end_by_signal(self, argv, sig, ready, env=None) -> Path:
        """Runs argv in a terminal with core files unlimited in a fresh working directory, waits
        for ready on the screen, sends sig and waits for the end; returns the directory."""
        cwd = Path(tempfile.mkdtemp(dir=self.dir))
        with Tmux(80, 24) as t:
            t.start(["bash", "-c", 'ulimit -c unlimited && exec "$@"', "bash", *argv],
                    env=env, cwd=cwd)
            t.wait_for(ready, what=ready)
            os.kill(t.pid(), sig)
            self.assertEqual(t.wait_exit(), 128 + sig)
        return cwd

    def wait_status(self, argv, sig, env=None, ready=lambda: None):
        """Runs argv with core files unlimited in a fresh working directory, calls ready, sends
        sig; returns the raw wait status and the directory."""
        cwd = Path(tempfile.mkdtemp(dir=self.dir))
        p = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             preexec_fn=unlimited_cores)
        try:
            ready()
        finally:
            os.kill(p.pid, sig)
            _, status = os.waitpid(p.pid, 0)
            p.returncode = -sig  # reaped here
        return status, cwd

    def test_a_signal_that_dumps_core_leaves_no_core_file(self):
        db = PrivateDatabase()
        db.require(self)
        self.addCleanup(db.close)
        # Shown first: this machine writes a core file into the working directory.
        control = self.end_by_signal(["sh", "-c", "echo READY >/dev/tty; exec cat"],
                                     signal.SIGQUIT, "READY")
        if not self.cores(control):
            self.skipTest("core files do not go to the working directory here "
                          "(/proc/sys/kernel/core_pattern)")
        env = without_asan_core_limit(db.env_for(db.fresh()))
        # SIGQUIT is taken by the screen and raised again once the terminal is restored; SIGTRAP
        # keeps its default action.
        for sig in (signal.SIGQUIT, signal.SIGTRAP):
            with self.subTest(signal=sig.name):
                cwd = self.end_by_signal([tomekit_binary()], sig, "tomekit ─", env=env)
                self.assertEqual(self.cores(cwd), [])

    def test_a_signal_while_connecting_dumps_no_core(self):
        # The kernel says in the wait status whether it dumped core, wherever the core went.
        status, _ = self.wait_status(["sleep", "60"], signal.SIGQUIT)
        if not os.WCOREDUMP(status):
            self.skipTest("this machine dumps no core (/proc/sys/kernel/core_pattern)")
        # Before the screen is up SIGQUIT keeps its default action. The server here takes the
        # connection and never greets: once it is accepted, the program waits for the greeting.
        with socket.socket() as silent:
            silent.bind(("127.0.0.1", 0))
            silent.listen(1)
            env = without_asan_core_limit({
                "TOMEKIT_DBUSER": USER, "TOMEKIT_DBPASS": PASSWORD, "TOMEKIT_DBHOST": "127.0.0.1",
                "TOMEKIT_DBPORT": str(silent.getsockname()[1]), "TOMEKIT_DBNAME": "books"})
            accepted = []
            status, cwd = self.wait_status([tomekit_binary()], signal.SIGQUIT, env,
                                           lambda: accepted.append(silent.accept()[0]))
            for conn in accepted:
                conn.close()
        self.assertTrue(os.WIFSIGNALED(status))
        self.assertEqual(os.WTERMSIG(status), signal.SIGQUIT)
        self.assertFalse(os.WCOREDUMP(status))
        self.assertEqual(self.cores(cwd), [])


if __name__ == "__main__":
    unittest.main()
