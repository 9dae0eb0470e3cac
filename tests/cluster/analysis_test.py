"""The engine of veltrane-cluster serve as a page or a script meets it: GET /api/analysis
streamed from the front-end's local engine child beside the single program's "veltrane
serve", the streams and refusals compared; one search at a time; searches end with their
client, their time and the server; the child is restarted when it dies and never outlives
the front-end.

Run by CTest with Debian's interpreter, with the environment of cluster_test.py, whose
set-up (the whole file, the shards, the cluster) it shares.
"""

import http.client
import json
import os
import signal
import socket
import sys
import threading
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cluster_test as base  # noqa: E402
from cluster_test import BINARY, CLUSTER, WATCHDOG  # noqa: E402
from serve_test import Served, alive, children, front, wait_until  # noqa: E402

setUpModule = base.setUpModule

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
MATE_IN_ONE = "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1"
ENGINE = ["--engine-threads", "1", "--engine-hash", "16"]


def analysis_path(fen, multipv=1):
    return f"/api/analysis?fen={urllib.parse.quote(fen, safe='')}&multipv={multipv}"


class EventStream:
    """One GET /api/analysis read as it comes, on a thread of its own; close() drops the
    connection as a browser's EventSource.close() does."""

    def __init__(self, port, fen, multipv=1):
        self.conn = http.client.HTTPConnection("127.0.0.1", port, timeout=WATCHDOG)
        self.conn.request("GET", analysis_path(fen, multipv))
        self.reply = self.conn.getresponse()
        self.events, self.text = [], b""
        self.changed = threading.Condition()
        self.ended = False
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        try:
            while line := self.reply.readline():
                with self.changed:
                    self.text += line
                    if line == b"\n" and self.text.rstrip(b"\n"):
                        block, self.text = self.text, b""
                        fields = dict(ln.split(b": ", 1) for ln in block.split(b"\n") if b": " in ln)
                        if b"event" in fields:  # not a comment (":"), which keeps the line alive
                            self.events.append((fields[b"event"].decode(), json.loads(fields[b"data"])))
                        self.changed.notify_all()
        except (OSError, ValueError, http.client.HTTPException):
            pass
        with self.changed:
            self.ended = True
            self.changed.notify_all()

    def wait_events(self, n):
        """True once n events came (a watchdog of WATCHDOG seconds); False when the stream
        ended first."""
        with self.changed:
            self.changed.wait_for(lambda: len(self.events) >= n or self.ended, WATCHDOG)
            return len(self.events) >= n

    def all(self):
        """The events, once the stream has ended."""
        with self.changed:
            assert self.changed.wait_for(lambda: self.ended, WATCHDOG), "the stream did not end"
        self.conn.close()
        return list(self.events)

    def close(self):
        try:
            self.conn.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.conn.close()


def running(pid, *words):
    """The live children of a process that run the given command line."""
    line = [w.encode() for w in words]
    return [p for p in children(pid, lambda got: got == line) if alive(p)]


def engine_of(server):
    """The front-end's engine child once it is there (a watchdog)."""
    found = []
    wait_until(lambda: found.extend(running(server.process.pid, BINARY)) or found, WATCHDOG)
    return found[0] if found else None


def reader_of(server):
    """The front-end's reader of the engine's lines, "veltrane serve --analysis-events"."""
    return running(server.process.pid, os.path.join(os.path.dirname(BINARY), "veltrane-serve"),
                   "--analysis-events")


def engine_state(server):
    status, _, body = server.ask("GET", "/api/info")
    return json.loads(body)["engine"] if status == 200 else None


