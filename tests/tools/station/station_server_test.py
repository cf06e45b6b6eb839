#!/usr/bin/env python3
"""zavo-station as a server under hostile clients, all on 127.0.0.1: silent
crowds, endless lines, floods of empty lines, clients that never read, stop
signals in the middle of everything; the station's descriptors, threads and
memory read from /proc before and after, and a real lookup beside each
attack. Also its log by whole lines and the pty's link."""

import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SRC = os.environ.get("ZAVO_SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", "..", ".."))
sys.path.insert(0, os.path.join(SRC, "tests", "e2e"))
import harness  # noqa: E402
import usps_bridge as ub  # noqa: E402
from usps_fixture import Answer, Fixture  # noqa: E402
from usps_station_test import OK31  # noqa: E402

DEMO_QUERY = ["200 North Elm Street", "Brambleford, OH 45871"]
MiB = 1 << 20


class Station:
    """zavo-station --tcp 0 on the demo file (or a USPS config)."""

    def __init__(self, work, *options, mode="direct", source=None):
        self.err_path = os.path.join(work, "station.err")
        self.err = open(self.err_path, "wb")
        source = source or ["--db", harness.DEMO_DB]
        self.proc = subprocess.Popen(
            [harness.station_from_env(), "--tcp", "0", "--mode", mode, *source,
             "--prompt-delay", "0", "--line-delay", "0", "--dial-delay", "0", *options],
            stdout=subprocess.PIPE, stderr=self.err)
        line = self.proc.stdout.readline().decode()
        assert "listening tcp:127.0.0.1:" in line, (line, self.stderr())
        self.port = int(line.rsplit(":", 1)[1])

    def stderr(self):
        if not self.err.closed:
            self.err.flush()
        with open(self.err_path, "rb") as f:
            return f.read().decode(errors="replace")

    def threads(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            return int(next(l for l in f if l.startswith("Threads:")).split()[1])

    def rss(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            return int(next(l for l in f if l.startswith("VmRSS:")).split()[1]) * 1024

    def fds(self):
        return len(os.listdir("/proc/%d/fd" % self.proc.pid))

    def probe(self):
        # Finished sessions are joined within the listener's 200 ms poll.
        time.sleep(0.5)
        return self.fds(), self.threads(), self.rss()

    def settles(self, fds, threads, timeout=10):
        """The descriptors and threads come back to what they were."""
        return ub.wait_until(lambda: self.fds() <= fds and self.threads() <= threads, timeout)

    def stop(self, sig=signal.SIGTERM):
        self.proc.send_signal(sig)
        try:
            return self.proc.wait(10)
        finally:
            self.proc.stdout.close()
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
            self.err.close()


def modem_query(port, lines):
    """A dial-up lookup through the station's modem: the reply's status."""
    c = ub.Conn(port)
    try:
        c.sock.sendall(b"AT\rATDT5550100\r")
        while "SEND" not in c.line():
            pass
        c.sock.sendall(b"".join(l.encode() + b"\r\n" for l in lines) + b"END QUERY3\r")
        return c.line()
    finally:
        c.close()


def send_for(sock, data, seconds):
    """Sends data, or as much of it as goes within `seconds`."""
    sock.settimeout(0.5)
    sent, deadline = 0, time.time() + seconds
    view = memoryview(data)
    while sent < len(data) and time.time() < deadline:
        try:
            sent += sock.send(view[sent:sent + 65536])
        except socket.timeout:
            continue
        except OSError:
            break
    return sent


def closed_by_peer(sock, timeout):
    """True when the far end closes the connection within timeout."""
    sock.settimeout(timeout)
    try:
        while sock.recv(65536):
            pass
        return True
    except (ConnectionResetError, BrokenPipeError):
        return True
    except socket.timeout:
        return False


class ServerTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="zavo-server-")
        self.stations = []

    def tearDown(self):
        for s in self.stations:
            if s.proc.poll() is None:
                s.stop()
        shutil.rmtree(self.work, ignore_errors=True)

    def start(self, *options, **kw):
        s = Station(self.work, *options, **kw)
        self.stations.append(s)
        return s

    def test_silent_crowd_makes_room_for_a_lookup(self):
        st = self.start()
        self.assertEqual(ub.query(st.port, DEMO_QUERY)[0], "31")
        fds, threads, _ = st.probe()
        crowd = [socket.create_connection(("127.0.0.1", st.port)) for _ in range(300)]
        try:
            self.assertTrue(ub.wait_until(lambda: st.threads() >= threads + 256))
            # Each real lookup takes the place of the longest-silent client.
            for _ in range(3):
                self.assertEqual(ub.query(st.port, DEMO_QUERY)[0], "31")
            self.assertLessEqual(st.threads(), threads + 256 + 64)
        finally:
            for c in crowd:
                c.close()
        self.assertTrue(st.settles(fds, threads), (st.fds(), st.threads()))

    def test_idle_clients_are_closed(self):
        st = self.start("--idle-timeout", "1")
        fds, threads, _ = st.probe()
        silent = socket.create_connection(("127.0.0.1", st.port))
        prompted = ub.Conn(st.port)
        prompted.prompt()  # got SEND, sends no query
        t0 = time.time()
        self.assertTrue(closed_by_peer(silent, 5))
        self.assertTrue(closed_by_peer(prompted.sock, 5))
        self.assertGreaterEqual(time.time() - t0, 0.5)
        silent.close()
        prompted.close()
        self.assertTrue(st.settles(fds, threads))
        self.assertEqual(ub.query(st.port, DEMO_QUERY)[0], "31")

    def test_floods_cost_bounded_memory(self):
        # (mode, what the client sends first, the flood, then on the same line)
        # (name, mode, what the client sends first and the line it waits for,
        #  the flood, what follows it on the same line and the answer to that)
        cases = [
            ("modem: a command line with no end", "modem", b"ATE0\r", "OK",
             b"A" * (32 * MiB), b"\rAT\r", "OK"),
            ("direct: empty query lines", "direct", b"CONNECT 2400 NULL\r", "SEND",
             b"\r" * (3 * MiB), b"200 North Elm Street\rBrambleford, OH 45871\rEND QUERY3\r",
             "31"),
            ("direct: a query line with no end", "direct", b"CONNECT 2400 NULL\r", "SEND",
             b"B" * (32 * MiB), b"\r200 North Elm Street\rBrambleford, OH 45871\rEND QUERY3\r",
             "31"),
        ]
        for name, mode, first, ready, flood, then, answer in cases:
            with self.subTest(name):
                st = self.start(mode=mode)
                query = (lambda: modem_query(st.port, DEMO_QUERY)) if mode == "modem" else \
                    (lambda: ub.query(st.port, DEMO_QUERY)[0])
                self.assertEqual(query(), "31")
                fds, threads, rss = st.probe()
                c = ub.Conn(st.port)
                c.sock.sendall(first)
                while ready not in c.line():
                    pass
                self.assertEqual(send_for(c.sock, flood, 60), len(flood))
                c.sock.settimeout(30)
                c.sock.sendall(then)
                # The line still works after the flood.
                while answer not in c.line():
                    pass
                self.assertLess(st.rss() - rss, 16 * MiB, name)
                self.assertEqual(query(), "31")
                c.close()
                self.assertTrue(st.settles(fds, threads))
                st.stop()

    def test_client_that_never_reads_is_dropped(self):
        st = self.start("--write-timeout", "1", mode="modem")
        fds, threads, _ = st.probe()
        c = socket.socket()
        c.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        c.connect(("127.0.0.1", st.port))
        self.assertTrue(ub.wait_until(lambda: st.threads() > threads))
        # Echo is on: every byte comes back, and this client reads none.
        send_for(c, b"A" * (8 * MiB), 20)
        self.assertTrue(ub.wait_until(lambda: st.threads() <= threads, 10), st.threads())
        self.assertEqual(modem_query(st.port, DEMO_QUERY), "31")
        c.close()
        self.assertTrue(st.settles(fds, threads))

    def test_stop_signal_ends_everything_within_2_s(self):
        fx = Fixture(self.work, tls=False)
        fx.default_address = Answer(200, OK31)
        fx.slow["1 SLOW ST"] = 20
        try:
            cfg = ub.write_config(self.work, fx, {"timeout_ms": "30000"})
            # (name, station's options, what its clients are doing)
            cases = [
                ("SIGTERM, a call hanging", signal.SIGTERM, "direct", ["--usps", cfg]),
                ("SIGINT, a call hanging", signal.SIGINT, "direct", ["--usps", cfg]),
                ("SIGTERM, dialling", signal.SIGTERM, "modem",
                 ["--db", harness.DEMO_DB, "--dial-delay", "30000"]),
            ]
            for name, sig, mode, source in cases:
                with self.subTest(name):
                    cache = os.path.join(self.work, "cache.sqlite")
                    st = self.start(mode=mode, source=source)
                    clients = [socket.create_connection(("127.0.0.1", st.port))
                               for _ in range(3)]
                    clients[1].sendall(b"X" * 5000)  # no line end
                    if mode == "modem":
                        clients[2].sendall(b"ATDT5550100\r")
                    else:
                        self.assertEqual(ub.query(st.port, ["1 Warm St", "Washington DC"])[0],
                                         "31")
                        clients[2].sendall(b"CONNECT 2400 NULL\r")
                        clients[2].sendall(b"1 Slow St\rWashington DC\rEND QUERY3\r")
                        calls = len(fx.address_calls())
                        self.assertTrue(ub.wait_until(lambda: len(fx.address_calls()) > calls))
                    time.sleep(0.3)
                    t0 = time.time()
                    st.proc.send_signal(sig)
                    rc = st.proc.wait(10)
                    took = time.time() - t0
                    st.err.close()
                    st.proc.stdout.close()
                    self.assertLess(took, 2.0, name)
                    self.assertEqual(rc, 0, st.stderr())
                    for c in clients:
                        self.assertTrue(closed_by_peer(c, 1), name)
                        c.close()
                    if mode == "direct":
                        # Closed, not abandoned: SQLite folds its WAL back in.
                        self.assertTrue(os.path.exists(cache))
                        self.assertFalse(os.path.exists(cache + "-wal"), name)
        finally:
            fx.close()

    def test_ports_outside_the_range_are_refused(self):
        for port in ("70000", "65536", "99999"):
            with self.subTest(port):
                r = subprocess.run([harness.station_from_env(), "--tcp", port, "--db",
                                    harness.DEMO_DB], capture_output=True, timeout=10)
                self.assertEqual(r.returncode, 2)
                self.assertIn(b"1-65535", r.stderr)
                self.assertEqual(r.stdout, b"")

    def test_direct_mode_says_to_set_the_number_to_null(self):
        for mode, says in (("direct", True), ("modem", False)):
            with self.subTest(mode):
                st = self.start(mode=mode)
                st.stop()
                self.assertEqual("Querlink number to NULL (in zavo: F10, Q)" in st.stderr(), says)

    def test_log_keeps_each_line_whole(self):
        log = os.path.join(self.work, "station.log")
        st = self.start("--log", log)
        lines = [("A%02d " % i).encode() * 10 + b"\r" for i in range(2)]
        conns = [ub.Conn(st.port) for _ in lines]
        for c in conns:
            c.prompt()

        def trickle(c, line):
            for i in range(len(line)):
                c.sock.sendall(line[i:i + 1])
                time.sleep(0.002)
        ts = [threading.Thread(target=trickle, args=a) for a in zip(conns, lines)]
        for t in ts:
            t.start()
        for t in ts:
            t.join()
        for c in conns:
            c.close()
        self.assertEqual(st.stop(), 0)
        with open(log, "rb") as f:
            got = f.read()
        for line in lines:
            self.assertIn(line, got)
        self.assertEqual(got.count(b"CONNECT 2400 NULL\r"), 2)

    def test_log_that_cannot_be_written_is_said_once(self):
        st = self.start("--log", "/dev/full")
        for _ in range(3):
            self.assertEqual(ub.query(st.port, DEMO_QUERY)[0], "31")
        self.assertEqual(st.stop(), 0)
        err = st.stderr()
        self.assertEqual(err.count("the log /dev/full: No space left on device"), 1, err)
        self.assertIn("bytes were not written to the log /dev/full", err)


class StatusAndReloadTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="zavo-status-")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def test_status_file_follows_the_open_sessions(self):
        fx = Fixture(self.work, tls=False)
        clock = os.path.join(self.work, "clock")
        with open(clock, "w") as f:
            f.write("1767225600\n")
        cfg = ub.write_config(self.work, fx)
        status = os.path.join(self.work, "state.status")
        st = Station(self.work, "--status-interval", "1", "--clock-file", clock,
                     source=["--usps", cfg])
        want = lambda n: "zavo-station pid %d sessions %d at 1767225600\n" % (st.proc.pid, n)

        def reads(text):
            def now():
                try:
                    with open(status) as f:
                        return f.read() == text
                except FileNotFoundError:
                    return False
            return ub.wait_until(now, 10)
        try:
            self.assertTrue(reads(want(0)))
            conns = [socket.create_connection(("127.0.0.1", st.port)) for _ in range(3)]
            self.assertTrue(reads(want(3)))
            for c in conns:
                c.close()
            self.assertTrue(reads(want(0)))
        finally:
            self.assertEqual(st.stop(), 0)
            fx.close()
        self.assertFalse(os.path.exists(status), "left behind by a server that ended")

    def test_sighup_reloads_the_address_file(self):
        db = os.path.join(self.work, "addresses.txt")
        shutil.copy(harness.DEMO_DB, db)
        st = Station(self.work, source=["--db", db])
        try:
            self.assertEqual(ub.query(st.port, DEMO_QUERY)[0], "31")
            # (file written, what the station says, the status then)
            steps = [
                ("broken|line\n", "not reloaded, the old settings stay", "31"),
                # No address of that ZIP code any more: 11, invalid ZIP.
                ("# no addresses\n", "reloaded " + db, "11"),
            ]
            for text, says, status in steps:
                with self.subTest(says):
                    with open(db, "w") as f:
                        f.write(text)
                    st.proc.send_signal(signal.SIGHUP)
                    self.assertTrue(ub.wait_until(lambda: says in st.stderr()), st.stderr())
                    self.assertEqual(ub.query(st.port, DEMO_QUERY)[0], status)
                    self.assertIsNone(st.proc.poll())
        finally:
            self.assertEqual(st.stop(), 0)


