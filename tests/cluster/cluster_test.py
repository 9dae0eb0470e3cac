"""veltrane-cluster as its users meet it: a real Dask scheduler and three workers on
127.0.0.1, a sharded database made from real PGN files, and every answer compared with
what the single program gives on the database of the whole file.

Run by CTest with Debian's interpreter: /usr/bin/python3 cluster_test.py. Needs
VELTRANE_BINARY (the veltrane binary) and VELTRANE_CLUSTER (the veltrane-cluster script);
VELTRANE_SHARED and VELTRANE_TEST_DATA give the PGN files. Exits 77 (skipped, with the
reason) without python3-distributed, and in the sanitizer pass, whose binary is the same
program, only slower.
"""

import ctypes
import hashlib
import json
import os
import pty
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SKIP = 77
WATCHDOG = 120  # seconds any one command may take before the test calls it hung


def skip(reason):
    print(f"tests/cluster: Skipped\n{reason}")
    sys.exit(SKIP)


BINARY = os.environ.get("VELTRANE_BINARY", "")
CLUSTER = os.environ.get("VELTRANE_CLUSTER", "")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run(args, **kw):
    return subprocess.run(args, capture_output=True, timeout=WATCHDOG, stdin=subprocess.DEVNULL, **kw)


def without_timing(text):
    """The answer without the lines that depend on the time taken."""
    return b"\n".join(line for line in text.split(b"\n")
                      if b'"moves/second"' not in line and b'"processing time (ms)"' not in line)


def readable_pgn_files(folder, scratch):
    """The PGN files of a folder that make reads to the end, in name order."""
    found = []
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".pgn"):
            continue
        probe = os.path.join(scratch, "probe.pgn")
        shutil.copyfile(os.path.join(folder, name), probe)
        if run([BINARY, "make", probe]).returncode == 0:
            found.append(os.path.join(folder, name))
    return found


