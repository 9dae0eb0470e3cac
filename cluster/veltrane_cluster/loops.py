"""The veltrane command loops that a worker keeps, one per shard database: started on first
use and kept, so that later queries reuse the loop's mappings, checks and threads.

Like tasks.py this module runs in Dask worker processes that need not have this package
installed (the client ships it by value), so it uses the standard library only. A loop's
answer ends with its line "end trovik"; its refusal is on standard error, written before
that line. A loop that ends while it answers is started again and asked again once; a
query given up by its client kills the loop (it would be left mid-answer), and the next
query starts a new one. The loops end with their worker: the plugin's teardown kills them,
and a worker that dies without one closes their input, on which a loop ends by itself.
"""

import os
import select
import signal
import subprocess
import threading

END = b"end trovik\n"
POLL_SECONDS = 0.05


class GaveUp(Exception):
    """The query's client has given up: the loop was killed, its output dropped."""


class LoopDied(Exception):
    """The loop ended before its answer's last line."""


class ShardLoop:
    def __init__(self, binary, threads):
        self.binary, self.threads = binary, threads
        self.process = None
        self.lock = threading.Lock()  # one query at a time per loop

    def start(self):
        self.process = subprocess.Popen(
            [self.binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, env=dict(os.environ), start_new_session=True)
        for stream in (self.process.stdout, self.process.stderr):
            os.set_blocking(stream.fileno(), False)
        self.send(b"setoption name Threads value %d\n" % self.threads)

    def send(self, line):
        try:
            self.process.stdin.write(line)
            self.process.stdin.flush()
        except OSError:
            raise LoopDied()

    def kill(self):
        if self.process is not None:
            try:
                os.killpg(self.process.pid, signal.SIGKILL)  # with whatever it started
            except OSError:
                pass
            self.process.wait()
            for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
                try:
                    stream.close()
                except OSError:
                    pass
            self.process = None

    def ask(self, line, gave_up):
        """(standard output before the end line, standard error) of one "trovik" line;
        LoopDied when the loop ended first, GaveUp when gave_up() turned true."""
        if self.process is None or self.process.poll() is not None:
            self.kill()
            self.start()
        self.send(line + b"\n")
        out, err = bytearray(), bytearray()
        streams = {self.process.stdout.fileno(): out, self.process.stderr.fileno(): err}
        searched = 0  # where the search for the end line goes on
        while True:
            ready, _, _ = select.select(list(streams), [], [], POLL_SECONDS)
            for fd in ready:
                block = os.read(fd, 1 << 20)
                if not block:
                    self.kill()
                    raise LoopDied()
                streams[fd] += block
            end = out.find(END, max(0, searched - len(END)))
            if end >= 0 and (end == 0 or out[end - 1] == 0x0A):
                # The refusal was written before the end line: it is in the pipe by now.
                self.drain(self.process.stderr.fileno(), err)
                if end + len(END) != len(out):
                    self.kill()  # more than one answer: the loop is not ours any more
                    raise LoopDied()
                return bytes(out[:end]), err.decode("utf-8", "replace")
            searched = len(out)
            if gave_up():
                self.kill()
                raise GaveUp()

    @staticmethod
    def drain(fd, into):
        while True:
            try:
                block = os.read(fd, 1 << 20)
            except BlockingIOError:
                return
            if not block:
                return
            into += block


def registry(worker):
    """The worker's loops: database path -> ShardLoop."""
    return worker.__dict__.setdefault("veltrane_loops", {}) if worker is not None else {}


def ask(worker, database, binary, threads, line, gave_up):
    """The loop's answer to the line on the worker's loop of this database (started when
    there is none); a loop that dies while it answers is started again and asked once
    more."""
    loops = registry(worker)
    loop = loops.get(database)
    if loop is None or loop.binary != binary or loop.threads != threads:
        if loop is not None:
            loop.kill()
        loop = loops[database] = ShardLoop(binary, threads)
    with loop.lock:
        try:
            return loop.ask(line, gave_up)
        except LoopDied:
            return loop.ask(line, gave_up)


def given_up(worker):
    """A test of whether the running task's client has cancelled it: its key is gone from
    the worker, or released or cancelled."""
    if worker is None:
        return lambda: False
    try:
        key = worker.get_current_task()
    except Exception:  # noqa: BLE001 - not in a task: nobody can give up
        return lambda: False
    state = getattr(worker, "state", worker)

    def test():
        task = state.tasks.get(key)
        return task is None or task.state in ("cancelled", "released", "forgotten")
    return test


class LoopsPlugin:
    """Ends the worker's loops when the worker closes. Every client registers it again,
    which takes the one before down while the worker runs on: the loops stay then."""
    name = "veltrane-loops"

    def setup(self, worker):
        pass

    def teardown(self, worker):
        if getattr(worker.status, "name", "") in ("running", "paused"):
            return
        for loop in registry(worker).values():
            loop.kill()
        registry(worker).clear()