class FakeStation:
    """Accepts on 127.0.0.1; `answer` bytes after the first line received
    (none: silent), then nothing more."""

    def __init__(self, answer):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.conns = []
        threading.Thread(target=self.serve, args=(answer,), daemon=True).start()

    def serve(self, answer):
        try:
            c, _ = self.sock.accept()
        except OSError:
            return
        self.conns.append(c)
        if answer:
            while b"\r" not in c.recv(4096):
                pass
            c.sendall(answer)

    def close(self):
        for c in self.conns:
            c.close()
        self.sock.close()


class BatchWaitTest(unittest.TestCase):
    def test_batch_says_what_it_saw_of_a_station_that_answers_nothing(self):
        batch = os.environ.get("ZAVO_BATCH") or os.path.join(
            os.environ.get("ZAVO_BINARY_DIR", ""), "tools", "batch", "zavo-batch")
        work = tempfile.mkdtemp(prefix="zavo-wait-")
        modem = Station(work, mode="modem")
        cases = [  # (name, the station, what zavo-batch's message must say)
            ("silent", FakeStation(None), "the station stayed silent: not a byte in 30 s"),
            ("modem mode", modem, "only echoed what was sent, as a modem in command mode does "
             "(start it with zavo-station --mode direct)"),
            ("prompt, then nothing", FakeStation(b"SEND\r\n"),
             "the station answered nothing in 30 s"),
        ]
        try:
            with open(os.path.join(work, "one.txt"), "w") as f:
                f.write("1 Elm St\nBrambleford OH 45871-2231\n")
            # All at once: each waits its 30 s.
            runs = [(name, says, time.time(), subprocess.Popen(
                [batch, "--lookup", "tcp:127.0.0.1:%d" % st.port, "--printer",
                 os.path.join(work, "%d.pcl" % i), "one.txt"], cwd=work,
                stdout=subprocess.PIPE, stderr=subprocess.PIPE))
                for i, (name, st, says) in enumerate(cases)]
            for name, says, t0, p in runs:
                with self.subTest(name):
                    out, err = p.communicate(timeout=90)
                    took = time.time() - t0
                    self.assertEqual(p.returncode, 4, err)
                    self.assertIn(says, (out + err).decode())
                    # At least the bridge's 15 s budget for one lookup.
                    self.assertGreaterEqual(took, 15)
        finally:
            for _, st, _ in cases:
                if isinstance(st, FakeStation):
                    st.close()
            modem.stop()
            shutil.rmtree(work, ignore_errors=True)


