#!/usr/bin/env python3
"""Runs tools/include_guard.py on small scratch source trees and checks its exact
output and exit status: each include out of place is named with its file and
line, the allowed ones pass, system headers and other folders are left alone.
Inside the database each room includes only itself and the rooms below it, and
declares its names in its own namespace: each namespace holding a declaration out
of place is named once per file, at its first declaration.

    tests/tools/include_guard_test.py --guard tools/include_guard.py
"""
import argparse
import os
import subprocess
import sys
import tempfile

# (files of the scratch tree: path -> text; the expected output; the expected status)
CASES = [
    ({"database/scan.cpp": '#include "database/scan.h"\n#include "board/position.h"\n'
                           '#include "clock.h"\n#include <vector>\n'}, "", 0),
    ({"database/make.cpp": '#include "database/make.h"\n#include "uci.h"\n'},
     'src/database/make.cpp:2: includes "uci.h": '
     'the database may include only board/, database/ and clock.h\n', 1),
    ({"database/results.h": '  #  include "misc.h"\n',
      "database/x/deep.cpp": '#include "search/thread.h"\n'},
     'src/database/results.h:1: includes "misc.h": '
     'the database may include only board/, database/ and clock.h\n'
     'src/database/x/deep.cpp:1: includes "search/thread.h": '
     'the database may include only board/, database/ and clock.h\n', 1),
    ({"server/main.cpp": '#include "server/server.h"\n#include "database/make.h"\n'
                         '#include "startup.h"\n'},
     'src/server/main.cpp:3: includes "startup.h": '
     'the server may include only board/, database/, server/ and clock.h\n', 1),
    ({"board/position.cpp": '#include "eval/psqt.h"\n#include "tablebases/tbprobe.h"\n'},
     'src/board/position.cpp:2: includes "tablebases/tbprobe.h": '
     'the board may include only board/ and eval/psqt.h\n', 1),
    ({"uci.cpp": '#include "database/query.h"\n#include "search/thread.h"\n',
      "search/search.cpp": '#include "database/trovik.h"\n'}, "", 0),
    ({"server_exec.cpp": '#include "server/server.h"\n'},
     'src/server_exec.cpp:1: includes "server/server.h": only the server includes server/\n', 1),
    ({"database/notes.txt": '#include "uci.h"\n'}, "", 0),
    # The database's rooms, bottom first: common, format, index, pgn, query, scan, commands.
    ({"database/commands/make.cpp": '#include "database/commands/make.h"\n'
                                    '#include "database/scan/run.h"\n#include "database/common/x.h"\n',
      "database/index/reader.cpp": '#include "database/format/record.h"\n#include "database/index/i.h"\n',
      "database/common/file.cpp": '#include "database/common/file.h"\n#include "board/types.h"\n'},
     "", 0),
    ({"database/pgn/scanner.h": '#include "database/query/records.h"\n#include "database/pgn/san.h"\n',
      "database/common/db_shape.cpp": '#include "database/format/record.h"\n'},
     'src/database/common/db_shape.cpp:1: includes "database/format/record.h": '
     'database/common/ may include only database/common/\n'
     'src/database/pgn/scanner.h:1: includes "database/query/records.h": '
     'database/pgn/ may include only database/common/, database/format/, database/index/ '
     'and database/pgn/\n', 1),
    # A room's include of a database header outside the rooms is out of place; files
    # outside the rooms (and folders that are no room) keep the library's rule only.
    ({"database/scan/scan.cpp": '#include "database/loose.h"\n#include "uci.h"\n',
      "database/loose.cpp": '#include "database/commands/games.h"\n',
      "database/attic/old.cpp": '#include "database/commands/games.h"\n'},
     'src/database/scan/scan.cpp:1: includes "database/loose.h": database/scan/ may include '
     'only database/common/, database/format/, database/index/, database/pgn/, database/query/ '
     'and database/scan/\n'
     'src/database/scan/scan.cpp:2: includes "uci.h": '
     'the database may include only board/, database/ and clock.h\n', 1),
    # Each room's names in its namespace, or one nested in it; another room's types may
    # be declared ahead in that room's namespace. Braces in comments, strings and
    # preprocessor lines do not count.
    ({"database/common/file_guard.h": '#include <string>\nnamespace Trovik::Common::FileGuard {\n'
                                      'bool survive_cuts();\n}  // namespace Trovik::Common::FileGuard\n',
      "database/index/tags.h": 'namespace Trovik::Indexing {\nnamespace TagBytes {\n'
                               'inline bool is(char c) { return c == \'{\'; }\n}\n'
                               'class Index { int games; };\n}\n',
      "database/scan/explorer.h": '#define OPEN {\nnamespace Trovik::Format {\nstruct RecordBoard;\n'
                                  'enum GameResult : std::uint8_t;\n}\n'
                                  'namespace Trovik::Scan {\n// a brace } in a comment\n'
                                  'const char* text = "}";\nnamespace {\nint f() { return 1; }\n}\n'
                                  'struct Tally { int games = 0; };\n}  // namespace Trovik::Scan\n'},
     "", 0),
    ({"database/query/compiler.h": 'namespace Trovik {\nstruct Query;\nbool compile();\n'
                                   'bool parse();\n}\n',
      "database/query/records.h": 'namespace Trovik::Querying {\nstruct Query { int limit; };\n}\n'
                                  'namespace Trovik::Scan {\nstruct Tally { int games; };\n'
                                  'class Chunks;\n}\nvoid loose() {}\nint count = 0;\n',
      "database/pgn/scanner.cpp": 'namespace Parser {\nnamespace {\nint table[4];\n}\n'
                                  'void scan() {}\n}  // namespace Parser\n',
      "database/loose.cpp": 'namespace Trovik {\nint anything;\n}\n'},
     'src/database/pgn/scanner.cpp:3: declares in namespace "Parser": '
     'database/pgn/ declares its names in namespace Trovik::Pgn\n'
     'src/database/query/compiler.h:2: declares in namespace "Trovik": '
     'database/query/ declares its names in namespace Trovik::Querying\n'
     'src/database/query/records.h:5: declares in namespace "Trovik::Scan": '
     'database/query/ declares its names in namespace Trovik::Querying\n'
     'src/database/query/records.h:8: declares in the global namespace: '
     'database/query/ declares its names in namespace Trovik::Querying\n', 1),
]


def run_case(guard, files):
    with tempfile.TemporaryDirectory() as top:
        src = os.path.join(top, "src")
        os.makedirs(src)
        for path, text in files.items():
            full = os.path.join(src, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        r = subprocess.run([sys.executable, guard, src], capture_output=True, text=True, timeout=60)
        return r.stdout, r.stderr, r.returncode


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--guard", required=True)
    args = parser.parse_args()
    failed = 0
    for files, out, status in CASES:
        got_out, got_err, got_status = run_case(args.guard, files)
        if (got_out, got_err, got_status) != (out, "", status):
            failed += 1
            print(f"FAIL {sorted(files)}: status {got_status} (expected {status})\n"
                  f"output:\n{got_out}expected:\n{out}errors:\n{got_err}")
    missing = subprocess.run([sys.executable, args.guard, "/nonexistent/src"],
                             capture_output=True, text=True, timeout=60)
    if (missing.stdout, missing.stderr, missing.returncode) != ("", "No source folder /nonexistent/src\n", 2):
        failed += 1
        print(f"FAIL missing folder: {missing.returncode} {missing.stdout!r} {missing.stderr!r}")
    print(f"{len(CASES) + 1 - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