class SameAsTheSingleServer(unittest.TestCase):
    """Searches of a second, beside veltrane serve's on the whole file."""

    @classmethod
    def setUpClass(cls):
        cls.single = Served([BINARY, "serve", base.DB, "0", "--analysis-time", "1"] + ENGINE)
        cls.addClassCleanup(cls.single.stop)
        cls.cluster = front(None, None, None, "--analysis-time", "1", *ENGINE)
        cls.addClassCleanup(cls.cluster.stop)

    def test_streams(self):
        for fen, multipv in [(MATE_IN_ONE, 1), ("r5k1/8/8/8/8/8/5PPP/6K1 b - - 0 1", 2), (START, 3)]:
            with self.subTest(fen=fen):
                got = {}
                for name, server in (("single", self.single), ("cluster", self.cluster)):
                    stream = EventStream(server.port, fen, multipv)
                    got[name] = (stream.reply.status, stream.reply.getheader("Content-Type"),
                                 stream.reply.getheader("Cache-Control"), stream.all())
                status, kind, cache, events = got["cluster"]
                self.assertEqual((status, kind, cache), got["single"][:3])
                self.assertEqual((status, kind, cache), (200, "text/event-stream", "no-cache"))
                self.assertGreaterEqual(len(events), 2)
                # The searches differ in depth and timing, not in what an event holds.
                self.assertEqual({n for n, _ in events[:-1]}, {"info"})
                self.assertEqual({k for _, d in events[:-1] for k in d},
                                 {k for n, d in got["single"][3][:-1] for k in d})
                for _, data in events[:-1]:
                    self.assertTrue(1 <= data["multipv"] <= multipv, data)
                    self.assertEqual(len(data["pv"]), len(data["san"]), data)
                self.assertEqual(events[-1][0], "bestmove")
                if fen != START:  # a mate in one: the same move, its score and SAN
                    self.assertEqual(events[-1], got["single"][3][-1])
                    best = [d for _, d in events[:-1] if d["multipv"] == 1][-1]
                    self.assertEqual((best["score"], best["san"][0]), ({"mate": 1}, events[-1][1]["san"]))

    def test_positions_without_moves_end_at_once(self):
        for fen in ("R5k1/5ppp/8/8/8/8/8/6K1 b - - 1 1", "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"):
            with self.subTest(fen=fen):
                answers = [server.ask("GET", analysis_path(fen)) for server in (self.single, self.cluster)]
                self.assertEqual([(s, h["content-type"], b) for s, h, b in answers][1],
                                 (200, "text/event-stream", b'event: bestmove\ndata: {"bestmove":null,"san":null}\n\n'))
                self.assertEqual(answers[1][2], answers[0][2])

    def test_refusals(self):
        query = "fen=" + urllib.parse.quote(START, safe="")
        cases = ["", "fen=", "multipv=2", "fen=8/8/8/8/8/8/8/8+w+-+-", "fen=hello",
                 "fen=4k3/8/8/8/8/8/8/4R1K1+w+-+-+0+1", "fen=P3k3/8/8/8/8/8/8/4K3+w+-+-+0+1",
                 "fen=%FF%FE+w", "fen=%E2%82+w%C3%A9%ED%A0%80%C0%AF", "fen=%zz", "fen=x&fen=" + urllib.parse.quote(START, safe=""),
                 query + "&multipv=0", query + "&multipv=6", query + "&multipv=", query + "&multipv=2x",
                 query + "&multipv=-1", query + "&multipv=99999999999999999999", query + "&multipv=%002"]
        for case in cases:
            with self.subTest(query=case):
                answers = [server.ask("GET", "/api/analysis?" + case) for server in (self.single, self.cluster)]
                self.assertEqual([(s, h["content-type"], b) for s, h, b in answers][1],
                                 [(s, h["content-type"], b) for s, h, b in answers][0])
                self.assertEqual(answers[1][0], 400)
        self.assertEqual(engine_state(self.cluster), "idle")


