#!/usr/bin/env python3
"""Runs a tactical test suite (EPD with "bm"/"am" moves in SAN) against the engine.

Each position is searched with "go movetime MS"; it counts as solved when the
reported best move is one of the "bm" moves (and none of the "am" moves).
Positions run in parallel, one engine process (one thread) per worker.

    tests/tools/epdtest.py --engine build/release/veltrane --movetime 2000 \\
        ../shared/epd/tactical/arasan_wac.epd
"""
import argparse
import concurrent.futures
import re
import subprocess
import sys

FILES = "abcdefgh"


def board_of(fen):
    """Square name -> piece letter for the placement field of a FEN."""
    board = {}
    for r, row in enumerate(fen.split()[0].split("/")):
        f = 0
        for ch in row:
            if ch.isdigit():
                f += int(ch)
            else:
                board[FILES[f] + str(8 - r)] = ch
                f += 1
    return board


def san_matches(san, uci, board, stm_white):
    """True when the coordinate move uci is the move written san in this position."""
    san = re.sub(r"[+#!?]+$", "", san.strip())
    frm, to, promo = uci[:2], uci[2:4], uci[4:]
    piece = board.get(frm, "")
    if san in ("O-O", "0-0", "O-O-O", "0-0-0"):
        if piece.upper() != "K" or abs(FILES.index(frm[0]) - FILES.index(to[0])) < 2:
            return False
        return (to[0] == "g") == (san in ("O-O", "0-0"))
    m = re.match(r"^([NBRQK])?([a-h])?([1-8])?x?([a-h][1-8])(=?([NBRQ]))?$", san)
    if not m:
        return False
    letter, dfile, drank, dest, _, prom = m.groups()
    if dest != to or (prom or "").lower() != promo:
        return False
    if (letter or "P") != piece.upper():
        return False
    if dfile and frm[0] != dfile:
        return False
    if drank and frm[1] != drank:
        return False
    return True


class Engine:
    def __init__(self, path):
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True, bufsize=1)

    def send(self, t):
        self.p.stdin.write(t + "\n")
        self.p.stdin.flush()

    def until(self, prefix):
        lines = []
        for line in self.p.stdout:
            line = line.rstrip("\n")
            lines.append(line)
            if line.startswith(prefix):
                return lines
        return lines

    def close(self):
        self.send("quit")
        self.p.wait()


def parse(line):
    """(fen, bm list, am list, id) of one EPD line."""
    fields = line.split()
    fen = " ".join(fields[:4]) + " 0 1"
    ops = " ".join(fields[4:])
    get = lambda op: (re.search(op + r" ([^;]+);", ops) or [None, ""])[1].split()
    ident = re.search(r'id "([^"]*)"', ops)
    return fen, get("bm"), get("am"), ident.group(1) if ident else "?"


def solve(path, movetime, hash_mb, lines):
    eng = Engine(path)
    eng.send(f"setoption name Hash value {hash_mb}")
    out = []
    for line in lines:
        fen, bm, am, ident = parse(line)
        eng.send("ucinewgame")
        eng.send("position fen " + fen)
        eng.send("perft 1")
        eng.send("isready")
        legal = [l.split(":")[0] for l in eng.until("readyok") if re.match(r"\S+: 1$", l)]
        eng.send(f"go movetime {movetime}")
        best = eng.until("bestmove")[-1].split()[1]
        board = board_of(fen)
        white = fen.split()[1] == "w"
        good = any(san_matches(s, best, board, white) for s in bm) if bm else True
        bad = any(san_matches(s, best, board, white) for s in am)
        known = all(any(san_matches(s, u, board, white) for u in legal) for s in bm + am)
        out.append((ident, good and not bad, best, bm, am, known))
    eng.close()
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("epd", nargs="+")
    ap.add_argument("--engine", default="build/release/veltrane")
    ap.add_argument("--movetime", type=int, default=2000)
    ap.add_argument("--hash", type=int, default=16)
    ap.add_argument("--workers", type=int, default=4)
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args()
    total_solved = total = 0
    for path in args.epd:
        lines = [l for l in open(path) if l.strip() and not l.startswith("#")]
        chunks = [lines[i::args.workers] for i in range(args.workers)]
        results = []
        with concurrent.futures.ThreadPoolExecutor(args.workers) as ex:
            for r in ex.map(lambda c: solve(args.engine, args.movetime, args.hash, c), chunks):
                results += r
        solved = sum(1 for r in results if r[1])
        unreadable = sum(1 for r in results if not r[5])
        for ident, ok, best, bm, am, known in results:
            if args.verbose and not ok:
                print(f"  {ident}: played {best}, bm {' '.join(bm)} am {' '.join(am)}")
        print(f"{path}: {solved}/{len(results)} solved at {args.movetime} ms"
              + (f" ({unreadable} with unreadable moves)" if unreadable else ""), flush=True)
        total_solved += solved
        total += len(results)
    print(f"total: {total_solved}/{total}")


if __name__ == "__main__":
    sys.exit(main())
