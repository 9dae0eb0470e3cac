"""Refusing a bad query once, before any work goes out: the query is run by the local
veltrane on a one-game database made for the check, so that the cluster refuses exactly
what "veltrane trovik" and "veltrane games" refuse, with the same message and status."""

import json
import os
import re
import subprocess
import tempfile

TAGS = b"""[Event "Check"]
[Site "Here"]
[Date "2000.01.01"]
[Round "1"]
[White "White, A"]
[Black "Black, B"]
[Result "1-0"]
[WhiteElo "2000"]
[BlackElo "2000"]
[ECO "C20"]
"""
MOVES = b"""
1. e4 e5 1-0
"""
TAG_NAME = re.compile(r"[A-Za-z0-9_]+")


def check_game(query):
    """The check's game: its fixed tags, and a tag of every name that the query's "headers"
    list asks for, since whether some game has it is for the shards to say."""
    try:
        parsed = json.loads(query.lstrip("\ufeff"))
    except ValueError:
        parsed = None
    names = parsed.get("headers") if isinstance(parsed, dict) else None
    extra = b"".join(b'[%s "x"]\n' % name.encode() for name in (names if isinstance(names, list) else [])
                     if isinstance(name, str) and TAG_NAME.fullmatch(name))
    return TAGS + extra + MOVES


def check_query(binary, command, query):
    """(status, standard error) of the query on the one-game database: status 0 for a
    query veltrane accepts (its warnings, if any, in the text)."""
    env = dict(os.environ, VELTRANE_THREADS="1")
    with tempfile.TemporaryDirectory(prefix="veltrane-check-") as folder:
        pgn = os.path.join(folder, "check.pgn")
        with open(pgn, "wb") as f:
            f.write(check_game(query))
        made = subprocess.run([binary, "make", pgn], stdin=subprocess.DEVNULL,
                              capture_output=True, env=env)
        if made.returncode != 0:
            return made.returncode, made.stderr.decode("utf-8", "replace")
        done = subprocess.run([binary, command, os.path.join(folder, "check.trovik"), query],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, env=env)
        return done.returncode, done.stderr.decode("utf-8", "replace")
