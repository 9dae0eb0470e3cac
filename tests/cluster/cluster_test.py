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

    def __init__(self, scratch, prefix=""):
        self.scratch, self.prefix = scratch, prefix
        self.port = free_port()
        self.address = f"tcp://127.0.0.1:{self.port}"
        self.processes = {}
        self.start("scheduler", ["dask", "scheduler", "--host", "127.0.0.1", "--port",
                                 str(self.port), "--no-dashboard"])
        self.serial = 0

    def start(self, name, args):
        with open(os.path.join(self.scratch, self.prefix + name + ".log"), "wb") as log:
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
    {"opening": ["Sicilian Defense: Najdorf", "french"], "next-moves": True, "headers": ["White"], "limit": 6},
    {"opening": "Queen's Gambit", "sub-fen": "8/8/8/8/8/5N2/8/8", "next-moves": True},
    {"material": "KRKR", "unknown key": 1},  # the query's warning, shown once
    # Figures, orders and the count: the shards' sums and order keys merged, ties in file order.
    {"sub-fen": "8/8/8/8/4P3/8/8/8", "next-moves": True, "limit": 2, "count": True},
    {"pass": True, "order": "-rating", "skip": 3, "limit": 7, "headers": ["WhiteElo", "BlackElo"]},
    {"pass": True, "order": "date", "limit": 12, "headers": ["Date"], "count": True},
    {"material": "KRKR", "order": "-date", "headers": ["Date"]},
    {"white": "Fischer", "order": "rating", "next-moves": True, "skip": 2, "limit": 5},
    {"pass": True, "count": True, "skip": 40, "limit": 3},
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
                     '{"elo-min": "high"}', '{"date-from": "yesterday"}', '{"headers": ["Nope"]}',
                     '{"pass": true, "order": "elo"}', '{"pass": true, "count": 1}',
                     # White space that veltrane skips before a query, but JSON does not know:
                     '\f{"material": "KRKR"}', '\v {"material": "KRKR", "skip": 1}',
                     '{"material": "KRKR"}\f']:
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

    def test_tag_names_on_a_database_without_stored_games(self):
        # Games from a FEN are read but not stored, games of another variant are skipped:
        # the whole file's database has no game that could lack a tag, and takes any name.
        for name, tags in [("from_fen", b'[FEN "8/8/8/8/8/8/8/K1k5 w - - 0 1"]\n'),
                           ("variant", b'[Variant "Chess960"]\n')]:
            pgn = os.path.join(SCRATCH, name + ".pgn")
            with open(pgn, "wb") as f:
                f.write(b'[Event "E"]\n%s[Result "*"]\n\n1. Kb1 *\n\n' % tags * 6)
            self.assertEqual(run([BINARY, "make", pgn]).returncode, 0)
            shards = os.path.join(SCRATCH, name)
            self.assertEqual(cluster("make", pgn, shards, "--shards", "2").returncode, 0)
            manifest = os.path.join(shards, "manifest.json")
            database = os.path.join(SCRATCH, name + ".trovik")
            for command in ("trovik", "games"):
                with self.subTest(file=name, command=command):
                    text = json.dumps({"pass": True, "headers": ["Nope"]})
                    expected = run([BINARY, command, database, text])
                    got = cluster(command, manifest, text)
                    self.assertEqual((got.returncode, without_timing(got.stdout), got.stderr),
                                     (expected.returncode, without_timing(expected.stdout),
                                      expected.stderr))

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
            out.write(f.read() + b'[Event "X"]\n\n1. e4 e5 Nf3 *\n\n[FEN "' + b"8" * 300 +
                      b'"]\n\n1. e4 *\n')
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
        # A game not stored is named by its offset in the whole file, as make says it.
        too_long = [line for line in expected.stderr.decode().splitlines()
                    if line.startswith("FEN tag too long")]
        self.assertEqual(len(too_long), 1, expected.stderr)
        self.assertIn("shard-0002: " + too_long[0], shown)

    def test_an_output_folder_of_any_name(self):
        query = '{"material": "KRKR"}'
        for name in ("with space", "-dash", "line\nbreak", "tab\tand \u00e9"):
            with self.subTest(name=name):
                folder = os.path.join(SCRATCH, name)
                made = cluster("make", WHOLE, folder, "--shards", "2")
                self.assertEqual(made.returncode, 0, made.stderr)
                self.assertEqual(json.loads(made.stdout)["Manifest"],
                                 os.path.join(folder, "manifest.json"))
                got = cluster("trovik", os.path.join(folder, "manifest.json"), query)
                self.assertEqual((got.returncode, got.stderr), (0, b""))
                self.assertEqual(without_timing(got.stdout),
                                 without_timing(single("trovik", query).stdout))

    def test_a_file_written_on_while_make_cuts_it(self):
        # A game log that grows while make runs: the shards are the bytes it had at the start.
        growing = os.path.join(SCRATCH, "growing.pgn")
        shutil.copyfile(WHOLE, growing)
        script = stand_in("growing", f'[ "$1" = cuts ] && cat "{WHOLE}" >> "$2"')
        folder = os.path.join(SCRATCH, "grown")
        made = cluster("make", growing, folder, "--shards", "4", binary=script)
        self.assertEqual(made.returncode, 0, made.stderr)
        query = '{"material": "KRKR"}'
        got = cluster("trovik", os.path.join(folder, "manifest.json"), query)
        self.assertEqual((got.returncode, got.stderr), (0, b""))
        self.assertEqual(without_timing(got.stdout), without_timing(single("trovik", query).stdout))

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


