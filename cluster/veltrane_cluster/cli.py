"""veltrane-cluster: make, query and export a database sharded over a Dask cluster.

    veltrane-cluster make BIG.pgn OUTDIR [--shards N] [--local-disks]
    veltrane-cluster trovik MANIFEST QUERY
    veltrane-cluster games MANIFEST QUERY
    veltrane-cluster serve MANIFEST [PORT] [--listen ADDR] [--engine-threads N] [--engine-hash MB]
                           [--syzygy PATH] [--analysis-time S] [--no-engine]

Each worker runs the single-machine veltrane on the shards it is given; this front-end cuts
the PGN file, writes the manifest, refuses bad queries, and merges the shards' answers.
"""

import argparse
import errno
import fcntl
import json
import math
import os
import shutil
import signal
import subprocess
import sys
import time

from . import manifest, merge, tasks
from .errors import Failure, Refusal
from .places import whole_file_places
from .progress import Progress

SHARD_BYTES = 1 << 30  # the default shard count keeps shards at most this large
GAMES_WINDOW = 2000  # games per shard task of a games list: what the front-end holds per task


def find_binary(script_folder):
    """The veltrane binary: beside this script (installed), in the checkout's Release
    build, or on PATH."""
    for candidate in (os.path.join(script_folder, "veltrane"),
                      os.path.join(script_folder, "..", "build", "release", "veltrane")):
        if os.access(candidate, os.X_OK):
            return os.path.abspath(candidate)
    return shutil.which("veltrane")


def count(text):
    """A count given as an option (shards, workers): a whole number, 0 for the default."""
    if not text.isdigit():
        raise argparse.ArgumentTypeError(f"'{text}' is not a whole number of 0 or more "
                                         f"(0: the default)")
    return int(text)


def parser(script_folder):
    common = argparse.ArgumentParser(add_help=False)
    common.add_argument("--scheduler", metavar="tcp://HOST:PORT",
                        help="a running Dask scheduler (default: start a local cluster)")
    common.add_argument("--workers", type=count, metavar="N",
                        help="worker processes of the local cluster (default: cores / 4)")
    common.add_argument("--veltrane", default=find_binary(script_folder), metavar="PATH",
                        help="the veltrane binary, at the same path on every worker "
                             "(default: %(default)s)")
    common.add_argument("--wait", type=float, default=10.0, metavar="SECONDS",
                        help="how long a shard may lack a live worker before the command "
                             "fails (default 10)")
    top = argparse.ArgumentParser(prog="veltrane-cluster",
                                  description="Veltrane's game database sharded over a Dask cluster.")
    commands = top.add_subparsers(dest="command", required=True)
    make = commands.add_parser("make", parents=[common], help="cut a PGN file into shards and make them")
    make.add_argument("pgn")
    make.add_argument("outdir")
    make.add_argument("--shards", type=count, metavar="N",
                      help="shard count (default: the workers' threads, shards of at most 1 GiB)")
    make.add_argument("--local-disks", action="store_true",
                      help="OUTDIR is on each worker's own disk: the manifest records the holder")
    serve = commands.add_parser("serve", parents=[common],
                                help="serve the page and the HTTP API of veltrane serve")
    serve.add_argument("manifest")
    serve.add_argument("port", nargs="?", type=int, default=8480, help="(default 8480; 0: any)")
    serve.add_argument("--listen", default="127.0.0.1", metavar="ADDR",
                       help="the address to listen on (default 127.0.0.1)")
    serve.add_argument("--page", metavar="DIR", help="the page's files (default: found beside)")
    serve.add_argument("--allow-origin", metavar="ORIGIN",
                       help="a web origin whose pages may post queries")
    serve.add_argument("--engine-threads", metavar="N",
                       help="the local engine's Threads (1 to 128; default half the cores)")
    serve.add_argument("--engine-hash", metavar="MB", help="its Hash (default 256)")
    serve.add_argument("--syzygy", metavar="PATH", help="its SyzygyPath")
    serve.add_argument("--analysis-time", metavar="S",
                       help="the longest an analysis searches (default 60; 0: no limit)")
    serve.add_argument("--no-engine", action="store_true",
                       help="start no engine: /api/analysis gets 503")
    for name in ("trovik", "games"):
        query = commands.add_parser(name, parents=[common], help=f"run a query like veltrane {name}")
        query.add_argument("manifest")
        query.add_argument("query", nargs="+")
    return top


