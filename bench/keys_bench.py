#!/usr/bin/env python3
"""Keys faster than frames, end to end in tmux: 20,000 keys sent at once (ignored ones, then
Down) into the real binary over a collection of 100,000 books, timed from the send until the
screen shows that the last key was handled; and a paste of 20,000 characters into the import
popup's path line beside the same paste into cat. Needs TOMEKIT_BIN and the private server's
TOMEKIT_TEST_DB* variables (scripts/bench sets both). Smaller runs: keys_bench.py [books [keys]]
(keys at least 1,600, so that the paste fills the screen; books at least keys + 2)."""

import os
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e"))
from harness import PrivateDatabase, Tmux, migrated_database, tomekit_binary  # noqa: E402

BOOKS = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
KEYS = int(sys.argv[2]) if len(sys.argv) > 2 else 20_000


def timed(t, send, done, timeout=60.0):
    start = time.monotonic()
    send()
    t.wait_for(done, timeout=timeout, what="the last key handled")
    return time.monotonic() - start


def main():
    db = PrivateDatabase()
    if not db.available():
        sys.exit("keys bench: TOMEKIT_TEST_DB* are not set")
    if KEYS < 1_600 or BOOKS < KEYS + 2:
        sys.exit("keys bench: keys at least 1,600, books at least keys + 2")
    try:
        name = migrated_database(db)
        db.sql(f"INSERT INTO books (title, authors) SELECT CONCAT('Book ', seq), 'Someone' "
               f"FROM seq_1_to_{BOOKS}", name)
        with Tmux(80, 24) as t:
            t.start([tomekit_binary()], env=db.env_for(name))
            t.wait_for("Title: Book 1 ", what="the first frame")
            # Keys the list ignores, then one Down that shows the next book.
            ignored = timed(t, lambda: (t.tmux("send-keys", "-t", "main", "-N", str(KEYS), "x"),
                                        t.send_keys("Down")),
                            lambda s: "Title: Book 2 " in s)
            downs = timed(t, lambda: t.tmux("send-keys", "-t", "main", "-N", str(KEYS), "Down"),
                          lambda s: f"Title: Book {KEYS + 2} " in s)
            print(f"{KEYS:,} ignored keys and a Down at {BOOKS:,} books: {ignored * 1000:.0f} ms")
            print(f"{KEYS:,} Down keys at {BOOKS:,} books: {downs * 1000:.0f} ms")

            text = "/" + "x" * (KEYS - 1)
            with tempfile.TemporaryDirectory() as d:
                paste = Path(d) / "paste"
                paste.write_text(text)
                t.tmux("load-buffer", str(paste))
                t.send_keys("i")
                t.wait_for("import csv file", what="the import popup")
                into_path = timed(t, lambda: t.tmux("paste-buffer", "-p", "-t", "main"),
                                  lambda s: s.count("x") >= 70)
                t.send_keys("Escape", "q")
                t.wait_exit()
        with tempfile.TemporaryDirectory() as d, Tmux(80, 24) as c:
            paste = Path(d) / "paste"
            paste.write_text(text)
            c.start(["cat"])
            time.sleep(0.2)
            c.tmux("load-buffer", str(paste))
            into_cat = timed(c, lambda: c.tmux("paste-buffer", "-p", "-t", "main"),
                             lambda s: s.rstrip().endswith("x" * 10) and s.count("x") > 1500)
        print(f"a paste of {KEYS:,} characters into the path line: {into_path * 1000:.0f} ms; "
              f"the same paste into cat: {into_cat * 1000:.0f} ms")
    finally:
        db.close()


if __name__ == "__main__":
    main()
