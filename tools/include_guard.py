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
commands. A file of a room includes only its own room and the rooms below it, and
declares its names in its room's namespace (Trovik::Common, Trovik::Format,
Trovik::Indexing, Trovik::Pgn, Trovik::Querying, Trovik::Scan, Trovik::Commands) or
one nested in it; in another room's namespace it may only declare a type ahead
("class Index;").

    tools/include_guard.py [SRC]     (SRC: the source folder, default src/)

Prints one line per include out of place, "FILE:LINE: includes "NAME": RULE", and
one per namespace of a file holding a declaration out of place, at the first one,
"FILE:LINE: declares in namespace "NAME": RULE" (or "in the global namespace"), and
exits 1 when there is any; prints nothing and exits 0 otherwise.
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
# Each room's namespace (index and query are named for what they do: Index and Query
# are the names of types).
ROOM_NAMESPACES = {"common": "Trovik::Common", "format": "Trovik::Format",
                   "index": "Trovik::Indexing", "pgn": "Trovik::Pgn",
                   "query": "Trovik::Querying", "scan": "Trovik::Scan",
                   "commands": "Trovik::Commands"}
LIBRARY = "Trovik"

# What the namespace check reads past: comments, string and character literals (raw
# strings too) and preprocessor lines, each kept as its newlines.
NOT_CODE = re.compile(r'R"([^(\s]*)\((?:.|\n)*?\)\1"|"(?:\\.|[^"\\\n])*"|'
                      r"'(?:\\.|[^'\\\n])*'|//[^\n]*|/\*(?:.|\n)*?\*/|"
                      r"^[ \t]*#(?:[^\n]*\\\n)*[^\n]*", re.M)
TOKEN = re.compile(r"[A-Za-z_][A-Za-z0-9_]*(?:::[A-Za-z_][A-Za-z0-9_]*)*|\S")
# A declaration of a type ahead, the one thing a room may declare in another's namespace.
AHEAD = re.compile(r"^(?:(?:class|struct|union) \w+|enum(?: class| struct)? \w+(?: : [\w:]+)?) ;$")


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


def namespace_rule(room):
    return f"database/{room}/ declares its names in namespace {ROOM_NAMESPACES[room]}"


def code_tokens(text):
    """The tokens of the code of a C++ text, each with its line."""
    code = NOT_CODE.sub(lambda m: "\n" * m.group(0).count("\n"), text)
    line = 1
    last = 0
    for m in TOKEN.finditer(code):
        line += code.count("\n", last, m.start())
        last = m.start()
        yield m.group(0), line


def namespace_faults(text, room):
    """(line, namespace) of each namespace where a file of the room declares a name out of
    its room's namespace: at its first such declaration."""
    own = ROOM_NAMESPACES[room]
    found = []
    stack = []        # the open braces: a namespace's name ("" when anonymous) or None
    declaration = []  # the tokens of the declaration begun at namespace scope
    start = None      # its line and namespace
    flagged = set()   # the namespaces already named

    def finish():
        line, space = start
        inside = space == own or space.startswith(own + "::")
        ahead = space.startswith(LIBRARY + "::") and AHEAD.match(" ".join(declaration))
        if not inside and not ahead and space not in flagged:
            flagged.add(space)
            found.append((line, space))
        declaration.clear()

    tokens = list(code_tokens(text))
    i = 0
    while i < len(tokens):
        word, line = tokens[i]
        at_namespace_scope = None not in stack
        if word == "namespace" and at_namespace_scope and not declaration:
            j = i + 1
            while j < len(tokens) and tokens[j][0] not in ("{", "=", ";"):
                j += 1
            if j < len(tokens) and tokens[j][0] == "{":
                names = [t for t, _ in tokens[i + 1:j] if t != "inline"]
                stack.append(names[-1] if names else "")
                i = j + 1
                continue
        if word == "{":
            if at_namespace_scope and declaration:
                declaration.append(word)
            stack.append(None)
        elif word == "}":
            if stack:
                stack.pop()
            if None not in stack and declaration:
                finish()  # a body at namespace scope ended, and with it its declaration
        elif at_namespace_scope:
            if not declaration:
                start = (line, "::".join(entry for entry in stack if entry))
            declaration.append(word)
            if word == ";":
                finish()
        i += 1
    return found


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
            parts = rel.split(os.sep)
            if folder == "database" and len(parts) >= 2 and parts[1] in ROOMS:
                with open(path, encoding="utf-8", errors="replace") as text:
                    for number, space in namespace_faults(text.read(), parts[1]):
                        where = f'namespace "{space}"' if space else "the global namespace"
                        found.append(f"{shown}:{number}: declares in {where}: "
                                     f"{namespace_rule(parts[1])}")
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
