#!/usr/bin/env python3
"""Measures the command loop's waiting list (a benchmark, not a test).

1. During "go infinite", N lines "setoption name MultiPV value 1" are written
   to the engine: the time the writes take, the time from "stop" written
   right after them to its "bestmove", the time the waiting lines take to run
   after the search; then the same again with "isready" instead of "stop":
   the time to its "readyok" while the search runs.
2. Without a search, N unknown commands are written faster than the loop
   answers them: the time, the answers counted (every one must come) and the
   engine's largest resident memory (the reader waits once 100000 lines wait).

    tests/tools/bench_input.py --engine build/release/veltrane [--lines 10000 20000 40000]
"""
import argparse
import os
import subprocess
import sys
import threading
import time


class Engine:
    def __init__(self, path):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, bufsize=0)
        self.lines = []
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            with self.cond:
                self.lines.append(raw.decode(errors="replace").rstrip("\n"))
                self.cond.notify_all()
        with self.cond:
            self.lines.append(None)
            self.cond.notify_all()

    def send(self, text):
        self.proc.stdin.write(text.encode())

    def wait_for(self, prefix, start=0):
        with self.cond:
            while True:
                for i in range(start, len(self.lines)):
                    if self.lines[i] is None:
                        sys.exit("the engine ended before " + prefix)
                    if self.lines[i].startswith(prefix):
                        return i
                start = len(self.lines)
                self.cond.wait()

    def quit(self):
        """Ends the engine; returns its largest resident memory in MB."""
        self.send("quit\n")
        self.proc.stdin.close()
        _, _, usage = os.wait4(self.proc.pid, 0)
        self.proc.returncode = 0  # reaped here
        return usage.ru_maxrss // 1024


def timed(action):
    start = time.perf_counter()
    result = action()
    return time.perf_counter() - start, result


def waiting_during_search(path, n):
    engine = Engine(path)
    lines = "setoption name MultiPV value 1\n" * n
    engine.send("go infinite\n")
    write, _ = timed(lambda: engine.send(lines))
    stop, (_, best) = timed(lambda: (engine.send("stop\n"), engine.wait_for("bestmove ")))
    drain, _ = timed(lambda: (engine.send("isready\n"), engine.wait_for("readyok", best + 1)))
    engine.send("go infinite\n" + lines)
    ready, _ = timed(lambda: (engine.send("isready\n"), engine.wait_for("readyok", best + 2)))
    engine.send("stop\n")
    engine.quit()
    print(f"{n:>7} waiting lines: written in {write * 1000:8.1f} ms, stop {stop * 1000:7.1f} ms, "
          f"isready {ready * 1000:7.1f} ms, run after the search in {drain * 1000:7.1f} ms")


def flood_without_search(path, n):
    engine = Engine(path)
    total, _ = timed(lambda: (engine.send("".join(f"x{i}\n" for i in range(n)) + "isready\n"),
                              engine.wait_for("readyok")))
    answers = sum(1 for line in engine.lines if line and line.startswith("Unknown command: x"))
    rss = engine.quit()
    print(f"{n:>7} unknown commands without a search: {total * 1000:8.1f} ms, {answers} answers, "
          f"largest resident memory {rss} MB")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--engine", required=True)
    parser.add_argument("--lines", type=int, nargs="+", default=[10000, 20000, 40000])
    parser.add_argument("--flood", type=int, nargs="+", default=[300000, 1000000])
    args = parser.parse_args()
    if not os.access(args.engine, os.X_OK):
        sys.exit("no engine at " + args.engine)
    for n in args.lines:
        waiting_during_search(args.engine, n)
    for n in args.flood:
        flood_without_search(args.engine, n)


if __name__ == "__main__":
    main()
