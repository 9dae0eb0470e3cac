"""The engine of veltrane-cluster serve: GET /api/analysis streamed as "veltrane serve"
streams it, from a local veltrane started as a UCI child and spoken to over pipes in the
server's event loop. One search at a time:

    event: info       one per report line of the engine that has a pv
    event: bestmove   the search's end, then the stream ends
    event: replaced   a newer analysis took the engine; the stream ends
    event: error      the engine stopped (it is started again) or the server stops

A search stops when its client goes, when its time is up, when a newer request comes and
when the server stops. The engine's report lines become events, and request positions are
checked, by the local "veltrane serve --analysis-events", which reads them as the single
server does: the front-end holds no chess rule of its own. Both children are asked by the
kernel to die with the front-end.
"""

import asyncio
import ctypes
import json
import re
import signal
import sys
import time
import urllib.parse

import tornado.iostream

from .errors import Failure

WATCH_EVERY = 0.05  # seconds between the watcher's looks at the search
RETRY_AFTER = 1.0  # seconds between starts of an engine that does not come up
BEAT_AFTER = 0.25  # seconds of silence on a stream before a comment keeps it alive
QUIT_WAIT = 3.0  # seconds an engine has to quit before it is killed
MAX_MULTIPV = 5
LINE_LIMIT = 1 << 20  # bytes of one line of a child
REPLACED = {"reason": "a newer analysis took the engine"}
GONE, TIME, NEWER, STOPPING = "the client has gone", "its time is up", "replaced by a newer one", \
    "the server is stopping"


def die_with_parent():
    """In the child before its program starts: the kernel kills it when the front-end
    ends, also by SIGKILL (PR_SET_PDEATHSIG)."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)


def log(text):
    print(text, file=sys.stderr, flush=True)


def event_text(name, data):
    """One Server-Sent Event, its data written as the single server writes JSON."""
    return (f"event: {name}\ndata: " + json.dumps(data, separators=(",", ":"), ensure_ascii=False) +
            "\n\n").encode()


def query_value(query, name):
    """The decoded value (bytes) of the first name=value of a query string (bytes), "+"
    read as a space; None when the name is not there."""
    for pair in query.split(b"&") if query else []:
        key, eq, value = pair.partition(b"=")
        if urllib.parse.unquote_to_bytes(key.replace(b"+", b" ")) == name:
            return urllib.parse.unquote_to_bytes(value.replace(b"+", b" ")) if eq else b""
    return None


def number_of(value, low, high):
    """The whole number in [low, high] of a value (bytes), read as the single server reads
    one (strtoll, up to the first NUL); None when it is not one."""
    found = re.fullmatch(rb"[ \t\n\v\f\r]*([+-]?[0-9]+)", value.split(b"\0")[0])
    n = int(found.group(1)) if found else None
    return n if n is not None and low <= n <= high else None


class Child:
    """A child program spoken to in lines, started with its pipes in the running loop."""

    def __init__(self, args):
        self.args, self.process = args, None

    async def start(self):
        """Starts it; OSError when it cannot be run."""
        self.process = await asyncio.create_subprocess_exec(
            *self.args, stdin=asyncio.subprocess.PIPE, stdout=asyncio.subprocess.PIPE,
            limit=LINE_LIMIT, preexec_fn=die_with_parent)

    def running(self):
        return self.process is not None and self.process.returncode is None

    def send(self, text):
        """Writes a line; a child that has gone is seen by the next read."""
        try:
            self.process.stdin.write(text + b"\n")
        except (OSError, RuntimeError, AttributeError):
            pass

    async def read_line(self):
        """Its next line without the line end; None at its end."""
        try:
            line = await self.process.stdout.readline()
        except (OSError, ValueError):  # a line over the limit: nothing more is read
            return None
        return line.rstrip(b"\r\n") if line.endswith(b"\n") else None

    async def end(self, patience=0.5):
        """Closes its input, gives it `patience` seconds to end, then kills it; reaps it."""
        if self.process is None:
            return
        process, self.process = self.process, None
        try:
            process.stdin.close()
        except OSError:
            pass
        try:
            await asyncio.wait_for(process.wait(), patience)
        except asyncio.TimeoutError:
            try:
                process.kill()
            except ProcessLookupError:
                pass
            await process.wait()


class EventReader:
    """The local "veltrane serve --analysis-events", started again when it has died: it
    checks positions and turns the engine's report lines into events."""

    def __init__(self, binary):
        self.child = Child([binary, "serve", "--analysis-events"])
        self.lock = asyncio.Lock()

    async def ask(self, fen, line=None):
        """({"fault", "fen", "moves"} of the position, the event {"event", "data"} of the
        report line read on it, or {}); Failure when the reader cannot be run."""
        one_line = re.compile(rb"[\r\n]")  # a line break inside is a space to the board
        fen = fen.encode() if isinstance(fen, str) else fen
        async with self.lock:
            for _ in range(2):
                try:
                    if not self.child.running():
                        await self.child.end()
                        await self.child.start()
                    self.child.send(b"position " + one_line.sub(b" ", fen))
                    if line is not None:
                        self.child.send(line)
                    placed = json.loads(await self.child.read_line() or b"")
                    event = json.loads(await self.child.read_line() or b"") if line is not None else {}
                    return placed, event
                except OSError as e:
                    raise Failure(f"Could not start {self.child.args[0]} serve --analysis-events: "
                                  f"{e.strerror}")
                except ValueError:
                    await self.child.end()  # it died: started again for the next try
            raise Failure(f"{self.child.args[0]} serve --analysis-events ended while it answered")

    async def close(self):
        async with self.lock:
            await self.child.end(QUIT_WAIT)


