"""veltrane-cluster serve: the page and the HTTP API of "veltrane serve", answered by the
cluster through one Dask client made once (and made again when its scheduler was lost).

    POST /api/query   a query document -> the merged answer document
    POST /api/games   a query document -> the PGN text of its listed games, streamed
    GET  /api/info    the database's name, its shards, the server's limits and the engine's state
    GET  /api/analysis the local engine's lines on a position, as Server-Sent Events
    GET  /...         the page's files, held in memory

Requests are refused as the single server refuses them: a Host that is not this server's
address or a localhost name, a POST from another origin (unless --allow-origin names it),
a body over the request limit, a method the path does not take.
"""

import asyncio
from concurrent.futures import ThreadPoolExecutor
import json
import os
import re
import signal
import sys
import threading
import time
import urllib.parse

import tornado.httpserver
import tornado.iostream
import tornado.netutil
import tornado.web

from . import cli, manifest
from .analysis import Analyst, MAX_MULTIPV, number_of, query_value
from .errors import Failure, GaveUp, NoScheduler, Refusal

MAX_BODY = 1 << 20
DEFAULT_PORT = 8480
TIME_LIMIT = 60  # seconds per query
CLIENTS = 8  # requests answered at once; more wait
BODY_SECONDS = 10  # the most a body may take to come after its head, as in the single server
WRITE_SECONDS = 30  # the most a client may take to accept each piece of an answer
MAX_WARNINGS = 4096  # bytes of the X-Query-Warnings header
GAMES_WRITERS = 8  # games' texts written at once
LOCAL_NAMES = ("localhost", "127.0.0.1", "[::1]")
PAGE_TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
              ".css": "text/css; charset=utf-8", ".svg": "image/svg+xml", ".png": "image/png",
              ".json": "application/json", ".txt": "text/plain; charset=utf-8",
              ".ico": "image/x-icon"}


def page_files(folder):
    """The page's files: path -> (media type, bytes); Failure when the folder is unusable."""
    files = {}
    if not os.path.isfile(os.path.join(folder or "", "index.html")):
        raise Failure("The page's files were not found: give their folder with --page DIR")
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                body = f.read()
            files["/" + os.path.relpath(path, folder).replace(os.sep, "/")] = (
                PAGE_TYPES.get(os.path.splitext(name)[1], "text/plain; charset=utf-8"), body)
    return files


def page_folder(script_folder):
    """The page beside the checkout's cluster folder, or where it is installed."""
    for candidate in (os.path.join(script_folder, "..", "web", "page"),
                      os.path.join(script_folder, "..", "share", "veltrane", "web")):
        if os.path.isfile(os.path.join(candidate, "index.html")):
            return os.path.abspath(candidate)
    return None


class Front:
    """What the handlers share: the shards, the cluster, the server's state."""

    def __init__(self, args, folder, shards, source):
        self.args, self.folder, self.shards, self.source = args, folder, shards, source
        self.cluster = None
        self.analyst = None  # made in the event loop; None with --no-engine
        self.lock = threading.Lock()
        self.pool = ThreadPoolExecutor(CLIENTS)
        self.stopping = False
        self.streams = set()  # the handlers writing games
        self.logged = set()  # the shards' warnings the log has shown

    def connected(self):
        """The cluster, connected again when its scheduler was lost."""
        with self.lock:
            if self.cluster is not None and self.cluster.client.status not in ("running", "connecting"):
                self.drop_cluster()
            if self.cluster is None:
                self.cluster = cli.open_cluster(self.args)
            return self.cluster

    def drop_cluster(self):
        cluster, self.cluster = self.cluster, None
        if cluster is not None:
            try:
                cluster.close()
            except Exception:  # noqa: BLE001 - a client whose scheduler has gone
                pass

    def runner(self, gave_up, seen):
        """A shard runner on the cluster (see cli.shard_runner); the shards' warnings go
        to `seen` as "shard: text" lines."""
        cluster = self.connected()
        return cluster, cli.shard_runner(cluster, self.folder, self.shards, self.args.veltrane,
                                         (), warn=seen.append, gave_up=gave_up)

    def told(self, seen):
        """The query's own warnings among the shards' (for its answer's header); the
        others, a shard's own (its index missing), go to the log, each once."""
        own = query_warnings(seen, self.shards)
        with self.lock:
            for text in seen:
                if text.partition(": ")[2] not in own and text not in self.logged:
                    self.logged.add(text)
                    print(text, file=sys.stderr, flush=True)
        return own

    def lost(self, error):
        """A Failure of a run: a lost scheduler drops the client, so the next request
        connects again."""
        if isinstance(error, NoScheduler):
            with self.lock:
                self.drop_cluster()


