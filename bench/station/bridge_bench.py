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

usage: bridge_bench.py [BUILD_DIR] [exchanges per session] [latency samples]"""

import http.client
import os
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
SESSIONS = 50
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

        demo_log = os.path.join(work, "demo.log")
        p = subprocess.Popen([harness.station_from_env(), "--tcp", "0", "--mode", "direct",
                              "--db", harness.DEMO_DB, "--prompt-delay", "0",
                              "--line-delay", "0", "--log", demo_log], stdout=subprocess.PIPE)
        port = int(p.stdout.readline().decode().rsplit(":", 1)[1])
        demo, errors = throughput(port, lambda i, k: DEMO_QUERY)
        p.terminate()
        p.wait(10)
        assert not errors, errors[:3]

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
    finally:
        fx.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
