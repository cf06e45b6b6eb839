#!/usr/bin/env python3
"""make test: runs every test stage in turn, each under a banner, and ends
with one table (stage, tests, passed, skipped with the reasons, failed,
time). Every stage runs even when an earlier one failed; the exit status is
non-zero when any stage failed.

Stages: plain, asan (ASan+UBSan), tsan (the serial tests), fuzz (its output
goes to build-fuzz/fuzz.log), install (make install into a scratch root),
package (the .deb: lintian, install, run, remove). The ctest stages keep
ctest's own output, closing lines included; their counts come from ctest's
JUnit file.

    scripts/test.py [STAGE ...]      default: every stage
"""

import os
import re
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("BUILD", "build")
MAKE = os.environ.get("MAKE", "make")
JOBS = os.environ.get("JOBS", str(os.cpu_count() or 1))


def path(p):
    return p if os.path.isabs(p) else os.path.join(ROOT, p)


class Result:
    def __init__(self, stage):
        self.stage = stage
        self.tests = self.passed = self.failed = 0
        self.skipped = {}  # reason -> count
        self.seconds = 0.0
        self.note = ""  # why the stage failed outside its tests
        self.closing = []  # ctest's own closing lines

    def skip(self, reason, n=1):
        self.skipped[reason] = self.skipped.get(reason, 0) + n

    @property
    def ok(self):
        return self.failed == 0 and not self.note


def banner(text):
    line = "=" * 78
    print("\n%s\n==== %s\n%s" % (line, text, line), flush=True)


def run(cmd, env=None, log=None):
    """Runs cmd with its output on the terminal and, when log is given, in
    that file too. Returns the exit status and the output's lines."""
    full_env = dict(os.environ, **(env or {}))
    if log is None:
        return subprocess.call(cmd, cwd=ROOT, env=full_env), []
    os.makedirs(os.path.dirname(log), exist_ok=True)
    lines = []
    with open(log, "wb") as out:
        p = subprocess.Popen(cmd, cwd=ROOT, env=full_env, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT)
        for raw in p.stdout:
            out.write(raw)
            text = raw.decode(errors="replace")
            sys.stdout.write(text)
            sys.stdout.flush()
            lines.append(text.rstrip("\n"))
        return p.wait(), lines


def skip_reason(case):
    """The reason a gtest skip printed ("file:line: Skipped" then the text),
    else what ctest says (disabled, skip expression)."""
    out = case.findtext("system-out") or ""
    m = re.search(r": Skipped\n(.+)", out)
    if m:
        return m.group(1).strip()
    if case.get("status") == "disabled":
        return "disabled (its tool is not installed)"
    el = case.find("skipped")
    return (el.get("message") if el is not None else None) or "not run"


def ctest_stage(stage, target, junit):
    r = Result(stage)
    junit = path(junit)
    if os.path.exists(junit):
        os.unlink(junit)
    start = time.monotonic()
    rc, lines = run([MAKE, "--no-print-directory", target, "BUILD=" + BUILD, "JOBS=" + JOBS,
                     "CTEST_JUNIT=" + junit],
                    log=os.path.join(os.path.dirname(junit), "test-%s.log" % stage))
    r.seconds = time.monotonic() - start
    r.closing = [l for l in lines if re.search(r"tests passed, \d+ tests? failed out of \d+", l)
                 or l.startswith("Total Test time")]
    if not os.path.exists(junit):
        r.note = "no test results (build failed? exit status %d)" % rc
        return r
    for case in ET.parse(junit).getroot().iter("testcase"):
        r.tests += 1
        status = case.get("status")
        if status == "run":
            r.passed += 1
        elif status in ("notrun", "disabled"):
            r.skip(skip_reason(case))
        else:
            r.failed += 1
    if rc != 0 and r.failed == 0:
        r.note = "exit status %d" % rc
    return r


def fuzz_stage():
    r = Result("fuzz")
    log = path(os.path.join(os.environ.get("FUZZ_BUILD", "build-fuzz"), "fuzz.log"))
    start = time.monotonic()
    rc, _ = run([MAKE, "--no-print-directory", "fuzz"], env={"FUZZ_LOG": log})
    r.seconds = time.monotonic() - start
    r.tests = 1
    text = open(log, errors="replace").read() if os.path.exists(log) else ""
    if "fuzzing skipped" in text:
        r.skip("clang++ not found")
    elif rc == 0:
        r.passed = 1
    else:
        r.failed = 1
    return r