def die_with_parent():
    """Run in a started process: it gets SIGKILL when the test process dies, however it
    dies (a CTest timeout kills it)."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


class Dask:
    """A scheduler and named workers started for the tests, all stopped by stop()."""

    def __init__(self, scratch):
        self.scratch = scratch
        self.port = free_port()
        self.address = f"tcp://127.0.0.1:{self.port}"
        self.processes = {}
        self.start("scheduler", ["dask", "scheduler", "--host", "127.0.0.1", "--port",
                                 str(self.port), "--no-dashboard"])
        self.serial = 0

    def start(self, name, args):
        with open(os.path.join(self.scratch, name + ".log"), "wb") as log:
            self.processes[name] = subprocess.Popen(args, stdout=log, stderr=log,
                                                    stdin=subprocess.DEVNULL,
                                                    start_new_session=True,
                                                    preexec_fn=die_with_parent)

    def add_worker(self):
        self.serial += 1
        name = f"w{self.serial}"
        self.start(name, ["dask", "worker", self.address, "--name", name, "--nthreads", "1",
                          "--no-nanny", "--no-dashboard", "--host", "127.0.0.1"])
        return name

    def live_workers(self):
        return [n for n, p in self.processes.items() if n != "scheduler" and p.poll() is None]

    def wait_for_workers(self, count):
        """Waits until `count` workers have joined the scheduler."""
        probe = (f"from distributed import Client\n"
                 f"c = Client('{self.address}', timeout=30)\n"
                 f"c.wait_for_workers({count}, timeout=60)\n"
                 f"while len(c.scheduler_info()['workers']) != {count}: import time; time.sleep(0.1)\n")
        done = run([sys.executable, "-c", probe])
        if done.returncode != 0:
            raise RuntimeError("workers did not join: " + done.stderr.decode()[-2000:])

    def stop(self):
        for p in self.processes.values():
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGKILL)
            p.wait()


def setUpModule():
    global SCRATCH, WHOLE_STATS, DASK, WHOLE, DB, MANIFEST, SHARDS
    if os.environ.get("VELTRANE_SANITIZE") == "1":
        skip("the cluster tests run in the Release pass only")
    if run(["/usr/bin/python3", "-c", "import distributed"]).returncode != 0:
        skip("python3-distributed is not installed (apt-get install python3-distributed)")
    if not (os.access(BINARY, os.X_OK) and os.access(CLUSTER, os.X_OK)):
        skip("VELTRANE_BINARY and VELTRANE_CLUSTER must name the programs")
    SCRATCH = tempfile.mkdtemp(prefix="veltrane-cluster-test-")
    unittest.addModuleCleanup(shutil.rmtree, SCRATCH, ignore_errors=True)
    shared = os.path.join(os.environ.get("VELTRANE_SHARED", ""), "pgn")
    files = readable_pgn_files(shared, SCRATCH) if os.path.isdir(shared) else []
    if not files:
        # Copies of the small test file, so that each of the five shards holds games.
        print("../shared/pgn not found: using copies of the small test file")
        files = [os.path.join(os.environ["VELTRANE_TEST_DATA"], "database", "games.pgn")] * 20
    WHOLE = os.path.join(SCRATCH, "whole.pgn")
    with open(WHOLE, "wb") as out:
        for name in files:
            with open(name, "rb") as f:
                out.write(f.read() + b"\n\n")
    made = run([BINARY, "make", WHOLE])
    assert made.returncode == 0, made.stderr
    WHOLE_STATS = json.loads(made.stdout)
    DB = os.path.join(SCRATCH, "whole.trovik")
    DASK = Dask(SCRATCH)
    unittest.addModuleCleanup(DASK.stop)  # also when the set-up fails
    for _ in range(3):
        DASK.add_worker()
    DASK.wait_for_workers(3)
    SHARDS = os.path.join(SCRATCH, "shards")
    done = cluster("make", WHOLE, SHARDS, "--shards", "5")
    assert done.returncode == 0, done.stderr
    MANIFEST = os.path.join(SHARDS, "manifest.json")


def cluster(*args, scheduler=True, binary=None):
    extra = ["--scheduler", DASK.address] if scheduler else []
    return run(["/usr/bin/python3", CLUSTER] + list(args) + extra +
               ["--veltrane", binary or BINARY, "--wait", "2"])


def single(command, query):
    return run([BINARY, command, DB, query])


QUERIES = [
    {"sub-fen": "8/8/8/8/4P3/8/8/8", "stm": "black"},
    {"material": "KRKR"},
    {"material": ["KQK", "KRK"], "result": "1-0"},
    {"imbalance": "BvN"},
    {"sequence": [{"white-move": "e4"}, {"black-move": "c5"}, {"white-move": "Nf3"}]},
    {"streak": [{"white-move": "d4"}, {"black-move": "Nf6"}, {"white-move": "c4"}]},
    {"captured": "Q", "result-type": "mate"},
    {"pass": True, "skip": 1000, "limit": 25},
    {"sub-fen": "8/8/8/8/8/8/6B1/8", "skip": 3},
    {"white-move": "O-O-O", "limit": 40},
    {"white": "Fischer", "limit": 30},
    {"player": ["carlsen", "morphy"], "date-from": "1850", "date-to": "2019.06"},
    {"elo-min": 2500, "eco": "B9", "sub-fen": "8/8/8/8/4P3/8/8/8"},
    {"event": "TCEC", "headers": True, "limit": 5},
    {"pass": True, "headers": True},
    {"sub-fen": "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR", "next-moves": True, "limit": 3},
    {"material": "KQKQ", "next-moves": True, "headers": True, "skip": 2, "limit": 4},
]


class ShardedDatabase(unittest.TestCase):

    def test_manifest_describes_the_shards(self):
        with open(MANIFEST) as f:
            manifest = json.load(f)
        shards = manifest["shards"]
        self.assertEqual(len(shards), 5)
        self.assertEqual(shards[0]["offset"], 0)
        for a, b in zip(shards, shards[1:]):
            self.assertEqual(a["offset"] + a["size"], b["offset"])
        self.assertEqual(shards[-1]["offset"] + shards[-1]["size"], os.path.getsize(WHOLE))
        self.assertEqual((manifest["games"], manifest["moves"]),
                         (WHOLE_STATS["Games"], WHOLE_STATS["Moves"]))
        with open(WHOLE, "rb") as f:
            text = f.read()
        for s in shards:
            with open(os.path.join(SHARDS, s["pgn"]), "rb") as f:
                self.assertEqual(f.read(), text[s["offset"]:s["offset"] + s["size"]])
            for role in ("pgn", "database", "index"):
                if role in s:
                    with open(os.path.join(SHARDS, s[role]), "rb") as f:
                        self.assertEqual(hashlib.sha256(f.read()).hexdigest(), s[role + " sha256"])

    def test_answers_equal_the_single_program(self):
        for query in QUERIES:
            with self.subTest(query=query):
                text = json.dumps(query)
                expected, got = single("trovik", text), cluster("trovik", MANIFEST, text)
                self.assertEqual((got.returncode, got.stderr), (expected.returncode, expected.stderr))
                a, b = without_timing(expected.stdout), without_timing(got.stdout)
                if "limit" in query:  # a limit stops the scans at different places
                    a, b = (b"\n".join(l for l in t.split(b"\n") if b'"moves"' not in l) for t in (a, b))
                self.assertEqual(b, a)

    def test_games_equal_the_single_program(self):
        for query in [{"material": "KRKR"}, {"pass": True, "skip": 700, "limit": 9},
                      {"white-move": "O-O-O", "skip": 5}, {"sub-fen": "8/8/8/8/8/8/8/K6k"}]:
            with self.subTest(query=query):
                text = json.dumps(query)
                expected, got = single("games", text), cluster("games", MANIFEST, text)
                self.assertEqual((got.returncode, got.stderr), (expected.returncode, expected.stderr))
                self.assertEqual(got.stdout, expected.stdout)

    def test_bad_queries_are_refused_as_the_single_program_does(self):
        for text in ['{"sub-fen": 5}', "not json", '{"skip": -1}', '{"material": "KQX"}',
                     '{"elo-min": "high"}', '{"date-from": "yesterday"}', '{"headers": ["Nope"]}']:
            with self.subTest(query=text):
                expected, got = single("trovik", text), cluster("trovik", MANIFEST, text)
                self.assertEqual((got.returncode, without_timing(got.stdout), got.stderr),
                                 (expected.returncode, without_timing(expected.stdout), expected.stderr))

    def test_tags_that_only_some_shards_hold(self):
        # Only the last game has an "Annotator" tag, so only the last shard holds one.
        games = [b'[Event "E"]\n[White "W%d"]\n%s[Result "1-0"]\n\n1. e4 e5 2. Nf3 Nc6 1-0\n\n'
                 % (k, b'[Annotator "A"]\n' if k == 29 else b"") for k in range(30)]
        pgn = os.path.join(SCRATCH, "annotated.pgn")
        with open(pgn, "wb") as f:
            f.write(b"".join(games))
        self.assertEqual(run([BINARY, "make", pgn]).returncode, 0)
        shards = os.path.join(SCRATCH, "annotated")
        self.assertEqual(cluster("make", pgn, shards, "--shards", "3").returncode, 0)
        manifest = os.path.join(shards, "manifest.json")
        database = os.path.join(SCRATCH, "annotated.trovik")
        for command, query in [("trovik", {"pass": True, "headers": ["Annotator", "White"]}),
                               ("trovik", {"pass": True, "headers": ["Annotator"], "skip": 28}),
                               ("trovik", {"pass": True, "headers": ["White", "Annotatr"]}),
                               ("games", {"pass": True, "headers": ["Annotator"], "limit": 2}),
                               ("games", {"pass": True, "headers": ["Annotatr"]})]:
            with self.subTest(command=command, query=query):
                text = json.dumps(query)
                expected = run([BINARY, command, database, text])
                got = cluster(command, manifest, text)
                self.assertEqual((got.returncode, without_timing(got.stdout), got.stderr),
                                 (expected.returncode, without_timing(expected.stdout), expected.stderr))

    def test_shards_on_workers_disks_run_where_they_are(self):
        local = os.path.join(SCRATCH, "local")
        made = cluster("make", WHOLE, local, "--shards", "4", "--local-disks")
        self.assertEqual(made.returncode, 0, made.stderr)
        manifest_path = os.path.join(local, "manifest.json")
        with open(manifest_path) as f:
            manifest = json.load(f)
        live = set(DASK.live_workers())
        for s in manifest["shards"]:
            self.assertEqual(len(s["workers"]), 1)
            self.assertIn(s["workers"][0], live)
        query = json.dumps({"material": "KRKR", "limit": 12})
        self.assertEqual(without_timing(cluster("trovik", manifest_path, query).stdout),
                         without_timing(cluster("trovik", MANIFEST, query).stdout))
        # A shard whose only holder is not in the cluster: named, no answer.
        manifest["shards"][2]["workers"] = ["gone"]
        with open(manifest_path, "w") as f:
            json.dump(manifest, f)
        got = cluster("trovik", manifest_path, query)
        self.assertEqual(got.returncode, 1)
        self.assertEqual(got.stdout, b"")
        self.assertEqual(got.stderr, b"No live worker can read shard shard-0002; the answer "
                                     b"would be partial\n")

    def test_damaged_shards_are_named(self):
        damaged = os.path.join(SCRATCH, "damaged")
        shutil.copytree(SHARDS, damaged)
        os.remove(os.path.join(damaged, "shard-0001.trovik"))
        with open(os.path.join(damaged, "shard-0003.trovik"), "r+b") as f:
            f.seek(100)
            byte = f.read(1)
            f.seek(100)
            f.write(bytes([byte[0] ^ 1]))
        with open(os.path.join(damaged, "shard-0004.trovik"), "ab") as f:
            f.write(b"\0\0")
        got = cluster("trovik", os.path.join(damaged, "manifest.json"), '{"material": "KRKR"}')
        self.assertEqual(got.returncode, 1)
        self.assertEqual(got.stdout, b"")
        with open(os.path.join(damaged, "manifest.json")) as f:
            size = json.load(f)["shards"][4]["database size"]
        self.assertEqual(got.stderr.decode().splitlines(), [
            "shard-0001: database shard-0001.trovik is missing",
            "shard-0003: database shard-0003.trovik is damaged: its checksum differs from the manifest's",
            f"shard-0004: database shard-0004.trovik has {size + 2} bytes, the manifest says {size}"])

    def test_make_names_the_shard_of_a_skipped_game(self):
        broken = os.path.join(SCRATCH, "broken.pgn")
        with open(WHOLE, "rb") as f, open(broken, "wb") as out:
            out.write(f.read() + b'[Event "X"]\n\n1. e4 e5 Nf3 *\n')
        expected = run([BINARY, "make", broken])
        folder = os.path.join(SCRATCH, "broken")
        got = cluster("make", broken, folder, "--shards", "3")
        self.assertEqual((expected.returncode, got.returncode), (0, 0), got.stderr)
        # What is wrong with the last game, as make on the whole file says it.
        last = [line for line in expected.stderr.decode().splitlines()
                if line.startswith("Skipped game ")][-1]
        wrong = last.split(": ", 1)[1]
        self.assertEqual(wrong, 'a move stands where a move number was expected: "Nf3 *"')
        shown = got.stderr.decode().splitlines()
        self.assertTrue(any(line.startswith("shard-0002: Skipped game ") and line.endswith(": " + wrong)
                            for line in shown), shown)

    def test_make_shows_shard_progress_on_a_terminal(self):
        leader, follower = pty.openpty()
        # The terminal is read while the command runs: a full terminal buffer would stop it.
        shown = bytearray()
        reader = threading.Thread(target=read_terminal, args=(leader, shown))
        reader.start()
        try:
            done = subprocess.run(["/usr/bin/python3", CLUSTER, "make", WHOLE,
                                   os.path.join(SCRATCH, "progress"), "--shards", "3",
                                   "--scheduler", DASK.address, "--veltrane", BINARY],
                                  stdout=subprocess.PIPE, stderr=follower, timeout=WATCHDOG)
        finally:
            os.close(follower)
            reader.join()
            os.close(leader)
        shown = bytes(shown)
        self.assertEqual(done.returncode, 0)
        self.assertIn(b"\rMaking shards... 3 of 3, ", shown)
        self.assertEqual(json.loads(done.stdout)["Shards"], 3)


def read_terminal(leader, shown):
    """Appends what the terminal shows to `shown` until its last writer has closed it."""
    while True:
        try:
            chunk = os.read(leader, 65536)
        except OSError:
            return
        if not chunk:
            return
        shown += chunk


def game_offsets(database):
    """The offsets of the games a database stores, from a query that every game passes."""
    answer = json.loads(run([BINARY, "trovik", database, '{"pass": true}']).stdout)
    return [m["ofs"] for m in answer["matches"]]


class Cutting(unittest.TestCase):
    """Shards cut at every place the cutter allows read as the whole file does: games
    without a result, skipped variants, comments over blank lines and an "[Event" inside
    an open comment, tags-only games that the scanner joins with the next game."""

    def test_every_cut_keeps_the_games_and_their_offsets(self):
        sys.path.insert(0, os.path.dirname(CLUSTER))
        from veltrane_cluster.cutting import shard_cuts
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "game_starts.pgn")
        folder = os.path.join(SCRATCH, "cuts")
        os.makedirs(folder)
        whole = os.path.join(folder, "whole.pgn")
        shutil.copyfile(source, whole)
        self.assertEqual(run([BINARY, "make", whole]).returncode, 0)
        with open(whole, "rb") as f:
            text = f.read()
        cuts = shard_cuts(whole, len(text))
        self.assertEqual(cuts, [0, 48, 88, 159, 273, 359, 410, 464, 507])
        offsets = []
        for k, (cut, end) in enumerate(zip(cuts, cuts[1:] + [len(text)])):
            part = os.path.join(folder, f"part{k}.pgn")
            with open(part, "wb") as f:
                f.write(text[cut:end])
            self.assertEqual(run([BINARY, "make", part]).returncode, 0)
            offsets += [cut + ofs for ofs in game_offsets(part[:-4] + ".trovik")]
        self.assertEqual(offsets, game_offsets(os.path.join(folder, "whole.trovik")))


class Faults(unittest.TestCase):
    """A worker killed in the middle of a query, by a veltrane stand-in that kills the
    worker process that started it the first time it is run for a query."""

    def killer(self, name):
        flag = os.path.join(SCRATCH, name + ".armed")
        open(flag, "w").close()
        script = os.path.join(SCRATCH, name)
        with open(script, "w") as f:
            f.write("#!/bin/sh\n"
                    f'if [ "$1" = trovik ] && tr "\\0" " " </proc/$PPID/cmdline | grep -q "dask worker" &&\n'
                    f'   rm "{flag}" 2>/dev/null; then kill -9 $PPID; sleep 5; fi\n'
                    f'exec "{BINARY}" "$@"\n')
        os.chmod(script, 0o755)
        return script, flag

    def test_a_killed_worker_leaves_the_answer_whole(self):
        script, flag = self.killer("kill-once")
        query = json.dumps({"sub-fen": "8/8/8/8/4P3/8/8/8", "stm": "black"})
        before = set(DASK.live_workers())
        got = cluster("trovik", MANIFEST, query, binary=script)
        self.assertFalse(os.path.exists(flag), "no worker ran the query")
        self.assertEqual(len(DASK.live_workers()), len(before) - 1)
        self.assertEqual(got.returncode, 0, got.stderr)
        self.assertEqual(without_timing(got.stdout), without_timing(single("trovik", query).stdout))
        DASK.add_worker()
        DASK.wait_for_workers(3)

    def test_a_killed_only_holder_fails_the_query(self):
        with open(MANIFEST) as f:
            manifest = json.load(f)
        victim = DASK.live_workers()[0]
        for s in manifest["shards"]:
            s["workers"] = [victim]
        path = os.path.join(SHARDS, "held.json")
        with open(path, "w") as f:
            json.dump(manifest, f)
        script, _ = self.killer("kill-holder")
        got = cluster("trovik", path, '{"material": "KRKR"}', binary=script)
        self.assertEqual(got.returncode, 1)
        self.assertEqual(got.stdout, b"")
        self.assertEqual(got.stderr, b"No live worker can read shards shard-0000, shard-0001, "
                                     b"shard-0002, shard-0003, shard-0004; the answer would be partial\n")
        DASK.add_worker()
        DASK.wait_for_workers(3)


class Embedded(unittest.TestCase):
    def test_without_a_scheduler_a_local_cluster_does_the_work(self):
        folder = os.path.join(SCRATCH, "embedded")
        made = cluster("make", WHOLE, folder, "--shards", "3", "--workers", "2", scheduler=False)
        self.assertEqual(made.returncode, 0, made.stderr)
        query = json.dumps({"material": "KRKR", "skip": 3})
        got = cluster("trovik", os.path.join(folder, "manifest.json"), query, "--workers", "2",
                      scheduler=False)
        self.assertEqual(got.returncode, 0, got.stderr)
        self.assertEqual(without_timing(got.stdout), without_timing(single("trovik", query).stdout))


if __name__ == "__main__":
    unittest.main(verbosity=2)
