"""The progress line of a cluster "make" on a terminal (standard error): shards, megabytes
and games done, rate and time left, rewritten in place as each shard is made."""

import sys
import time


class Progress:
    def __init__(self, shards, total_bytes, stream=sys.stderr):
        self.shards, self.total = shards, total_bytes
        self.stream = stream
        self.on = stream.isatty()
        self.start = time.monotonic()
        self.done_shards = self.done_bytes = self.games = 0
        self.width = 0
        self.show()

    def shard_done(self, size, games):
        self.done_shards += 1
        self.done_bytes += size
        self.games += games
        self.show()

    def show(self):
        if not self.on:
            return
        seconds = max(time.monotonic() - self.start, 1e-3)
        rate = self.done_bytes / 1e6 / seconds
        text = (f"Making shards... {self.done_shards} of {self.shards}, "
                f"{self.done_bytes / 1e6:.1f} of {self.total / 1e6:.1f} MB, {self.games} games")
        if rate > 0:
            text += f", {rate:.1f} MB/s, {(self.total - self.done_bytes) / 1e6 / rate:.0f} s left"
        self.stream.write("\r" + text.ljust(self.width))
        self.stream.flush()
        self.width = len(text)

    def finish(self):
        if self.on and self.width:
            self.stream.write("\r" + " " * self.width + "\r")
            self.stream.flush()