def main(argv, script_folder):
    args = parser(script_folder).parse_args(argv)
    if not args.veltrane:
        print("veltrane binary not found: give --veltrane PATH", file=sys.stderr)
        return 1
    try:
        if args.command == "serve":
            from .serve import serve  # Tornado is loaded only for the server
            return serve(args, script_folder)
        status = make(args) if args.command == "make" else query(args)
        sys.stdout.flush()  # here, where a reader that has gone is seen
        return status
    except Failure as e:
        print(e, file=sys.stderr)
        return 1
    except BrokenPipeError:
        end_by_signal(signal.SIGPIPE)
    except KeyboardInterrupt:  # Ctrl-C: the work given out was cancelled on the way here
        end_by_signal(signal.SIGINT)
    except (OSError, TimeoutError) as e:  # a lost scheduler, a folder that cannot be made
        print(f"veltrane-cluster: {e}", file=sys.stderr)
        return 1


def end_by_signal(number):
    """Ends the command as the single program ends when the reader of its output has gone
    (veltrane ... | head) or on Ctrl-C: quietly, killed by SIGPIPE or SIGINT. Python
    ignores the one and turns the other into an exception, so the signal is raised again
    with its default action; standard output, whose buffer could not be written or is
    not wanted, first goes to /dev/null so that nothing is reported at exit."""
    os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
    signal.signal(number, signal.SIG_DFL)
    os.kill(os.getpid(), number)


def open_cluster(args):
    from .scheduler import Cluster  # Dask is loaded only when there is work
    return Cluster(args.scheduler, args.workers, args.wait)


def failures(results, key):
    """The error texts among the tasks' results; None when every task gave `key`."""
    errors = [r["error"] for r in results if "error" in r]
    for r in results:
        if "error" not in r and "refused" not in r and key not in r:
            errors.append(f"unexpected answer from a worker: {r!r}")
    return errors


def make(args):
    source = os.path.abspath(args.pgn)
    try:
        size = os.path.getsize(source)
    except OSError as e:
        print(f"Could not read {args.pgn}: {e.strerror}", file=sys.stderr)
        return 1
    if not args.outdir:
        raise Failure("The output folder name is empty")
    outdir = os.path.abspath(args.outdir)
    start = time.monotonic()
    cluster = open_cluster(args)
    try:
        count = args.shards or max(cluster.total_slots(), math.ceil(size / SHARD_BYTES))
        cuts = shard_cuts(args.veltrane, source, count, size)
        shards = [{"name": f"shard-{k:04d}", "offset": cut, "size": end - cut}
                  for k, (cut, end) in enumerate(zip(cuts, cuts[1:] + [size]))]
        refuse_writing_over(source, args.outdir, shards)
        try:
            os.makedirs(outdir, exist_ok=True)
        except OSError as e:
            raise Failure(f"Could not create folder {args.outdir}: {e.strerror}")
        lock = writing_lock(outdir, args.outdir)
        slots = cluster.slots()
        jobs = [(s["name"], (s, source, outdir, args.veltrane, slots), None) for s in shards]
        progress = Progress(len(shards), size)
        try:
            results = cluster.run(tasks.make_shard, jobs, on_done=lambda k, r: progress.shard_done(
                shards[k]["size"], r.get("entry", {}).get("games", 0)))
        finally:
            progress.finish()
    finally:
        cluster.close()
    notes = placed_notes(shards, results)
    errors = failures([with_notes(r, n) for r, n in zip(results, notes)], "entry")
    if errors:
        print("\n".join(errors), file=sys.stderr)
        return 1
    entries = []
    for r, shard_notes in zip(results, notes):
        entry = r["entry"]
        if args.local_disks:
            entry["workers"] = [r["holder"]]
        entries.append(entry)
        for note in shard_notes:
            print(f"{entry['name']}: {note}", file=sys.stderr)
    path = manifest.write(outdir, source, size, entries)
    os.close(lock)
    elapsed = max(int((time.monotonic() - start) * 1000), 1)
    games = sum(e["games"] for e in entries)
    stats = {"Games": games, "Moves": sum(e["moves"] for e in entries),
             "Incorrect moves": sum(e["incorrect moves"] for e in entries),
             "Shards": len(entries), "Games/second": games * 1000 // elapsed,
             "MBytes/second": round(size / elapsed / 1000, 4), "Manifest": path,
             "Processing time (ms)": elapsed}
    print(json.dumps(stats, indent=4))
    return 0


