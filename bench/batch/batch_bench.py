#!/usr/bin/env python3
"""Envelopes per second of zavo-batch for 1,000 addresses without lookups,
to a PCL file and to PDF files, run in turn (A B A B ...) so both see the
same machine. Then, each beside its reference in the same run: PDF files
at 10,000 rows beside 1,000 rows (the cost of %n), and a PNG envelope's
cost beside the same envelope's as PDF (zavo-batch, and zavo-pcl2pdf on the
batch's PCL file), with the peak memory of 100 and 1,000 PNG envelopes.
Prints min / median / max of each figure.

usage: batch_bench.py ZAVO_BATCH [RUNS] [ADDRESSES]
"""
import os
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


def clean(cwd):
    for f in os.listdir(cwd):
        if f.startswith("out"):
            os.remove(os.path.join(cwd, f))


def peak_kb(pid):
    """The program's peak resident memory so far (VmHWM), or 0 once it ended."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def timed(argv, cwd):
    """Wall seconds, CPU seconds and peak resident kB of one program (its
    VmHWM, read until it ends: the fork's copy of this script not counted)."""
    t = time.monotonic()
    with tempfile.TemporaryFile("w+") as err:
        p = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=err)
        peak = 0
        while os.waitid(os.P_PID, p.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is None:
            peak = max(peak, peak_kb(p.pid))
            time.sleep(0.002)
        _, status, use = os.wait4(p.pid, 0)
        wall = time.monotonic() - t
        p.returncode = os.waitstatus_to_exitcode(status)
        if p.returncode != 0:
            err.seek(0)
            sys.exit("%s failed: %s" % (" ".join(argv), err.read()))
    return wall, use.ru_utime + use.ru_stime, peak


def one_run(batch, cwd, printer, listing, stats=False):
    clean(cwd)
    wall, cpu, rss = timed([batch, "--report", "/dev/null", "--printer", printer, listing], cwd)
    return (wall, cpu, rss) if stats else (wall, cpu)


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
    if os.environ.get("ZAVO_BENCH_PDF", "1") == "1":
        numbered(batch, runs)
        png_beside_pdf(batch, runs)


def fmt3(values, form="%10.2f"):
    return " ".join(form % v for v in (min(values), statistics.median(values), max(values)))


def numbered(batch, runs):
    """pdf:out%n.pdf at 1,000 and 10,000 rows in turn: with %n in linear
    time the rate does not fall with the length of the run."""
    sizes = (1000, 10000)
    rate = {n: [] for n in sizes}
    with tempfile.TemporaryDirectory() as cwd:
        lists = {}
        for n in sizes:
            lists[n] = os.path.join(cwd, "list%d.txt" % n)
            with open(lists[n], "w") as f:
                f.write(addresses(n))
        for _ in range(runs):
            for n in sizes:
                wall, _ = one_run(batch, cwd, "pdf:out%n.pdf", lists[n])
                rate[n].append(n / wall)
    print()
    print("zavo-batch to pdf:out%%n.pdf, 1,000 and 10,000 rows, %d runs each, in turn" % runs)
    print("%-36s %10s %10s %10s" % ("", "min", "median", "max"))
    for n in sizes:
        print("%-36s %s" % ("envelopes/s, %d rows" % n, fmt3(rate[n], "%10.1f")))
    ratio = [b / a for a, b in zip(rate[1000], rate[10000])]
    print("%-36s %s" % ("rate 10,000 / 1,000, pair by pair", fmt3(ratio)))


def png_beside_pdf(batch, runs, n=1000):
    """The marginal cost of an envelope drawn as PNG beside the same one as
    PDF: zavo-batch to a file an envelope (CPU over the PCL run of the same
    list), and zavo-pcl2pdf on the batch's PCL file (one PDF of all pages,
    PNG files). Peak memory of the PNG run at 100 and 1,000 envelopes."""
    pcl2pdf = os.path.join(os.path.dirname(os.path.dirname(batch)), "pcl2pdf", "zavo-pcl2pdf")
    cost = {k: [] for k in ("pdf", "png", "tool pdf", "tool png")}
    rss = {100: [], n: []}
    with tempfile.TemporaryDirectory() as cwd:
        listing, small = os.path.join(cwd, "list.txt"), os.path.join(cwd, "small.txt")
        with open(listing, "w") as f:
            f.write(addresses(n))
        with open(small, "w") as f:
            f.write(addresses(100))
        one_run(batch, cwd, "out.pcl", listing)
        pcl = os.path.join(cwd, "job.pcl")
        os.rename(os.path.join(cwd, "out.pcl"), pcl)
        for _ in range(runs):
            _, base = one_run(batch, cwd, "out.pcl", listing)
            for kind in ("pdf", "png"):
                _, cpu = one_run(batch, cwd, "%s:out%%n.%s" % (kind, kind), listing)
                cost[kind].append((cpu - base) * 1000 / n)
            clean(cwd)
            _, cpu, _ = timed([pcl2pdf, pcl, "out.pdf"], cwd)
            cost["tool pdf"].append(cpu * 1000 / n)
            _, cpu, _ = timed([pcl2pdf, "--png", pcl, "out%n.png"], cwd)
            cost["tool png"].append(cpu * 1000 / n)
            for m, lst in ((100, small), (n, listing)):
                rss[m].append(one_run(batch, cwd, "png:out%n.png", lst, stats=True)[2])
    print()
    print("A 300-dpi PNG envelope beside the same envelope as PDF, %d envelopes, %d runs" % (n, runs))
    print("%-44s %10s %10s %10s" % ("", "min", "median", "max"))
    rows = (("zavo-batch, CPU ms/envelope over PCL, PDF", cost["pdf"]),
            ("zavo-batch, CPU ms/envelope over PCL, PNG", cost["png"]),
            ("zavo-batch, PNG / PDF, run by run", [b / a for a, b in zip(cost["pdf"], cost["png"])]),
            ("zavo-pcl2pdf, CPU ms/envelope, one PDF", cost["tool pdf"]),
            ("zavo-pcl2pdf, CPU ms/envelope, PNG files", cost["tool png"]),
            ("zavo-pcl2pdf, PNG / PDF, run by run",
             [b / a for a, b in zip(cost["tool pdf"], cost["tool png"])]))
    for name, values in rows:
        print("%-44s %s" % (name, fmt3(values, "%10.3f")))
    for m in (100, n):
        print("%-44s %s" % ("zavo-batch to PNG, peak kB, %d envelopes" % m, fmt3(rss[m], "%10.0f")))


if __name__ == "__main__":
    main()
