"""Signals and the control keys with the real binary in a real terminal: the terminal's modes are
the same before and after, and the shell sees how the program ended."""

import os
import signal
import shlex
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from harness import PrivateDatabase, Tmux, migrated_database, tomekit_binary
from test_ui import THREE

END_SIGNALS = ("SIGQUIT", "SIGUSR1", "SIGUSR2", "SIGALRM", "SIGVTALRM", "SIGPROF", "SIGXCPU",
               "SIGXFSZ", "SIGTERM", "SIGHUP", "SIGINT")


def pane_modes(t):
    """What a program in full-screen mode changes in the pane besides the termios modes."""
    return t.tmux("display-message", "-p", "-t", "main",
                  "alternate #{alternate_on} cursor #{cursor_flag} keypad #{keypad_cursor_flag}"
                  "#{keypad_flag}").strip()


SHELL_MODES = "alternate 0 cursor 1 keypad 00"


def program_pid(t, timeout=5.0):
    """The pid of the tomekit process under the pane, however many shells lie between."""
    binary = os.path.realpath(tomekit_binary())
    pane = int(t.tmux("display-message", "-p", "-t", "main", "#{pane_pid}").strip())
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        todo = [pane]
        while todo:
            pid = todo.pop()
            try:
                if os.path.realpath(f"/proc/{pid}/exe") == binary:
                    return pid
                children = Path(f"/proc/{pid}/task/{pid}/children").read_text().split()
            except OSError:
                continue
            todo.extend(int(c) for c in children)
        time.sleep(0.05)
    raise AssertionError("the program under test is not running")