def query_warnings(seen, shards):
    """The warnings of the query itself, as veltrane's compiler gives them: those that
    every shard gave (a shard's own, such as a missing index, name its file)."""
    per_shard = {}
    for text in seen:
        name, _, warning = text.partition(": ")
        per_shard.setdefault(name, []).append(warning)
    first = per_shard.get(shards[0]["name"], [])
    return [w for w in first if all(w in per_shard.get(s["name"], []) for s in shards)]


def valid_utf8(data):
    """The bytes with each byte that does not begin a UTF-8 character (a whole one, in its
    shortest form) replaced by U+FFFD, as the single server writes a request's text back."""
    def one_character(piece):
        try:
            return len(piece.decode("utf-8")) == 1
        except UnicodeDecodeError:
            return False
    out, i = bytearray(), 0
    while i < len(data):
        lead = data[i]
        size = 1 if lead < 0x80 else 2 if lead >> 5 == 6 else 3 if lead >> 4 == 14 else 4 if lead >> 3 == 30 else 0
        if size and one_character(data[i:i + size]):
            out += data[i:i + size]
            i += size
        else:
            out += "\ufffd".encode()
            i += 1
    return bytes(out)


NOT_UTF8 = re.compile("[\udc80-\udcff]")  # a byte of a request's body that is not UTF-8


def paged(value):
    """True for a skip or limit that the shards' queries can carry: a whole number of 0
    or more that fits veltrane's counter (JSON's true is none)."""
    return isinstance(value, int) and not isinstance(value, bool) and 0 <= value < 1 << 64


def parsed_query(args, text):
    """(query, skip, limit) of a request's body; Refusal with veltrane's message when it
    is not a query document that the front-end can pass on. What the front-end reads
    itself (the JSON text, skip and limit, which the shards get rewritten) is checked by
    the local veltrane when it looks wrong, so that the refusal is veltrane's own."""
    try:
        parsed = json.loads(text.lstrip("\ufeff")) if text.strip() else None
    except (ValueError, RecursionError):  # (nested deeper than Python's parser goes)
        parsed = None
    paging = parsed if isinstance(parsed, dict) else {}
    # Python reads -0 as 0, and bytes that are not UTF-8 (kept as lone surrogates) as
    # text, which the shards would get: veltrane refuses both.
    suspect = "-0" in text or NOT_UTF8.search(text)
    if parsed is None or suspect or not all(paged(paging.get(k, 0)) for k in ("skip", "limit")):
        status, err = cli.check_query(args.veltrane, text)
        lines = [ln for ln in err.splitlines() if ln.startswith("Invalid query: ")]
        if status != 0 or parsed is None:
            raise Refusal(lines[-1] if lines else "Invalid query: the request's body is not a query document")
    skip, limit = paging.get("skip", 0), paging.get("limit", 0)
    return parsed, skip if paged(skip) else 0, limit if paged(limit) else 0


