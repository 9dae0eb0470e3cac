#!/usr/bin/env python3
"""Plays the engine against itself through UCI with clocks and checks every reply.

Two engine processes play each other; a third one serves as referee: it lists
the legal moves of every position ("perft 1") so each "bestmove" is checked for
legality, and it detects mate and stalemate. Every reply is also timed: a move
that takes longer than the mover's clock is a time forfeit, a "stop" or
"ponderhit" that is not answered promptly is reported, every "info" line
must have the protocol form, and every engine must end with status 0 after
"quit" (an engine that ends early is named in the fault).

    tests/tools/selfplay.py --engine build/release/veltrane --games 4 --tc 10+0.1
    tests/tools/selfplay.py --threads 4 --ponder --games 2 --tc 5+0.05
    tests/tools/selfplay.py --openings Pohl.epd --first 100 --games 20 --tc 1+0.01

With --openings, each pair of games starts from the next position of the file (one FEN or
EPD line each, from line --first on), the engines swapping colours between the two.

Exits 1 when any check failed.
"""
import argparse
import queue
import re
import subprocess
import sys
import threading
import time

INFO = re.compile(
    r"info depth \d+ seldepth \d+ multipv \d+ score (cp|mate) -?\d+( lowerbound| upperbound)?"
    r" nodes \d+ nps \d+( hashfull \d+)? tbhits \d+ time \d+ pv( [a-h][1-8][a-h][1-8][nbrq]?)+$"
    r"|info depth \d+ currmove [a-h][1-8][a-h][1-8][nbrq]? currmovenumber \d+$"
    r"|info depth 0 score (cp|mate) -?\d+$|info string .*")
BESTMOVE = re.compile(r"bestmove (\S+)( ponder (\S+))?$")


class Engine:
    """One engine process with a reader thread, so reads can time out."""

    def __init__(self, path, name):
        self.name = name
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.pondering = None  # the move pondered on, while a ponder search runs

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def send(self, text):
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()

    def expect(self, pattern, timeout):
        """Lines until one matches pattern; (match, other lines) or (None, lines) on timeout."""
        seen = []
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None, seen
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                return None, seen
            if line is None:
                return None, seen
            m = re.match(pattern, line)
            if m:
                return m, seen
            seen.append(line)

    def close(self):
        """Sends quit; the exit status, or None when the engine had to be killed."""
        try:
            self.send("quit")
            return self.proc.wait(timeout=10)
        except Exception:
            self.proc.kill()
            return None


def position_command(start, moves):
    """The "position" command of the start (a FEN, or None for the start position) and moves."""
    base = f"position fen {start}" if start else "position startpos"
    return base + (" moves " + " ".join(moves) if moves else "")


def read_openings(path, first, count):
    """count FEN texts from line first (0-based) of an EPD or FEN file: the first four
    fields of each line, with move counters added where the line has none."""
    starts = []
    with open(path) as f:
        for number, line in enumerate(f):
            if number < first or not line.strip():
                continue
            fields = line.split()
            counters = fields[4:6] if len(fields) >= 6 and all(x.isdigit() for x in fields[4:6]) else ["0", "1"]
            starts.append(" ".join(fields[:4] + counters))
            if len(starts) == count:
                break
    return starts


class Referee(Engine):
    def legal_moves(self, start, moves):
        self.send(position_command(start, moves))
        self.send("perft 1")
        self.send("isready")
        _, lines = self.expect(r"readyok$", 30)
        return {l.split(":")[0] for l in lines if re.match(r"[a-h][1-8][a-h][1-8][nbrq]?: 1$", l)}


