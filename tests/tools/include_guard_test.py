#!/usr/bin/env python3
"""Runs tools/include_guard.py on small scratch source trees and checks its exact
output and exit status: each include out of place is named with its file and
line, the allowed ones pass, system headers and other folders are left alone.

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