class Run:
    """One analysis: its stream, its position and why its search was stopped."""

    def __init__(self, handler, fen, multipv):
        self.handler, self.fen, self.multipv = handler, fen, multipv
        self.started = self.stopped = None
        self.written = time.monotonic()
        self.ended = False
        self.done = asyncio.Event()
        self.writing = asyncio.Lock()

    async def send(self, text):
        """Writes to the stream; False once it has ended or its client has gone."""
        async with self.writing:
            if self.ended or self.handler.gone:
                return False
            self.written = time.monotonic()
            try:
                self.handler.write(text)
                await self.handler.flush()  # a slow reader holds the writer, not memory
            except tornado.iostream.StreamClosedError:
                return False
            return True

    async def beat(self):
        """A comment after a silence: a write is what finds a client that closed its
        connection without a word. False when it has gone."""
        if time.monotonic() - self.written < BEAT_AFTER:
            return True
        return await self.send(b":\n\n")

    async def end(self, text, whole):
        """Ends the stream after text (whole), or drops the connection."""
        async with self.writing:
            if self.ended:
                return
            self.ended = True
            try:
                if text:
                    self.handler.write(text)
                if whole:
                    await self.handler.finish()
                else:
                    self.handler.request.connection.close()
            except tornado.iostream.StreamClosedError:
                pass
        self.done.set()


