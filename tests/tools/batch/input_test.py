"""zavo-batch's input as a user gives it: an address book exported as a
vCard file, and a list with one line of 100 MB read under a memory limit.
The envelopes are read back from the PCL the real program wrote."""
import os
import resource
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from batch_test import BATCH, envelopes, report_rows  # noqa: E402

BOOK = (
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Jo Finch\r\nORG:Harrowgate Stationery Co\r\n"
    "ADR;TYPE=HOME:;;7 Lark Ln;Brackwater;OR;97399-0101;USA\r\n"
    "ADR;TYPE=WORK,PREF:;;1207 Tamsin\r\n  Rd;Brackwater;OR;97399-0142;\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Hans Gro\u00df\r\n"
    "ADR;TYPE=home:;;Hauptstra\u00dfe 1;Berlin;;10115;Deutschland\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:Zo=C3=AB Caf=C3=A9\r\n"
    "ADR;HOME:;;14 Wren Way;Brackwater;OR;97399-0142;\r\nEND:VCARD\r\n")


class Input(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.cwd = self.dir.name

    def tearDown(self):
        self.dir.cleanup()

    def run_batch(self, *args, limit=None):
        def limited():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        return subprocess.run([BATCH, *args], cwd=self.cwd, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=60,
                              preexec_fn=limited if limit else None)

    def pcl(self):
        with open(os.path.join(self.cwd, "out.pcl"), "rb") as f:
            return f.read()

    def test_address_book_by_adr_type(self):
        with open(os.path.join(self.cwd, "contacts.vcf"), "w", encoding="utf-8") as f:
            f.write(BOOK)
        for adr_type, street in ((None, "1207 Tamsin Rd"), ("home", "7 Lark Ln")):
            with self.subTest(adr_type=adr_type):
                if os.path.exists(os.path.join(self.cwd, "out.pcl")):
                    os.remove(os.path.join(self.cwd, "out.pcl"))
                args = ["--adr-type", adr_type] if adr_type else []
                r = self.run_batch(*args, "--printer", "out.pcl", "contacts.vcf")
                self.assertEqual(r.returncode, 0, r.stderr)
                rows = report_rows(r.stdout)
                self.assertEqual([(row[1].split(",")[0], row[8]) for row in rows],
                                 [("printed", ""), ("skipped: not a US address (Deutschland)", ""),
                                  ("printed", "yes")])
                env = envelopes(self.pcl())
                self.assertEqual([t for _, _, t in env[0]["texts"][:3]],
                                 ["Harrowgate Stationery Co", "Jo Finch", street])
                self.assertEqual(env[1]["texts"][0][2], "Zoe Cafe")

    def test_hundred_megabyte_line_under_a_memory_limit(self):
        ldd = subprocess.run(["ldd", BATCH], stdout=subprocess.PIPE, text=True).stdout
        if "libasan" in ldd or "libtsan" in ldd:
            self.skipTest("a sanitizer reserves more address space than the limit allows")
        chunk = b"x" * (1 << 20)
        card = (b"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Jo Finch\r\n"
                b"ADR:;;14 Wren Way;Brackwater;OR;97399-0142;\r\nEND:VCARD\r\n")
        cases = (
            # name, before the 100 MB, after it, the first row's status
            ("huge.txt", b"", b"\n\n14 Wren Way\nBrackwater OR 97399-0142\n",
             "malformed: line 1 is longer than 1024 bytes"),
            ("huge.csv", b"h\n", b"\n14 Wren Way,Brackwater OR 97399-0142\n",
             "malformed: line 2: a record longer than 8192 bytes"),
            # A name that long breaks its card; the next card is read as usual.
            ("huge.vcf", b"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:",
             b"\r\nADR:;;1 Elm St;Brambleford;OH;45871-2231;\r\nEND:VCARD\r\n" + card,
             "malformed: line 3: FN is longer than 4096 bytes"),
        )
        for name, before, after, first in cases:
            with self.subTest(name=name):
                with open(os.path.join(self.cwd, name), "wb") as f:
                    f.write(before)
                    for _ in range(100):
                        f.write(chunk)
                    f.write(after)
                if os.path.exists(os.path.join(self.cwd, "out.pcl")):
                    os.remove(os.path.join(self.cwd, "out.pcl"))
                # The program runs in 40 MB; the list read whole would not fit beside it.
                r = self.run_batch("--printer", "out.pcl", name, limit=64 << 20)
                self.assertEqual(r.returncode, 0, r.stderr)
                rows = report_rows(r.stdout)
                self.assertEqual(len(rows), 2, rows)
                self.assertEqual(rows[0][1], first)
                self.assertTrue(rows[1][1].startswith("printed"), rows[1])
                self.assertEqual(len(envelopes(self.pcl())), 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
