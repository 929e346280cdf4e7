"""Drives the real tomekit binary in a real terminal (tmux) for end-to-end tests.

Each Tmux object runs its own tmux server on a private socket, so tests never touch a user's
sessions and can run side by side. The program under test draws on the pane's terminal; its
standard output, standard error and exit status are kept in files for the test to read.
"""

import os
import re
import shlex
import shutil
import subprocess
import tempfile
import time
import unittest
import uuid
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
UTF8_ENV = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}


def tomekit_binary() -> str:
    """The binary under test: TOMEKIT_BIN (set by CTest) or build/tomekit."""
    return os.environ.get("TOMEKIT_BIN") or str(ROOT / "build" / "tomekit")


class Tmux:
    """One tmux server with one pane running one command."""

    def __init__(self, width: int = 80, height: int = 24, term: str = "tmux-256color"):
        self.width = width
        self.height = height
        self.term = term
        self.socket = f"tomekit-e2e-{os.getpid()}-{uuid.uuid4().hex[:8]}"
        self.dir = Path(tempfile.mkdtemp(prefix="tomekit-e2e-"))
        self.stdout_path = self.dir / "stdout"
        self.stderr_path = self.dir / "stderr"
        self.status_path = self.dir / "status"
        self.started = False

    # -- tmux plumbing -------------------------------------------------------------------------
    def tmux(self, *args: str, check: bool = True) -> str:
        env = dict(os.environ)
        env.update(UTF8_ENV)
        env.pop("TMUX", None)
        done = subprocess.run(
            ["tmux", "-u", "-L", self.socket, "-f", "/dev/null", *args],
            capture_output=True, text=True, env=env, check=False)
        if check and done.returncode != 0:
            raise RuntimeError(f"tmux {' '.join(args)}: {done.stderr.strip()}")
        return done.stdout

    def start(self, argv, env=None, cwd=None, banner: str = "BEFORE-TOMEKIT") -> None:
        """Runs argv in a fresh pane. The shell prints banner first, so a test can tell that the
        terminal's own contents came back after the program left its full screen."""
        run_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(self.dir),
                   "TERM": self.term}
        run_env.update(UTF8_ENV)
        if "ASAN_OPTIONS" in os.environ:
            run_env["ASAN_OPTIONS"] = os.environ["ASAN_OPTIONS"]
        if "UBSAN_OPTIONS" in os.environ:
            run_env["UBSAN_OPTIONS"] = os.environ["UBSAN_OPTIONS"]
        run_env.update(env or {})
        exports = " ".join(f"{k}={shlex.quote(v)}" for k, v in run_env.items())
        command = " ".join(shlex.quote(str(a)) for a in argv)
        script = self.dir / "run.sh"
        script.write_text(
            "#!/bin/sh\n"
            f"cd {shlex.quote(str(cwd or ROOT))}\n"
            f"printf '%s\\n' {shlex.quote(banner)}\n"
            f"env -i {exports} {command} >{shlex.quote(str(self.stdout_path))} "
            f"2>{shlex.quote(str(self.stderr_path))}\n"
            f"echo $? >{shlex.quote(str(self.status_path))}.tmp\n"
            f"mv {shlex.quote(str(self.status_path))}.tmp {shlex.quote(str(self.status_path))}\n"
            "exec sleep 3600\n")
        script.chmod(0o755)
        self.tmux("new-session", "-d", "-s", "main", "-x", str(self.width), "-y", str(self.height),
                  "-e", f"TERM={self.term}", str(script))
        self.tmux("set-option", "-g", "default-terminal", self.term, check=False)
        self.started = True

    def capture(self, escapes: bool = False) -> str:
        """The pane's visible rows; with escapes, the SGR sequences that give the colours."""
        args = ["capture-pane", "-p", "-t", "main"]
        if escapes:
            args.insert(2, "-e")
        return self.tmux(*args)

    def lines(self) -> list[str]:
        rows = self.capture().split("\n")
        return (rows + [""] * self.height)[: self.height]

    def wait_for(self, predicate, timeout: float = 10.0, what: str = "") -> str:
        """Polls the screen until predicate(screen_text) holds (or the text is on screen)."""
        test = predicate if callable(predicate) else (lambda s: predicate in s)
        deadline = time.monotonic() + timeout
        screen = ""
        while time.monotonic() < deadline:
            screen = self.capture()
            if test(screen):
                return screen
            time.sleep(0.05)
        raise AssertionError(f"timed out waiting for {what or predicate!r}; screen:\n{screen}")

    def send_keys(self, *keys: str) -> None:
        """tmux key names (Down, Enter, Escape, BSpace, C-c) or text."""
        self.tmux("send-keys", "-t", "main", *keys)

    def type_text(self, text: str) -> None:
        self.tmux("send-keys", "-t", "main", "-l", text)

    def resize(self, width: int, height: int) -> None:
        self.width, self.height = width, height
        self.tmux("resize-window", "-t", "main", "-x", str(width), "-y", str(height))

    def pid(self) -> int:
        """The pid of the program under test (the child of the pane's shell)."""
        pane = int(self.tmux("display-message", "-p", "-t", "main", "#{pane_pid}").strip())
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            done = subprocess.run(["pgrep", "-P", str(pane)], capture_output=True, text=True)
            for line in done.stdout.split():
                cmd = Path(f"/proc/{line}/cmdline").read_bytes().split(b"\0")[0].decode()
                if not cmd.endswith("sleep"):
                    return int(line)
            time.sleep(0.05)
        raise AssertionError("the program under test is not running")

    def wait_exit(self, timeout: float = 10.0) -> int:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.status_path.exists():
                return int(self.status_path.read_text().strip())
            time.sleep(0.05)
        raise AssertionError(f"the program did not exit; screen:\n{self.capture()}")

    def stdout(self) -> str:
        return self.stdout_path.read_text() if self.stdout_path.exists() else ""

    def stderr(self) -> str:
        return self.stderr_path.read_text() if self.stderr_path.exists() else ""

    def close(self) -> None:
        if self.started:
            self.tmux("kill-server", check=False)
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