class Analyst:
    """The engine child and its one search: the requests' runs, the reader of the engine's
    lines and the watcher of the running search."""

    def __init__(self, binary, threads, hash_mb, syzygy, seconds):
        self.engine = Child([binary])
        self.events = EventReader(binary)
        self.threads, self.hash_mb, self.syzygy, self.seconds = threads, hash_mb, syzygy, seconds
        self.ready = self.searching = self.stopping = False
        self.current = self.pending = None
        self.stopped = asyncio.Event()
        self.tasks = set()  # the stream ends under way
        self.reader = asyncio.create_task(self.read_engine())
        self.watcher = asyncio.create_task(self.watch())

    def state(self):
        return "searching" if self.searching else "idle" if self.ready else "starting"

    def later(self, coroutine):
        task = asyncio.create_task(coroutine)
        self.tasks.add(task)
        task.add_done_callback(self.tasks.discard)

    async def check(self, fen):
        """{"fault", "fen", "moves"} of a request's FEN (bytes)."""
        return (await self.events.ask(fen))[0]

    async def analyse(self, handler, fen, moves, multipv):
        """Streams the analysis of fen (as the board writes it) in multipv lines to the
        handler's client, until the stream ends."""
        if self.stopping:
            handler.refuse(503, "The server is stopping")
            return
        handler.set_header("Content-Type", "text/event-stream")
        handler.set_header("Cache-Control", "no-cache")
        if not moves:  # mate or stalemate: the answer needs no engine
            handler.write(event_text("bestmove", {"bestmove": None, "san": None}))
            handler.finish()
            return
        try:
            await handler.flush()  # the head goes out before the first event
        except tornado.iostream.StreamClosedError:
            return
        if self.stopping:
            await Run(handler, fen, multipv).end(event_text("error", {"error": STOPPING}), True)
            return
        if self.pending:  # never searched: nobody else writes to it
            self.later(self.pending.end(event_text("replaced", REPLACED), True))
        run = self.pending = Run(handler, fen, multipv)
        self.stop_search(NEWER)
        if self.ready and not self.searching:
            self.launch()
        await run.done.wait()

    def launch(self):
        self.current, self.pending = self.pending, None
        self.current.started = time.monotonic()
        self.searching = True
        self.engine.send(b"setoption name MultiPV value %d" % self.current.multipv)
        self.engine.send(b"position fen " + self.current.fen.encode())
        self.engine.send(b"go infinite")

    def stop_search(self, why):
        if self.current is not None and self.current.stopped is None:
            self.current.stopped = why
            self.engine.send(b"stop")

    async def watch(self):
        while not self.stopping:
            await asyncio.sleep(WATCH_EVERY)
            run = self.current
            if run is None or run.stopped is not None:
                continue
            if self.seconds > 0 and time.monotonic() - run.started >= self.seconds:
                self.stop_search(TIME)
                continue
            there = not run.handler.gone and await run.beat()
            if not there and self.current is run:
                self.stop_search(GONE)

    async def start_engine(self):
        if self.stopping:
            return False
        try:
            await self.engine.start()
        except OSError as e:
            log(f"Could not start the engine {self.engine.args[0]}: {e.strerror}")
            return False
        self.engine.send(b"uci")
        while (line := await self.engine.read_line()) is not None and line != b"uciok":
            pass
        self.engine.send(b"setoption name Threads value %d" % self.threads)
        self.engine.send(b"setoption name Hash value %d" % self.hash_mb)
        if self.syzygy:
            self.engine.send(b"setoption name SyzygyPath value " + self.syzygy.encode())
        self.engine.send(b"isready")
        return True

    async def read_engine(self):
        while True:
            came_up = False
            if await self.start_engine():
                while (line := await self.engine.read_line()) is not None and line != b"readyok":
                    pass
                came_up = line is not None
                if came_up:
                    self.ready = True
                    if self.pending and not self.stopping:
                        self.launch()
                while (line := await self.engine.read_line()) is not None:
                    await self.on_line(line)
                await self.on_engine_end()
            if not came_up and self.pending:  # an engine that does not start: nobody waits for it
                self.later(self.pending.end(event_text("error", {"error": "the engine could not be started"}), True))
                self.pending = None
            if self.stopping:
                return
            if not came_up:  # started again after a pause
                try:
                    await asyncio.wait_for(self.stopped.wait(), RETRY_AFTER)
                    return
                except asyncio.TimeoutError:
                    pass

    async def on_line(self, line):
        run = self.current
        if run is None or not line.startswith((b"info", b"bestmove")):
            return
        try:
            _, event = await self.events.ask(run.fen, line)
        except Failure as e:
            log(str(e))
            return
        if event.get("event") == "info":
            if run.stopped is None and not await run.send(event_text("info", event["data"])):
                if self.current is run:
                    self.stop_search(GONE)
            return
        if event.get("event") != "bestmove" or self.current is not run:
            return
        why = run.stopped
        self.current, self.searching = None, False
        if self.pending and not self.stopping:
            self.launch()
        if why == NEWER:
            await run.end(event_text("replaced", REPLACED), True)
        elif why == GONE:
            await run.end(b"", False)
        else:
            await run.end(event_text("bestmove", event["data"]), True)
        log("Analysis ended: " + (why or "the engine found its move"))

    async def on_engine_end(self):
        run, self.current = self.current, None
        self.ready = self.searching = False
        quitting = self.stopping
        await self.engine.end()
        if run is not None and run.stopped == NEWER:
            await run.end(event_text("replaced", REPLACED), True)
        elif run is not None:
            await run.end(event_text("error", {"error": STOPPING if quitting else
                                               "the engine stopped; it is being restarted"}), True)
        if not quitting:
            log("The engine stopped; restarting it")

    async def close(self):
        """Stops the search and the engine (killed when it does not quit in time), ends
        the streams, and the reader of events."""
        self.stopping = True
        self.stopped.set()
        if self.pending:
            self.later(self.pending.end(event_text("error", {"error": STOPPING}), True))
            self.pending = None
        self.stop_search(STOPPING)
        self.engine.send(b"quit")
        try:
            await asyncio.wait_for(asyncio.shield(self.reader), QUIT_WAIT)
        except asyncio.TimeoutError:
            if self.engine.process is not None:
                self.engine.process.kill()
            await self.reader
        await self.watcher
        if self.tasks:
            await asyncio.wait(list(self.tasks))
        await self.events.close()
