"""Merging the shards' answers into the document "veltrane trovik" gives on the database of
the whole PGN file: the shards' matches in shard order with their offsets moved by the
shard's offset, skip and limit applied to the whole list, the totals summed, the explorer's
next moves summed and sorted again. Each match is kept as the text veltrane wrote, so its
headers stay byte for byte as veltrane escaped them.
"""

import json
import re

MOVES = re.compile(rb'\n    "moves": (\d+),')
MATCHES_OPEN = b'\n    "matches":\n    ['
MATCHES_CLOSE = b"\n    ]"
MATCH_START = b"\n        "
OFS = b'{ "ofs": '


class ShardAnswer:
    """One shard's answer: its totals, its matches' texts (offsets still in the shard)
    and its next moves. veltrane
    writes each match on a line of its own, and a JSON text holds no raw line feed, so
    the lines are the matches."""

    def __init__(self, text, offset):
        self.moves = int(MOVES.search(text).group(1))
        begin = text.index(MATCHES_OPEN) + len(MATCHES_OPEN)
        end = text.index(MATCHES_CLOSE, begin)
        self.offset = offset
        self.matches = [m[:-2] if m.endswith(b", ") else m
                        for m in text[begin:end].split(MATCH_START)[1:]]
        rest = text[end + len(MATCHES_CLOSE):]
        self.next_moves = json.loads(b"{" + rest[1:])["next moves"] if rest.startswith(b",") else None


def moved(match, offset):
    """The match's text with its offset moved from the shard's file to the whole file."""
    if not offset:
        return match
    comma = match.index(b",", len(OFS))
    return OFS + b"%d" % (int(match[len(OFS):comma]) + offset) + match[comma:]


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


def summed_next_moves(answers):
    """The explorer's moves over all shards: counts added, sorted by games (most first),
    then by move text."""
    totals = {}
    for answer in answers:
        for entry in answer.next_moves or []:
            total = totals.setdefault(entry["move"], dict(entry, games=0, draws=0, **{
                "white wins": 0, "black wins": 0}))
            for key in ("games", "white wins", "draws", "black wins"):
                total[key] += entry[key]
    return sorted(totals.values(), key=lambda e: (-e["games"], e["move"].encode()))


def document(answers, skip, limit, elapsed_ms, next_moves):
    """The merged answer document (without the final line feed)."""
    matches, moves, total = [], 0, 0
    for answer in answers:
        if limit and not next_moves and total >= skip + limit:
            break  # as the single program leaves out the pieces after the limit's
        matches += [(m, answer.offset) for m in answer.matches]
        moves += answer.moves
        total += len(answer.matches)
    listed = matches[skip:skip + limit] if limit else matches[skip:]
    time = elapsed_ms + 1
    out = [b"{",
           b'\n    "moves": %d,' % moves,
           b'\n    "match count": %d,' % len(listed),
           b'\n    "moves/second": %d,' % (moves * 1000 // time),
           b'\n    "processing time (ms)": %d,' % time,
           b'\n    "matches":',
           b"\n    ["]
    out += [(b", " if k else b"") + b"\n        " + moved(m, offset)
            for k, (m, offset) in enumerate(listed)]
    out.append(b"\n    ]")
    if next_moves:
        out.append(next_moves_text(summed_next_moves(answers)))
    out.append(b"\n}")
    return b"".join(out)


def next_moves_text(entries):
    """The "next moves" list as veltrane writes it after the matches."""
    lines = [b'{ "move": %s, "games": %d, "white wins": %d, "draws": %d, "black wins": %d }' %
             (json.dumps(e["move"]).encode(), e["games"], e["white wins"], e["draws"],
              e["black wins"]) for e in entries]
    return (b',\n    "next moves":\n    [' +
            b"".join((b", " if k else b"") + b"\n        " + line for k, line in enumerate(lines)) +
            b"\n    ]")