def copy_of_shards(name, edit=None):
    """A copy of the shards' folder, its manifest changed by edit(manifest) when given;
    the copy's manifest path."""
    folder = os.path.join(SCRATCH, name)
    shutil.copytree(SHARDS, folder)
    path = os.path.join(folder, "manifest.json")
    if edit:
        with open(path) as f:
            manifest = json.load(f)
        edit(manifest)
        with open(path, "w") as f:
            json.dump(manifest, f)
    return path


def drop_index(shard):
    for key in ("index", "index size", "index sha256"):
        del shard[key]


def folder_state(folder):
    """Every file under the folder with its bytes' checksum: what a refused command must
    leave as it was."""
    state = {}
    for top, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(top, name)
            with open(path, "rb") as f:
                state[os.path.relpath(path, folder)] = hashlib.sha256(f.read()).hexdigest()
    return state


class Refusals(unittest.TestCase):
    """What the cluster refuses before any work goes out, with status 1, nothing on
    standard output and nothing written."""

    def assert_refused(self, got, message):
        self.assertEqual((got.returncode, got.stdout, got.stderr.decode()), (1, b"", message + "\n"))

    def test_make_never_writes_over_its_input(self):
        # The input placed where the run would write: under a shard's name, linked under
        # a database's or the manifest's, or as the copy's partial file.
        for place, how, shards in [("shard-0000.pgn", "copy", 2), ("shard-0001.pgn", "copy", 3),
                                   ("shard-0001.trovik", "hard link", 3),
                                   ("shard-0000.trovik.idx", "symbolic link", 2),
                                   ("shard-0002.pgn.part", "hard link", 3),
                                   ("manifest.json", "symbolic link", 2)]:
            with self.subTest(place=place, how=how):
                top = tempfile.mkdtemp(dir=SCRATCH)
                outdir = os.path.join(top, "out")
                os.makedirs(outdir)
                target = os.path.join(outdir, place)
                if how == "copy":
                    shutil.copyfile(WHOLE, target)
                    pgn = target
                else:
                    pgn = os.path.join(top, "big.pgn")
                    shutil.copyfile(WHOLE, pgn)
                    (os.link if how == "hard link" else os.symlink)(pgn, target)
                before = folder_state(top)
                got = cluster("make", pgn, outdir, "--shards", str(shards))
                self.assert_refused(got, f"Could not create {target}: it is the input file")
                self.assertEqual(folder_state(top), before)

    def test_make_refuses_an_empty_output_folder(self):
        here = tempfile.mkdtemp(dir=SCRATCH)
        got = run(["/usr/bin/python3", CLUSTER, "make", WHOLE, "", "--shards", "2",
                   "--scheduler", DASK.address, "--veltrane", BINARY], cwd=here)
        self.assert_refused(got, "The output folder name is empty")
        self.assertEqual(os.listdir(here), [])

    def test_make_refuses_counts_and_folders_it_cannot_use(self):
        top = tempfile.mkdtemp(dir=SCRATCH)
        taken = os.path.join(top, "a file")
        open(taken, "w").close()
        wrong = "error: argument --{}: '{}' is not a whole number of 0 or more (0: the default)\n"
        for args, status, message in [
                (["--shards", "-1"], 2, wrong.format("shards", "-1")),
                (["--shards", "two"], 2, wrong.format("shards", "two")),
                (["--workers", "-1"], 2, wrong.format("workers", "-1")),
                (["--outdir", taken], 1, f"Could not create folder {taken}: File exists\n"),
                (["--outdir", os.path.join(taken, "in")], 1,
                 f"Could not create folder {os.path.join(taken, 'in')}: Not a directory\n")]:
            with self.subTest(args=args):
                outdir = args[1] if args[0] == "--outdir" else os.path.join(top, "out")
                options = [] if args[0] == "--outdir" else args
                got = run(["/usr/bin/python3", CLUSTER, "make", WHOLE, outdir] + options +
                          ["--scheduler", DASK.address, "--veltrane", BINARY])
                self.assertEqual((got.returncode, got.stdout), (status, b""))
                self.assertTrue(got.stderr.decode().endswith(message), got.stderr)
                self.assertEqual(os.listdir(top), ["a file"])

    def test_manifests_that_do_not_tile_the_source(self):
        with open(MANIFEST) as f:
            shards = json.load(f)["shards"]
        ends = [s["offset"] + s["size"] for s in shards]
        games = sum(s["games"] for s in shards)
        cases = [
            ("a shard removed", lambda m: m["shards"].pop(2),
             f"shard-0003 starts at byte {shards[3]['offset']}, not at byte {ends[1]} "
             f"(where shard-0001 ends)"),
            ("the last shard removed", lambda m: m["shards"].pop(),
             f"the shards end at byte {ends[3]}, before the end of the source ({ends[4]} bytes)"),
            ("a shard listed twice", lambda m: m["shards"].insert(2, m["shards"][1]),
             "shard 2 repeats the name shard-0001"),
            ("shards reversed", lambda m: m["shards"].reverse(),
             f"shard-0004 starts at byte {shards[4]['offset']}, not at byte 0 "
             f"(the start of the source)"),
            ("an offset moved by 1,000", lambda m: m["shards"][2].update(offset=ends[1] + 1000),
             f"shard-0002 starts at byte {ends[1] + 1000}, not at byte {ends[1]} "
             f"(where shard-0001 ends)"),
            ("a negative offset", lambda m: m["shards"][2].update(offset=-5),
             'shard 2 has no valid "offset"'),
            ("an offset that is not a number", lambda m: m["shards"][1].update(offset=True),
             'shard 1 has no valid "offset"'),
            ("the last shard too long", lambda m: m["shards"][4].update(size=shards[4]["size"] + 1),
             f"shard-0004 ends at byte {ends[4] + 1}, after the end of the source ({ends[4]} bytes)"),
            ("games that do not add up",
             lambda m: m["shards"][3].update(games=shards[3]["games"] + 1),
             f"the shards hold {games + 1} games, the manifest says {games}"),
            ("a shard without its moves", lambda m: m["shards"][0].pop("moves"),
             'shard 0 has no valid "moves"'),
        ] + [
            (f"holders {holders}", lambda m, h=holders: m["shards"][1].update(workers=h),
             'shard 1 has no valid "workers" (the names of the workers that hold it)')
            for holders in (5, "w1", [1], [], [[]], {"w1": 1})
        ]
        for name, edit, fault in cases:
            with self.subTest(name):
                path = copy_of_shards("tiling-" + name.replace(" ", "-").replace(",", ""), edit)
                self.assert_refused(cluster("trovik", path, '{"material": "KRKR"}'),
                                    f"Manifest {path}: {fault}")

    def test_a_manifest_of_shards_with_their_own_offsets_is_refused(self):
        # Made before the shards got their place in the whole file as their offset base.
        path = copy_of_shards("old-format", lambda m: m.update(format="veltrane-cluster manifest 1"))
        self.assert_refused(cluster("trovik", path, '{"material": "KRKR"}'),
                            f"Manifest {path} was made by an older veltrane-cluster, whose shards "
                            f"give their own offsets: run veltrane-cluster make again")

    def test_manifests_that_are_no_manifest_file(self):
        # Each refused at once: nothing waited on, read without end or parsed past its depth.
        folder = tempfile.mkdtemp(dir=SCRATCH)
        deep, fifo, big = (os.path.join(folder, n) for n in ("deep.json", "fifo.json", "big.json"))
        with open(deep, "w") as f:
            f.write("[" * 100000 + "]" * 100000)
        os.mkfifo(fifo)
        with open(big, "wb") as f:
            f.truncate(1 << 30)  # sparse: a gigabyte that takes no disk
        nul = copy_of_shards("nul-name", lambda m: m["shards"][1].update(database="shard-0001\0.trovik"))
        cases = [(deep, f"Not a veltrane-cluster manifest: {deep}"),
                 (fifo, f"Could not read manifest {fifo}: it is not a regular file"),
                 ("/dev/zero", "Could not read manifest /dev/zero: it is not a regular file"),
                 (big, f"Could not read manifest {big}: it is larger than 64 MiB"),
                 (nul, f"Manifest {nul}: shard-0001: database \"shard-0001\\u0000.trovik\" is "
                       f"not a name in the manifest's folder")]
        for path, message in cases:
            for command in ("trovik", "games"):
                with self.subTest(path=os.path.basename(path), command=command):
                    self.assert_refused(cluster(command, path, '{"material": "KRKR"}'), message)

    def test_files_outside_the_manifests_folder_are_not_read(self):
        outside = os.path.join(SCRATCH, "outside.trovik")
        shutil.copyfile(DB, outside)

        def link(target):
            def make(folder):
                os.remove(os.path.join(folder, "shard-0001.trovik"))
                os.symlink(target, os.path.join(folder, "shard-0001.trovik"))
            return make

        def fifo(folder):
            os.remove(os.path.join(folder, "shard-0001.trovik"))
            os.mkfifo(os.path.join(folder, "shard-0001.trovik"))

        def outside_index(folder):
            os.remove(os.path.join(folder, "shard-0001.trovik.idx"))
            os.symlink(DB + ".idx", os.path.join(folder, "shard-0001.trovik.idx"))

        named = "Manifest {path}: shard-0001: database {name} is not a name in the manifest's folder"
        cases = [
            ("an absolute path", {"database": "/dev/zero"}, None,
             named.format(path="{path}", name='"/dev/zero"')),
            ("an absolute path to a database", {"database": outside}, None,
             named.format(path="{path}", name=json.dumps(outside))),
            ("a path up and out", {"database": "../outside.trovik"}, None,
             named.format(path="{path}", name='"../outside.trovik"')),
            ("an index path out", {"index": "../outside.trovik.idx"}, None,
             "Manifest {path}: shard-0001: index \"../outside.trovik.idx\" is not a name in the "
             "manifest's folder"),
            ("a link to a database outside", {}, link(outside),
             "shard-0001: database shard-0001.trovik lies outside the manifest's folder"),
            ("a link to a device", {}, link("/dev/zero"),
             "shard-0001: database shard-0001.trovik lies outside the manifest's folder"),
            ("a FIFO", {}, fifo, "shard-0001: database shard-0001.trovik is not a regular file"),
            ("an unlisted index linked outside", None, outside_index,
             "shard-0001: index shard-0001.trovik.idx lies outside the manifest's folder"),
        ]
        for k, (name, change, prepare, fault) in enumerate(cases):
            with self.subTest(name):
                def edited(manifest):
                    if change is None:
                        drop_index(manifest["shards"][1])
                    else:
                        manifest["shards"][1].update(change)
                path = copy_of_shards(f"outside-{k}", edited)
                if prepare:
                    prepare(os.path.dirname(path))
                self.assert_refused(cluster("trovik", path, '{"material": "KRKR"}'),
                                    fault.format(path=path))

    def test_a_link_inside_the_folder_is_followed(self):
        path = copy_of_shards("inner-link")
        folder = os.path.dirname(path)
        os.rename(os.path.join(folder, "shard-0001.trovik"), os.path.join(folder, "kept.trovik"))
        os.symlink("kept.trovik", os.path.join(folder, "shard-0001.trovik"))
        query = '{"material": "KRKR"}'
        got = cluster("trovik", path, query)
        self.assertEqual((got.returncode, got.stderr), (0, b""))
        self.assertEqual(without_timing(got.stdout), without_timing(single("trovik", query).stdout))