class PtyLinkTest(unittest.TestCase):
    def test_planted_symlink_is_neither_followed_nor_clobbered(self):
        work = tempfile.mkdtemp(prefix="zavo-link-")
        try:
            target = os.path.join(work, "precious")
            with open(target, "w") as f:
                f.write("keep me\n")
            link = os.path.join(work, "COM1")
            planted = [(link + ".new", target), (link + ".tmp", os.path.join(work, "none"))]
            for name, to in planted:
                os.symlink(to, name)
            p = subprocess.Popen([harness.station_from_env(), "--pty", link, "--db",
                                  harness.DEMO_DB], stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT)
            try:
                line = p.stdout.readline().decode()
                self.assertIn("linked as " + link, line)
                self.assertTrue(os.readlink(link).startswith("/dev/pts/"))
            finally:
                p.terminate()
                p.wait(10)
                p.stdout.close()
            for name, to in planted:
                self.assertEqual(os.readlink(name), to)
            with open(target) as f:
                self.assertEqual(f.read(), "keep me\n")
            self.assertEqual(sorted(os.listdir(work)), ["COM1.new", "COM1.tmp", "precious"])
        finally:
            shutil.rmtree(work, ignore_errors=True)

    def test_a_station_that_ends_leaves_a_newer_stations_link(self):
        # A second station on the same name (the demo run after one being
        # stopped) keeps its link when the first one ends after it.
        work = tempfile.mkdtemp(prefix="zavo-link-")
        link = os.path.join(work, "COM1")
        procs = []
        try:
            for _ in range(2):
                p = subprocess.Popen([harness.station_from_env(), "--pty", link, "--db",
                                      harness.DEMO_DB], stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT)
                procs.append(p)
                self.assertIn("linked as " + link, p.stdout.readline().decode())
            newer = os.readlink(link)
            procs[0].terminate()
            procs[0].wait(10)
            self.assertEqual(os.readlink(link), newer)
            procs[1].terminate()
            procs[1].wait(10)
            self.assertFalse(os.path.lexists(link))
        finally:
            for p in procs:
                if p.poll() is None:
                    p.kill()
                    p.wait()
                p.stdout.close()
            shutil.rmtree(work, ignore_errors=True)

    def test_stop_while_the_program_reads_nothing(self):
        import termios
        import tty
        work = tempfile.mkdtemp(prefix="zavo-link-")
        link = os.path.join(work, "COM1")
        # A megabyte of banner before the prompt, which nobody reads.
        p = subprocess.Popen([harness.station_from_env(), "--pty", link, "--mode", "direct",
                              "--db", harness.DEMO_DB, "--prompt-delay", "0", "--burst",
                              str(MiB)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        try:
            self.assertIn("linked as", p.stdout.readline().decode())
            fd = os.open(link, os.O_RDWR | os.O_NOCTTY)
            tty.setraw(fd, termios.TCSANOW)
            os.write(fd, b"CONNECT 2400 NULL\r")
            time.sleep(0.5)
            t0 = time.time()
            p.terminate()
            self.assertEqual(p.wait(10), 0)
            self.assertLess(time.time() - t0, 2.0)
            os.close(fd)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
            p.stdout.close()
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