# What the page may load and connect to, as the single server says it: its own files and
# this server's API (and the images its style sheets carry inline).
CONTENT_SECURITY_POLICY = (
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'")


class Base(tornado.web.RequestHandler):
    ALLOW = "GET, HEAD, OPTIONS"

    def initialize(self, front):
        self.front = front

    def set_default_headers(self):
        self.set_header("X-Content-Type-Options", "nosniff")
        self.set_header("Content-Security-Policy", CONTENT_SECURITY_POLICY)

    def served_hosts(self):
        port = self.request.connection.stream.socket.getsockname()[1]
        listen = self.front.args.listen
        names = {listen, f"[{listen}]"} | set(LOCAL_NAMES)
        return {f"{n}:{port}" for n in names} | (names if port == 80 else set())

    def prepare(self):
        origin = self.request.headers.get("Origin")
        if origin is not None and origin == self.front.args.allow_origin:
            self.set_header("Access-Control-Allow-Origin", origin)
            self.set_header("Vary", "Origin")
        host = self.request.headers.get("Host")
        if host is not None and host.lower() not in self.served_hosts():
            self.refuse(421, f"Misdirected request: this server answers at {self.served_url()}, "
                             f"not at Host '{host}'")
            return
        if (self.request.method == "POST" and origin is not None
                and origin != self.front.args.allow_origin
                and origin.lower() not in {f"http://{h}" for h in self.served_hosts()}):
            self.refuse(403, f"Forbidden: a page at {origin} may not post to this server "
                             f"(serve --allow-origin {origin} allows it)")

    def served_url(self):
        """The address served, as the single server names it."""
        port = self.request.connection.stream.socket.getsockname()[1]
        listen = self.front.args.listen
        return f"http://[{listen}]:{port}/" if ":" in listen else f"http://{listen}:{port}/"

    def compute_etag(self):
        return None  # as the single server: no validators

    def options(self, *_):
        self.set_status(204)
        self.set_header("Allow", self.ALLOW)
        origin = self.request.headers.get("Origin")
        if origin is not None and origin == self.front.args.allow_origin:
            self.set_header("Access-Control-Allow-Methods", self.ALLOW)
            self.set_header("Access-Control-Allow-Headers", "Content-Type")
        self.finish()

    def write_error(self, status_code, **kwargs):
        if status_code == 405:
            self.set_header("Allow", self.ALLOW)
        self.set_header("Content-Type", "text/plain; charset=utf-8")
        if status_code == 405:
            self.finish(f"Method not allowed: {self.request.method} {self.request.path} ({self.ALLOW})\n")
        else:
            self.finish(f"{self._reason}: {self.request.method} {self.request.path}\n")

    async def flushed(self):
        """Sends what was written; StreamClosedError, the connection closed, when the client
        has not taken it within WRITE_SECONDS (a client that stops reading is let go)."""
        try:
            await asyncio.wait_for(self.flush(), WRITE_SECONDS)
        except asyncio.TimeoutError:
            self.request.connection.close()
            raise tornado.iostream.StreamClosedError()

    def refuse(self, status, text):
        """Answers the status with a line of text (str, or bytes as a request gave them)."""
        self.clear_header("Content-Type")
        self.set_status(status)
        self.set_header("Content-Type", "text/plain; charset=utf-8")
        self.finish(valid_utf8(text) + b"\n" if isinstance(text, bytes) else text + "\n")


@tornado.web.stream_request_body
class Api(Base):
    """The POST endpoints: the body is read in parts, up to the request limit."""
    ALLOW = "POST, OPTIONS"

    def prepare(self):
        super().prepare()
        self.body = bytearray()
        self.gone = False
        if self._finished:
            return
        length = self.request.headers.get("Content-Length")
        if length is not None and length.isdigit() and int(length) > MAX_BODY:
            self.refuse(413, f"Refused: the request's body is larger than {MAX_BODY} bytes")
            return
        kind = self.request.headers.get("Content-Type", "")
        if kind.lower().startswith("multipart/form-data"):
            self.refuse(400, "Invalid query: the request's body is not a query document")

    def data_received(self, chunk):
        if self._finished:
            return
        self.body += chunk
        if len(self.body) > MAX_BODY:
            self.refuse(413, f"Refused: the request's body is larger than {MAX_BODY} bytes")

    def on_connection_close(self):
        self.gone = True

    def gave_up(self, deadline):
        def test():
            if self.gone or self.front.stopping:
                return True
            if time.monotonic() > deadline:
                self.timed_out = True
                return True
            return False
        self.timed_out = False
        return test

    async def in_pool(self, function, *args):
        return await asyncio.get_running_loop().run_in_executor(self.front.pool, function, *args)

    def stopped(self):
        if self.timed_out:
            self.refuse(503, f"Query stopped: it ran longer than the server's limit of {TIME_LIMIT} s")
        elif not self.gone:
            self.refuse(503, "Query stopped: the server is stopping or the client has gone")

    def failed(self, error):
        self.front.lost(error)
        self.refuse(503, str(error))

    def warned(self, warnings):
        """The query's warnings in one header, as JSON text (ASCII only), as the single
        server writes it: the first ones that fit in a few kilobytes, then how many more
        there were."""
        shown, size = [], 0
        for warning in warnings:
            one = len(json.dumps(warning))
            if size + one > MAX_WARNINGS - 100:
                break
            size += one + 1
            shown.append(warning)
        if len(shown) < len(warnings):
            shown.append(f"Warning: {len(warnings) - len(shown)} more warnings not shown")
        if warnings:
            self.set_header("X-Query-Warnings", json.dumps(shown, separators=(",", ":")))

    async def answered(self, function, *args):
        """(True, function(*args)) run in the pool, or (False, None) after answering its
        refusal (400), its stop or its failure (503)."""
        try:
            return True, await self.in_pool(function, *args)
        except Refusal as e:
            self.refuse(400, str(e))
        except GaveUp:
            self.stopped()
        except (Failure, OSError) as e:
            self.failed(e)
        return False, None


class Query(Api):
    async def post(self):
        text = self.body.decode("utf-8", "surrogateescape")  # the bytes, as veltrane reads them
        ok, answer = await self.answered(self.answer, text, time.monotonic() + TIME_LIMIT)
        if not ok:
            return
        document, warnings = answer
        self.warned(warnings)
        self.set_header("Content-Type", "application/json")
        self.finish(document + b"\n")

    def answer(self, text, deadline):
        parsed, skip, limit = parsed_query(self.front.args, text)
        seen = []
        _, run = self.front.runner(self.gave_up(deadline), seen)
        document, _ = cli.merged_answer(run, self.front.args.veltrane, self.front.shards,
                                        parsed, skip, limit)
        return document, self.front.told(seen)


class Games(Api):
    async def post(self):
        text = self.body.decode("utf-8", "surrogateescape")  # the bytes, as veltrane reads them
        ok, query = await self.answered(parsed_query, self.front.args, text)
        if not ok:
            return
        if len(self.front.streams) >= GAMES_WRITERS:  # each holds some games
            self.refuse(503, f"Cannot write games: {GAMES_WRITERS} texts are being written; "
                             f"try again later")
            return
        self.front.streams.add(self)
        try:
            await self.stream(query)
        finally:
            self.front.streams.discard(self)

    async def stream(self, query):
        ok, first = await self.answered(self.texts, *query)
        if not ok:
            return
        texts, piece, warnings = first
        self.warned(warnings)
        self.set_header("Content-Type", "application/x-chess-pgn")
        try:
            while piece is not None:
                self.write(piece)
                await self.flushed()  # waits for a slow reader: what is held stays bounded
                piece = await self.in_pool(next, texts, None)
        except (tornado.iostream.StreamClosedError, GaveUp):
            return
        except (Failure, OSError) as e:
            self.front.lost(e)
            print(f"Cannot write games: {e}", file=sys.stderr)
            self.request.connection.close()  # the answer is not whole
            return
        finally:
            texts.close()
        self.finish()

    def texts(self, parsed, skip, limit):
        """The stream's pieces, its first piece (None: no game) and the query's warnings."""
        seen = []
        cluster, run = self.front.runner(self.gave_up(float("inf")), seen)
        texts = cli.game_texts(run, cluster, self.front.shards, parsed, skip, limit, cli.GAMES_WINDOW)
        first = next(texts, None)  # a refusal comes before the first piece
        return texts, first, self.front.told(seen)


class Analysis(Base):
    """GET /api/analysis?fen=FEN&multipv=K: the stream, or 400 for a position the engine
    would refuse or a count of lines out of range, 503 without an engine. An analysis is a
    search: a HEAD would start one for nobody."""
    ALLOW = "GET, OPTIONS"

    def prepare(self):
        self.gone = False
        super().prepare()

    def on_connection_close(self):
        self.gone = True

    async def get(self):
        analyst = self.front.analyst
        if analyst is None:
            self.refuse(503, "No engine: the server was started with --no-engine")
            return
        query = self.request.query.encode("latin-1")  # the request's bytes
        fen = query_value(query, b"fen")
        if not fen:
            self.refuse(400, "Invalid analysis: missing fen")
            return
        lines = query_value(query, b"multipv")
        multipv = 1 if lines is None else number_of(lines, 1, MAX_MULTIPV)
        if multipv is None:
            self.refuse(400, b"Invalid analysis: multipv '" + lines + b"' (1 to %d)" % MAX_MULTIPV)
            return
        try:
            checked = await analyst.check(fen)
        except Failure as e:
            self.refuse(503, str(e))
            return
        if checked["fault"]:
            self.refuse(400, b"Invalid analysis: " + checked["fault"].encode() + b" in the FEN '" +
                        fen + b"'")
            return
        await analyst.analyse(self, checked["fen"], checked["moves"], multipv)


class Info(Base):
    def get(self):
        self.set_header("Content-Type", "application/json")
        engine = self.front.analyst.state() if self.front.analyst else "off"
        # "order": the shards' lists are merged in the order asked, as one file's would be.
        self.finish(json.dumps({"database": self.front.source, "engine": engine, "order": True,
                                "request limit (bytes)": MAX_BODY, "shards": len(self.front.shards),
                                "time limit (s)": TIME_LIMIT}) + "\n")

    head = get


class Page(Base):
    def initialize(self, front, files):
        super().initialize(front)
        self.files = files

    def get(self, path):
        found = self.files.get("/index.html" if path == "/" else path)
        if found is None:
            self.refuse(404, f"Not found: {path}")
            return
        self.set_header("Content-Type", found[0])
        self.finish(found[1])

    head = get


def log_word(word):
    """A word of a request (bytes) as the log shows it, as the single server writes it:
    bytes that could break the line or play on a terminal (controls, spaces, "%",
    non-ASCII) as %XX, and "-" for an empty word."""
    return "".join(f"%{b:02X}" if b <= 0x20 or b == 0x25 or b >= 0x7F else chr(b)
                   for b in word) or "-"


def log_request(handler):
    """One line per request on standard error: client, method, path (%XX decoded),
    status, answer bytes, milliseconds. The request line came as Latin-1 text."""
    r = handler.request
    size = handler._headers.get("Content-Length", "0")
    words = [r.remote_ip.encode("latin-1"), r.method.encode("latin-1"),
             urllib.parse.unquote_to_bytes(r.path.encode("latin-1"))]
    print(" ".join(log_word(w) for w in words) + f" {handler.get_status()} {size} "
          f"{int(r.request_time() * 1000)} ms", file=sys.stderr, flush=True)


def serve(args, script_folder):
    """Runs the front-end until SIGINT or SIGTERM; the exit status."""
    engine = engine_settings(args)
    folder, shards, source = manifest.read(args.manifest)
    files = page_files(args.page or page_folder(script_folder))
    try:
        sockets = tornado.netutil.bind_sockets(args.port, args.listen)
    except OSError:
        raise Failure(f"Could not listen on {args.listen} port {args.port}")
    front = Front(args, folder, shards, source)
    app = tornado.web.Application([
        (r"/api/query", Query, {"front": front}),
        (r"/api/games", Games, {"front": front}),
        (r"/api/info", Info, {"front": front}),
        (r"/api/analysis", Analysis, {"front": front}),
        (r"(/.*)", Page, {"front": front, "files": files}),
    ], log_function=log_request)
    try:
        front.connected()  # the client is made once, before the address is shown
        asyncio.run(run_server(app, sockets, front, engine))
    finally:
        front.pool.shutdown(wait=True, cancel_futures=True)
        with front.lock:
            front.drop_cluster()
    print("Server stopped", file=sys.stderr, flush=True)
    return 0


def engine_settings(args):
    """(threads, hash MB, syzygy path, seconds) of the engine's options, None with
    --no-engine; Failure with the single server's message for a value it refuses."""
    if args.no_engine:
        return None
    checks = [("--engine-threads", args.engine_threads, 1, 128, "threads, 1 to 128"),
              ("--engine-hash", args.engine_hash, 1, 1 << 20, "megabytes, 1 to 1048576"),
              ("--analysis-time", args.analysis_time, 0, 86400, "seconds, 0 to 86400; 0 for no limit"),
              ("--syzygy", args.syzygy, None, None, "a path without line breaks")]
    values = []
    for option, given, low, high, kind in checks:
        if given == "":  # an unset shell variable
            raise Failure(f"Missing value after {option}")
        if given is None or low is None:
            values.append(given)
            continue
        values.append(number_of(given.encode(), low, high))
        if values[-1] is None:
            raise Failure(f"Wrong value of {option}: '{given}' ({kind})")
    threads, hash_mb, seconds, syzygy = values
    if syzygy is not None and any(c in syzygy for c in "\r\n"):  # the rest would be a command
        raise Failure(f"Wrong value of --syzygy: '{syzygy}' (a path without line breaks)")
    return (threads or max(1, (os.cpu_count() or 2) // 2), hash_mb or 256, syzygy or "",
            60 if seconds is None else seconds)


async def run_server(app, sockets, front, engine):
    """Answers on the sockets until SIGINT or SIGTERM, then ends the streams."""
    if engine is not None:
        front.analyst = Analyst(front.args.veltrane, *engine)
    server = tornado.httpserver.HTTPServer(app, max_body_size=1 << 40, idle_connection_timeout=3,
                                          body_timeout=BODY_SECONDS)
    server.add_sockets(sockets)
    stopped = asyncio.Event()
    loop = asyncio.get_running_loop()
    for number in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(number, stopped.set)
    port = sockets[0].getsockname()[1]
    host = f"[{front.args.listen}]" if ":" in front.args.listen else front.args.listen
    print(f"Serving {front.args.manifest} at http://{host}:{port}/", flush=True)
    await stopped.wait()
    front.stopping = True
    server.stop()
    if front.analyst is not None:
        await front.analyst.close()
    for handler in list(front.streams):
        handler.request.connection.close()
    await asyncio.sleep(0.1)  # the handlers see their streams end