def writing_lock(outdir, name):
    """The output folder's lock, held shared until the manifest is written; Failure when
    another make writes into the folder (its client, or the tasks of one killed)."""
    try:
        lock = tasks.locked_folder(outdir, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        raise Failure(f"Another veltrane-cluster make is writing into {name}")
    fcntl.flock(lock, fcntl.LOCK_SH)  # shared with this run's own tasks
    return lock


def refuse_writing_over(source, outdir, shards):
    """Failure when a file that the run would write (a shard's files, the manifest) is the
    source file itself, before anything is written."""
    names = [n for s in shards for n in tasks.shard_files(s["name"])] + manifest.files()
    same = tasks.written_over(source, outdir, names)
    if same:
        raise Failure(f"Could not create {os.path.join(outdir, same)}: it is the input file")


def with_notes(result, notes):
    """A shard's make result, its error (if any) followed by the shard's messages."""
    if "error" not in result or not notes:
        return result
    return dict(result, error=result["error"] + ": " + "\n".join(notes))


def placed_notes(shards, results):
    """Each shard's make messages with their places in the whole file: the games, lines
    and bytes before the shard are added (None once a shard before has failed)."""
    notes, games, lines = [], 0, 0
    for shard, r in zip(shards, results):
        notes.append([whole_file_places(n, games, lines, shard["offset"])
                      for n in r.get("notes", [])])
        games = r["entry"]["games"] + games if games is not None and "entry" in r else None
        lines = r["lines"] + lines if lines is not None and "lines" in r else None
    return notes


def check_query(binary, query):
    """(status, standard error) of the local "veltrane check": status 0 for a query that
    veltrane accepts (its warnings, if any, in the text), else 1 with its refusal, as
    "veltrane trovik" and "veltrane games" say them; (1, "") for a text that cannot be
    given to a program: a NUL byte (which no query holds), a word longer than an argument."""
    try:
        done = subprocess.run([binary, "check"] + tasks.query_words(query),
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
    except (ValueError, OSError) as e:
        if isinstance(e, OSError) and e.errno != errno.E2BIG:
            raise
        return 1, ""
    return done.returncode, done.stderr.decode("utf-8", "replace")


def shard_cuts(binary, source, count, size):
    """The start offsets of at most `count` shards of the first `size` bytes of the PGN
    file, the first 0: the places where the local veltrane's scanner starts a game
    ("veltrane cuts"), before that byte (a file written on since it was measured holds
    more)."""
    done = subprocess.run([binary, "cuts", source, str(count)], stdin=subprocess.DEVNULL,
                          capture_output=True)
    if done.returncode != 0:
        raise Failure(done.stderr.decode("utf-8", "replace").strip() or
                      f"veltrane cuts failed (status {done.returncode})")
    cuts = [int(line) for line in done.stdout.split()]
    return cuts[:1] + [cut for cut in cuts[1:] if cut < size]


def shard_query(query, skip, limit, drop=()):
    """The query text a shard runs: the whole query's conditions, the given skip and
    limit (0: none), without the keys in `drop`."""
    if not isinstance(query, dict):
        return json.dumps(query)
    shard = {k: v for k, v in query.items() if k not in ("skip", "limit") + tuple(drop)}
    if skip:
        shard["skip"] = skip
    if limit:
        shard["limit"] = limit
    return json.dumps(shard)


def paged_end(skip, limit):
    """The matches each shard must list for the whole list's skip and limit: skip + limit,
    saturated as veltrane saturates it (0: no limit)."""
    return min(skip + limit, (1 << 64) - 1) if limit else 0


def query(args):
    folder, shards, _ = manifest.read(args.manifest)
    text = " ".join(args.query)
    status, warnings = check_query(args.veltrane, text)
    sys.stderr.write(warnings)
    if status != 0:
        return status
    parsed = json.loads(text.lstrip(" \t\n\v\f\r").lstrip("\ufeff"))  # as veltrane skips them
    skip = parsed.get("skip", 0) if isinstance(parsed, dict) else 0
    limit = parsed.get("limit", 0) if isinstance(parsed, dict) else 0
    cluster = open_cluster(args)
    try:
        run = shard_runner(cluster, folder, shards, args.veltrane, warnings.splitlines())
        if args.command == "trovik":
            return trovik(run, args.veltrane, shards, parsed, skip, limit)
        return games(run, cluster, shards, parsed, skip, limit)
    finally:
        cluster.close()


def shard_runner(cluster, folder, shards, binary, told, warn=None, gave_up=None):
    """run(command, [(shard index, query text)...]): the shards' results in that order;
    Refusal when veltrane refuses the query, Failure naming the shards that failed. Trovik
    queries run on the workers' kept loops. The shards' warnings go to warn(text)
    (default: standard error), each once with the shard's name, except those of the query
    itself, which the check has already shown (`told`). gave_up() true ends the run."""
    slots = cluster.slots()
    shown = set()

    def run(command, pieces):
        jobs = [(shards[k]["name"], (command, shards[k], folder, binary, q, slots, True),
                 shards[k].get("workers")) for k, q in pieces]
        results = cluster.run(tasks.query_shard, jobs, gave_up=gave_up)
        refusals = [r["refused"] for r in results if "refused" in r]
        if refusals:
            raise Refusal(refusals[0])  # every shard refuses the query alike
        key = {"games": "games", "count": "count"}.get(command, "answer")
        errors = failures(results, key)
        if errors:
            raise Failure("\n".join(errors))
        for (k, _), r in zip(pieces, results):
            for warning in r.get("warnings", []):
                if warning not in told and (k, warning) not in shown:
                    shown.add((k, warning))
                    text = f"{shards[k]['name']}: {warning}"
                    warn(text) if warn else print(text, file=sys.stderr)
        return results
    return run


def trovik(run, binary, shards, parsed, skip, limit):
    document, _ = merged_answer(run, binary, shards, parsed, skip, limit)
    sys.stdout.buffer.write(document + b"\n")
    return 0


def merged_answer(run, binary, shards, parsed, skip, limit):
    """The whole file's answer document from the shards' answers, and the seconds that
    the merge itself took."""
    start = time.monotonic()
    # "sums": the shards give the sums behind the explorer's means and the order keys of
    # their matches, which the merge needs and leaves out.
    q = shard_query({**parsed, "sums": True} if isinstance(parsed, dict) else parsed, 0,
                    paged_end(skip, limit))
    results = run("trovik", [(k, q) for k in range(len(shards))])
    refuse_missing_tags(parsed, shards, results)
    merging = time.monotonic()
    elapsed = int((merging - start) * 1000)
    names = parsed.get("headers") if isinstance(parsed, dict) else None
    document = merge.document(binary, [r["answer"] for r in results], skip, limit, elapsed,
                              isinstance(names, list) and bool(names))
    return document, time.monotonic() - merging


def refuse_missing_tags(parsed, shards, results):
    """Refusal, with veltrane's message, when a name of the "headers" list is a tag that no
    game of any shard holds (a shard without games holds none) and some shard refused it:
    a database without games takes any name."""
    names = parsed.get("headers") if isinstance(parsed, dict) else None
    for name in names if isinstance(names, list) else []:
        refusals = [r.get("missing tags", {}).get(name) for r in results]
        if any(refusals) and all(s.get("games") == 0 or refusal
                                 for s, refusal in zip(shards, refusals)):
            raise Refusal(next(refusal for refusal in refusals if refusal))


def games(run, cluster, shards, parsed, skip, limit):
    """Writes the listed games in file order on standard output."""
    out = sys.stdout.buffer
    for text in game_texts(run, cluster, shards, parsed, skip, limit, GAMES_WINDOW):
        out.write(text)
        out.flush()
    return 0


def game_texts(run, cluster, shards, parsed, skip, limit, window=0):
    """The listed games' text in file order, piece by piece: a first pass counts each
    shard's matches (when skip or limit cut the list, or when a window is given), then
    the shards write their part of the list, a few at a time, each part at most `window`
    games when one is given, so that memory stays bounded however many games go out.
    "headers" plays no part, but its names are refused as veltrane refuses them."""
    names = parsed.get("headers") if isinstance(parsed, dict) else None
    if isinstance(names, list):
        q = json.dumps({"pass": True, "limit": 1, "headers": names})
        refuse_missing_tags(parsed, shards, run("trovik", [(k, q) for k in range(len(shards))]))
    unused = ("headers", "next-moves")
    if skip or limit or window:
        q = shard_query(parsed, 0, paged_end(skip, limit), unused)
        counts = [r["count"] for r in run("count", [(k, q) for k in range(len(shards))])]
        pieces = [(k, shard_query(parsed, s + at, min(window or n, n - at), unused))
                  for k, s, n in merge.window(counts, skip, limit)
                  for at in range(0, n, window or n)]
    else:
        q = shard_query(parsed, 0, 0, unused)
        pieces = [(k, q) for k in range(len(shards))]
    batch = max(2, cluster.total_slots())
    last = b""  # the end of the text given so far
    for at in range(0, len(pieces), batch):
        for r in run("games", pieces[at:at + batch]):
            if r["games"]:
                # The blank line between games takes the line end the games have.
                yield (b"\r\n" if last.endswith(b"\r\n") else b"\n" if last else b"") + r["games"]
                last = r["games"][-2:]
