"""Whole runs of zavo-batch: an address list through the parser, a lookup
station on 127.0.0.1 and the printer job, read back from the PCL it wrote.

The barcodes are decoded here from the PCL rectangles with the USPS
two-of-five weights 7 4 2 1 0, independently of the program's own code.
"""
import csv
import io
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

BATCH = os.environ.get("ZAVO_BATCH", "zavo-batch")
HERE = os.path.dirname(os.path.abspath(__file__))
ESC = b"\x1b"


def envelopes(pcl):
    """Each envelope of a PCL stream: its text runs (x, y, text) and the
    POSTNET digits decoded from its bars."""
    out = []
    for job in pcl.split(ESC + b"E"):
        if not job.strip():
            continue
        x = y = 0
        size = (0, 0)
        bars, texts = [], []
        text, tx, ty = b"", 0, 0
        i = 0
        while i < len(job):
            if job[i:i + 1] == ESC:
                if text:
                    texts.append((tx, ty, text.decode("latin-1")))
                    text = b""
                m = re.match(rb"\x1b([*&(][a-z]?)((?:[+-]?\d+[a-zA-Z])+)", job[i:])
                if not m:
                    m = re.match(rb"\x1b\(\d+U", job[i:])
                    i += len(m.group(0)) if m else 1
                    continue
                group = m.group(1)
                for num, letter in re.findall(rb"([+-]?\d+)([a-zA-Z])", m.group(2)):
                    n = int(num)
                    rel = num[:1] in (b"+", b"-")
                    if group == b"*p" and letter in b"xX":
                        x = x + n if rel else n
                    elif group == b"*p" and letter in b"yY":
                        y = y + n if rel else n
                    elif group == b"*c" and letter in b"aA":
                        size = (n, size[1])
                    elif group == b"*c" and letter in b"bB":
                        size = (size[0], n)
                    elif group == b"*c" and letter == b"P"[0:1] and n == 0:
                        bars.append((x, y, size[0], size[1]))
                i += len(m.group(0))
                continue
            if not text:
                tx, ty = x, y
            if job[i:i + 1] not in (b"\r", b"\n"):
                text += job[i:i + 1]
            else:
                if text:
                    texts.append((tx, ty, text.decode("latin-1")))
                text = b""
            i += 1
        if text:
            texts.append((tx, ty, text.decode("latin-1")))
        postnet = sorted(b for b in bars if b[2] == 6)
        digits = ""
        weights = [7, 4, 2, 1, 0]
        inner = postnet[1:-1]
        for k in range(0, len(inner) - 4, 5):
            full = [weights[j] for j in range(5) if inner[k + j][3] == 38]
            s = sum(full)
            digits += "?" if len(full) != 2 else str(0 if s == 11 else s)
        out.append({"texts": texts, "digits": digits, "bars": len(postnet)})
    return out


def with_check(digits11):
    return digits11 + str((10 - sum(map(int, digits11)) % 10) % 10)


COLUMNS = ["row", "status", "zip4", "delivery_point", "lookup_delivery_point", "check",
           "replaced_lines", "barcode", "transliterated"]
FIX_COLUMNS = ["row"] + ["line%d" % k for k in range(1, 8)] + [
    "status", "missing", "offered_firm", "offered_delivery", "offered_last"]


def report_rows(text):
    """The report's address rows (the summary's rows at its end left out)."""
    rows = list(csv.reader(io.StringIO(text, newline="")))
    assert rows[0] == COLUMNS, rows[0]
    for row in rows[1:]:
        assert len(row) == len(COLUMNS), row
    return [row for row in rows[1:] if row[0] != "summary"]


def summary_lines(text):
    rows = list(csv.reader(io.StringIO(text, newline="")))
    return [row[1] for row in rows[1:] if row[0] == "summary"]


def ledger_states(path):
    """The states a ledger holds, read as another program would read it
    (between runs: a run holds it for itself)."""
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=5)
    try:
        return [r[0] for r in db.execute("SELECT state FROM done ORDER BY row")]
    finally:
        db.close()


def elm_list(numbers):
    return "".join("%d Elm St\nBrambleford OH 45871-2231\n\n" % n for n in numbers)


def house_numbers(pcl):
    """The delivery point digits (the house number's last two) of each envelope."""
    return [e["digits"][9:11] for e in envelopes(pcl)]


def limit_file_size(size):
    import resource
    return lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))


class Station:
    """quota_station.py on a free port, answering `allow` lookups (and the
    scripted replies of a JSON file)."""

    def __init__(self, allow, count_file, replies=None):
        self.p = subprocess.Popen([sys.executable, os.path.join(HERE, "quota_station.py"), str(allow),
                                   count_file] + ([replies] if replies else []),
                                  stdout=subprocess.PIPE, text=True)
        self.port = int(self.p.stdout.readline().split()[1])

    def stop(self):
        self.p.kill()
        self.p.wait()
        self.p.stdout.close()