def wait_until(condition, what, timeout=10.0):
    """Polls condition until it holds, for at most timeout seconds."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() >= deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


def background_sql(db, statement):
    """A client of the private server running statement until it ends or is killed."""
    env = dict(os.environ)
    env["MYSQL_PWD"] = db.password
    return subprocess.Popen(["mariadb", "--protocol=tcp", "-h", db.host, "-P", db.port, "-u",
                             db.user, "--batch", "-e", statement], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class SignalTest(unittest.TestCase):
    def setUp(self):
        self.db = PrivateDatabase()
        self.db.require(self)
        self.addCleanup(self.db.close)
        self.dir = Path(tempfile.mkdtemp(prefix="tomekit-signals-"))
        self.addCleanup(shutil.rmtree, self.dir, True)

    def start_wrapped(self, t, env):
        """Runs the binary under sh, which saves the terminal's modes (stty -g) before and after
        it; sh leaves the modes as the program left them, as an interactive shell might not."""
        wrapper = (f'stty -g >{self.dir}/before; "$0"; s=$?; stty -g >{self.dir}/after; '
                   'exit $s')
        t.start(["sh", "-c", wrapper, tomekit_binary()], env=env, cwd=self.dir)

    def assert_restored(self, t):
        screen = t.wait_for("BEFORE-TOMEKIT", what="the restored terminal")
        self.assertNotIn("tomekit ─", screen)
        self.assertEqual((self.dir / "after").read_text(), (self.dir / "before").read_text())
        self.assertEqual(pane_modes(t), SHELL_MODES)

    def test_every_end_signal_restores_the_terminal_and_ends_with_128_plus_n(self):
        name = migrated_database(self.db, THREE)
        for sig_name in END_SIGNALS:
            sig = getattr(signal, sig_name)
            with self.subTest(signal=sig_name), Tmux(80, 24) as t:
                self.start_wrapped(t, self.db.env_for(name))
                t.wait_for("Title: Dune", what="the first frame")
                self.assertNotEqual(pane_modes(t), SHELL_MODES)
                os.kill(program_pid(t), sig)
                self.assertEqual(t.wait_exit(), 128 + sig)
                self.assert_restored(t)
                self.assertEqual(t.stdout(), "")

    def test_a_signal_during_an_import_ends_it_promptly(self):
        name = migrated_database(self.db, THREE)
        rows = "".join(f"Book {i},Author {i}\n" for i in range(40000))
        (self.dir / "many.csv").write_text("Title,Author\n" + rows)
        with Tmux(80, 24) as t:
            self.start_wrapped(t, self.db.env_for(name))
            t.wait_for("Title: Dune", what="the first frame")
            t.send_keys("i")
            t.wait_for("import csv file", what="the import popup")
            t.type_text("/many.csv")
            t.send_keys("Enter")
            t.wait_for(" stored, ", timeout=30, what="the import's progress")
            os.kill(program_pid(t), signal.SIGTERM)
            sent = time.monotonic()
            self.assertEqual(t.wait_exit(), 128 + signal.SIGTERM)
            self.assertLess(time.monotonic() - sent, 3.0)
            self.assert_restored(t)

    def test_a_signal_before_the_screen_is_up_ends_the_program_as_by_default(self):
        # Another client holds the schema lock, so the program waits at start-up.
        name = migrated_database(self.db, THREE)
        lock = f"tomekit-schema-{name}"
        holder = background_sql(self.db, f"SELECT GET_LOCK('{lock}', 30); SELECT SLEEP(30)")
        self.addCleanup(holder.wait)
        self.addCleanup(holder.kill)
        wait_until(lambda: self.db.sql(f"SELECT IS_USED_LOCK('{lock}')").strip() != "NULL",
                   "the other client to hold the lock")
        with Tmux(80, 24) as t:
            self.start_wrapped(t, self.db.env_for(name))
            pid = program_pid(t)
            # The server lists the program's connection waiting for the lock.
            wait_until(lambda: self.db.sql(
                "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE STATE = 'User lock' "
                f"AND DB = '{name}'").strip() != "0", "the program to wait for the lock")
            self.assertEqual(pane_modes(t), SHELL_MODES)
            os.kill(pid, signal.SIGTERM)
            self.assertEqual(t.wait_exit(), 128 + signal.SIGTERM)
            self.assert_restored(t)


class JobControlTest(unittest.TestCase):
    """Ctrl-Z, fg and Ctrl-C from an interactive shell with job control."""

    def setUp(self):
        self.db = PrivateDatabase()
        self.db.require(self)
        self.addCleanup(self.db.close)
        self.dir = Path(tempfile.mkdtemp(prefix="tomekit-jobs-"))
        self.addCleanup(shutil.rmtree, self.dir, True)

    def start_shell(self, t, env):
        run_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(self.dir),
                   "TERM": t.term, "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "PS1": "$ "}
        for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            if k in os.environ:
                run_env[k] = os.environ[k]
        run_env.update(env)
        exports = " ".join(f"{k}={shlex.quote(v)}" for k, v in run_env.items())
        t.tmux("new-session", "-d", "-s", "main", "-x", str(t.width), "-y", str(t.height),
               "-e", f"TERM={t.term}", f"cd {shlex.quote(str(self.dir))} && "
               f"env -i {exports} bash --norc --noprofile -i")
        t.started = True
        t.wait_for(lambda s: s.startswith("$"), what="the shell's prompt")

    def command(self, t, text):
        t.type_text(text)
        t.send_keys("Enter")

    def status(self, t):
        path = self.dir / "status"
        path.unlink(missing_ok=True)
        self.command(t, "echo $? >status")
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if path.exists() and path.read_text().endswith("\n"):
                return int(path.read_text())
            time.sleep(0.05)
        raise AssertionError(f"no status; screen:\n{t.capture()}")

    def test_ctrl_z_and_sigtstp_suspend_fg_redraws_ctrl_backslash_is_nothing_ctrl_c_quits(self):
        name = migrated_database(self.db, THREE)
        with Tmux(80, 24) as t:
            self.start_shell(t, self.db.env_for(name))
            self.command(t, "stty -g >before")
            self.command(t, f"{shlex.quote(tomekit_binary())} >out 2>err")
            t.wait_for("Title: Dune", what="the first frame")
            t.send_keys("Down")
            t.wait_for("Title: Emma", what="the second book")

            for how in ("Ctrl-Z", "SIGTSTP"):
                with self.subTest(how=how):
                    if how == "Ctrl-Z":
                        t.send_keys("C-z")
                    else:
                        os.kill(program_pid(t), signal.SIGTSTP)
                    t.wait_for("Stopped", what="the shell's note of the stop")
                    self.assertEqual(pane_modes(t), SHELL_MODES)
                    # Written aside and renamed, so that the file is there only when whole.
                    self.command(t, "stty -g >during.tmp && mv during.tmp during")
                    t.wait_for(lambda _: (self.dir / "during").exists(), what="stty")
                    self.assertEqual((self.dir / "during").read_text(),
                                     (self.dir / "before").read_text())
                    (self.dir / "during").unlink()
                    self.command(t, "fg")
                    screen = t.wait_for("Title: Emma", what="the frame drawn again")
                    self.assertIn("┌─ tomekit ─", screen)
                    self.assertNotIn("Stopped", screen)
                    # The keys work as before the stop.
                    t.send_keys("Up")
                    t.wait_for("Title: Dune", what="the first book again")
                    t.send_keys("Down")
                    t.wait_for("Title: Emma", what="the second book again")

            # Ctrl-\ does nothing: the key behind it is the next one the program acts on.
            t.send_keys("C-\\", "Up")
            screen = t.wait_for("Title: Dune", what="the key after Ctrl-\\")
            self.assertIn("┌─ tomekit ─", screen)
            t.send_keys("C-c")
            t.wait_for(lambda s: "tomekit ─" not in s, what="the program to end")
            self.assertEqual(self.status(t), 0)
            self.assertEqual((self.dir / "out").read_text(),
                             "Thank you for playing Wing Commander!\n\n")
            self.assertEqual((self.dir / "err").read_text(), "")
            self.assertEqual(pane_modes(t), SHELL_MODES)


if __name__ == "__main__":
    unittest.main()
