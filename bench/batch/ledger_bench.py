#!/usr/bin/env python3
"""The cost of zavo-batch's ledger: the same list printed with a new ledger
and without one, run in turn (A B A B ...) so both see the same machine.

Two pairs: ADDRESSES rows to a PCL file (the ledger's marks survive the
process being killed: no disk sync), and SPOOLED rows through a spool
command, which prints paper, so every mark is synced to the disk first.
Prints min / median / max seconds of each and the ratio pair by pair.

usage: ledger_bench.py ZAVO_BATCH [RUNS] [ADDRESSES] [SPOOLED]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time


def addresses(n):
    return "".join("Member %d\n%d Elm St\nBrambleford OH 45871-%04d\n\n" % (k, k, k % 10000)
                   for k in range(1, n + 1))


def one_run(batch, cwd, listing, printer, ledger):
    for f in os.listdir(cwd):
        if f.startswith(("out", "run.ledger")):
            os.remove(os.path.join(cwd, f))
    args = [batch, "--report", "/dev/null", "--printer", printer]
    if ledger:
        args += ["--ledger", "run.ledger"]
    t = time.monotonic()
    r = subprocess.run(args + [listing], cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                       text=True)
    wall = time.monotonic() - t
    if r.returncode != 0:
        sys.exit("zavo-batch failed (%s): %s" % (" ".join(args), r.stderr))
    return wall


def fmt(values, unit="%10.2f"):
    return " ".join(unit % v for v in (min(values), statistics.median(values), max(values)))


def pair(batch, cwd, n, printer, runs):
    listing = os.path.join(cwd, "list%d.txt" % n)
    with open(listing, "w") as f:
        f.write(addresses(n))
    one_run(batch, cwd, listing, printer, True)  # warm-up
    without, with_ledger = [], []
    for _ in range(runs):
        without.append(one_run(batch, cwd, listing, printer, False))
        with_ledger.append(one_run(batch, cwd, listing, printer, True))
    return without, with_ledger


def main():
    batch = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    n = int(sys.argv[3]) if len(sys.argv) > 3 else 20000
    spooled = int(sys.argv[4]) if len(sys.argv) > 4 else 1000
    with tempfile.TemporaryDirectory(dir=os.environ.get("ZAVO_BENCH_DIR")) as cwd:
        results = [("%d rows, PCL file" % n, pair(batch, cwd, n, "out.pcl", runs)),
                   ("%d rows, spool command" % spooled,
                    pair(batch, cwd, spooled, "|cat >> out.pcl", runs))]
    print("zavo-batch with a new ledger beside no ledger, %d runs each, in turn" % runs)
    print("%-40s %10s %10s %10s" % ("", "min", "median", "max"))
    for name, (without, with_ledger) in results:
        print("%-40s %s" % ("s, " + name + ", no ledger", fmt(without)))
        print("%-40s %s" % ("s, " + name + ", ledger", fmt(with_ledger)))
        ratio = [b / a for a, b in zip(without, with_ledger)]
        print("%-40s %s" % ("ledger/none, " + name, fmt(ratio)))


if __name__ == "__main__":
    main()
