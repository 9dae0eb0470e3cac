"""Merging the shards' answers into the document "veltrane trovik" gives on the database of
the whole PGN file: the local veltrane's "merge" command does it (skip and limit, totals,
next moves; the shards were made with their offsets in the whole file), so the merged
answer is written by the program that wrote the shards'.
"""

import subprocess

from .errors import Failure


def document(binary, answers, skip, limit, elapsed_ms, named_tags):
    """The merged answer document (without the final line feed) of the shards' answer
    documents, in shard order. named_tags: the query
    lists tags by name, so a match that a shard wrote without tags (it holds none of the
    names) shows empty ones."""
    done = subprocess.run([binary, "merge"] + (["--headers"] if named_tags else []) +
                          [str(skip), str(limit), str(elapsed_ms), str(len(answers))],
                          input=b"".join(answers), capture_output=True)
    if done.returncode != 0:
        raise Failure(done.stderr.decode("utf-8", "replace").strip() or
                      f"veltrane merge failed (status {done.returncode})")
    return done.stdout[:-1] if done.stdout.endswith(b"\n") else done.stdout


def window(counts, skip, limit):
    """The (shard, skip, count) pieces of the whole list's matches [skip, skip + limit)
    for shards holding counts[k] matches each (limit 0: no end)."""
    pieces = []
    first, end = skip, (skip + limit if limit else None)
    start = 0
    for k, count in enumerate(counts):
        lo, hi = max(first, start), start + count if end is None else min(end, start + count)
        if hi > lo:
            pieces.append((k, lo - start, hi - lo))
        start += count
    return pieces
