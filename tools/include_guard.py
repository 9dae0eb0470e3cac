#!/usr/bin/env python3
"""Checks that the sources include one another in the order of the libraries.

The board (src/board) is the bottom layer: it includes only itself and the
piece-square tables it keeps a position's score with. The game database
(src/database) includes the board, itself and the clock; the server
(src/server) those and itself. Neither reaches the search, the evaluation, the
tablebases, the command loop, the options or the console, so the engine may use
the database but never the other way round. Nothing outside src/server includes
the server.

Inside the database the rooms are layers, from the bottom: common (files, threads,
text), format (the records and the index's layout), index, pgn, query, scan and
commands. A file of a room includes only its own room and the rooms below it.

    tools/include_guard.py [SRC]     (SRC: the source folder, default src/)

Prints one line per include out of place, "FILE:LINE: includes "NAME": RULE",
and exits 1 when there is any; prints nothing and exits 0 otherwise.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')

# Folder: (the includes allowed, as folder prefixes or exact names; the rule's text).
LAYERS = {
    "board": (("board/", "eval/psqt.h"),
              "the board may include only board/ and eval/psqt.h"),
    "database": (("board/", "database/", "clock.h"),
                 "the database may include only board/, database/ and clock.h"),
    "server": (("board/", "database/", "server/", "clock.h"),
               "the server may include only board/, database/, server/ and clock.h"),
}
SERVER_RULE = "only the server includes server/"

# The database's rooms, bottom first.
ROOMS = ("common", "format", "index", "pgn", "query", "scan", "commands")


def room_rule(room):
    below = ["database/" + r + "/" for r in ROOMS[:ROOMS.index(room) + 1]]
    listed = below[0] if len(below) == 1 else ", ".join(below[:-1]) + " and " + below[-1]
    return f"database/{room}/ may include only {listed}"


def room_fault(folder, rel, name):
    """The rule an include of the database breaks between rooms, or None."""
    parts = rel.split(os.sep)
    if folder != "database" or len(parts) < 2 or parts[1] not in ROOMS:
        return None
    if not name.startswith("database/"):
        return None
    room = parts[1]
    target = name.split("/")[1] if name.count("/") >= 2 else ""
    if target in ROOMS and ROOMS.index(target) <= ROOMS.index(room):
        return None
    return room_rule(room)


def allowed(name, permitted):
    return any(name.startswith(p) if p.endswith("/") else name == p for p in permitted)


def faults(src):
    found = []
    for root, dirs, files in os.walk(src):
        dirs.sort()
        rel = os.path.relpath(root, src)
        folder = "" if rel == "." else rel.split(os.sep)[0]
        for f in sorted(files):
            if not f.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, f)
            shown = os.path.relpath(path, os.path.dirname(os.path.abspath(src)))
            with open(path, encoding="utf-8", errors="replace") as text:
                for number, line in enumerate(text, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    name = m.group(1)
                    if folder in LAYERS:
                        permitted, rule = LAYERS[folder]
                        if not allowed(name, permitted):
                            found.append(f'{shown}:{number}: includes "{name}": {rule}')
                        elif (fault := room_fault(folder, rel, name)):
                            found.append(f'{shown}:{number}: includes "{name}": {fault}')
                    elif name.startswith("server/"):
                        found.append(f'{shown}:{number}: includes "{name}": {SERVER_RULE}')
    return found


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else "src"
    if not os.path.isdir(src):
        print(f"No source folder {src}", file=sys.stderr)
        return 2
    found = faults(src)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
