#!/usr/bin/env python3
"""Sends the engine random interleavings of commands that meet running searches.

Each run starts the engine, sends a random script of "go" (every kind of
limit), "stop", "ponderhit", "isready", "setoption" (Threads, Hash, MultiPV,
Clear Hash), "ucinewgame" and "position" with random short pauses, then ends
every search with "stop" and sends "quit" (some runs send "quit" in the middle
instead). Every run is watched:

- every "go" gets exactly one "bestmove", a legal move of its position (of the
  "searchmoves" when given), and no "bestmove" comes without a "go", also when
  a "go" and its "stop" are sent together the moment a "bestmove" is read (as
  GUIs do);
- every "isready" gets a "readyok" within a few seconds, also while a search runs;
- the engine ends soon after "quit", with status 0 and nothing on standard
  error (a sanitizer report there is a fault);
- standard output holds nothing but "info", "bestmove" and "readyok" lines.

The waits are liveness watchdogs of seconds, not speed checks.

    tests/tools/race.py --engine build/release/veltrane --runs 2000 --jobs 4
    tests/tools/race.py --engine build/tsan/veltrane --runs 500 --jobs 4 --patience 30

Prints one line per faulty run (seed and script, so it can be replayed with
--seed and --runs 1) and a summary; exits 1 when any run was faulty.
"""
import argparse
import concurrent.futures
import os
import queue
import random
import re
import subprocess
import sys
import threading
import time

# Positions with a mate, a stalemate, promotions, castling and en passant.
POSITIONS = [
    "startpos",
    "startpos moves e2e4 e7e5 g1f3 b8c6 f1b5 a7a6",
    "fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "fen rnbqkb1r/pp1p1ppp/5n2/2pPp3/8/8/PPP1PPPP/RNBQKBNR w KQkq e6 0 4",
    "fen 7k/1P6/8/8/8/8/6p1/K7 w - - 0 1",
    "fen 6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1",
    "fen k7/1Q6/1K6/8/8/8/8/8 b - - 0 1",
    "fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1",
    "fen 8/8/8/8/8/4k3/4p3/4K3 w - - 0 1",
]

LINE = re.compile(r"info .*|readyok|bestmove (\S+)( ponder \S+)?")


def legal_moves(engine):
    """The legal moves of every position, listed by the engine's own perft."""
    text = "".join(f"position {p}\nperft 1\nisready\n" for p in POSITIONS)
    out = subprocess.run([engine], input=text, capture_output=True, text=True, timeout=60).stdout
    parts = out.split("readyok\n")[: len(POSITIONS)]
    return [{l.split(":")[0] for l in part.splitlines() if l.endswith(": 1")} for part in parts]


def random_go(rng, legal):
    """A "go" line and the moves its bestmove may be."""
    kind = rng.choice(["depth", "nodes", "movetime", "mate", "clock", "movestogo", "infinite",
                       "ponder", "searchmoves"])
    allowed = legal
    if kind == "depth":
        words = f"depth {rng.randint(1, 10)}"
    elif kind == "nodes":
        words = f"nodes {rng.randint(1, 60000)}"
    elif kind == "movetime":
        words = f"movetime {rng.randint(1, 60)}"
    elif kind == "mate":
        words = f"mate {rng.randint(1, 2)}"
    elif kind == "clock":
        words = (f"wtime {rng.randint(10, 3000)} btime {rng.randint(10, 3000)}"
                 f" winc {rng.randint(0, 50)} binc {rng.randint(0, 50)}")
    elif kind == "movestogo":
        words = f"wtime {rng.randint(50, 2000)} btime {rng.randint(50, 2000)} movestogo {rng.randint(1, 30)}"
    elif kind == "infinite":
        words = "infinite"
    elif kind == "ponder":
        words = f"ponder wtime {rng.randint(50, 2000)} btime {rng.randint(50, 2000)}"
    else:
        chosen = sorted(rng.sample(sorted(legal), min(len(legal), rng.randint(1, 3)))) if legal else []
        allowed = set(chosen) or legal
        words = f"depth {rng.randint(1, 8)} searchmoves {' '.join(chosen)}".rstrip()
    return "go " + words, allowed


