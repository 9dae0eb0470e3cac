"""The manifest of a sharded database: a JSON file in the shards' folder that lists, per
shard, its files (PGN part, database, index) with their sizes and SHA-256 checksums, the
shard's byte offset and size in the whole PGN file, its game and move counts, and, when
the shard lies on workers' own disks, the workers that hold it. File names are relative
to the manifest's folder, which is the same path on every machine.
"""

import json
import os

from .errors import Failure

FORMAT = "veltrane-cluster manifest 1"
NAME = "manifest.json"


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


SHARD_KEYS = {"name": str, "offset": int, "size": int, "database": str,
              "database size": int, "database sha256": str}


def read(path):
    """(shard folder, shard entries) of a manifest; Failure when it cannot be used."""
    try:
        with open(path) as f:
            document = json.load(f)
    except (OSError, ValueError) as e:
        raise Failure(f"Could not read manifest {path}: {e}")
    if not isinstance(document, dict) or document.get("format") != FORMAT:
        raise Failure(f"Not a veltrane-cluster manifest: {path}")
    shards = document.get("shards")
    if not isinstance(shards, list) or not shards:
        raise Failure(f"Manifest {path} lists no shards")
    for k, shard in enumerate(shards):
        for key, kind in SHARD_KEYS.items():
            if not isinstance(shard, dict) or not isinstance(shard.get(key), kind):
                raise Failure(f"Manifest {path}: shard {k} has no valid \"{key}\"")
    return os.path.dirname(os.path.abspath(path)), shards