class ShardChecks(unittest.TestCase):
    """What the workers find in a shard's files once a query reaches them."""

    def test_a_shard_changed_in_place_is_checked_again(self):
        # Every shard held by one worker, so that the second query meets the worker's
        # cache of the first; the change keeps the file's size and modification time.
        holder = DASK.live_workers()[0]
        path = copy_of_shards("changed",
                              lambda m: [s.update(workers=[holder]) for s in m["shards"]])
        query = '{"material": "KRKR"}'
        first = cluster("trovik", path, query)
        self.assertEqual((first.returncode, first.stderr), (0, b""))
        database = os.path.join(os.path.dirname(path), "shard-0002.trovik")
        status = os.stat(database)
        with open(database, "r+b") as f:
            f.seek(100)
            byte = f.read(1)
            f.seek(100)
            f.write(bytes([byte[0] ^ 1]))
        os.utime(database, ns=(status.st_atime_ns, status.st_mtime_ns))
        got = cluster("trovik", path, query)
        self.assertEqual((got.returncode, got.stdout, got.stderr.decode()), (1, b"",
                         "shard-0002: database shard-0002.trovik is damaged: its checksum "
                         "differs from the manifest's\n"))

    def test_a_shard_replaced_while_a_query_reads_it(self):
        # A loop that, once its worker has checked the files, finds another shard's
        # database and index put in place of its own: a whole pair, which veltrane reads
        # as any other.
        path = copy_of_shards("swapped")
        folder = os.path.dirname(path)
        flag = os.path.join(SCRATCH, "swap-armed")
        open(flag, "w").close()
        script = stand_in("swapping-loop", f"""if [ $# = 0 ]; then
  while IFS= read -r line; do
    case "$line" in trovik*shard-0001*) if rm "{flag}" 2>/dev/null; then
      cd "{folder}" && for f in trovik trovik.idx; do cp shard-0002.$f x.$f; mv x.$f shard-0001.$f; done
    fi;; esac
    printf '%s\\n' "$line"
  done | "$VELTRANE"
  exit
fi""")
        got = cluster("trovik", path, '{"material": "KRKR"}', binary=script)
        self.assertFalse(os.path.exists(flag))
        self.assertEqual((got.returncode, got.stdout, got.stderr.decode()), (1, b"",
                         "shard-0001: database shard-0001.trovik changed while the query read "
                         "it; index shard-0001.trovik.idx changed while the query read it\n"))

    def test_the_shards_warnings_reach_the_user(self):
        # A shard made without its index: its games are all replayed, so "moves" differs.
        path = copy_of_shards("no-index", lambda m: drop_index(m["shards"][2]))
        folder = os.path.dirname(path)
        os.remove(os.path.join(folder, "shard-0002.trovik.idx"))
        text = '{"material": "KRKR"}'
        got, expected = cluster("trovik", path, text), single("trovik", text)
        self.assertEqual((got.returncode, got.stderr.decode()), (0,
                         f"shard-0002: Warning: there is no index file "
                         f"{os.path.join(folder, 'shard-0002.trovik.idx')}; every game is replayed\n"))
        a, b = (b"\n".join(l for l in without_timing(t).split(b"\n") if b'"moves"' not in l)
                for t in (got.stdout, expected.stdout))
        self.assertEqual(a, b)

    def test_an_index_of_another_database_is_a_damaged_shard(self):
        path = copy_of_shards("foreign-index", lambda m: drop_index(m["shards"][2]))
        folder = os.path.dirname(path)
        shutil.copyfile(os.path.join(folder, "shard-0001.trovik.idx"),
                        os.path.join(folder, "shard-0002.trovik.idx"))
        for command in ("trovik", "games"):
            with self.subTest(command=command):
                got = cluster(command, path, '{"material": "KRKR"}')
                self.assertEqual((got.returncode, got.stdout, got.stderr.decode()), (1, b"",
                                 "shard-0002: index shard-0002.trovik.idx does not belong to "
                                 "database shard-0002.trovik\n"))