def random_script(rng, legal, length):
    """(line, pause in seconds, allowed moves for a go or None) for one run, and
    the legal moves of the position it ends in."""
    script = []
    current = 0  # the engine starts at the start position
    for _ in range(length):
        r = rng.random()
        allowed = None
        if r < 0.30:
            line, allowed = random_go(rng, legal[current])
        elif r < 0.45:
            line = "stop"
        elif r < 0.52:
            line = "ponderhit"
        elif r < 0.67:
            line = "isready"
        elif r < 0.80:
            line = rng.choice([f"setoption name Threads value {rng.randint(1, 4)}",
                               f"setoption name Hash value {rng.randint(1, 32)}",
                               f"setoption name MultiPV value {rng.randint(1, 3)}",
                               "setoption name Clear Hash"])
        elif r < 0.85:
            line = "ucinewgame"
        else:
            current = rng.randrange(len(POSITIONS))
            line = "position " + POSITIONS[current]
        pause = 0 if rng.random() < 0.3 else rng.uniform(0, 0.03)
        script.append((line, pause, allowed))
    return script, legal[current]


class Run:
    """One engine process fed one script, with its output collected by a thread."""

    def __init__(self, engine, seed, legal, patience):
        self.rng = random.Random(seed)
        self.seed = seed
        self.patience = patience
        self.script, self.final_legal = random_script(self.rng, legal, self.rng.randint(5, 30))
        self.replies = self.rng.randint(0, 8)
        self.faults = []
        self.proc = subprocess.Popen([engine], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, bufsize=1)
        self.lines = queue.Queue()
        self.err = []
        threading.Thread(target=self._read, args=(self.proc.stdout, self.lines.put), daemon=True).start()
        self.err_reader = threading.Thread(target=self._read, args=(self.proc.stderr, self.err.append),
                                           daemon=True)
        self.err_reader.start()
        self.best = []     # bestmove words, in order
        self.ready = []    # arrival times of readyok
        self.gos = []      # allowed moves of each go sent
        self.asked = []    # send times of isready

    @staticmethod
    def _read(stream, put):
        for line in stream:
            put(line.rstrip("\n"))
        put(None)

    def fault(self, text):
        self.faults.append(text)

    def send(self, line):
        try:
            self.proc.stdin.write(line + "\n")
            self.proc.stdin.flush()
            return True
        except (BrokenPipeError, OSError):
            self.fault(f"engine gone before '{line}' (status {self.proc.poll()})")
            return False

    def collect(self, timeout=0.0):
        """Reads the lines that have arrived, waiting up to timeout for the first."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                line = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                return
            if line is None:
                self.lines.put(None)
                return
            m = LINE.fullmatch(line)
            if not m:
                self.fault("unexpected output: " + line[:100])
            elif line == "readyok":
                self.ready.append(time.monotonic())
            elif line.startswith("bestmove"):
                self.best.append(m.group(1))
            timeout = 0.0
            deadline = time.monotonic()

    def wait_for(self, condition, seconds):
        deadline = time.monotonic() + seconds
        while not condition() and time.monotonic() < deadline:
            self.collect(0.05)
        return condition()

    def play(self):
        quit_at = self.rng.randrange(len(self.script)) if self.rng.random() < 0.2 else None
        for i, (line, pause, allowed) in enumerate(self.script):
            if i == quit_at:
                break
            if not self.send(line):
                return
            if line == "isready":
                self.asked.append(time.monotonic())
            if allowed is not None:
                self.gos.append(allowed)
            time.sleep(pause)
            self.collect()

        if quit_at is None:
            # End every search, also those that wait behind others.
            stalled = time.monotonic()
            while len(self.best) < len(self.gos) and time.monotonic() - stalled < self.patience:
                done = len(self.best)
                if not self.send("stop"):
                    return
                if self.wait_for(lambda: len(self.best) > done, 0.25):
                    stalled = time.monotonic()
            if len(self.best) < len(self.gos):
                self.fault(f"{len(self.gos) - len(self.best)} go without bestmove after stop")
            if not self.wait_for(lambda: len(self.ready) >= len(self.asked), self.patience):
                self.fault(f"{len(self.asked) - len(self.ready)} isready without readyok")
            self.reply_rounds()
        sent = time.monotonic()
        if self.send("quit"):
            try:
                self.proc.wait(timeout=self.patience)
            except subprocess.TimeoutExpired:
                self.fault(f"still running {self.patience} s after quit")
                self.proc.kill()
                self.proc.wait()
        self.collect(0.2)
        self.err_reader.join(timeout=5)
        self.check(quit_at is None, time.monotonic() - sent)

    def reply_rounds(self):
        """As a GUI does: a "go" and its "stop" sent together the moment the
        previous "bestmove" is read. The stop belongs to the new search."""
        for _ in range(self.replies):
            if len(self.best) != len(self.gos):
                return
            line, allowed = random_go(self.rng, self.final_legal)
            self.script.append((line + " (+ stop, after a bestmove)", 0, None))
            if not self.send(line + "\nstop"):
                return
            self.gos.append(allowed)
            if not self.wait_for(lambda: len(self.best) == len(self.gos), self.patience):
                self.fault(f"'{line}' and 'stop' sent right after a bestmove: no bestmove")
                return

    def check(self, drained, quit_seconds):
        if self.proc.returncode not in (0, None):
            self.fault(f"exit status {self.proc.returncode}")
        err = [line for line in self.err if line is not None]
        if err:
            self.fault("standard error: " + " | ".join(err[:5])[:300])
        if len(self.best) > len(self.gos):
            self.fault(f"{len(self.best)} bestmove for {len(self.gos)} go")
        for n, (word, allowed) in enumerate(zip(self.best, self.gos)):
            if word not in allowed and not (word == "(none)" and not allowed):
                self.fault(f"go {n + 1}: bestmove {word} is not among {sorted(allowed)[:8]}")
        for n, (asked, answered) in enumerate(zip(self.asked, self.ready)):
            if answered - asked > self.patience:
                self.fault(f"isready {n + 1} answered after {answered - asked:.1f} s")
        if drained and len(self.ready) != len(self.asked):
            self.fault(f"{len(self.ready)} readyok for {len(self.asked)} isready")
        self.quit_seconds = quit_seconds

    def report(self):
        lines = [l for l, _, _ in self.script]
        return f"seed {self.seed}: " + "; ".join(self.faults) + "\n    script: " + " | ".join(lines)


def one_run(engine, seed, legal, patience):
    run = Run(engine, seed, legal, patience)
    try:
        run.play()
    finally:
        if run.proc.poll() is None:
            run.proc.kill()
            run.proc.wait()
    return run


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--engine", default="build/release/veltrane")
    ap.add_argument("--runs", type=int, default=200)
    ap.add_argument("--jobs", type=int, default=2, help="engines running at the same time")
    ap.add_argument("--seed", type=int, default=None, help="seed of the first run (default: random)")
    ap.add_argument("--patience", type=float, default=30.0 if os.environ.get("VELTRANE_SANITIZE") else 10.0,
                    help="seconds a reply may take before the engine counts as hung")
    args = ap.parse_args()
    first = args.seed if args.seed is not None else random.randrange(1 << 30)
    legal = legal_moves(args.engine)
    if len(legal) != len(POSITIONS) or not legal[0]:
        print("the engine did not list the legal moves of the test positions")
        return 1

    start = time.monotonic()
    faulty, commands, slowest_quit = 0, 0, 0.0
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(one_run, args.engine, first + i, legal, args.patience)
                   for i in range(args.runs)]
        for f in concurrent.futures.as_completed(futures):
            run = f.result()
            commands += len(run.script)
            slowest_quit = max(slowest_quit, getattr(run, "quit_seconds", 0.0))
            if run.faults:
                faulty += 1
                print("FAULT", run.report(), flush=True)
    print(f"{args.runs} runs from seed {first}, {commands} commands, {faulty} faulty, "
          f"slowest end after quit {slowest_quit:.2f} s, {time.monotonic() - start:.0f} s")
    return 1 if faulty else 0


if __name__ == "__main__":
    sys.exit(main())
