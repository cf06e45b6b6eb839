#!/usr/bin/env python3
"""zavo-station's USPS bridge, measured against its references in the same run:

1. Answers per second over TCP with 50 concurrent sessions, each a whole
   direct-line exchange (opener, SEND, query, eight reply lines): the bridge
   answering from its SQLite cache, beside the demo address file (--db),
   which makes no call and keeps no cache.
2. The time one lookup takes through the bridge (a direct-line exchange
   over TCP, the cache off, so every query reaches the API stand-in) beside
   the stand-in's own answer to the same HTTPS request made directly
   (p50, p99); the difference is what the bridge adds.
3. The station from the demo file with --log beside the same station
   without it (answers per second, 50 sessions, rounds in turn).
4. 200 sessions connecting at once (non-blocking connects from one
   thread): the listen queue's overflows and SYN retransmits (from
   /proc/net/netstat, so other traffic of the machine counts too) and the
   time the crowd's exchanges take; beside it, as the reference, a listener
   with the old backlog of 64 that is busy for 50 ms when the same crowd of
   connections comes.

usage: bridge_bench.py [BUILD_DIR] [exchanges per session] [latency samples] [rounds]"""

import http.client
import os
import selectors
import socket
import shutil
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SRC, "tests", "e2e"))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(SRC, "build"))
os.environ.setdefault("ZAVO_BINARY_DIR", BUILD)
os.environ.setdefault("ZAVO_SOURCE_DIR", SRC)

import harness  # noqa: E402
import usps_bridge as ub  # noqa: E402
from usps_fixture import Answer, Fixture  # noqa: E402
from usps_station_test import OK31  # noqa: E402

PER_SESSION = int(sys.argv[2]) if len(sys.argv) > 2 else 40
SAMPLES = int(sys.argv[3]) if len(sys.argv) > 3 else 300
ROUNDS = int(sys.argv[4]) if len(sys.argv) > 4 else 5
SESSIONS = 50
CROWD = 200
DEMO_QUERY = ["200 North Elm Street", "Brambleford, OH 45871"]


def throughput(port, queries):
    errors = []

    def one(i):
        try:
            for k in range(PER_SESSION):
                r = ub.query(port, queries(i, k))
                if r[0] != "31":
                    errors.append(r)
        except Exception as e:  # noqa: BLE001 - counted and reported
            errors.append(repr(e))
    threads = [threading.Thread(target=one, args=(i,)) for i in range(SESSIONS)]
    t0 = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    elapsed = time.perf_counter() - t0
    return SESSIONS * PER_SESSION / elapsed, errors


def netstat(*names):
    """TcpExt counters of this network namespace."""
    with open("/proc/net/netstat") as f:
        rows = [l.split() for l in f if l.startswith("TcpExt:")]
    values = dict(zip(rows[0][1:], rows[1][1:]))
    return [int(values[n]) for n in names]


def crowd(port, exchange):
    """CROWD connections started at once from one thread (non-blocking, so
    their SYNs leave within a few milliseconds); with `exchange` each then
    sends a whole direct-line query at once and reads its reply. The
    overflow and SYN retransmit counts it caused, and its seconds."""
    query = (b"CONNECT 2400 NULL\r" + b"".join(l.encode() + b"\r" for l in DEMO_QUERY)
             + b"END QUERY3\r")
    before = netstat("ListenOverflows", "TCPSynRetrans")
    t0 = time.perf_counter()
    socks = []
    for _ in range(CROWD):
        c = socket.socket()
        c.setblocking(False)
        c.connect_ex(("127.0.0.1", port))
        socks.append(c)
    sel = selectors.DefaultSelector()
    for c in socks:
        sel.register(c, selectors.EVENT_WRITE, b"")
    errors, left = [], len(socks)
    deadline = time.time() + 60
    while left and time.time() < deadline:
        for key, ev in sel.select(1):
            c = key.fileobj
            if ev & selectors.EVENT_WRITE:
                err = c.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR)
                if err or not exchange:
                    if err:
                        errors.append(os.strerror(err))
                    sel.unregister(c)
                    left -= 1
                    continue
                c.setblocking(True)
                c.sendall(query)
                c.setblocking(False)
                sel.modify(c, selectors.EVENT_READ, b"")
                continue
            try:
                got = key.data + c.recv(4096)
            except OSError as e:
                got = b""
                errors.append(repr(e))
            if b"END OF RESPONSE" in got or not got:
                if b"\r\n31\r\n" not in b"\r\n" + got:
                    errors.append(got[:80])
                sel.unregister(c)
                left -= 1
            else:
                sel.modify(c, selectors.EVENT_READ, got)
    elapsed = time.perf_counter() - t0
    after = netstat("ListenOverflows", "TCPSynRetrans")
    for c in socks:
        c.close()
    if left:
        errors.append("%d unfinished" % left)
    return after[0] - before[0], after[1] - before[1], elapsed, errors


def backlog_64_listener():
    """The reference: the old backlog of 64 in front of a listener that is
    busy for 50 ms when the crowd comes, then accepts and closes."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(64)

    def serve():
        time.sleep(0.05)
        while True:
            try:
                c, _ = s.accept()
            except OSError:
                return
            c.close()
    threading.Thread(target=serve, daemon=True).start()
    return s


def demo_station(log):
    args = [harness.station_from_env(), "--tcp", "0", "--mode", "direct", "--db", harness.DEMO_DB,
            "--prompt-delay", "0", "--line-delay", "0"]
    if log:
        args += ["--log", log]
    p = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    port = int(p.stdout.readline().decode().rsplit(":", 1)[1])
    return p, port


def cpu_seconds(pid):
    """User and system time of a process so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def stop(p):
    p.terminate()
    p.wait(10)
    p.stdout.close()


