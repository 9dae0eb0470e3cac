"""The work done on the workers: making a shard, and running a query on one.

These functions run in Dask worker processes that need not have this package installed:
the client ships them by value, with loops.py, so this module uses the standard library
only (and Dask's own get_worker, which every worker has). Each function returns a plain
dict; a shard that cannot be read or made gives {"error": text} instead of raising, so
that the client can name every bad shard of a run at once.
"""

import fcntl
import hashlib
import json
import os
import stat
import subprocess

from .loops import LoopDied, ask as ask_loop, given_up

CHUNK = 1 << 20
FAULT = b"info string Fault: "  # a loop's fault, told for programs as JSON


def sha256_of(f, lines=None):
    """The SHA-256 of an open file's bytes, in hexadecimal; the file's line feeds are
    counted on the way into lines[0] when a list is given."""
    digest = hashlib.sha256()
    for block in iter(lambda: f.read(CHUNK), b""):
        digest.update(block)
        if lines is not None:
            lines[0] += block.count(b"\n")
    return digest.hexdigest()


def sha256_of_path(path, lines=None):
    with open(path, "rb") as f:
        return sha256_of(f, lines)


def shard_files(name):
    """The files that making the shard `name` writes in its folder."""
    return [name + ".pgn.part", name + ".pgn", name + ".trovik", name + ".trovik.idx"]


def written_over(source, folder, names):
    """The first of the names in the folder that is the source file itself (the same
    device and inode, also through a link), or None."""
    try:
        origin = os.stat(source)
    except OSError:
        return None
    for name in names:
        try:
            target = os.stat(os.path.join(folder, name))
        except OSError:
            continue
        if (target.st_dev, target.st_ino) == (origin.st_dev, origin.st_ino):
            return name
    return None


def this_worker():
    """The Dask worker running the task, or None outside a worker."""
    try:
        from distributed import get_worker
        return get_worker()
    except (ImportError, ValueError):
        return None


def holder_name():
    """How the manifest names the worker that holds a shard on its own disk: the worker's
    name when it was given one (it survives a restart), else its host."""
    worker = this_worker()
    if worker is None:
        return None
    host = worker.address.split("://")[-1].rsplit(":", 1)[0]
    name = str(worker.name)
    return name if name and name != worker.address else host


