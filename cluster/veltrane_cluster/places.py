"""Places in a shard's make messages moved to the whole PGN file. make names a game it
skips or cannot read by its number in the file ("game N", from 1), the line of its first
tag ("line L", from 1) and the byte where that line starts ("byte O"); a shard's numbers
start again at its own first byte, so each gets the shard's base: the games, line feeds
and bytes of the file before the shard. A base that is not known (a shard before this
one failed) leaves the number as the shard's, said so. A game's offset ("offset O") is
the whole file's already: the shard was made with its place as the offset base.
"""

import re

GAME = re.compile(r"\bgame (\d+)\b")
LINE = re.compile(r"\bline (\d+)\b")
BYTE = re.compile(r"\bbyte (\d+)\b")


def moved(note, pattern, at, base):
    """The note with the first number of the pattern at or after `at` moved by base, and
    where the search for the next place goes on."""
    found = pattern.search(note, at)
    if not found:
        return note, at
    number = int(found.group(1))
    text = found.group(0).replace(found.group(1), str(number + base) if base is not None
                                  else f"{number} of the shard")
    return note[:found.start()] + text + note[found.end():], found.start() + len(text)


def whole_file_places(note, games, lines, offset):
    """The note with its game number, line and byte moved by the bases (None: unknown).
    The places are looked for in the order make writes them, each after the one before,
    so that the text after them (a quoted move) is left alone."""
    at = 0
    for pattern, base in ((GAME, games), (LINE, lines), (BYTE, offset)):
        note, at = moved(note, pattern, at, base)
    return note
