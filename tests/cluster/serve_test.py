"""veltrane-cluster serve as its users meet it: the front-end started on a real Dask
scheduler with three workers on 127.0.0.1, asked over HTTP beside the single program's
"veltrane serve" on the database of the whole file, every answer compared; and the faults
of a cluster (a killed loop, worker or scheduler, a stop) met while it serves.

Run by CTest with Debian's interpreter, with the environment of cluster_test.py, whose
set-up (the whole file, the shards, the cluster) it shares.
"""

import http.client
import json
import os
import signal
import socket
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cluster_test as base  # noqa: E402
from cluster_test import (BINARY, CLUSTER, WATCHDOG, Dask, die_with_parent,  # noqa: E402
                          without_timing)

setUpModule = base.setUpModule


class Served:
    """A server process that prints "Serving ... at http://HOST:PORT/" when it listens."""

    def __init__(self, args):
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        stdin=subprocess.DEVNULL, preexec_fn=die_with_parent)
        line = self.process.stdout.readline().decode()
        if " at http://" not in line:
            self.process.kill()
            raise RuntimeError("the server did not start: " + line +
                               self.process.stderr.read().decode()[-3000:])
        self.port = int(line.rsplit(":", 1)[1].strip().rstrip("/"))

    def ask(self, method, path, body=None, headers=None):
        """(status, headers as a dict of lower-case names, body)."""
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=WATCHDOG)
        try:
            conn.request(method, path, body=body, headers=headers or {})
            r = conn.getresponse()
            return r.status, {k.lower(): v for k, v in r.getheaders()}, r.read()
        finally:
            conn.close()

    def stop(self):
        """Sends SIGTERM; (exit status, standard error)."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            _, err = self.process.communicate(timeout=WATCHDOG)
        except subprocess.TimeoutExpired:
            self.process.kill()
            _, err = self.process.communicate()
        return self.process.returncode, err.decode()


def front(manifest=None, scheduler=None, binary=None, *extra):
    return Served(["/usr/bin/python3", CLUSTER, "serve", manifest or base.MANIFEST, "0",
                   "--scheduler", scheduler or base.DASK.address, "--veltrane", binary or BINARY,
                   "--wait", "2"] + list(extra))


def unlimited(body):
    """An answer without its "moves" line: a limit stops the scans at different places."""
    return b"\n".join(line for line in body.split(b"\n") if b'"moves"' not in line)


def children(pid, test):
    """The children of a process whose command line (a list of bytes words) passes test."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
            with open(f"/proc/{name}/cmdline", "rb") as f:
                words = f.read().split(b"\0")[:-1]
        except OSError:
            continue
        if parent == pid and test(words):
            found.append(int(name))
    return found


def loop_pids(worker_pid):
    """The worker's veltrane loops: its children that run the binary with no argument."""
    return children(worker_pid, lambda words: len(words) == 1 and words[0].endswith(b"veltrane"))


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def read(path):
    with open(path) as f:
        return f.read()


def wait_until(test, seconds=WATCHDOG):
    deadline = time.monotonic() + seconds
    while not test():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