class BatchRuns(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.cwd = self.dir.name

    def tearDown(self):
        self.dir.cleanup()

    def write(self, name, data):
        with open(os.path.join(self.cwd, name), "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())

    def read(self, name):
        with open(os.path.join(self.cwd, name), "rb") as f:
            return f.read()

    def run_batch(self, *args, **kw):
        return subprocess.run([BATCH, *args], cwd=self.cwd, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=kw.pop("timeout", 60), **kw)

    def path(self, name):
        return os.path.join(self.cwd, name)

    def test_csv_list_printed_row_by_row(self):
        self.write("club.csv",
                   "Name,Street,City\r\n"
                   "\"Wren, Finch & Co\",1207 Tamsin Rd,\"Brackwater, OR 97399-0142\"\r\n"
                   ",\"Finch House\n14 Elm St\",Brambleford OH 45871-2231\r\n"
                   "A,B,C,D,E,23 Main St,Springfield IL 62704-1234\r\n"
                   "No Zip Ltd,1 Main St,Springfield IL\r\n"
                   "\"Wren, Finch & Co\",1207 Tamsin Rd,\"Brackwater, OR 97399-0142\"\r\n"
                   "Bad \"quote\",5 Main St,Springfield IL 62704-1234\r\n"
                   "\"Zo\u00eb Caf\u00e9\",5 Main St,Springfield IL 62704-1234\r\n"
                   "Five Only,9 Main St,Springfield IL 62704\r\n")
        r = self.run_batch("club.csv")
        self.assertEqual(r.returncode, 0, r.stderr)
        rows = report_rows(r.stdout)
        status = [(row[0], row[1].split(":")[0]) for row in rows]
        self.assertEqual(status, [("1", "printed"), ("2", "printed"), ("3", "printed"),
                                  ("4", "skipped"), ("5", "skipped"), ("6", "malformed"),
                                  ("7", "printed"), ("8", "skipped")])
        self.assertIn("same address as row 1", rows[4][1])
        self.assertIn("line 8", rows[5][1])  # row 2's field took two lines
        self.assertIn("8 addresses: 4 printed, 3 skipped, 1 malformed", r.stderr)
        env = envelopes(self.read("BATCH.PCL"))
        self.assertEqual(len(env), 4)
        # ZIP+4 and the house number's last two digits, then the check digit.
        want = [with_check("97399014207"), with_check("45871223114"), with_check("62704123423"),
                with_check("62704123405")]
        self.assertEqual([e["digits"] for e in env], want)
        self.assertEqual([e["bars"] for e in env], [62] * 4)
        for row, digits in zip([rows[0], rows[1], rows[2], rows[6]], want):
            self.assertEqual(row[2], digits[:5] + "-" + digits[5:9])
            self.assertEqual(row[3], digits[9:])
        # The break inside the quoted field made two lines; the UTF-8 name
        # arrives as the ASCII the printer shows, and the report says so.
        texts = [t for _, _, t in env[1]["texts"]]
        self.assertEqual(texts[:2], ["Finch House", "14 Elm St"])
        self.assertEqual(env[3]["texts"][0][2], "Zoe Cafe")
        self.assertEqual([row[COLUMNS.index("transliterated")] for row in rows], ["", "", "", "", "", "", "yes", ""])
        # No settings file is made.
        self.assertFalse(os.path.exists(os.path.join(self.cwd, "ZAVO.DAT")))

    def test_quota_stop_and_resume_print_nothing_twice(self):
        lines = ["Row %d Ltd,%d Elm St,Brambleford OH 45871" % (n, 100 + n) for n in range(1, 6)]
        self.write("five.csv", "firm,street,city\n" + "\n".join(lines) + "\n")
        calls = os.path.join(self.cwd, "calls")
        st = Station(3, calls)
        try:
            r = self.run_batch("--lookup", "tcp:127.0.0.1:%d" % st.port, "--ledger", "run.ledger",
                               "--report", "first.csv", "five.csv")
        finally:
            st.stop()
        self.assertEqual(r.returncode, 3, r.stderr)
        self.assertIn("quota", r.stderr)
        self.assertIn("goes on with row 4", r.stderr)
        rows = report_rows(self.read("first.csv").decode())
        self.assertEqual([row[1].split(",")[0] for row in rows[:3]], ["printed"] * 3)
        self.assertTrue(rows[3][1].startswith("not done: USPS QUOTA"), rows[3])
        self.assertTrue(rows[4][1].startswith("not done"), rows[4])
        self.assertEqual(len(self.read("calls").splitlines()), 3)
        self.assertEqual(len(envelopes(self.read("BATCH.PCL"))), 3)

        os.remove(calls)
        st = Station(10, calls)
        try:
            r = self.run_batch("--lookup", "tcp:127.0.0.1:%d" % st.port, "--ledger", "run.ledger",
                               "--report", "second.csv", "five.csv")
        finally:
            st.stop()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(len(self.read("calls").splitlines()), 2)
        rows = report_rows(self.read("second.csv").decode())
        self.assertEqual([row[1] for row in rows[:3]], ["printed earlier"] * 3)
        self.assertTrue(all(row[1].startswith("printed, looked up 31") for row in rows[3:]), rows)
        env = envelopes(self.read("BATCH.PCL"))
        self.assertEqual(len(env), 5)
        # The station's +4 is the house number: each row printed once.
        self.assertEqual([e["digits"][5:9] for e in env], ["0101", "0102", "0103", "0104", "0105"])
        self.assertEqual([row[5] for row in rows[3:]], ["ok", "ok"])

    def test_settings_file_gives_printer_type_fim_and_capitals(self):
        # Printer type 2 (no top margin), FIM C, capitalization on.
        record = b"1 2 COM1 2400 18005550142 YES * YES IRQ4 C T 2"
        self.write("office.dat", record)
        self.write("one.txt", "Wren Co.\n1 Elm St.\nBrambleford, OH 45871-2231\n")
        r = self.run_batch("--settings", "office.dat", "one.txt")
        self.assertEqual(r.returncode, 0, r.stderr)
        pcl = self.read("BATCH.PCL")
        self.assertIn(ESC + b"&l0E", pcl)
        self.assertNotIn(ESC + b"&l32E", pcl)
        env = envelopes(pcl)[0]
        self.assertEqual([t for _, _, t in env["texts"][:2]], ["WREN CO", "1 ELM ST"])
        self.assertEqual(pcl.count(ESC + b"*c0P") + 1, 6)  # FIM C: six bars
        self.assertEqual(self.read("office.dat"), record)
        r = self.run_batch("--settings", "missing.dat", "one.txt")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.cwd, "missing.dat")))

    def test_dead_station_stops_the_run(self):
        import socket
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
        s.close()  # nobody listens there now
        self.write("one.txt", "1 Elm St\nBrambleford OH 45871-2231\n")
        r = self.run_batch("--lookup", "tcp:127.0.0.1:%d" % port, "one.txt")
        self.assertEqual(r.returncode, 4, r.stderr)
        self.assertIn("refused", r.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.cwd, "BATCH.PCL")) and
                         envelopes(self.read("BATCH.PCL")))

    def test_return_address_from_the_sidecar(self):
        self.write("ZAVO.RET", "Kestrel Club\n14 Wren Way\nBrackwater OR 97399\n")
        self.write("one.txt", "1 Elm St\nBrambleford OH 45871-2231\n")
        r = self.run_batch("--printer", "out.pcl", "one.txt")
        self.assertEqual(r.returncode, 0, r.stderr)
        pcl = self.read("out.pcl")
        self.assertIn(ESC + b"(s1p10v0s3b3T", pcl)
        texts = envelopes(pcl)[0]["texts"]
        self.assertEqual(texts[:3], [(525, 161, "Kestrel Club"), (525, 211, "14 Wren Way"),
                                     (525, 261, "Brackwater OR 97399")])

    def test_killed_while_printing_is_never_printed_again(self):
        self.write("two.txt", "1 Elm St\nBrambleford OH 45871-2231\n\n2 Elm St\nBrambleford OH 45871-2231\n")
        # A spool command that never finishes: the run is killed in the job.
        p = subprocess.Popen([BATCH, "--ledger", "run.ledger", "--printer",
                              "|touch started; sleep 5", "two.txt"],
                             cwd=self.cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(200):
            if os.path.exists(self.path("started")):
                break
            time.sleep(0.05)
        p.kill()
        p.wait()
        self.assertEqual(ledger_states(self.path("run.ledger")), ["sending"])
        r = self.run_batch("--ledger", "run.ledger", "--printer", "out.pcl", "two.txt")
        self.assertEqual(r.returncode, 0, r.stderr)
        rows = report_rows(r.stdout)
        self.assertTrue(rows[0][1].startswith("uncertain"), rows[0])
        self.assertEqual(rows[1][1], "printed")
        self.assertEqual([e["digits"][9:11] for e in envelopes(self.read("out.pcl"))], ["02"])

    def test_progress_bar_on_a_terminal(self):
        if not shutil.which("tmux"):
            self.skipTest("no tmux")
        lines = "".join("%d Elm St\nBrambleford OH 45871-2231\n\n" % n for n in range(1, 121))
        self.write("many.txt", lines)
        sock = "zavo-batch-%d" % os.getpid()
        cmd = "%s --report r.csv --printer '|sleep 0.02; cat >> out.pcl' many.txt; echo END $?" % BATCH
        subprocess.run(["tmux", "-L", sock, "new-session", "-d", "-x", "80", "-y", "10", "-c", self.cwd,
                        "sh", "-c", cmd + "; sleep 30"], check=True)
        try:
            seen, bar = "", None
            for _ in range(1200):
                seen = subprocess.run(["tmux", "-L", sock, "capture-pane", "-p"], stdout=subprocess.PIPE,
                                      text=True).stdout
                bar = bar or re.search(r"\[#*\s*\] (\d+)/120", seen)
                if "END" in seen:
                    break
                time.sleep(0.05)
            self.assertIsNotNone(bar, seen)
            self.assertLess(int(bar.group(1)), 120)
            self.assertIn("END 0", seen)
            # The bar is cleared; the summary stays.
            self.assertNotRegex(seen, r"\[#")
            self.assertIn("120 addresses: 120 printed", seen)
        finally:
            subprocess.run(["tmux", "-L", sock, "kill-server"], stderr=subprocess.DEVNULL)

    def test_return_address_in_the_pdf(self):
        if not shutil.which("pdftotext"):
            self.skipTest("no pdftotext (poppler-utils)")
        self.write("ZAVO.RET", "Kestrel Club\n14 Wren Way\n")
        self.write("one.txt", "1 Elm St\nBrambleford OH 45871-2231\n")
        r = self.run_batch("--printer", "pdf:env%n.pdf", "one.txt")
        self.assertEqual(r.returncode, 0, r.stderr)
        out = subprocess.run(["pdftotext", "-bbox", os.path.join(self.cwd, "env1.pdf"), "-"],
                             stdout=subprocess.PIPE, text=True, check=True).stdout
        words = [(float(a), float(b), float(c), float(d), w) for a, b, c, d, w in re.findall(
            r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>', out)]
        first = {w: (x0, y0, y1) for x0, y0, _, y1, w in words}
        # 135 dots from the envelope's left edge (0.24 pt a dot), 10-point
        # type, the second line 50 dots (12 pt) lower; the address in 12 point.
        for word in ("Kestrel", "14"):
            x0, y0, y1 = first[word]
            self.assertAlmostEqual(x0, 135 * 0.24, delta=0.05)
            self.assertAlmostEqual(y1 - y0, 10.0, delta=0.05)
        self.assertAlmostEqual(first["14"][1] - first["Kestrel"][1], 12.0, delta=0.05)
        x0, y0, y1 = first["Elm"]
        self.assertAlmostEqual(y1 - y0, 12.0, delta=0.05)
        # The previewer reads PCL jobs: a PDF is refused, not read as PCL.
        preview = os.path.join(os.path.dirname(os.path.dirname(BATCH)), "preview", "zavo-preview")
        r = subprocess.run([preview, "--check", os.path.join(self.cwd, "env1.pdf")], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True)
        self.assertEqual(r.returncode, 1)
        self.assertIn("is a PDF", r.stderr)
        self.assertEqual(r.stdout, "")

    def test_a_ledger_named_through_a_symlink_is_its_target(self):
        os.mkdir(self.path("shared"))
        os.symlink(os.path.join("shared", "club.ledger"), self.path("link.ledger"))
        self.write("three.txt", elm_list([1, 2, 3]))
        r = self.run_batch("--ledger", "link.ledger", "--printer", "out.pcl", "three.txt")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(os.path.islink(self.path("link.ledger")))
        r = self.run_batch("--ledger", os.path.join("shared", "club.ledger"), "--printer", "out.pcl",
                           "three.txt")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual([row[1] for row in report_rows(r.stdout)], ["printed earlier"] * 3)
        self.assertEqual(house_numbers(self.read("out.pcl")), ["01", "02", "03"])
        self.assertEqual(ledger_states(self.path("shared/club.ledger")), ["printed"] * 3)

    def test_runs_started_together_on_one_ledger_print_each_address_once(self):
        numbers = list(range(1, 16))
        self.write("list.txt", elm_list(numbers))
        # A slow spool command keeps the first run busy while the others start.
        runs = [subprocess.Popen([BATCH, "--ledger", "run.ledger", "--report", "r%d.csv" % k,
                                  "--printer", "|sleep 0.05; cat >> out.pcl", "list.txt"],
                                 cwd=self.cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                 text=True) for k in range(3)]
        results = [(p.pid, p.wait(timeout=60), p.stderr.read()) for p in runs]
        for p in runs:
            p.stderr.close()
        done = [pid for pid, rc, _ in results if rc == 0]
        self.assertEqual(len(done), 1, results)
        for pid, rc, err in results:
            if rc != 0:
                self.assertEqual(rc, 1, err)
                self.assertIn("run.ledger is in use by another run (process %d " % done[0], err)
        self.assertEqual(house_numbers(self.read("out.pcl")), ["%02d" % n for n in numbers])
        # A run after it finds everything done.
        r = self.run_batch("--ledger", "run.ledger", "--printer", "out.pcl", "list.txt")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual({row[1] for row in report_rows(r.stdout)}, {"printed earlier"})
        self.assertEqual(len(envelopes(self.read("out.pcl"))), len(numbers))

    def test_a_refused_envelope_is_printed_by_the_corrected_run(self):
        # (first printer, row 1's status, printed by the run with a good printer)
        cases = [
            ("pdf,turn=90:env%n.pdf", "not printed: ZAVO_LPT1=pdf,turn=90:env%n.pdf: turn=90", True),
            ("|exit 3", "not printed: the spool command failed with exit status 3", True),
            ("|cat >/dev/null; exit 4", "uncertain: the spool command failed with exit status 4", False),
        ]
        for printer, status, again in cases:
            with self.subTest(printer=printer):
                for f in os.listdir(self.cwd):
                    os.remove(self.path(f))
                self.write("three.txt", elm_list([1, 2, 3]))
                r = self.run_batch("--ledger", "run.ledger", "--printer", printer, "three.txt")
                self.assertEqual(r.returncode, 5, r.stderr)
                rows = report_rows(r.stdout)
                self.assertTrue(rows[0][1].startswith(status), rows[0])
                self.assertTrue(rows[1][1].startswith("not done"), rows[1])
                self.assertFalse([f for f in os.listdir(self.cwd) if f.startswith("env")])
                r = self.run_batch("--ledger", "run.ledger", "--printer", "out.pcl", "three.txt")
                self.assertEqual(r.returncode, 0, r.stderr)
                rows = report_rows(r.stdout)
                self.assertEqual(house_numbers(self.read("out.pcl")),
                                 ["01", "02", "03"] if again else ["02", "03"])
                if not again:
                    self.assertTrue(rows[0][1].startswith(
                        "uncertain: the printer failed while an earlier run sent it (the spool "
                        "command failed with exit status 4)"), rows[0])

    def test_a_file_size_limit_is_reported_as_a_full_disk(self):
        # ulimit -f: the write fails with EFBIG instead of SIGXFSZ killing the run.
        self.write("eight.txt", elm_list(range(1, 9)))
        for printer, status in (("out.pcl", "uncertain: out.pcl: File too large"),
                                ("pdf:env%n.pdf", "not printed: env1.pdf: File too large")):
            with self.subTest(printer=printer):
                r = self.run_batch("--printer", printer, "eight.txt", preexec_fn=limit_file_size(4096))
                self.assertEqual(r.returncode, 5, r.stderr)
                rows = report_rows(r.stdout)
                failed = [row for row in rows if not row[1].startswith(("printed", "not done"))]
                self.assertEqual(len(failed), 1, rows)
                self.assertEqual(failed[0][1], status)
                self.assertIn("the printer did not take the envelope: " + status.split(": ", 1)[1],
                              r.stderr)
        # The half PDF was removed; the PCL file kept what fitted.
        self.assertFalse([f for f in os.listdir(self.cwd) if f.startswith("env")])
        self.assertEqual(os.path.getsize(self.path("out.pcl")), 4096)

    def test_hostile_station_and_list_values_stay_in_their_cells(self):
        import json
        # Typed lines and station replies a spreadsheet would take as formulas
        # or that break a naive CSV row.
        typed = [("=HYPERLINK(\"x\",\"y\")", "1 Elm St"), ("+1, \"Wren\" Co", "2 Elm St"),
                 ("-Finch", "3 Elm St"), ("@SUM(A1)", "4 Elm St"), ("Kestrel Co", "5 Elm St")]
        points = {"1 ELM ST": ",=", "2 ELM ST": "=1", "3 ELM ST": "+2", "4 ELM ST": "@3",
                  "5 ELM ST": '"4'}
        replies = {street: ["31", "45871-2231", "C001", "", "-" + street + ",\"=\"",
                            "BRAMBLEFORD OH 45871-2231", dp + "0"] for street, dp in points.items()}
        with open(self.path("replies.json"), "w") as f:
            json.dump(replies, f)
        self.write("hostile.csv", "firm,street,city\r\n" + "".join(
            '"%s",%s,Brambleford OH 45871\r\n' % (firm.replace('"', '""'), street)
            for firm, street in typed))
        st = Station(10, self.path("calls"), self.path("replies.json"))
        try:
            r = self.run_batch("--lookup", "tcp:127.0.0.1:%d" % st.port, "--report", "r.csv",
                               "hostile.csv")
        finally:
            st.stop()
        self.assertEqual(r.returncode, 0, r.stderr)
        rows = report_rows(self.read("r.csv").decode())  # every row as wide as the header
        self.assertEqual(len(rows), len(typed))
        for row, (firm, street) in zip(rows, typed):
            dp = points[street.upper()]
            self.assertEqual(row[4], "'" + dp if dp[0] in "=+-@\t" else dp, row)
            # The typed firm stays (the answer had none); the lookup's delivery line replaced the typed one.
            self.assertEqual(row[6], "line 2: %s -> -%s,\"=\"; line 3: Brambleford OH 45871 -> "
                             "Brambleford, OH  45871-2231" % (street, street.title()), row)
            self.assertTrue(row[1].startswith("printed, looked up 31"), row)
        # No cell the report gives begins with a formula character.
        for line in csv.reader(io.StringIO(self.read("r.csv").decode(), newline="")):
            self.assertFalse([c for c in line if c[:1] in ("=", "+", "-", "@", "\t", "\r")], line)
        self.assertEqual([t for _, _, t in envelopes(self.read("BATCH.PCL"))[0]["texts"][:2]],
                         ["=HYPERLINK(\"x\",\"y\")", "-1 Elm St,\"=\""])

    def test_typed_lines_are_kept_when_the_answer_has_no_firm(self):
        import json
        # (typed block, station firm, printed lines, replaced_lines)
        cases = [
            (["Harrowgate Stationery Co", "1207 Tamsin Rd", "Brackwater, OR 97399"], "",
             ["Harrowgate Stationery Co", "1207 Tamsin Rd", "Brackwater, OR  97399-1207"],
             "line 3: Brackwater, OR 97399 -> Brackwater, OR  97399-1207"),
            (["Kestrel Mailing Club", "Attn: Jo Finch", "14 Wren Way Apt 3", "Brackwater OR 97399"], "",
             ["Kestrel Mailing Club", "Attn: Jo Finch", "14 Wren Way Apt 3", "Brackwater, OR  97399-0014"],
             "line 4: Brackwater OR 97399 -> Brackwater, OR  97399-0014"),
            # A firm of another name does not take the typed line's place.
            (["Harrowgate Co", "Ledger Dept", "1209 Tamsin Rd", "Brackwater OR 97399"], "HARROWGATE STATIONERY",
             ["Harrowgate Co", "Ledger Dept", "1209 Tamsin Rd", "Brackwater, OR  97399-1209"],
             "line 4: Brackwater OR 97399 -> Brackwater, OR  97399-1209"),
            (["Kestrel Mailing Club", "Membership Office", "Attn: Jo Finch", "Second Floor",
              "Harrowgate Annex", "1213 Tamsin Rd", "Brackwater OR 97399"], "",
             ["Kestrel Mailing Club", "Membership Office", "Attn: Jo Finch", "Second Floor",
              "Harrowgate Annex", "1213 Tamsin Rd", "Brackwater, OR  97399-1213"],
             "line 7: Brackwater OR 97399 -> Brackwater, OR  97399-1213"),
            (["1211 Tamsin Road", "Brackwater OR 97399"], "",
             ["1211 Tamsin Rd", "Brackwater, OR  97399-1211"],
             "line 1: 1211 Tamsin Road -> 1211 Tamsin Rd; "
             "line 2: Brackwater OR 97399 -> Brackwater, OR  97399-1211"),
        ]
        replies = {}
        for lines, firm, printed, _ in cases:
            plus4 = lines[-2].split()[0].zfill(4)
            replies[lines[-2].upper()] = ["31", "97399-" + plus4, "C001", firm,
                                          printed[-2].upper(), "BRACKWATER OR 97399-" + plus4,
                                          plus4[-2:] + "0"]
        with open(self.path("replies.json"), "w") as f:
            json.dump(replies, f)
        self.write("blocks.txt", "\n".join("\n".join(lines) + "\n" for lines, _, _, _ in cases))
        st = Station(10, self.path("calls"), self.path("replies.json"))
        try:
            r = self.run_batch("--lookup", "tcp:127.0.0.1:%d" % st.port, "blocks.txt")
        finally:
            st.stop()
        self.assertEqual(r.returncode, 0, r.stderr)
        rows = report_rows(r.stdout)
        env = envelopes(self.read("BATCH.PCL"))
        self.assertEqual(len(env), len(cases))
        for k, (lines, _, printed, replaced) in enumerate(cases):
            # The ZIP+4 goes out a character at a time: the last line is the rest.
            texts = [t for _, _, t in env[k]["texts"]]
            n = len(printed) - 1
            self.assertEqual(texts[:n] + ["".join(texts[n:])], printed, lines)
            self.assertEqual(rows[k][6], replaced, lines)

    def test_demo_station_never_puts_its_firm_over_a_typed_name(self):
        # Through the demo station: its record's firm stands beside a typed
        # person or name, and a typed unit the record has no range for.
        base = os.path.dirname(os.path.dirname(BATCH))
        station = os.path.join(base, "station", "zavo-station")
        preview = os.path.join(base, "preview", "zavo-preview")
        db = os.path.join(os.environ["ZAVO_SOURCE_DIR"], "data", "demo-addresses.txt")
        kept_unit = "kept the typed street line: the lookup's has no unit"
        # (list name, list, --barcode, printed lines, replaced_lines, part of
        # the status, barcode column, a summary line)
        cases = [
            ("person.vcf",
             "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Jo Finch\r\nORG:Harrowgate Stationery Co\r\n"
             "ADR;TYPE=work:;;1207 Tamsin Rd Suite 4;Brackwater;OR;97399-0142;\r\nEND:VCARD\r\n",
             None,
             ["Harrowgate Stationery Co", "Jo Finch", "1207 Tamsin Rd Suite 4",
              "Brackwater, OR  97399-0142"],
             "line 4: Brackwater OR 97399-0142 -> Brackwater, OR  97399-0142",
             kept_unit, "none", "without a barcode, the unit is not confirmed (the lookup's "
             "street line has none): 1"),
            ("cafe.csv",
             "Name,Street,City\r\n\"Caf\u00e9 M\u00fcller, Inc.\",400 E Main St Suite 150,"
             "Brambleford OH 45871\r\n",
             None,
             ["Cafe Muller, Inc.", "400 E Main St Ste 150", "Brambleford, OH  45871-3301"],
             "line 2: 400 E Main St Suite 150 -> 400 E Main St Ste 150; "
             "line 3: Brambleford OH 45871 -> Brambleford, OH  45871-3301",
             "printed, looked up 31", "POSTNET",
             "with a barcode for a delivery point the lookup confirmed: 1"),
            ("firm.txt", "harrowgate  stationery, co.\n1207 Tamsin Rd\nBrackwater OR 97399\n",
             None,
             ["Harrowgate Stationery Co", "1207 Tamsin Rd", "Brackwater, OR  97399-0142"],
             "line 1: harrowgate  stationery, co. -> Harrowgate Stationery Co; "
             "line 3: Brackwater OR 97399 -> Brackwater, OR  97399-0142",
             "printed, looked up 31", "POSTNET",
             "with a barcode for a delivery point the lookup confirmed: 1"),
            ("unit.txt", "1207 Tamsin Rd #4\nBrackwater OR 97399\n", "always",
             ["1207 Tamsin Rd #4", "Brackwater, OR  97399-0142"],
             "line 2: Brackwater OR 97399 -> Brackwater, OR  97399-0142",
             kept_unit, "POSTNET", "with a barcode for a unit the lookup did not confirm: 1"),
        ]
        err = open(self.path("station.err"), "wb")
        st = subprocess.Popen([station, "--tcp", "0", "--mode", "direct", "--db", db,
                               "--prompt-delay", "0", "--line-delay", "0"],
                              stdout=subprocess.PIPE, stderr=err)
        try:
            line = st.stdout.readline().decode()
            self.assertIn("listening tcp:127.0.0.1:", line)
            port = int(line.rsplit(":", 1)[1])
            for name, text, policy, printed, replaced, status, barcode, summary in cases:
                with self.subTest(list=name):
                    self.write(name, text)
                    if os.path.exists(self.path("BATCH.PCL")):
                        os.remove(self.path("BATCH.PCL"))
                    r = self.run_batch("--lookup", "tcp:127.0.0.1:%d" % port,
                                       *(["--barcode", policy] if policy else []), name)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    row = report_rows(r.stdout)[0]
                    self.assertEqual(row[6], replaced, row)
                    self.assertIn(status, row[1])
                    self.assertEqual(row[7], barcode, row)
                    self.assertIn(summary, summary_lines(r.stdout))
                    out = subprocess.run([preview, self.path("BATCH.PCL")], stdout=subprocess.PIPE,
                                         text=True, check=True).stdout
                    self.assertEqual([l.split(" pt: ", 1)[1].rstrip() for l in out.splitlines()
                                      if " pt: " in l], printed)
        finally:
            st.kill()
            st.wait()
            st.stdout.close()
            err.close()

    def test_nothing_printable_exits_2(self):
        # (list, exit status); a run whose every address was printed earlier is not a failure.
        cases = [
            ("bad.csv", "a,b\n\"unclosed,1 Elm St\n", 2),
            ("empty.txt", "", 2),
            ("nozip.txt", "1 Elm St\nBrambleford OH 45871\n\n2 Elm St\nBrambleford OH\n", 2),
            ("good.txt", elm_list([1]), 0),
        ]
        for name, text, code in cases:
            with self.subTest(name=name):
                self.write(name, text)
                r = self.run_batch("--ledger", "run.ledger", name)
                self.assertEqual(r.returncode, code, r.stderr)
                if code == 2:
                    self.assertIn("no envelope was printed", r.stderr)
        r = self.run_batch("--ledger", "run.ledger", "good.txt")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(report_rows(r.stdout)[0][1], "printed earlier")

    def scripted_station(self, replies):
        import json
        with open(self.path("replies.json"), "w") as f:
            json.dump(replies, f)
        return Station(50, self.path("calls"), self.path("replies.json"))

    def test_barcode_policy(self):
        # A confirmed delivery point (31), a default one (32: the unit is
        # missing) and several matches (22), under each policy.
        replies = {
            "1 ELM ST": ["31", "45871-2231", "C001", "", "1 ELM ST", "BRAMBLEFORD OH 45871-2231", "010"],
            "2 ELM ST": ["32", "45871-2232", "C001", "", "2 ELM ST", "BRAMBLEFORD OH 45871-2232", "020"],
            "3 ELM ST": ["22", "", "", "", "", "", ""],
        }
        self.write("three.txt", elm_list([1, 2, 3]))
        unconfirmed = ("no barcode: the delivery point is not confirmed (apartment or suite "
                       "number missing or not confirmed)")
        # (--barcode, [(barcode column, part of the status)] for rows 1 and 2)
        cases = [
            (None, [("POSTNET", "printed, looked up 31"), ("none", unconfirmed)]),
            ("confirmed", [("POSTNET", "printed, looked up 31"), ("none", unconfirmed)]),
            ("always", [("POSTNET", "printed, looked up 31"), ("POSTNET", "printed, looked up 32")]),
            ("never", [("none", "no barcode (--barcode never)"), ("none", "no barcode (--barcode never)")]),
        ]
        st = self.scripted_station(replies)
        try:
            for policy, want in cases:
                with self.subTest(policy=policy):
                    if os.path.exists(self.path("BATCH.PCL")):
                        os.remove(self.path("BATCH.PCL"))
                    r = self.run_batch("--lookup", "tcp:127.0.0.1:%d" % st.port,
                                       *(["--barcode", policy] if policy else []), "three.txt")
                    self.assertEqual(r.returncode, 0, r.stderr)
                    rows = report_rows(r.stdout)
                    self.assertEqual([row[7] for row in rows], [w[0] for w in want] + [""])
                    for row, (_, status) in zip(rows, want):
                        self.assertIn(status, row[1])
                    self.assertTrue(rows[2][1].startswith("skipped: several addresses match"), rows[2])
                    env = envelopes(self.read("BATCH.PCL"))
                    self.assertEqual([e["bars"] for e in env],
                                     [62 if w[0] == "POSTNET" else 0 for w in want])
                    # The address itself is printed all the same.
                    self.assertEqual([e["texts"][0][2] for e in env], ["1 Elm St", "2 Elm St"])
        finally:
            st.stop()
        # Without a lookup: the typed ZIP+4's bars, none, or a refusal.
        for policy, code, bars in ((None, 0, [62, 62, 62]), ("always", 0, [62, 62, 62]),
                                   ("never", 0, [0, 0, 0]), ("confirmed", 1, [])):
            with self.subTest(policy=policy, lookup=False):
                if os.path.exists(self.path("BATCH.PCL")):
                    os.remove(self.path("BATCH.PCL"))
                r = self.run_batch(*(["--barcode", policy] if policy else []), "three.txt")
                self.assertEqual(r.returncode, code, r.stderr)
                if code:
                    self.assertIn("--barcode confirmed needs --lookup", r.stderr)
                    self.assertFalse(os.path.exists(self.path("BATCH.PCL")))
                else:
                    self.assertEqual([e["bars"] for e in envelopes(self.read("BATCH.PCL"))], bars)
        r = self.run_batch("--barcode", "sometimes", "three.txt")
        self.assertEqual(r.returncode, 1)

    def test_rows_to_fix_and_the_corrected_run(self):
        replies = {
            "2 ELM ST": ["32", "45871-2232", "C001", "", "2 ELM ST", "BRAMBLEFORD OH 45871-2232", "020"],
            "3 ELM ST": ["22", "", "", "", "", "", ""],
            "4 ELM ST": ["10", "", "", "", "", "", ""],
        }
        first = ("firm,street,city\n"
                 "Wren Co,1 Elm St,Brambleford OH 45871\n"
                 "=Finch,2 Elm St,Brambleford OH 45871\n"
                 ",3 Elm St,Brambleford OH 45871\n"
                 ",4 Elm St,Brambleford OH 45871\n"
                 "\"unclosed,5 Elm St\n")
        self.write("list.csv", first)
        st = self.scripted_station(replies)
        try:
            r = self.run_batch("--lookup", "tcp:127.0.0.1:%d" % st.port, "--ledger", "run.ledger",
                               "--fix", "fix.csv", "--report", "r1.csv", "list.csv")
            self.assertEqual(r.returncode, 0, r.stderr)
            fix = list(csv.reader(io.StringIO(self.read("fix.csv").decode(), newline="")))
            self.assertEqual(fix[0], FIX_COLUMNS)
            for row in fix[1:]:
                self.assertEqual(len(row), len(FIX_COLUMNS), row)
            got = [(row[0], row[1:4], row[9], row[10:13]) for row in fix[1:]]
            self.assertEqual(got[:3], [
                ("2", ["'=Finch", "2 Elm St", "Brambleford OH 45871"],
                 "apartment or suite number missing or not confirmed",
                 ["", "2 ELM ST", "BRAMBLEFORD OH 45871-2232"]),
                ("3", ["3 Elm St", "Brambleford OH 45871", ""],
                 "several addresses match: a direction, street type or unit is needed", ["", "", ""]),
                ("4", ["4 Elm St", "Brambleford OH 45871", ""], "street not found", ["", "", ""]),
            ])
            self.assertEqual(got[3][0], "5")  # the unclosed quote ran to the end of the file
            self.assertIn("quote", got[3][2])
            self.assertEqual(len(got), 4)
            self.assertEqual(len(envelopes(self.read("BATCH.PCL"))), 2)  # rows 1 and 2

            # The corrected list: the unit, the direction and the street put right.
            self.write("list.csv", first.replace("2 Elm St", "2 Elm St Apt 4")
                       .replace("3 Elm St", "3 N Elm St").replace("4 Elm St", "4 Elm Rd")
                       .replace("\"unclosed,5 Elm St\n", "Kestrel,5 Elm St,Brambleford OH 45871\n"))
            r = self.run_batch("--lookup", "tcp:127.0.0.1:%d" % st.port, "--ledger", "run.ledger",
                               "--fix", "fix2.csv", "--report", "r2.csv", "list.csv")
        finally:
            st.stop()
        self.assertEqual(r.returncode, 0, r.stderr)
        rows = report_rows(self.read("r2.csv").decode())
        self.assertEqual(rows[0][1], "printed earlier")
        self.assertEqual([row[7] for row in rows[1:]], ["POSTNET"] * 4)
        env = envelopes(self.read("BATCH.PCL"))
        self.assertEqual([e["digits"][5:9] for e in env[2:]], ["0002", "0003", "0004", "0005"])
        self.assertEqual(len(env), 6)
        self.assertEqual(self.read("fix2.csv").decode(), ",".join(FIX_COLUMNS) + "\r\n")

    def test_the_summary_counts_the_pieces_by_barcode(self):
        replies = {
            "2 ELM ST": ["32", "45871-2232", "C001", "", "2 ELM ST", "BRAMBLEFORD OH 45871-2232", "020"],
            "3 ELM ST": ["32", "45871-2233", "C001", "", "3 ELM ST", "BRAMBLEFORD OH 45871-2233", "030"],
            "4 ELM ST": ["22", "", "", "", "", "", ""],
        }
        self.write("ZAVO.IMB", "IMB 00 270 123456 200000041\n")
        self.write("mixed.txt", elm_list([1, 2, 3, 4, 5, 6]))
        st = self.scripted_station(replies)
        try:
            r = self.run_batch("--lookup", "tcp:127.0.0.1:%d" % st.port, "--report", "r.csv", "mixed.txt")
        finally:
            st.stop()
        self.assertEqual(r.returncode, 0, r.stderr)
        report = self.read("r.csv").decode()
        rows = report_rows(report)
        lines = summary_lines(report)
        self.assertEqual(lines[:6], [
            "pieces printed: 5",
            "with a barcode for a delivery point the lookup confirmed: 3",
            "with an IMb: 3 (serials 200000041 to 200000043)",
            "without a barcode: 2",
            "without a barcode, apartment or suite number missing or not confirmed: 2",
            "fact: First-Class Mail automation letter prices need at least 500 pieces in a "
            "mailing, USPS Marketing Mail automation prices at least 200",
        ])
        self.assertTrue(any("PS Form 3553" in l for l in lines), lines)
        self.assertTrue(any("Move Update" in l and "95 days" in l for l in lines), lines)
        # The figures match the report's rows, and standard error says the same.
        self.assertEqual(sum(1 for row in rows if row[1].startswith("printed")), 5)
        self.assertEqual([row[7] for row in rows], ["IMb", "none", "none", "", "IMb", "IMb"])
        for line in lines:
            self.assertIn("zavo-batch: " + line + "\n", r.stderr)

    def test_twenty_thousand_rows_with_a_ledger(self):
        # Correctness at scale; the time beside a run without a ledger is
        # bench/batch/ledger_bench.py's. The timeout only guards against a hang.
        n = 20000
        self.write("big.txt", "".join("Member %d\n%d Elm St\nBrambleford OH 45871-%04d\n\n"
                                      % (k, k, k % 10000) for k in range(1, n + 1)))
        r = self.run_batch("--ledger", "run.ledger", "--report", "r1.csv", "big.txt", timeout=240)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("%d addresses: %d printed" % (n, n), r.stderr)
        r = self.run_batch("--ledger", "run.ledger", "--report", "r2.csv", "big.txt", timeout=240)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("%d done earlier" % n, r.stderr)
        self.assertEqual(self.read("BATCH.PCL").count(ESC + b"E"), n)  # one reset ends each job
        states = ledger_states(self.path("run.ledger"))
        self.assertEqual((len(states), set(states)), (n, {"printed"}))

    def test_help_version_and_usage(self):
        r = self.run_batch("--help")
        self.assertEqual(r.returncode, 0)
        self.assertIn("Usage: zavo-batch", r.stdout)
        r = self.run_batch("--version")
        self.assertEqual(r.returncode, 0)
        self.assertRegex(r.stdout, r"^zavo-batch \(Vellicor Jr\) \d+\.\d+\n$")
        for args in ([], ["--bogus", "x.csv"], ["missing.csv"], ["--printer"]):
            r = self.run_batch(*args)
            self.assertEqual(r.returncode, 1, args)
            self.assertTrue(r.stderr, args)


if __name__ == "__main__":
    unittest.main(verbosity=2)