def veltrane_env(slots):
    """The environment of a veltrane run: VELTRANE_THREADS is the worker's share of its
    machine's cores (the cores divided by the tasks the host's workers run at once),
    unless the worker was started with VELTRANE_THREADS set."""
    env = dict(os.environ)
    if "VELTRANE_THREADS" not in env:
        worker = this_worker()
        host = worker.address.split("://")[-1].rsplit(":", 1)[0] if worker else None
        cores = len(os.sched_getaffinity(0))
        env["VELTRANE_THREADS"] = str(max(1, cores // max(1, slots.get(host, 1))))
    return env


ARGUMENT_BYTES = 1 << 17  # the most bytes one argument of a program may take on Linux


def query_words(query):
    """A query as arguments of a veltrane command, which joins its arguments with spaces:
    cut at spaces into pieces that each fit in one argument (a long query does not fit in
    one). A word too long for an argument stays whole: the program then cannot start."""
    pieces, piece, size = [], [], 0
    for word in query.split(" "):
        length = len(word.encode("utf-8", "surrogateescape")) + 1
        if piece and size + length > ARGUMENT_BYTES:
            pieces.append(" ".join(piece))
            piece, size = [], 0
        piece.append(word)
        size += length
    return pieces + [" ".join(piece)]


def run_veltrane(binary, args, slots):
    """Runs veltrane with the worker's thread share; (status, stdout bytes, stderr text,
    faults: none in one-shot mode)."""
    done = subprocess.run([binary] + args, stdin=subprocess.DEVNULL, capture_output=True,
                          env=veltrane_env(slots))
    return done.returncode, done.stdout, done.stderr.decode("utf-8", "replace").strip(), []


def locked_folder(folder, how):
    """A descriptor of the folder holding flock(how) on it. Every make that writes into
    the folder holds the lock shared (its client, and its shards' tasks while they
    write), and a client takes it alone for a moment first: so no two makes write into
    one folder at once, nor one after the client of another was killed while its tasks
    run. The lock ends with the descriptor, however its process ends; BlockingIOError
    when a lock that is not waited for is held."""
    fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    try:
        fcntl.flock(fd, how)
    except BaseException:
        os.close(fd)
        raise
    return fd


def copy_range(source, offset, size, target):
    """Copies size bytes of source from offset into target (written beside it, then
    renamed, so that a failed copy leaves no partial shard)."""
    partial = target + ".part"
    with open(source, "rb") as fin, open(partial, "wb") as fout:
        done = 0
        while done < size:
            sent = os.sendfile(fout.fileno(), fin.fileno(), offset + done, size - done)
            if sent == 0:
                raise OSError(f"{source} ends before byte {offset + size}")
            done += sent
    os.replace(partial, target)


def make_shard(shard, source, folder, binary, slots):
    """Cuts the shard's bytes out of the source PGN file into the shard folder and runs
    "veltrane make" on them; {"entry": the shard's manifest entry, "notes": make's
    messages, "lines": the shard's line feeds}, or {"error": ...} (with the notes and
    lines when make itself failed). Nothing is written when a file of the shard would
    replace the source."""
    name = shard["name"]
    pgn = name + ".pgn"
    same = written_over(source, folder, shard_files(name))
    if same:
        return {"error": f"{name}: could not create {same}: it is the input file"}
    try:
        os.makedirs(folder, exist_ok=True)
        lock = locked_folder(folder, fcntl.LOCK_SH)
    except OSError as e:
        return {"error": f"{name}: could not write {pgn}: {e}"}
    try:
        return made_shard(shard, source, folder, binary, slots)
    finally:
        os.close(lock)


def made_shard(shard, source, folder, binary, slots):
    """make_shard's work, in the folder it holds the lock of."""
    name = shard["name"]
    pgn = name + ".pgn"
    try:
        copy_range(source, shard["offset"], shard["size"], os.path.join(folder, pgn))
        lines = [0]
        pgn_sha256 = sha256_of_path(os.path.join(folder, pgn), lines)
    except OSError as e:
        return {"error": f"{name}: could not write {pgn}: {e}"}
    # The shard's games get their offsets in the whole file: its answers need no rewriting.
    status, out, err, _ = run_veltrane(binary, ["make", os.path.join(folder, pgn), "--base",
                                                str(shard["offset"])], slots)
    # "make" reports skipped games on standard error; its progress words are left out.
    notes = [n for n in (line.replace("Processing...", "").strip() for line in err.splitlines())
             if n and n != "done"]
    if status != 0:
        return {"error": f"{name}: make failed (status {status})", "notes": notes,
                "lines": lines[0]}
    stats = json.loads(out, strict=False)  # a line break of the file's name comes as it is
    entry = dict(shard)
    entry.update({"games": stats["Games"], "moves": stats["Moves"],
                  "incorrect moves": stats["Incorrect moves"]})
    database = name + ".trovik"
    files = [("pgn", pgn), ("database", database), ("index", database + ".idx")]
    for role, file_name in files:
        path = os.path.join(folder, file_name)
        if role == "index" and not os.path.exists(path):
            continue
        entry[role] = file_name
        entry[role + " size"] = os.path.getsize(path)
        entry[role + " sha256"] = pgn_sha256 if role == "pgn" else sha256_of_path(path)
    return {"entry": entry, "holder": holder_name(), "notes": notes, "lines": lines[0]}


def check_place(role, file_name, folder):
    """None when the file lies in the folder (links resolved), else the fault. Nothing
    about a file outside the folder is looked at."""
    inside = os.path.realpath(folder)
    if os.path.commonpath([inside, os.path.realpath(os.path.join(folder, file_name))]) != inside:
        return f"{role} {file_name} lies outside the manifest's folder"
    return None


def version_of(path, status):
    """What a user cannot restore after changing the file in place or putting another in
    its place: its device, inode, size, change time, with the modification time."""
    return (path, status.st_dev, status.st_ino, status.st_size, status.st_mtime_ns,
            status.st_ctime_ns)


def check_file(shard, role, folder, versions):
    """None when the shard's file of this role is as the manifest says, else the fault;
    the version checked goes to versions[role]. The checksum is read once per worker
    process and file version, so a changed file is read again."""
    file_name = shard.get(role)
    if not file_name:
        return None
    fault = check_place(role, file_name, folder)
    if fault:
        return fault
    path = os.path.join(folder, file_name)
    try:
        # Not blocking: a FIFO in the file's place is refused below rather than waited on.
        f = open(os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC), "rb")
    except FileNotFoundError:
        return f"{role} {file_name} is missing"
    except OSError as e:
        return f"{role} {file_name} cannot be read: {e.strerror}"
    with f:
        status = os.fstat(f.fileno())
        if not stat.S_ISREG(status.st_mode):
            return f"{role} {file_name} is not a regular file"
        if status.st_size != shard[role + " size"]:
            return (f"{role} {file_name} has {status.st_size} bytes, the manifest says "
                    f"{shard[role + ' size']}")
        worker = this_worker()
        checked = worker.__dict__.setdefault("veltrane_checked", {}) if worker else {}
        version = version_of(path, status)
        if checked.get(version) != shard[role + " sha256"]:
            try:
                digest = sha256_of(f)
            except OSError as e:
                return f"{role} {file_name} cannot be read: {e.strerror}"
            if digest != shard[role + " sha256"]:
                return f"{role} {file_name} is damaged: its checksum differs from the manifest's"
            checked[version] = digest
    versions[role] = version
    return None


def shard_faults(command, shard, folder, versions):
    """The faults of the shard's files that the command reads, before any is read, their
    versions checked going to `versions`. An index the manifest does not list is still
    read by veltrane when it lies beside the database, so it too must lie in the folder."""
    roles = ["database", "index"] + (["pgn"] if command == "games" else [])
    faults = [check_file(shard, role, folder, versions) for role in roles]
    unlisted = shard["database"] + ".idx"
    if "index" not in shard and os.path.lexists(os.path.join(folder, unlisted)):
        faults.append(check_place("index", unlisted, folder))
    return [f for f in faults if f]


def replaced_files(shard, versions):
    """The checked files of the shard that are no longer the versions checked: another
    file put in a file's place, or a file changed, while veltrane read them."""
    faults = []
    for role, version in versions.items():
        try:
            now = version_of(version[0], os.stat(version[0]))
        except OSError:
            now = None
        if now != version:
            faults.append(f"{role} {shard[role]} changed while the query read it")
    return faults


def quoted(name):
    """A file name as a command loop reads it in a line: in double quotes, a backslash
    before each backslash and double quote of the name."""
    return '"' + name.replace("\\", "\\\\").replace('"', '\\"') + '"'


def loop_run(database, binary, slots):
    """run(args) for "trovik" queries on the worker's kept command loop of the database, as
    run_veltrane gives them: (status, standard output, standard error, faults). The loop's
    warning lines ("info string Warning: ...") go to standard error as one-shot veltrane
    writes them, its Fault lines to the faults (their JSON objects); a refusal (no answer
    document) has status 1."""
    worker = this_worker()
    threads = int(veltrane_env(slots)["VELTRANE_THREADS"])

    def run(args):
        line = ("trovik %s %s" % (quoted(args[1]), args[2])).encode("utf-8", "surrogateescape")
        try:
            out, err = ask_loop(worker, args[1], binary, threads, line, given_up(worker))
        except LoopDied:
            return 1, b"", "the command loop ended while it answered, twice", []
        lines = out.split(b"\n")
        faults = [json.loads(ln[len(FAULT):]) for ln in lines if ln.startswith(FAULT)]
        said = [ln[len(b"info string "):].decode("utf-8", "replace") for ln in lines
                if ln.startswith(b"info string ") and not ln.startswith(FAULT)]
        answer = b"\n".join(ln for ln in lines if not ln.startswith(b"info string ")).strip()
        return (0 if answer else 1), answer, "\n".join(said + err.splitlines()).strip(), faults
    return run


def query_shard(command, shard, folder, binary, query, slots, kept=False):
    """Runs "veltrane trovik" or "veltrane games" on one shard after checking its files;
    {"answer": document, "missing tags": {...}} or {"games": PGN text}, both bytes, with
    "warnings" (veltrane's warning lines, each once), or {"error": ...}. With kept, a
    trovik query runs on the worker's kept loop of the shard, and the command "count"
    gives {"count": the answer's match count} instead of the answer. A query that
    veltrane refuses gives {"refused": its message}. A tag name of the
    "headers" list that no game of the shard holds is left out of the shard's query (its
    games show no such tag) and named in "missing tags", with veltrane's refusal of it:
    the whole database refuses only a name that every shard misses. An index that does
    not belong to the database is an error: the manifest was made with matching files.
    Both are told by the loop's Fault lines."""
    versions = {}
    faults = shard_faults(command, shard, folder, versions)
    if faults:
        return {"error": f"{shard['name']}: " + "; ".join(faults)}
    database = os.path.join(folder, shard["database"])
    counting = command == "count"
    command = "trovik" if counting else command
    # A name with a line break cannot be given in a loop's line: veltrane then runs once.
    if kept and command == "trovik" and not any(c in database for c in "\r\n"):
        run = loop_run(database, binary, slots)
    else:
        def run(args):
            return run_veltrane(binary, args[:2] + query_words(args[2]), slots)
    missing, warnings = {}, []
    while True:
        status, out, err, faults = run([command, database, query])
        if {"fault": "foreign index"} in faults:
            return {"error": f"{shard['name']}: index {shard['database']}.idx does not belong "
                             f"to database {shard['database']}"}
        warnings += [w for w in err.splitlines() if "Warning:" in w and w not in warnings]
        tags = [f["tag"] for f in faults if f.get("fault") == "missing tag"]
        if not tags:
            break
        missing[tags[0]] = err.splitlines()[-1]  # the refusal, as veltrane says it
        parsed = json.loads(query)
        parsed["headers"] = [n for n in parsed["headers"] if n not in missing]
        if not parsed["headers"]:
            parsed["headers"] = False  # its matches then show no tags: the merge adds them
        query = json.dumps(parsed)
    replaced = replaced_files(shard, versions)
    if replaced:
        return {"error": f"{shard['name']}: " + "; ".join(replaced)}
    if status != 0:
        last = err.splitlines()[-1] if err else ""
        if last.startswith("Invalid query: "):
            return {"refused": last, "warnings": warnings}
        return {"error": f"{shard['name']}: {command} failed (status {status}): {err}"}
    if counting:
        return {"count": json.loads(out)["match count"], "warnings": warnings}
    if command == "games":
        return {"games": out, "warnings": warnings}
    return {"answer": out, "missing tags": missing,
            "warnings": warnings}