class SameAsTheSingleServer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.single = Served([BINARY, "serve", base.DB, "0"])
        cls.addClassCleanup(cls.single.stop)
        cls.cluster = front()
        cls.addClassCleanup(cls.cluster.stop)

    def both(self, method, path, body=None, headers=None):
        return (self.single.ask(method, path, body, headers),
                self.cluster.ask(method, path, body, headers))

    def test_every_answer_of_the_test_set(self):
        for query in base.QUERIES:
            with self.subTest(query=query):
                (s, sh, sb), (c, ch, cb) = self.both("POST", "/api/query", json.dumps(query))
                self.assertEqual((c, ch["content-type"], ch.get("x-query-warnings")),
                                 (s, sh["content-type"], sh.get("x-query-warnings")))
                a, b = without_timing(sb), without_timing(cb)
                if "limit" in query:
                    a, b = unlimited(a), unlimited(b)
                self.assertEqual(b, a)

    def test_the_page_is_kept_to_its_own_files(self):
        for method, path, body in [("GET", "/", None), ("GET", "/api/info", None),
                                   ("POST", "/api/query", '{"pass": true, "limit": 1}'),
                                   ("GET", "/no-such-file", None)]:
            with self.subTest(path=path):
                (_, sh, _), (_, ch, _) = self.both(method, path, body)
                for name in ("x-content-type-options", "content-security-policy"):
                    self.assertEqual(ch.get(name), sh.get(name), name)
                    self.assertIsNotNone(sh.get(name), name)

    def test_clients_side_by_side(self):
        queries = [json.dumps(q) for q in base.QUERIES if "limit" not in q]
        expected = {}
        for q in queries:
            status, _, body = self.single.ask("POST", "/api/query", q)
            expected[q] = (status, without_timing(body))
        got = {}

        def client(k):
            for q in queries[k:] + queries[:k]:
                got[(k, q)] = self.cluster.ask("POST", "/api/query", q)
        threads = [threading.Thread(target=client, args=(k,)) for k in range(6)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(WATCHDOG)
        self.assertEqual(len(got), 6 * len(queries))
        for (k, q), (status, _, body) in got.items():
            self.assertEqual((status, without_timing(body)), expected[q], (k, q))

    def test_refusals(self):
        for text in ['{"sub-fen": 5}', "not json", "", '{"skip": -1}', '{"material": "KQX"}',
                     '{"date-from": "yesterday"}', '{"headers": ["Nope"]}', "[1, 2]", "{\n}",
                     '{"pass": true,\r\n "limit": 2}', '{"pass": true, "limit": -0}',
                     '{"elo-min": -0}', '{"white": "X-0", "limit": 2}',
                     "[" * 50000 + "]" * 50000, '{"a": ' * 50000 + "1" + "}" * 50000,
                     # Bytes that are not UTF-8, in a text and in a key:
                     '{"white": "\udcff", "limit": 1}', '{"pass": true, "\udced\udca0\udc80": 1}']:
            for path in ("/api/query", "/api/games"):
                with self.subTest(query=text[:40], path=path):
                    body = text.encode("utf-8", "surrogateescape")
                    (s, sh, sb), (c, ch, cb) = self.both("POST", path, body)
                    self.assertEqual((c, ch["content-type"], without_timing(cb)),
                                     (s, sh["content-type"], without_timing(sb)))

    def test_bodies_longer_than_a_program_argument(self):
        # The front-end gives the query to veltrane as arguments, which hold 128 KB each.
        names = ["carlsen", "morphy"] + [f"nobody {k}" for k in range(20000)]
        for path, text in [("/api/query", '{"pass": tru' + " " * 200000 + "}"),
                           ("/api/games", '{"skip": -1' + " " * 200000 + "}"),
                           ("/api/games", json.dumps({"player": names}))]:
            with self.subTest(path=path, text=text[:20]):
                (s, sh, sb), (c, ch, cb) = self.both("POST", path, text.encode())
                self.assertEqual((c, ch["content-type"], cb), (s, sh["content-type"], sb))
        # A NUL byte cannot be given to a program: refused in the front-end's own words.
        status, headers, body = self.cluster.ask("POST", "/api/query", b'{"pass": \0}')
        self.assertEqual((status, headers["content-type"], body),
                         (400, "text/plain; charset=utf-8",
                          b"Invalid query: the request's body is not a query document\n"))

    def test_protections(self):
        query = b'{"pass": true, "limit": 1}'
        cases = [("GET", "/", {"Host": "evil.example"}, None),
                 ("POST", "/api/query", {"Host": "rebound.example:80"}, query),
                 ("POST", "/api/query", {"Origin": "http://evil.example"}, query),
                 ("POST", "/api/games", {"Origin": "null"}, query),
                 ("GET", "/api/query", {}, None), ("PUT", "/api/games", {}, query),
                 ("DELETE", "/", {}, None), ("OPTIONS", "/api/query", {}, None),
                 ("POST", "/api/query", {"Content-Type": "multipart/form-data; boundary=x"},
                  b"--x--\r\n"),
                 ("HEAD", "/api/analysis?fen=x", {}, None), ("POST", "/api/analysis", {}, query),
                 ("OPTIONS", "/api/analysis", {}, None),
                 ("GET", "/api/analysis?fen=x", {"Host": "evil.example"}, None),
                 ("GET", "/api/analysis?fen=x", {}, None)]
        for method, path, headers, body in cases:
            with self.subTest(method=method, path=path, headers=headers):
                answers = []
                for server in (self.single, self.cluster):
                    status, got, text = server.ask(method, path, body, headers)
                    answers.append((status, got.get("allow"),
                                    text.replace(str(server.port).encode(), b"PORT")))
                self.assertEqual(answers[1], answers[0])

    def test_games(self):
        for query in [{"material": "KRKR"}, {"pass": True, "skip": 700, "limit": 9},
                      {"white-move": "O-O-O", "skip": 5}, {"sub-fen": "8/8/8/8/8/8/8/K6k"},
                      {"pass": True}, {"material": "KRKR", "limit": 3, "sub_fen": "x"}]:
            with self.subTest(query=query):
                (s, sh, sb), (c, ch, cb) = self.both("POST", "/api/games", json.dumps(query))
                self.assertEqual((c, ch["content-type"], ch.get("x-query-warnings")),
                                 (s, sh["content-type"], sh.get("x-query-warnings")))
                self.assertEqual(cb, sb)

    def test_many_warnings_are_cut_to_a_header_clients_take(self):
        query = {"material": "KRKR", **{f"unknown{k}": 1 for k in range(20000)}}
        for path in ("/api/query", "/api/games"):
            with self.subTest(path=path):
                (s, sh, _), (c, ch, _) = self.both("POST", path, json.dumps(query))
                self.assertEqual((c, ch.get("x-query-warnings")), (s, sh.get("x-query-warnings")))
                self.assertLessEqual(len(ch["x-query-warnings"]), 4096)

    def test_page(self):
        for path in ("/", "/index.html", "/style.css", "/no-such-file"):
            with self.subTest(path=path):
                (s, sh, sb), (c, ch, cb) = self.both("GET", path)
                self.assertEqual((c, ch["content-type"], cb), (s, sh["content-type"], sb))

    def test_info(self):
        self.assertTrue(wait_until(lambda: b'"idle"' in self.cluster.ask("GET", "/api/info")[2]))
        status, headers, body = self.cluster.ask("GET", "/api/info")
        self.assertEqual((status, headers["content-type"]), (200, "application/json"))
        self.assertEqual(json.loads(body), {"database": "whole.pgn", "engine": "idle", "order": True,
                                            "request limit (bytes)": 1048576, "shards": 5,
                                            "time limit (s)": 60})


class Start(unittest.TestCase):
    def test_what_keeps_the_server_from_starting(self):
        taken = socket.socket()
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        port = taken.getsockname()[1]
        missing = os.path.join(base.SCRATCH, "no-manifest.json")
        nobody = f"tcp://127.0.0.1:{base.free_port()}"
        try:
            for args, message in [
                    ([missing, "0"], f"Could not read manifest {missing}: [Errno 2] No such file or "
                                     f"directory: '{missing}'\n"),
                    ([base.MANIFEST, str(port)], f"Could not listen on 127.0.0.1 port {port}\n"),
                    ([base.MANIFEST, "0", "--page", base.SCRATCH],
                     "The page's files were not found: give their folder with --page DIR\n"),
                    ([base.MANIFEST, "0", "--wait", "1", "--scheduler", nobody], None)]:
                with self.subTest(args=args):
                    scheduler = [] if "--scheduler" in args else ["--scheduler", base.DASK.address]
                    done = base.run(["/usr/bin/python3", CLUSTER, "serve"] + args + scheduler +
                                    ["--veltrane", BINARY])
                    self.assertEqual((done.returncode, done.stdout), (1, b""))
                    if message:
                        self.assertEqual(done.stderr.decode(), message)
                    else:
                        self.assertTrue(done.stderr.decode().startswith(
                            f"Could not reach the scheduler at {nobody}: "), done.stderr)
        finally:
            taken.close()


class Protections(unittest.TestCase):
    """What a browser page of another site, or a request out of bounds, is refused."""

    @classmethod
    def setUpClass(cls):
        cls.server = front(None, None, None, "--allow-origin", "http://friend.example")
        cls.addClassCleanup(cls.server.stop)

    def test_requests_refused_and_allowed(self):
        port = self.server.port
        query = b'{"pass": true, "limit": 1}'
        cases = [  # method, path, headers, body, status, Allow header
            ("GET", "/", {"Host": f"localhost:{port}"}, None, 200, None),
            ("GET", "/", {"Host": f"evil.example:{port}"}, None, 421, None),
            ("POST", "/api/query", {"Host": f"rebound.example:{port}"}, query, 421, None),
            ("POST", "/api/query", {"Origin": "http://evil.example"}, query, 403, None),
            ("POST", "/api/query", {"Origin": f"http://127.0.0.1:{port}"}, query, 200, None),
            ("POST", "/api/query", {"Origin": "http://friend.example"}, query, 200, None),
            ("POST", "/api/games", {"Origin": "http://evil.example"}, query, 403, None),
            ("GET", "/api/query", {}, None, 405, "POST, OPTIONS"),
            ("PUT", "/api/games", {}, query, 405, "POST, OPTIONS"),
            ("DELETE", "/", {}, None, 405, "GET, HEAD, OPTIONS"),
            ("POST", "/", {}, query, 405, "GET, HEAD, OPTIONS"),
            ("OPTIONS", "/api/query", {}, None, 204, "POST, OPTIONS"),
            # The length alone is refused: a body sent on after the refusal would meet a
            # closed connection, and the reset could take the answer with it.
            ("POST", "/api/query", {"Content-Length": str((1 << 20) + 2)}, None, 413, None),
            ("POST", "/api/query", {"Content-Type": "multipart/form-data; boundary=x"},
             b"--x--\r\n", 400, None),
        ]
        for method, path, headers, body, status, allow in cases:
            with self.subTest(method=method, path=path, headers=headers):
                got, got_headers, _ = self.server.ask(method, path, body, headers)
                self.assertEqual((got, got_headers.get("allow")), (status, allow))

    def test_an_allowed_origin_is_told_so(self):
        _, headers, _ = self.server.ask("OPTIONS", "/api/query", None,
                                        {"Origin": "http://friend.example"})
        self.assertEqual(headers.get("access-control-allow-origin"), "http://friend.example")
        _, headers, _ = self.server.ask("OPTIONS", "/api/query", None,
                                        {"Origin": "http://evil.example"})
        self.assertNotIn("access-control-allow-origin", headers)


class Log(unittest.TestCase):
    def test_request_words_that_could_forge_lines_or_play_on_a_terminal_are_escaped(self):
        # As the single server writes them: the path %XX decoded, then each control, space,
        # "%" and byte outside ASCII as %XX.
        server = front()
        cases = [(b"/\x1b[2J\x07bell", "/%1B[2J%07bell"),
                 (b"/%1b%5b2J%0d%0a127.0.0.1%20GET%20/forged%20200",
                  "/%1B[2J%0D%0A127.0.0.1%20GET%20/forged%20200"),
                 (b"/caf\xc3\xa9%25?x=\x1b", "/caf%C3%A9%25"), (b"/a%zz%", "/a%25zz%25")]
        for target, _ in cases:
            with socket.create_connection(("127.0.0.1", server.port)) as s:
                s.sendall(b"GET " + target + b" HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
                          b"Connection: close\r\n\r\n" % server.port)
                self.assertTrue(s.recv(100).startswith(b"HTTP/1.1 404 "))
        status, err = server.stop()
        self.assertEqual(status, 0)
        logged = [" ".join(line.split(" ")[:3]) for line in err.splitlines() if " GET " in line]
        self.assertEqual(logged, [f"127.0.0.1 GET {path}" for _, path in cases])


class Faults(unittest.TestCase):
    QUERY = json.dumps({"sub-fen": "8/8/8/8/4P3/8/8/8", "stm": "black"})

    def expected(self):
        return without_timing(base.single("trovik", self.QUERY).stdout)

    def test_a_killed_loop_is_started_again(self):
        server = front()
        try:
            self.assertEqual(server.ask("POST", "/api/query", self.QUERY)[0], 200)
            workers = [p.pid for n, p in base.DASK.processes.items() if n != "scheduler"]
            loops = [pid for w in workers for pid in loop_pids(w)]
            self.assertGreater(len(loops), 0)
            for pid in loops:
                os.kill(pid, signal.SIGKILL)
            status, _, body = server.ask("POST", "/api/query", self.QUERY)
            self.assertEqual((status, without_timing(body)), (200, self.expected()))
            self.assertTrue(set(loops).isdisjoint(pid for w in workers for pid in loop_pids(w)))
        finally:
            self.assertEqual(server.stop()[0], 0)

    def test_a_worker_killed_during_a_query_leaves_the_answer_whole(self):
        script, flag = base.Faults.killer(None, "serve-kill-once")
        server = front(None, None, script)
        try:
            before = len(base.DASK.live_workers())
            status, _, body = server.ask("POST", "/api/query", self.QUERY)
            self.assertFalse(os.path.exists(flag), "no worker ran the query")
            self.assertEqual(len(base.DASK.live_workers()), before - 1)
            self.assertEqual((status, without_timing(body)), (200, self.expected()))
        finally:
            self.assertEqual(server.stop()[0], 0)
            base.DASK.add_worker()
            base.DASK.wait_for_workers(3)

    def test_no_worker_for_a_shard_is_a_503_naming_it(self):
        with open(base.MANIFEST) as f:
            manifest = json.load(f)
        manifest["shards"][3]["workers"] = ["gone"]
        path = os.path.join(base.SHARDS, "serve-held.json")
        with open(path, "w") as f:
            json.dump(manifest, f)
        server = front(path)
        try:
            for route in ("/api/query", "/api/games"):
                with self.subTest(route=route):
                    status, headers, body = server.ask("POST", route, '{"material": "KRKR"}')
                    self.assertEqual((status, headers["content-type"], body),
                                     (503, "text/plain; charset=utf-8",
                                      b"No live worker can read shard shard-0003; the answer would be partial\n"))
        finally:
            self.assertEqual(server.stop()[0], 0)

    def test_the_scheduler_gone_and_back(self):
        dask = Dask(base.SCRATCH, "serve-lost-")
        try:
            dask.add_worker()
            dask.wait_for_workers(1)
            server = front(None, dask.address)
            try:
                self.assertEqual(server.ask("POST", "/api/query", self.QUERY)[0], 200)
                for p in dask.processes.values():
                    os.killpg(p.pid, signal.SIGKILL)
                    p.wait()
                status, _, body = server.ask("POST", "/api/query", self.QUERY)
                self.assertEqual(status, 503)
                self.assertIn(body.decode(), (f"Lost the scheduler at {dask.address}\n",
                                              f"Could not reach the scheduler at {dask.address}: "))
                dask.processes.clear()
                dask.start("scheduler", ["dask", "scheduler", "--host", "127.0.0.1", "--port",
                                         str(dask.port), "--no-dashboard"])
                dask.add_worker()
                dask.wait_for_workers(1)
                self.assertTrue(wait_until(
                    lambda: server.ask("POST", "/api/query", self.QUERY)[0] == 200, 60))
                status, _, body = server.ask("POST", "/api/query", self.QUERY)
                self.assertEqual((status, without_timing(body)), (200, self.expected()))
            finally:
                self.assertEqual(server.stop()[0], 0)
        finally:
            dask.stop()

    def test_a_query_given_up_is_stopped_on_the_workers(self):
        # The loops of this stand-in hold back a query for "Slow" for a minute.
        started = os.path.join(base.SCRATCH, "slow.pid")
        script = base.stand_in("slow", f"""if [ $# = 0 ]; then
  while IFS= read -r line; do
    case "$line" in *Slow*) sleep 60 & echo $! > "{started}"; wait;; esac
    printf '%s\\n' "$line"
  done | "$VELTRANE"
  exit
fi""")
        server = front(None, None, script)
        try:
            conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=WATCHDOG)
            conn.request("POST", "/api/query", '{"player": "Slow"}')
            self.assertTrue(wait_until(lambda: os.path.exists(started) and read(started).endswith("\n")))
            held = int(read(started))
            conn.close()  # the client gives up
            self.assertTrue(wait_until(lambda: not alive(held), 20), "the query still runs")
            status, _, body = server.ask("POST", "/api/query", self.QUERY)
            self.assertEqual((status, without_timing(body)), (200, self.expected()))
        finally:
            self.assertEqual(server.stop()[0], 0)

    def test_sigterm_ends_a_stream_and_exits_0(self):
        server = front()
        conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=WATCHDOG)
        conn.request("POST", "/api/games", '{"pass": true}')
        reply = conn.getresponse()
        self.assertEqual(reply.status, 200)
        reply.read(100)  # the stream has begun; its reader reads no more
        status, err = server.stop()
        self.assertEqual(status, 0)
        self.assertTrue(err.endswith("Server stopped\n"), err[-2000:])
        conn.close()