class Match:
    def __init__(self, args):
        self.args = args
        self.faults = []
        self.stats = {"moves": 0, "ponderhits": 0, "pondermisses": 0, "max_over": -1e9,
                      "think": 0.0, "stop_latency": 0.0}

    def fault(self, game, ply, text):
        self.faults.append(f"game {game} ply {ply}: {text}")
        print("FAULT", self.faults[-1], flush=True)

    def check_info(self, game, ply, lines):
        for l in lines:
            if l.startswith("info") and not INFO.match(l):
                self.fault(game, ply, "malformed info line: " + l)

    def setup(self, eng):
        eng.send("uci")
        eng.expect(r"uciok$", 10)
        eng.send(f"setoption name Threads value {self.args.threads}")
        eng.send(f"setoption name Hash value {self.args.hash}")
        eng.send(f"setoption name Ponder value {'true' if self.args.ponder else 'false'}")
        eng.send("isready")
        if not eng.expect(r"readyok$", 10)[0]:
            self.fault(0, 0, eng.name + " did not answer isready")

    def play(self, game, engines, referee, start):
        base, inc = self.args.base, self.args.inc
        clock = [base, base]
        moves = []
        for e in engines:
            e.send("ucinewgame")
            e.send("isready")
            e.expect(r"readyok$", 10)
            e.pondering = None
        while True:
            ply = len(moves)
            legal = referee.legal_moves(start, moves)
            if not legal:
                return "mate or stalemate", ply
            if ply >= self.args.max_plies:
                return "adjudicated", ply
            side = (ply + (1 if start and start.split()[1] == "b" else 0)) % 2
            eng = engines[side]
            pos = position_command(start, moves)
            go = (f"go wtime {int(clock[0] * 1000)} btime {int(clock[1] * 1000)}"
                  f" winc {int(inc * 1000)} binc {int(inc * 1000)}")
            if eng.pondering and eng.pondering == moves[-1]:
                eng.send("ponderhit")
                self.stats["ponderhits"] += 1
            else:
                if eng.pondering:
                    t = time.monotonic()
                    eng.send("stop")
                    m, lines = eng.expect(r"bestmove", 5)
                    latency = time.monotonic() - t
                    self.stats["stop_latency"] = max(self.stats["stop_latency"], latency)
                    self.stats["pondermisses"] += 1
                    if not m:
                        self.fault(game, ply, "no bestmove after stop of a ponder search")
                        return "fault", ply
                    if latency > 0.5:
                        self.fault(game, ply, f"stop answered after {latency:.3f} s")
                eng.send(pos)
                eng.send(go)
            eng.pondering = None
            t0 = time.monotonic()
            m, lines = eng.expect(r"bestmove", clock[side] + 5)
            spent = time.monotonic() - t0
            self.check_info(game, ply, lines)
            if not m:
                status = eng.proc.poll()
                gone = "" if status is None else f" (the engine ended with status {status})"
                self.fault(game, ply, f"no bestmove within {clock[side] + 5:.1f} s{gone}")
                return "fault", ply
            bm = BESTMOVE.match(m.string)
            if not bm:
                self.fault(game, ply, "malformed bestmove line: " + m.string)
                return "fault", ply
            best, ponder = bm.group(1), bm.group(3)
            if best not in legal:
                self.fault(game, ply, f"illegal move {best}")
                return "fault", ply
            self.stats["moves"] += 1
            self.stats["think"] += spent
            self.stats["max_over"] = max(self.stats["max_over"], spent - clock[side])
            if spent > clock[side]:
                self.fault(game, ply, f"time forfeit: {spent:.3f} s used, {clock[side]:.3f} s left")
            clock[side] = clock[side] - spent + inc
            moves.append(best)
            if self.args.ponder and ponder:
                if ponder not in referee.legal_moves(start, moves):
                    self.fault(game, ply, f"illegal ponder move {ponder}")
                else:
                    eng.send(position_command(start, moves + [ponder]))
                    eng.send(f"go ponder wtime {int(clock[0] * 1000)} btime {int(clock[1] * 1000)}"
                             f" winc {int(inc * 1000)} binc {int(inc * 1000)}")
                    eng.pondering = ponder


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--engine", default="build/release/veltrane")
    ap.add_argument("--games", type=int, default=2)
    ap.add_argument("--tc", default="10+0.1", help="seconds per game + increment per move")
    ap.add_argument("--threads", type=int, default=1)
    ap.add_argument("--hash", type=int, default=16)
    ap.add_argument("--ponder", action="store_true")
    ap.add_argument("--max-plies", type=int, default=200)
    ap.add_argument("--openings", help="FEN or EPD file: each pair of games starts from a line")
    ap.add_argument("--first", type=int, default=0, help="first line of --openings to use")
    args = ap.parse_args()
    args.base, args.inc = (float(x) for x in args.tc.split("+"))

    match = Match(args)
    players = [Engine(args.engine, "A"), Engine(args.engine, "B")]
    referee = Referee(args.engine, "referee")
    for p in players:
        match.setup(p)
    starts = read_openings(args.openings, args.first, (args.games + 1) // 2) if args.openings else []
    for g in range(1, args.games + 1):
        order = players if g % 2 else players[::-1]
        start = starts[(g - 1) // 2 % len(starts)] if starts else None
        result, plies = match.play(g, order, referee, start)
        print(f"game {g}: {result} after {plies} plies", flush=True)
        for p in players:  # end any ponder search before the next game
            if p.pondering:
                p.send("stop")
                p.expect(r"bestmove", 5)
                p.pondering = None
    for e in players + [referee]:
        status = e.close()
        if status != 0:
            match.fault(0, 0, f"{e.name} ended with status {status} after quit")
    s = match.stats
    print(f"moves {s['moves']}, mean think {s['think'] / max(1, s['moves']):.3f} s, "
          f"largest (think - clock) {s['max_over']:.3f} s, ponderhits {s['ponderhits']}, "
          f"pondermisses {s['pondermisses']}, slowest stop {s['stop_latency']:.3f} s, "
          f"faults {len(match.faults)}")
    sys.exit(1 if match.faults else 0)


if __name__ == "__main__":
    main()
