#!/usr/bin/env python3
"""zavo-preview --check and zavo-pcl2pdf on PCL files: the job as zavo
sends it passes the USPS check, the same job with a fault planted in its
commands fails on that figure; zavo-pcl2pdf writes new files only."""

import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import print_test  # noqa: E402  (the envelope job as the documented commands)

TOOLS = os.path.join(os.environ["ZAVO_BINARY_DIR"], "tools")
PREVIEW = os.path.join(TOOLS, "preview", "zavo-preview")
PCL2PDF = os.path.join(TOOLS, "pcl2pdf", "zavo-pcl2pdf")
ESC = b"\x1b"


def run(*args, **kw):
    return subprocess.run(list(args), capture_output=True, **kw)


def planted():
    job = print_test.envelope()
    steps = job.split(ESC + b"*p+14X")
    drifting = steps[0] + b"".join(
        (ESC + (b"*p+15X" if i > 40 and i % 2 else b"*p+14X")) + s for i, s in enumerate(steps[1:]))
    fim_moved = job
    for x in (2475, 2494, 2551, 2608, 2627):  # FIM A's bars, 60 dots (0.2 in) left
        fim_moved = fim_moved.replace(ESC + b"*p%dX" % x, ESC + b"*p%dX" % (x - 60))
    return [
        ("as sent", job, []),
        # 0.015 in is 4.5 dots: a 4-dot bar is one dot too narrow.
        ("a bar one dot too narrow", job.replace(ESC + b"*c6a38b0P", ESC + b"*c4a38b0P", 1),
         ["POSTNET bar width"]),
        ("a bar one dot narrower, still in", job.replace(ESC + b"*c6a38b0P", ESC + b"*c5a38b0P", 1), []),
        ("a pitch drifting", drifting, ["POSTNET drift from even spacing"]),
        ("the FIM moved 0.2 in", fim_moved, ["FIM rightmost bar from the right edge"]),
    ]


def main():
    for args in (["--help"], ["--version"]):
        for tool in (PREVIEW, PCL2PDF):
            r = run(tool, *args)
            assert r.returncode == 0 and r.stdout and not r.stderr, (tool, args, r)

    with tempfile.TemporaryDirectory() as d:
        for name, stream, failing in planted():
            path = os.path.join(d, "job.pcl")
            with open(path, "wb") as f:
                f.write(stream)
            r = run(PREVIEW, "--check", path, text=True)
            out_lines = [l for l in r.stdout.splitlines() if l.rstrip().endswith("OUT")]
            out = sorted(re.split(r"\s{2,}", l.strip())[0] for l in out_lines)
            assert out == sorted(failing), "%s: %s\n%s" % (name, out, r.stdout)
            assert r.returncode == (1 if failing else 0), (name, r.returncode)

        job = os.path.join(d, "two.pcl")
        with open(job, "wb") as f:
            f.write(print_test.envelope() * 2)
        r = run(PCL2PDF, job, os.path.join(d, "both.pdf"))
        assert r.returncode == 0, r.stderr
        info = run("pdfinfo", os.path.join(d, "both.pdf"), text=True).stdout
        assert re.search(r"Pages:\s+2\b", info) and "684 x 297 pts" in info, info
        # A named output is always a new file.
        r = run(PCL2PDF, job, os.path.join(d, "both.pdf"))
        assert r.returncode == 1 and b"exists" in r.stderr, r
        r = run(PCL2PDF, "--png", job, os.path.join(d, "env.png"))
        assert r.returncode == 1, r
        r = run(PCL2PDF, "--png", job, os.path.join(d, "env-%n.png"))
        assert r.returncode == 0, r.stderr
        assert sorted(f for f in os.listdir(d) if f.endswith(".png")) == ["env-1.png", "env-2.png"]
        r = run(PCL2PDF, "-o", "dx=3", job)
        assert r.returncode == 2, r
        with open(job, "rb") as f:
            r = run(PCL2PDF, stdin=f)
        assert r.returncode == 0 and r.stdout.startswith(b"%PDF-"), r.stderr
    print("ok")


if __name__ == "__main__":
    main()