def spread(xs, fmt="%.0f"):
    xs = sorted(xs)
    return " / ".join(fmt % v for v in (xs[0], statistics.median(xs), xs[-1]))


def pct(xs, p):
    xs = sorted(xs)
    return xs[min(len(xs) - 1, int(round(p / 100 * (len(xs) - 1))))]


def main():
    harness.station_from_env()
    work = tempfile.mkdtemp(prefix="zavo-bench-")
    fx = Fixture(work, tls=True)
    fx.default_address = Answer(200, OK31)
    try:
        # 1. Cache: a warm-up fills it with the 50 sessions' queries.
        cfg = ub.write_config(work, fx, {"hourly_quota": "100000"})
        br = ub.Bridge(work, cfg)
        streets = lambda i, k: ["%d M Street NW" % (1000 + i), "Washington DC 20007"]
        for i in range(SESSIONS):
            ub.query(br.port, streets(i, 0))
        calls = len(fx.address_calls())
        cached, errors = throughput(br.port, streets)
        assert not errors, errors[:3]
        assert len(fx.address_calls()) == calls, "the cache was not used"
        br.stop()

        # 3. The log's cost: rounds with and without it in turn.
        demo_log = os.path.join(work, "demo.log")
        logged, unlogged = [], []
        cpu_logged, cpu_unlogged = [], []
        for _ in range(ROUNDS):
            for log, out, cpu in ((demo_log, logged, cpu_logged),
                                  (None, unlogged, cpu_unlogged)):
                p, port = demo_station(log)
                before = cpu_seconds(p.pid)
                rate, errors = throughput(port, lambda i, k: DEMO_QUERY)
                cpu.append((cpu_seconds(p.pid) - before) / (SESSIONS * PER_SESSION) * 1e6)
                stop(p)
                assert not errors, errors[:3]
                out.append(rate)
        demo = statistics.median(logged)

        # 4. A crowd at once, the station and the backlog-64 reference in turn.
        station_crowd, reference_crowd = [], []
        for _ in range(ROUNDS):
            p, port = demo_station(None)
            r = crowd(port, True)
            stop(p)
            assert not r[3], r[3][:3]
            station_crowd.append(r)
            ref = backlog_64_listener()
            r = crowd(ref.getsockname()[1], False)
            ref.close()
            reference_crowd.append(r)

        # 2. Latency: the stand-in alone, then through the bridge.
        # One kept-alive HTTPS connection, as the bridge keeps its own.
        ctx = ssl.create_default_context(cafile=fx.cert)
        conn = http.client.HTTPSConnection("127.0.0.1", int(fx.url.rsplit(":", 1)[1]),
                                           context=ctx)
        path = ("/addresses/v3/address?streetAddress=3120%20M%20STREET%20NW&city=WASHINGTON"
                "&state=DC&ZIPCode=20007")
        direct = []
        for _ in range(SAMPLES):
            t0 = time.perf_counter()
            conn.request("GET", path, headers={"Authorization": "Bearer x"})
            conn.getresponse().read()
            direct.append((time.perf_counter() - t0) * 1000)
        conn.close()
        work2 = os.path.join(work, "nocache")
        os.mkdir(work2)
        cfg2 = ub.write_config(work2, fx, {"cache_hours": "0", "hourly_quota": "100000"})
        br = ub.Bridge(work2, cfg2)
        ub.query(br.port, ["1 M Street NW", "Washington DC"])  # token in hand
        bridged = []
        for i in range(SAMPLES):
            t0 = time.perf_counter()
            ub.query(br.port, ["3120 M Street NW", "Washington DC 20007"])
            bridged.append((time.perf_counter() - t0) * 1000)
        br.stop()

        print("zavo-station bridge, %d sessions x %d exchanges, %d latency samples"
              % (SESSIONS, PER_SESSION, SAMPLES))
        print("| answers/s over TCP, 50 sessions | bridge from cache | demo file (reference) |")
        print("|---|---|---|")
        print("| whole direct-line exchanges | %.0f | %.0f |" % (cached, demo))
        print()
        print("| one lookup, ms | stand-in alone (kept-alive HTTPS) | through the bridge | added |")
        print("|---|---|---|---|")
        for p_ in (50, 99):
            a, b = pct(direct, p_), pct(bridged, p_)
            print("| p%d | %.2f | %.2f | %.2f |" % (p_, a, b, b - a))
        print("(mean %.2f / %.2f ms)" % (statistics.mean(direct), statistics.mean(bridged)))
        print()
        print("%d rounds, min / median / max" % ROUNDS)
        print("| demo file, 50 sessions, answers/s | with --log | without --log (reference) |"
              " with / without (median) |")
        print("|---|---|---|---|")
        print("| whole direct-line exchanges | %s | %s | %.0f %% |"
              % (spread(logged), spread(unlogged),
                 100 * statistics.median(logged) / statistics.median(unlogged)))
        print("| the station's CPU an answer, us | %s | %s | %.0f %% |"
              % (spread(cpu_logged), spread(cpu_unlogged),
                 100 * statistics.median(cpu_logged) / statistics.median(cpu_unlogged)))
        print()
        print("| %d connecting at once | zavo-station, an exchange each |"
              " backlog 64, busy 50 ms, connect only (reference) |" % CROWD)
        print("|---|---|---|")
        for k, name, fmt in ((0, "listen overflows", "%d"), (1, "SYN retransmits", "%d"),
                             (2, "seconds for the crowd", "%.3f")):
            print("| %s | %s | %s |" % (name, spread([r[k] for r in station_crowd], fmt),
                                         spread([r[k] for r in reference_crowd], fmt)))
    finally:
        fx.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
