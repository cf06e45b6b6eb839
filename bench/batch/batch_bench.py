#!/usr/bin/env python3
"""Envelopes per second of zavo-batch for 1,000 addresses without lookups,
to a PCL file and to PDF files, run in turn (A B A B ...) so both see the
same machine. Prints min / median / max of each figure.

usage: batch_bench.py ZAVO_BATCH [RUNS] [ADDRESSES]
"""
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time


def addresses(n):
    out = []
    for k in range(1, n + 1):
        out.append("Member %d\n%d Elm St\nBrambleford OH 45871-%04d\n" % (k, k, k % 10000))
    return "\n".join(out)


def one_run(batch, cwd, printer, listing):
    for f in os.listdir(cwd):
        if f.startswith("out"):
            os.remove(os.path.join(cwd, f))
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t = time.monotonic()
    r = subprocess.run([batch, "--report", "/dev/null", "--printer", printer, listing], cwd=cwd,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    wall = time.monotonic() - t
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if r.returncode != 0:
        sys.exit("zavo-batch failed (%s): %s" % (printer, r.stderr))
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def fmt(values):
    return "%10.1f %10.1f %10.1f" % (min(values), statistics.median(values), max(values))


def main():
    batch = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    n = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
    kinds = [("PCL file", "out.pcl")]
    if os.environ.get("ZAVO_BENCH_PDF", "1") == "1":
        kinds.append(("PDF files", "pdf:out%n.pdf"))
    with tempfile.TemporaryDirectory() as cwd:
        listing = os.path.join(cwd, "list.txt")
        with open(listing, "w") as f:
            f.write(addresses(n))
        figures = {k: {"rate": [], "cpu": []} for k, _ in kinds}
        one_run(batch, cwd, kinds[0][1], listing)  # warm-up
        for _ in range(runs):
            for name, printer in kinds:
                wall, cpu = one_run(batch, cwd, printer, listing)
                figures[name]["rate"].append(n / wall)
                figures[name]["cpu"].append(cpu * 1000 / n)
    print("zavo-batch, %d addresses without lookups, %d runs each, in turn" % (n, runs))
    print("%-28s %10s %10s %10s" % ("", "min", "median", "max"))
    for name, _ in kinds:
        print("%-28s %s" % ("envelopes/s, " + name, fmt(figures[name]["rate"])))
        print("%-28s %s" % ("CPU ms/envelope, " + name, fmt(figures[name]["cpu"])))
    if len(kinds) == 2:
        ratio = [a / b for a, b in zip(figures[kinds[1][0]]["rate"], figures[kinds[0][0]]["rate"])]
        print("%-28s %s" % ("PDF/PCL rate, pair by pair", "%10.2f %10.2f %10.2f" % (
            min(ratio), statistics.median(ratio), max(ratio))))


if __name__ == "__main__":
    main()