def script_stage(stage, script):
    """A test script printing "ok NAME" or "skip NAME: REASON" per case."""
    r = Result(stage)
    log = path(os.path.join(BUILD, "test-%s.log" % stage))
    os.makedirs(os.path.dirname(log), exist_ok=True)
    start = time.monotonic()
    env = {"ZAVO_SOURCE_DIR": ROOT, "ZAVO_BINARY_DIR": path(BUILD), "MAKE": MAKE}
    with open(log, "wb") as out:
        p = subprocess.Popen([sys.executable, path(script)], cwd=ROOT, env=dict(os.environ, **env),
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        for line in p.stdout:
            out.write(line)
            text = line.decode(errors="replace")
            sys.stdout.write(text)
            sys.stdout.flush()
            if text.startswith("ok "):
                r.passed += 1
            else:
                m = re.match(r"skip \S+: (.*)", text)
                if m:
                    r.skip(m.group(1).strip())
        rc = p.wait()
    r.seconds = time.monotonic() - start
    if rc != 0:
        r.failed += 1
    r.tests = r.passed + r.failed + sum(r.skipped.values())
    print("(%s stage output also in %s)" % (stage, log))
    return r


STAGES = {
    "plain": ("plain build (RelWithDebInfo): every test",
              lambda: ctest_stage("plain", "test-plain", os.path.join(BUILD, "ctest-results.xml"))),
    "asan": ("ASan+UBSan build (build-asan): every test",
             lambda: ctest_stage("asan", "test-asan", "build-asan/ctest-results.xml")),
    "tsan": ("TSan build (build-tsan): the serial tests",
             lambda: ctest_stage("tsan", "test-tsan", "build-tsan/ctest-results.xml")),
    "fuzz": ("fuzz: the address parser (output in build-fuzz/fuzz.log)", fuzz_stage),
    "install": ("install: make install PREFIX=... DESTDIR=... into a scratch root",
                lambda: script_stage("install", "tests/e2e/install_test.py")),
    "package": ("package: make package, lintian, install, run, remove",
                lambda: script_stage("package", "tests/e2e/package_test.py")),
}


def table(results):
    rows = [("stage", "tests", "passed", "skipped", "failed", "time")]
    for r in results:
        skipped = sum(r.skipped.values())
        rows.append((r.stage, str(r.tests), str(r.passed), str(skipped),
                     str(r.failed) + (" (" + r.note + ")" if r.note else ""),
                     "%.0f s" % r.seconds))
    widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]))]
    lines = []
    for n, row in enumerate(rows):
        lines.append("  ".join(c.ljust(w) if i in (0, 4) else c.rjust(w)
                               for i, (c, w) in enumerate(zip(row, widths))).rstrip())
        if n == 0:
            lines.append("  ".join("-" * w for w in widths))
    reasons = [(r.stage, why, k) for r in results for why, k in sorted(r.skipped.items())]
    if reasons:
        lines.append("")
        lines.append("skipped:")
        for stage, why, k in reasons:
            lines.append("  %-8s %3d  %s" % (stage, k, why))
    closing = [(r.stage, l) for r in results for l in r.closing]
    if closing:
        lines.append("")
        lines.append("ctest's closing lines:")
        for stage, l in closing:
            lines.append("  %-8s %s" % (stage, l))
    return "\n".join(lines)


def main(argv):
    names = argv or list(STAGES)
    unknown = [n for n in names if n not in STAGES]
    if unknown:
        print("test.py: unknown stage %s; stages: %s" % (" ".join(unknown), " ".join(STAGES)),
              file=sys.stderr)
        return 2
    results = []
    for name in names:
        title, stage = STAGES[name]
        banner("stage %s: %s" % (name, title))
        r = stage()
        results.append(r)
        print("==== stage %s: %s" % (name, "passed" if r.ok else "FAILED"), flush=True)
    banner("summary")
    print(table(results))
    failed = [r.stage for r in results if not r.ok]
    print("\nmake test: %s" % ("FAILED in " + ", ".join(failed) if failed else "every stage passed"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
