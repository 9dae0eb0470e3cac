"""The manifest of a sharded database: a JSON file in the shards' folder that lists, per
shard, its files (PGN part, database, index) with their sizes and SHA-256 checksums, the
shard's byte offset and size in the whole PGN file, its game and move counts, and, when
the shard lies on workers' own disks, the workers that hold it. File names are relative
to the manifest's folder, which is the same path on every machine.
"""

import errno
import json
import os
import stat

from .errors import Failure

FORMAT = "veltrane-cluster manifest 2"  # 2: the shards' offsets are the whole file's
OLD_FORMATS = ("veltrane-cluster manifest 1",)
NAME = "manifest.json"
MAX_BYTES = 1 << 26  # some 100,000 shards: far more than a cluster makes


def write(folder, source, source_size, entries):
    """Writes folder/manifest.json (beside it first, then renamed); returns its path."""
    document = {
        "format": FORMAT,
        "source": os.path.basename(source),
        "source size": source_size,
        "games": sum(e["games"] for e in entries),
        "moves": sum(e["moves"] for e in entries),
        "shards": entries,
    }
    path = os.path.join(folder, NAME)
    with open(path + ".part", "w") as f:
        json.dump(document, f, indent=4)
        f.write("\n")
    os.replace(path + ".part", path)
    return path


def files():
    """The files that writing the manifest writes in its folder."""
    return [NAME + ".part", NAME]


SHARD_KEYS = {"name": str, "offset": int, "size": int, "games": int, "moves": int,
              "database": str, "database size": int, "database sha256": str}
TOTAL_KEYS = ("source size", "games", "moves")
ROLES = ("database", "index", "pgn")


def valid(value, kind):
    """True for a string, or for a whole number of 0 or more (JSON's true is none)."""
    if kind is int:
        return isinstance(value, int) and not isinstance(value, bool) and value >= 0
    return isinstance(value, kind)


def text_of(path):
    """The bytes of a manifest file; OSError, or ValueError for what is not a file of a
    manifest's size (a FIFO or a device is not waited on, nor read without end)."""
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    with open(fd, "rb") as f:
        status = os.fstat(fd)
        if stat.S_ISDIR(status.st_mode):
            raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), path)
        if not stat.S_ISREG(status.st_mode):
            raise ValueError("it is not a regular file")
        text = f.read(MAX_BYTES + 1)
    if len(text) > MAX_BYTES:
        raise ValueError(f"it is larger than {MAX_BYTES >> 20} MiB")
    return text


def read(path):
    """(shard folder, shard entries, source file name) of a manifest; Failure naming the
    first fault when it cannot be used."""
    try:
        document = json.loads(text_of(path))
    except (OSError, ValueError) as e:
        raise Failure(f"Could not read manifest {path}: {e}")
    except RecursionError:  # arrays in arrays, deeper than the parser goes
        raise Failure(f"Not a veltrane-cluster manifest: {path}")
    if isinstance(document, dict) and document.get("format") in OLD_FORMATS:
        raise Failure(f"Manifest {path} was made by an older veltrane-cluster, whose shards "
                      f"give their own offsets: run veltrane-cluster make again")
    if not isinstance(document, dict) or document.get("format") != FORMAT:
        raise Failure(f"Not a veltrane-cluster manifest: {path}")
    shards = document.get("shards")
    if not isinstance(shards, list) or not shards:
        raise Failure(f"Manifest {path} lists no shards")
    fault = entry_fault(document, shards) or tiling_fault(document, shards)
    if fault:
        raise Failure(f"Manifest {path}: {fault}")
    source = document.get("source")
    return (os.path.dirname(os.path.abspath(path)), shards,
            source if isinstance(source, str) else os.path.basename(path))


def entry_fault(document, shards):
    """The first key of the manifest or of a shard that is missing or invalid, or a file
    name that leaves the manifest's folder; None when all are valid."""
    for key in TOTAL_KEYS:
        if not valid(document.get(key), int):
            return f"no valid \"{key}\""
    for k, shard in enumerate(shards):
        for key, kind in SHARD_KEYS.items():
            if not isinstance(shard, dict) or not valid(shard.get(key), kind):
                return f"shard {k} has no valid \"{key}\""
        holders = shard.get("workers", ["any"])
        if not (isinstance(holders, list) and holders and all(valid(h, str) for h in holders)):
            return f"shard {k} has no valid \"workers\" (the names of the workers that hold it)"
        for role in ROLES:
            if role not in shard:
                continue
            name = shard[role]
            if not (valid(name, str) and valid(shard.get(role + " size"), int) and
                    valid(shard.get(role + " sha256"), str)):
                return f"{shard['name']} has no valid {role} file"
            if not name or os.path.isabs(name) or ".." in name.split("/") or "\0" in name:
                return (f"{shard['name']}: {role} {json.dumps(name)} is not a name in the "
                        f"manifest's folder")
        index = shard["database"] + ".idx"
        if shard.get("index", index) != index:
            return (f"{shard['name']}: index {json.dumps(shard['index'])} is not the database's "
                    f"index {index}")
    return None


def tiling_fault(document, shards):
    """The first way in which the shards fail to cover the source file exactly, in order
    and without gap or overlap, or to add up to its games and moves; None when they do."""
    names, end, previous = set(), 0, None
    for k, shard in enumerate(shards):
        name = shard["name"]
        if name in names:
            return f"shard {k} repeats the name {name}"
        names.add(name)
        if shard["offset"] != end:
            where = f"where {previous} ends" if previous else "the start of the source"
            return f"{name} starts at byte {shard['offset']}, not at byte {end} ({where})"
        end, previous = end + shard["size"], name
    size = document["source size"]
    if end < size:
        return f"the shards end at byte {end}, before the end of the source ({size} bytes)"
    if end > size:
        return f"{previous} ends at byte {end}, after the end of the source ({size} bytes)"
    for key in ("games", "moves"):
        total = sum(s[key] for s in shards)
        if total != document[key]:
            return f"the shards hold {total} {key}, the manifest says {document[key]}"
    return None
