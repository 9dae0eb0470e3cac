"""Where a PGN file is cut into shards: only where "make" itself starts a game, so that each
shard, made on its own, holds the same games with the same offsets (plus the shard's) as
the database of the whole file.

make's scanner starts a game
- after the line feed that ends the line on which the previous game's result was read
  ("1-0", "0-1", "1/2-1/2", "*"): the blank line and the tags that follow belong to the
  next game;
- at the "[" of an "[Event " tag that follows a game it skipped (a "Variant" other than
  "Standard"), a game whose moves end without a result, or an unclosed "{" comment.
A shard ends at the first such start at or after its even share of the file that comes
just before a line beginning with "[Event ". A game with tags only is never cut from the
game after it (the scanner reads them as one game).
"""

import mmap

RESULTS = (b"1-0", b"0-1", b"1/2-1/2", b"*")
BLANK = b" \t\r\n"
# How far back the tags of the game before a cut are looked for.
LOOK_BACK = 1 << 22


def game_start_before(text, event):
    """The offset at which make starts the game whose "[Event " tag is at `event`, or None
    when the scanner would read that tag as part of the game before it."""
    last = event - 1
    while last >= 0 and text[last] in BLANK:
        last -= 1
    if last < 0:
        return None
    line_start = text.rfind(b"\n", 0, last + 1) + 1
    line = text[line_start:last + 1]
    before = text.rfind(b"\n[Event ", max(0, event - LOOK_BACK), event - 1)
    if before < 0 and event > LOOK_BACK:
        return None
    game = text[before + 1:event]
    if skipped_variant(game) or game.count(b"{") > game.count(b"}"):
        return event
    if any(word in RESULTS for word in line.split()):
        return text.find(b"\n", last) + 1
    return None if line.startswith(b"[") else event


def skipped_variant(game):
    """True when the game's tags name a variant that make skips."""
    at = game.find(b'[Variant "')
    return at >= 0 and not game.startswith(b'[Variant "Standard"', at)


def cut_at_or_after(text, target):
    """The first game start at or after `target` before an "[Event " line, or None."""
    at = max(target - 1, 0)
    while True:
        found = text.find(b"\n[Event ", at)
        if found < 0:
            return None
        start = game_start_before(text, found + 1)
        if start is not None and start >= target:
            return start
        at = found + 1


def shard_cuts(path, shards):
    """The start offsets of at most `shards` pieces of the PGN file, the first 0."""
    with open(path, "rb") as f:
        size = f.seek(0, 2)
        if size == 0 or shards <= 1:
            return [0]
        with mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as text:
            cuts = [0]
            for k in range(1, shards):
                cut = cut_at_or_after(text, max(size * k // shards, cuts[-1] + 1))
                if cut is None or cut >= size:
                    break
                cuts.append(cut)
            return cuts