class Output(unittest.TestCase):
    def test_a_reader_that_goes_away_ends_the_command_as_the_single_program(self):
        # Both end by SIGPIPE, quietly: a reader that closes after 100 bytes of a long list
        # of games, or before a short answer is written.
        if len(single("games", '{"pass": true}').stdout) <= 1 << 20:
            self.skipTest("the games' text must be longer than a pipe holds: "
                          "it is with ../shared/pgn, not with the small test file")
        for command, query, read in [("games", '{"pass": true}', 100),
                                     ("trovik", '{"material": "KRKR", "limit": 1}', 0)]:
            for program in [[BINARY, command, DB, query],
                            ["/usr/bin/python3", CLUSTER, command, MANIFEST, query,
                             "--scheduler", DASK.address, "--veltrane", BINARY]]:
                with self.subTest(program=program[0], command=command):
                    if read:
                        p = subprocess.Popen(program, stdout=subprocess.PIPE,
                                             stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
                        self.assertEqual(len(p.stdout.read(read)), read)
                        p.stdout.close()
                    else:  # the reader is gone before the program starts: no race with it
                        gone, out = os.pipe()
                        os.close(gone)
                        p = subprocess.Popen(program, stdout=out, stderr=subprocess.PIPE,
                                             stdin=subprocess.DEVNULL)
                        os.close(out)
                    _, err = p.communicate(timeout=WATCHDOG)
                    self.assertEqual((p.returncode, err), (-signal.SIGPIPE, b""))


    def test_an_interrupted_command_ends_quietly_as_the_single_program(self):
        # Ctrl-C once its shards' work has begun: killed by SIGINT, nothing written.
        started = os.path.join(SCRATCH, "interrupted-started")
        script = stand_in("interrupted", f'case "$#$1" in 0|*make) touch "{started}"; sleep 5;; esac')
        for command in (["make", WHOLE, os.path.join(SCRATCH, "interrupted-make"), "--shards", "2"],
                        ["trovik", MANIFEST, '{"material": "KRKR"}']):
            with self.subTest(command=command[0]):
                def default_sigint():
                    die_with_parent()
                    signal.signal(signal.SIGINT, signal.SIG_DFL)
                p = subprocess.Popen(["/usr/bin/python3", CLUSTER] + command +
                                     ["--scheduler", DASK.address, "--veltrane", script],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     stdin=subprocess.DEVNULL, preexec_fn=default_sigint)
                deadline = time.monotonic() + WATCHDOG
                while not os.path.exists(started) and time.monotonic() < deadline:
                    time.sleep(0.05)
                os.remove(started)
                p.send_signal(signal.SIGINT)
                out, err = p.communicate(timeout=WATCHDOG)
                self.assertEqual((p.returncode, out, err.decode()), (-signal.SIGINT, b"", ""))


def stand_in(name, body):
    """A veltrane stand-in: a shell script that runs `body` (with $VELTRANE the real
    binary) before anything else."""
    script = os.path.join(SCRATCH, name)
    with open(script, "w") as f:
        f.write(f'#!/bin/sh\nVELTRANE="{BINARY}"\n{body}\nexec "$VELTRANE" "$@"\n')
    os.chmod(script, 0o755)
    return script


class MakeMessages(unittest.TestCase):
    """The shards' make messages name places in the whole file: the games, lines and
    bytes before each shard are added to make's numbers."""

    NOTE = 'Skipped game 2 (W - B), line 3, byte 40: the move 7 is followed by "line 9"'

    def bases(self, manifest_path):
        with open(manifest_path) as f:
            shards = json.load(f)["shards"]
        with open(WHOLE, "rb") as f:
            text = f.read()
        games = [sum(s["games"] for s in shards[:k]) for k in range(len(shards))]
        return [(g, text[:s["offset"]].count(b"\n"), s["offset"]) for g, s in zip(games, shards)]

    def note(self, name, games, lines, offset):
        return (f"{name}: Skipped game {games} (W - B), line {3 + lines}, byte {40 + offset}: "
                f'the move 7 is followed by "line 9"')

    def test_places_in_the_shards_messages_are_the_whole_files(self):
        script = stand_in("noting", f'if [ "$1" = make ]; then "$VELTRANE" "$@"; s=$?\n'
                                    f"  echo '{self.NOTE}' >&2; exit $s; fi")
        folder = os.path.join(SCRATCH, "noted")
        got = cluster("make", WHOLE, folder, "--shards", "3", binary=script)
        self.assertEqual(got.returncode, 0, got.stderr)
        bases = self.bases(os.path.join(folder, "manifest.json"))
        # The stand-in's notes, beside those of the games make itself skips.
        notes = [line for line in got.stderr.decode().splitlines()
                 if "Skipped game" in line and line.endswith(': the move 7 is followed by "line 9"')]
        self.assertEqual(notes, [self.note(f"shard-{k:04d}", g + 2, l, o)
                                 for k, (g, l, o) in enumerate(bases)])

    def test_a_failed_shard_leaves_later_game_numbers_to_the_shard(self):
        # shard-0000 and shard-0001 fail: the games before shard-0001 are not known, its
        # lines and bytes are.
        script = stand_in("failing", f'case "$2" in *shard-0000.pgn|*shard-0001.pgn)\n'
                                     f"  echo '{self.NOTE}' >&2; exit 1;; esac")
        good = self.bases(MANIFEST)
        folder = os.path.join(SCRATCH, "failing-shards")
        got = cluster("make", WHOLE, folder, "--shards", "5", binary=script)
        _, lines, offset = good[1]
        self.assertEqual((got.returncode, got.stdout, got.stderr.decode()), (1, b"",
                         "shard-0000: make failed (status 1): " + self.NOTE + "\n" +
                         "shard-0001: make failed (status 1): " +
                         self.note("", "2 of the shard", lines, offset)[2:] + "\n"))

    def test_messages_equal_the_single_programs(self):
        single_make = run([BINARY, "make", WHOLE])
        expected = [n for n in (line.replace("Processing...", "").strip()
                                for line in single_make.stderr.decode().splitlines())
                    if n and n != "done"]
        self.assertTrue(expected, "the file has no game that make reports")
        got = cluster("make", WHOLE, os.path.join(SCRATCH, "messages"), "--shards", "5")
        self.assertEqual(got.returncode, 0, got.stderr)
        self.assertEqual([line.split(": ", 1)[1] for line in got.stderr.decode().splitlines()],
                         expected)


class OneMakePerFolder(unittest.TestCase):
    """A make that comes while another writes into its folder (the other's client, or the
    tasks of a client that was killed) is refused before it writes; the first's manifest
    is whole."""

    def test_a_second_make_into_the_folder_is_refused(self):
        started = os.path.join(SCRATCH, "slow-make-started")
        script = stand_in("slow-make", f'[ "$1" = make ] && touch "{started}" && sleep 3')
        other = os.path.join(os.environ["VELTRANE_TEST_DATA"], "database", "games.pgn")
        query = '{"material": "KRKR"}'
        for killed in (False, True):
            with self.subTest(killed=killed):
                folder = os.path.join(SCRATCH, f"one-make-{killed}")
                first = subprocess.Popen(["/usr/bin/python3", CLUSTER, "make", WHOLE, folder,
                                          "--shards", "3", "--scheduler", DASK.address,
                                          "--veltrane", script], stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                         preexec_fn=die_with_parent)
                deadline = time.monotonic() + WATCHDOG
                while not os.path.exists(started) and time.monotonic() < deadline:
                    time.sleep(0.05)
                if killed:
                    first.kill()
                second = cluster("make", other, folder, "--shards", "2")
                self.assertEqual((second.returncode, second.stdout, second.stderr.decode()),
                                 (1, b"", f"Another veltrane-cluster make is writing into {folder}\n"))
                first.communicate(timeout=WATCHDOG)
                os.remove(started)
                if not killed:
                    self.assertEqual(first.returncode, 0)
                    got = cluster("trovik", os.path.join(folder, "manifest.json"), query)
                    self.assertEqual(got.returncode, 0, got.stderr)
                    self.assertEqual(without_timing(got.stdout),
                                     without_timing(single("trovik", query).stdout))


class NoWorkers(unittest.TestCase):
    def test_a_scheduler_without_workers_fails_the_command_naming_its_shards(self):
        dask = Dask(SCRATCH, "no-workers-")
        try:
            for command, message in [
                    (["trovik", MANIFEST, '{"material": "KRKR"}'],
                     "shards shard-0000, shard-0001, shard-0002, shard-0003, shard-0004"),
                    (["make", WHOLE, os.path.join(SCRATCH, "no-workers")], "shard shard-0000")]:
                with self.subTest(command=command[0]):
                    got = run(["/usr/bin/python3", CLUSTER] + command + [
                        "--scheduler", dask.address, "--veltrane", BINARY, "--wait", "1"])
                    self.assertEqual((got.returncode, got.stdout, got.stderr.decode()),
                                     (1, b"", f"No live worker can read {message}; the answer "
                                              f"would be partial\n"))
        finally:
            dask.stop()


class LostScheduler(unittest.TestCase):
    def test_a_killed_scheduler_ends_the_query_with_one_line(self):
        dask = Dask(SCRATCH, "lost-")
        try:
            dask.add_worker()
            dask.wait_for_workers(1)
            started = os.path.join(SCRATCH, "lost-started")
            script = stand_in("lost", f'case "$#$2" in 0|*shard-*) touch "{started}"; sleep 30;; esac')
            p = subprocess.Popen(["/usr/bin/python3", CLUSTER, "trovik", MANIFEST,
                                  '{"material": "KRKR"}', "--scheduler", dask.address,
                                  "--veltrane", script, "--wait", "2"],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 stdin=subprocess.DEVNULL, preexec_fn=die_with_parent)
            deadline = time.monotonic() + WATCHDOG
            while not os.path.exists(started) and time.monotonic() < deadline:
                time.sleep(0.05)
            os.killpg(dask.processes["scheduler"].pid, signal.SIGKILL)
            out, err = p.communicate(timeout=WATCHDOG)
            self.assertEqual((p.returncode, out, err.decode()),
                             (1, b"", f"Lost the scheduler at {dask.address}\n"))
        finally:
            dask.stop()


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
    """Shards cut at every place "veltrane cuts" gives read as the whole file does: games
    without a result, skipped variants (never a cut), comments over blank lines and an
    "[Event" inside an open comment, tags-only games that the scanner joins with the next
    game."""

    def test_every_cut_keeps_the_games_and_their_offsets(self):
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "game_starts.pgn")
        folder = os.path.join(SCRATCH, "cuts")
        os.makedirs(folder)
        whole = os.path.join(folder, "whole.pgn")
        shutil.copyfile(source, whole)
        self.assertEqual(run([BINARY, "make", whole]).returncode, 0)
        with open(whole, "rb") as f:
            text = f.read()
        cuts = [int(n) for n in run([BINARY, "cuts", whole, str(len(text))]).stdout.split()]
        self.assertEqual(cuts, [0, 48, 159, 273, 359, 410, 464, 507])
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
    worker process that started it the first time it is run for a query (as a command
    loop, which a worker starts for its first query, or for a one-shot query)."""

    def killer(self, name):
        flag = os.path.join(SCRATCH, name + ".armed")
        open(flag, "w").close()
        script = os.path.join(SCRATCH, name)
        with open(script, "w") as f:
            f.write("#!/bin/sh\n"
                    f'if {{ [ $# = 0 ] || [ "$1" = trovik ]; }} && tr "\\0" " " </proc/$PPID/cmdline | grep -q "dask worker" &&\n'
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


class DyingLoops(unittest.TestCase):
    """Loops of a stand-in that ends at its first query, or at the first only (a flag)."""

    def stand_in(self, name, flag=None):
        check = f'[ -e "{flag}" ] && rm "{flag}" && ' if flag else ""
        return stand_in(name, f"""if [ $# = 0 ]; then
  while IFS= read -r line; do
    case "$line" in trovik*) {check}exit 3;; esac
    printf '%s\\n' "$line"
  done | "$VELTRANE"
  exit
fi""")

    def test_a_loop_that_dies_once_is_started_again(self):
        flag = os.path.join(SCRATCH, "die-once")
        open(flag, "w").close()
        query = json.dumps({"material": "KRKR"})
        got = cluster("trovik", MANIFEST, query, binary=self.stand_in("die-once-loop", flag))
        self.assertFalse(os.path.exists(flag))
        self.assertEqual((got.returncode, got.stderr), (0, b""))
        self.assertEqual(without_timing(got.stdout), without_timing(single("trovik", query).stdout))

    def test_a_loop_that_always_dies_fails_the_query_naming_its_shards(self):
        got = cluster("trovik", MANIFEST, '{"material": "KRKR"}', binary=self.stand_in("dying-loop"))
        self.assertEqual((got.returncode, got.stdout), (1, b""))
        self.assertEqual(got.stderr.decode().splitlines(),
                         [f"shard-000{k}: trovik failed (status 1): the command loop ended while it "
                          f"answered, twice" for k in range(5)])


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
