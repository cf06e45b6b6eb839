#!/usr/bin/env python3
"""What taking IMb serials costs zavo-batch: 2,000 addresses to a PCL file
without ZAVO.IMB (the reference), with it and an empty log, and with it and a
log of 200,000 earlier serials (within the 45 days), run in turn (A B C A B
C ...) so all three see the same machine. Each serial is taken under the
lock, its file replaced and synced, the directory synced and the log
appended and synced; the log is read once a run, so its length adds a
constant, not a cost per envelope. Prints min / median / max.

usage: imb_bench.py ZAVO_BATCH [RUNS] [ADDRESSES] [LOG_LINES]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time


def addresses(n):
    return "\n".join("Member %d\n%d Elm St\nBrambleford OH 45871-%04d\n" % (k, k, k % 10000)
                     for k in range(1, n + 1))


def one_run(batch, cwd, listing, sidecar, log_lines):
    for f in os.listdir(cwd):
        if f.startswith(("out", "ZAVO.IM")):
            os.remove(os.path.join(cwd, f))
    if sidecar:
        with open(os.path.join(cwd, "ZAVO.IMB"), "w") as f:
            f.write("IMB 00 040 123456 500000000\n")
        stamp = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())
        with open(os.path.join(cwd, "ZAVO.IML"), "w") as f:
            for k in range(log_lines):
                f.write("%s 00 040 123456 %09d\n" % (stamp, 100000000 + k))
    t = time.monotonic()
    r = subprocess.run([batch, "--report", "/dev/null", "--printer", "out.pcl", listing],
                       cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    wall = time.monotonic() - t
    if r.returncode != 0 or "POSTNET" in r.stderr:
        sys.exit("zavo-batch failed: " + r.stderr)
    return wall


def main():
    batch = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    n = int(sys.argv[3]) if len(sys.argv) > 3 else 2000
    log_lines = int(sys.argv[4]) if len(sys.argv) > 4 else 200000
    kinds = [("no ZAVO.IMB", False, 0), ("IMb, empty log", True, 0),
             ("IMb, log of %d" % log_lines, True, log_lines)]
    with tempfile.TemporaryDirectory() as cwd:
        listing = os.path.join(cwd, "list.txt")
        with open(listing, "w") as f:
            f.write(addresses(n))
        rates = {k: [] for k, _, _ in kinds}
        one_run(batch, cwd, listing, False, 0)  # warm-up
        for _ in range(runs):
            for name, sidecar, lines in kinds:
                rates[name].append(n / one_run(batch, cwd, listing, sidecar, lines))
    print("zavo-batch, %d addresses to a PCL file, %d runs each, in turn" % (n, runs))
    print("%-32s %10s %10s %10s" % ("envelopes/s", "min", "median", "max"))
    for name, _, _ in kinds:
        v = rates[name]
        print("%-32s %10.1f %10.1f %10.1f" % (name, min(v), statistics.median(v), max(v)))


if __name__ == "__main__":
    main()