class SlowClients(unittest.TestCase):
    """Clients that hold a connection without going on: a body that does not come, an
    answer that is not read. The server lets them go, as the single server does: a body
    must come within 10 s of its head, each piece of an answer be taken within 30 s."""

    @classmethod
    def setUpClass(cls):
        cls.server = front()
        cls.addClassCleanup(cls.server.stop)

    def connect(self, head, receive_buffer=None):
        s = socket.socket()
        if receive_buffer:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        s.connect(("127.0.0.1", self.server.port))
        s.sendall(head % self.server.port)
        return s

    def test_a_body_that_does_not_come_is_let_go(self):
        s = self.connect(b"POST /api/query HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Length: 100\r\n\r\n{")
        s.settimeout(0.5)
        start = time.monotonic()
        with s:
            while time.monotonic() - start < 20:  # a byte a second never ends the body
                try:
                    s.sendall(b" ")
                    if s.recv(4096) == b"":
                        break
                except socket.timeout:
                    pass
                except OSError:
                    break
            self.assertLess(time.monotonic() - start, 20, "the connection is still open")

    def test_games_texts_written_at_once_are_bounded(self):
        # Eight clients that do not read a long list hold what the front-end holds for
        # eight texts; a ninth is refused as the single server refuses it, until one ends.
        body = b'{"pass": true}'
        if len(base.single("games", body.decode()).stdout) <= 2 << 20:
            self.skipTest("the games' text must be longer than the sockets hold: "
                          "it is with ../shared/pgn, not with the small test file")
        head = (b"POST /api/games HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Length: " +
                str(len(body)).encode() + b"\r\n\r\n" + body)
        readers = [self.connect(head, receive_buffer=4096) for _ in range(8)]
        for s in readers:
            s.settimeout(WATCHDOG)
            self.assertTrue(s.recv(12).startswith(b"HTTP/1.1 200"))
        status, _, text = self.server.ask("POST", "/api/games", body)
        self.assertEqual((status, text), (503, b"Cannot write games: 8 texts are being written; "
                                               b"try again later\n"))
        for s in readers:
            s.close()
        self.assertTrue(wait_until(lambda: self.server.ask(
            "POST", "/api/games", b'{"material": "KRKR"}')[0] == 200, 30))

    def test_a_client_that_stops_reading_games_is_let_go(self):
        body = b'{"pass": true}'
        if len(base.single("games", body.decode()).stdout) <= 2 << 20:
            self.skipTest("the games' text must be longer than the sockets hold: "
                          "it is with ../shared/pgn, not with the small test file")
        s = self.connect(b"POST /api/games HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Length: " +
                         str(len(body)).encode() + b"\r\n\r\n" + body, receive_buffer=4096)
        with s:
            time.sleep(40)  # the client reads nothing for longer than a write may take
            s.settimeout(WATCHDOG)
            got = bytearray()
            while block := s.recv(1 << 20):
                got += block
        self.assertTrue(got.startswith(b"HTTP/1.1 200 OK\r\n"), bytes(got[:100]))
        self.assertFalse(got.endswith(b"\r\n0\r\n\r\n"), "the whole list was written")