class OneSearch(unittest.TestCase):
    """Searches without a time limit on a front-end of their own."""

    def setUp(self):
        self.server = front(None, None, None, "--analysis-time", "0", *ENGINE)
        self.engine = engine_of(self.server)
        self.assertIsNotNone(self.engine)
        self.assertTrue(wait_until(lambda: engine_state(self.server) == "idle"))

    def tearDown(self):
        if self.server.process.poll() is None:
            self.assertEqual(self.server.stop()[0], 0)

    def test_a_newer_request_replaces_the_running_one_and_a_gone_client_stops_it(self):
        first = EventStream(self.server.port, START)
        self.assertTrue(first.wait_events(1))
        self.assertEqual(engine_state(self.server), "searching")
        second = EventStream(self.server.port, "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3")
        self.assertEqual(first.all()[-1], ("replaced", {"reason": "a newer analysis took the engine"}))
        self.assertTrue(second.wait_events(1))
        self.assertEqual(engine_state(self.server), "searching")
        second.close()
        self.assertTrue(wait_until(lambda: engine_state(self.server) == "idle", 10))
        status, err = self.server.stop()
        self.assertEqual(status, 0)
        self.assertIn("Analysis ended: replaced by a newer one\n", err)
        self.assertIn("Analysis ended: the client has gone\n", err)

    def test_a_client_gone_during_a_silent_search_stops_it(self):
        # A mate found: the engine writes nothing more until its stop.
        stream = EventStream(self.server.port, MATE_IN_ONE)
        self.assertTrue(stream.wait_events(1))
        self.assertTrue(wait_until(lambda: any(d.get("score") == {"mate": 1} for _, d in stream.events)))
        stream.close()
        self.assertTrue(wait_until(lambda: engine_state(self.server) == "idle", 10))

    def test_a_killed_engine_is_restarted(self):
        stream = EventStream(self.server.port, START)
        self.assertTrue(stream.wait_events(1))
        os.kill(self.engine, signal.SIGKILL)
        self.assertEqual(stream.all()[-1], ("error", {"error": "the engine stopped; it is being restarted"}))
        again = engine_of(self.server)
        self.assertNotEqual(again, self.engine)
        stream = EventStream(self.server.port, MATE_IN_ONE)
        self.assertTrue(stream.wait_events(1))
        stream.close()
        self.assertIn("The engine stopped; restarting it\n", self.server.stop()[1])

    def test_a_line_break_in_the_fen_never_reaches_the_engine(self):
        stream = EventStream(self.server.port, MATE_IN_ONE + "\nquit")
        self.assertTrue(stream.wait_events(1))
        stream.close()
        self.assertEqual(engine_of(self.server), self.engine)

    def test_the_children_end_with_the_front_end(self):
        for how in (signal.SIGTERM, signal.SIGKILL):
            with self.subTest(signal=how):
                server = front(None, None, None, "--analysis-time", "0", *ENGINE)
                engine = engine_of(server)
                reader = reader_of(server)
                stream = EventStream(server.port, START)
                self.assertTrue(stream.wait_events(1))
                server.process.send_signal(how)
                if how == signal.SIGTERM:
                    self.assertEqual(server.stop()[0], 0)
                    self.assertEqual(stream.all()[-1][0], "bestmove")  # the search's end
                else:
                    server.process.wait(WATCHDOG)
                self.assertTrue(wait_until(lambda: not alive(engine) and not any(alive(p) for p in reader), 10),
                                "a child outlived the front-end")


class Settings(unittest.TestCase):
    def test_no_engine(self):
        server = front(None, None, None, "--no-engine")
        try:
            status, headers, body = server.ask("GET", analysis_path(START))
            self.assertEqual((status, body), (503, b"No engine: the server was started with --no-engine\n"))
            self.assertEqual(engine_state(server), "off")
            self.assertEqual(running(server.process.pid, BINARY), [])
        finally:
            self.assertEqual(server.stop()[0], 0)

    def test_option_values_refused_as_the_single_server_refuses_them(self):
        for args in (["--engine-threads", "0"], ["--engine-threads", "129"], ["--engine-hash", "x"],
                     ["--analysis-time", "-1"], ["--analysis-time", "86401"], ["--engine-threads", ""],
                     ["--syzygy", "a\nb"], ["--syzygy", ""]):
            with self.subTest(args=args):
                single = base.run([BINARY, "serve", base.DB, "0"] + args)
                cluster = base.run(["/usr/bin/python3", CLUSTER, "serve", base.MANIFEST, "0", "--scheduler",
                                    base.DASK.address, "--veltrane", BINARY] + args)
                self.assertEqual((cluster.returncode, cluster.stdout, cluster.stderr),
                                 (1, b"", single.stderr))
                self.assertEqual(single.returncode, 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