SGR = re.compile(r"\x1b\[([0-9;]*)m")


def styled_runs(line: str):
    """Splits one captured line (capture(escapes=True)) into (sgr_state, text) runs, where
    sgr_state is the tuple of SGR parameters in force since the last reset."""
    runs, state, pos = [], (), 0
    for m in SGR.finditer(line):
        if m.start() > pos:
            runs.append((state, line[pos:m.start()]))
        params = tuple(p for p in m.group(1).split(";") if p != "")
        state = () if params in ((), ("0",)) else state + params
        pos = m.end()
    if pos < len(line):
        runs.append((state, line[pos:]))
    return runs


class PrivateDatabase:
    """The private MariaDB server that the test command started (TOMEKIT_TEST_DB* variables).
    Each call to fresh() makes a new empty database that close() drops again."""

    def __init__(self):
        self.user = os.environ.get("TOMEKIT_TEST_DBUSER", "")
        self.password = os.environ.get("TOMEKIT_TEST_DBPASS", "")
        self.host = os.environ.get("TOMEKIT_TEST_DBHOST", "")
        self.port = os.environ.get("TOMEKIT_TEST_DBPORT", "")
        self.created = []

    def available(self) -> bool:
        return all([self.user, self.password, self.host, self.port]) and shutil.which("mariadb")

    def require(self, case: unittest.TestCase) -> None:
        if not self.available():
            if os.environ.get("TOMEKIT_TEST_REQUIRE_DB") == "1":
                case.fail("TOMEKIT_TEST_DB* are not set: the private server is not running")
            case.skipTest("no private MariaDB server (set TOMEKIT_TEST_DB* or use scripts/test)")

    def sql(self, statement: str, database: str = "") -> str:
        env = dict(os.environ)
        env["MYSQL_PWD"] = self.password
        argv = ["mariadb", "--protocol=tcp", "-h", self.host, "-P", self.port, "-u", self.user,
                "--batch", "--skip-column-names", "--default-character-set=utf8mb4"]
        if database:
            argv.append(database)
        done = subprocess.run(argv + ["-e", statement], capture_output=True, text=True, env=env)
        if done.returncode != 0:
            raise RuntimeError(f"mariadb: {done.stderr.strip()}")
        return done.stdout

    def fresh(self) -> str:
        name = f"tomekit_e2e_{uuid.uuid4().hex[:12]}"
        self.sql(f"CREATE DATABASE `{name}` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci")
        self.created.append(name)
        return name

    def env_for(self, database: str) -> dict:
        """The settings that point tomekit at database."""
        return {"TOMEKIT_DBUSER": self.user, "TOMEKIT_DBPASS": self.password,
                "TOMEKIT_DBHOST": self.host, "TOMEKIT_DBPORT": self.port,
                "TOMEKIT_DBNAME": database}

    def close(self) -> None:
        for name in self.created:
            try:
                self.sql(f"DROP DATABASE IF EXISTS `{name}`")
            except RuntimeError:
                pass
        self.created.clear()


def migrated_database(db: PrivateDatabase, books=()) -> str:
    """A fresh database with the books table as tomekit's migrations leave it, holding books
    (a sequence of dicts of column values) in order."""
    name = db.fresh()
    db.sql("CREATE TABLE books(id INT NOT NULL AUTO_INCREMENT, title VARCHAR(1024), "
           "authors VARCHAR(1024), sortauthor VARCHAR(1024), isbn10 VARCHAR(10), "
           "isbn13 VARCHAR(13), format VARCHAR(255), genre VARCHAR(255), publisher VARCHAR(255), "
           "series VARCHAR(255), volume VARCHAR(255), year VARCHAR(10), signed BOOLEAN, "
           "description TEXT, notes TEXT, coverurl VARCHAR(1024), "
           "childrens tinyint(1) NOT NULL DEFAULT 0, PRIMARY KEY (id))", name)
    db.sql("CREATE TABLE migrations (id INT NOT NULL, name VARCHAR(100) NOT NULL, datetime DATE, "
           "PRIMARY KEY (id))", name)
    db.sql("INSERT INTO migrations VALUES (1, 'init', UTC_DATE()), (2, 'remove-onloan', "
           "UTC_DATE()), (3, 'add-childrens-column', UTC_DATE())", name)
    rows = []
    for b in books:
        cols = ", ".join(b.keys())
        vals = ", ".join(sql_literal(v) for v in b.values())
        rows.append(f"INSERT INTO books ({cols}) VALUES ({vals})")
    for chunk in range(0, len(rows), 200):
        db.sql(";".join(rows[chunk:chunk + 200]), name)
    return name


def sql_literal(v) -> str:
    if v is None:
        return "NULL"
    if isinstance(v, bool):
        return "1" if v else "0"
    if isinstance(v, int):
        return str(v)
    return "'" + str(v).replace("\\", "\\\\").replace("'", "''") + "'"