class Loops(unittest.TestCase):
    def test_the_loops_stay_for_the_next_front_end(self):
        base.DASK.wait_for_workers(3)  # the same thread share for both front-ends
        workers = [p.pid for n, p in base.DASK.processes.items() if n != "scheduler"]
        first = front()
        self.assertEqual(first.ask("POST", "/api/query", '{"material": "KRKR"}')[0], 200)
        loops = {pid for w in workers for pid in loop_pids(w)}
        self.assertEqual(first.stop()[0], 0)
        second = front()
        try:
            self.assertEqual(second.ask("POST", "/api/query", '{"material": "KRKR"}')[0], 200)
            self.assertEqual({pid for w in workers for pid in loop_pids(w)}, loops)
        finally:
            self.assertEqual(second.stop()[0], 0)

    def test_a_worker_that_ends_leaves_no_loop(self):
        for how in (signal.SIGTERM, signal.SIGKILL):
            with self.subTest(signal=how):
                name = base.DASK.add_worker()
                base.DASK.wait_for_workers(4)
                worker = base.DASK.processes[name]
                server = front()
                try:
                    # Every worker takes shards until the new one holds loops.
                    self.assertTrue(wait_until(lambda: server.ask(
                        "POST", "/api/query", '{"material": "KRKR"}')[0] == 200 and loop_pids(worker.pid), 60))
                    loops = loop_pids(worker.pid)
                    os.kill(worker.pid, how)
                    worker.wait(timeout=WATCHDOG)
                    self.assertTrue(wait_until(lambda: not any(alive(p) for p in loops), 30),
                                    f"loops left after {how!r}")
                finally:
                    self.assertEqual(server.stop()[0], 0)
                base.DASK.wait_for_workers(3)


if __name__ == "__main__":
    unittest.main(verbosity=2)
