#!/usr/bin/env python3
"""Plays many engine games at once with selfplay.py and sums up the faults: a soak of the
engine under clocks, a check run by hand (it takes the better part of an hour), not in CI.

Every clock of --tc is played with and without ponder, the games split evenly between them
and cut into runs of --chunk games, each run a selfplay.py process with its own engines and
its own openings; --jobs runs go on at once (each uses two engines, so keep jobs times
threads times two within the cores).

    tests/tools/soak.py --engine build/release/veltrane --openings Pohl.epd --games 1000 \
        --tc 1+0.01 2+0.02 5+0.05 10+0.1 --jobs 6
    tests/tools/soak.py --threads 8 --games 200 --tc 1+0.01 2+0.02 5+0.05 --jobs 1 ...

Prints one line per run and a total: games, illegal moves, time losses, hangs (no bestmove in
time), crashes (an engine that ended by itself or not with status 0), other faults. Exits 1
when there was any fault.
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys

SELFPLAY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "selfplay.py")
KINDS = [("illegal", re.compile(r"illegal (ponder )?move")),
         ("time losses", re.compile(r"time forfeit")),
         ("crashes", re.compile(r"the engine ended|ended with status")),
         ("hangs", re.compile(r"no bestmove|did not answer|stop answered after"))]


def runs(args):
    """(tc, ponder, games, first opening line) for every run."""
    configs = [(tc, ponder) for tc in args.tc for ponder in (False, True)]
    out, line = [], args.first
    for i, (tc, ponder) in enumerate(configs):
        games = args.games // len(configs) + (1 if i < args.games % len(configs) else 0)
        while games > 0:
            n = min(args.chunk, games)
            out.append((tc, ponder, n, line))
            line += (n + 1) // 2
            games -= n
    return out


def play(args, tc, ponder, games, first):
    command = [sys.executable, SELFPLAY, "--engine", args.engine, "--games", str(games),
               "--tc", tc, "--threads", str(args.threads), "--hash", str(args.hash)]
    if ponder:
        command.append("--ponder")
    if args.openings:
        command += ["--openings", args.openings, "--first", str(first)]
    done = subprocess.run(command, capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--engine", default="build/release/veltrane")
    ap.add_argument("--games", type=int, default=1000)
    ap.add_argument("--tc", nargs="+", default=["1+0.01", "2+0.02", "5+0.05", "10+0.1"])
    ap.add_argument("--threads", type=int, default=1)
    ap.add_argument("--hash", type=int, default=16)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--chunk", type=int, default=20, help="games of one selfplay.py run")
    ap.add_argument("--openings", help="FEN or EPD file of start positions")
    ap.add_argument("--first", type=int, default=0, help="first line of --openings to use")
    args = ap.parse_args()

    totals = {"games": 0, "other faults": 0, **{kind: 0 for kind, _ in KINDS}}
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = {pool.submit(play, args, *run): run for run in runs(args)}
        for future in concurrent.futures.as_completed(futures):
            tc, ponder, games, first = futures[future]
            status, output = future.result()
            played = len(re.findall(r"^game \d+: ", output, re.M))
            totals["games"] += played
            faults = [l for l in output.splitlines() if l.startswith("FAULT")]
            for fault in faults:
                kind = next((k for k, pattern in KINDS if pattern.search(fault)), "other faults")
                totals[kind] += 1
            summary = output.strip().splitlines()[-1] if output.strip() else "(no output)"
            print(f"{tc}{' ponder' if ponder else ''} from line {first}: {played}/{games} games, "
                  f"status {status}; {summary}", flush=True)
            for fault in faults:
                print("  " + fault, flush=True)
    print(", ".join(f"{value} {key}" for key, value in totals.items()))
    sys.exit(1 if any(v for k, v in totals.items() if k != "games") else 0)


if __name__ == "__main__":
    main()
