#!/usr/bin/env python3
"""make install as a user runs it: PREFIX, CMAKE_INSTALL_PREFIX and DESTDIR
put exactly the documented files where the README says, the tests are not
built for it, and the installed program runs from an empty directory (its
support file found in the data directory), prints an envelope that the
installed previewer reads back, and draws one as PDF through the installed
renderer module. It installs under umask 000: every directory and file gets
its mode from the install rules, and a module directory that others can
write makes zavo refuse the module.

Run by make test's install stage (not by ctest: it builds and installs with
make). Needs ZAVO_SOURCE_DIR; builds in a scratch directory of its own.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

SOURCE = os.environ.get("ZAVO_SOURCE_DIR") or os.path.dirname(
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MAKE = os.environ.get("MAKE", "make")

# The installed files, relative to the prefix, as the README lists them.
EXPECTED = sorted([
    "bin/zavo",
    "bin/zavo-batch",
    "bin/zavo-pcl2pdf",
    "bin/zavo-preview",
    "bin/zavo-station",
    "lib/vellicor-jr/modules/zavo-render.so",
    "share/doc/vellicor-jr/changelog.gz",
    "share/doc/vellicor-jr/copyright",
    "share/man/man1/zavo-batch.1.gz",
    "share/man/man1/zavo-pcl2pdf.1.gz",
    "share/man/man1/zavo-preview.1.gz",
    "share/man/man1/zavo-station.1.gz",
    "share/man/man1/zavo.1.gz",
    "share/vellicor-jr/ZAVOINFO.DAT",
    "share/vellicor-jr/demo-addresses.txt",
])
PROGRAMS = ("bin/zavo", "bin/zavo-batch", "bin/zavo-pcl2pdf", "bin/zavo-preview", "bin/zavo-station")


def files_under(root):
    found = []
    for d, _, names in os.walk(root):
        for n in names:
            found.append(os.path.relpath(os.path.join(d, n), root))
    return sorted(found)


def make_install(build, *variables):
    cmd = [MAKE, "-C", SOURCE, "--no-print-directory", "install", "BUILD=" + build,
           "JOBS=4", *variables]
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       preexec_fn=lambda: os.umask(0))
    assert r.returncode == 0, "%s failed:\n%s" % (" ".join(cmd), r.stdout.decode(errors="replace"))


def check_layout(root, prefix, what):
    """Exactly the expected files under root+prefix, nothing elsewhere in root."""
    inside = os.path.join(root, prefix.lstrip("/"))
    everything = files_under(root)
    want = sorted(os.path.relpath(os.path.join(inside, f), root) for f in EXPECTED)
    assert everything == want, "%s: installed\n  %s\nwanted\n  %s" % (
        what, "\n  ".join(everything), "\n  ".join(want))
    for p in PROGRAMS:
        assert os.access(os.path.join(inside, p), os.X_OK), "%s: %s not executable" % (what, p)
    for f in EXPECTED:
        mode = os.stat(os.path.join(inside, f)).st_mode & 0o7777
        want = 0o755 if f.startswith("bin/") else 0o644
        assert mode == want, "%s: %s has mode %o" % (what, f, mode)
    for d, subdirs, _ in os.walk(root):
        for n in [d] + [os.path.join(d, s) for s in subdirs]:
            mode = os.stat(n).st_mode & 0o7777
            assert mode == 0o755, "%s: directory %s has mode %o" % (what, n, mode)
    for page in ("zavo", "zavo-station", "zavo-preview", "zavo-pcl2pdf", "zavo-batch"):
        # man reads the compressed page and renders it without complaint.
        r = subprocess.run(["man", "--warnings", "-l", "-Tutf8",
                            os.path.join(inside, "share/man/man1/%s.1.gz" % page)],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           env=dict(os.environ, MANWIDTH="80"))
        assert r.returncode == 0 and not r.stderr, "%s: man %s: %s" % (
            what, page, r.stderr.decode(errors="replace"))
        text = re.sub(rb".\x08", b"", r.stdout)  # overstrike bold and underline
        assert b"EXIT STATUS" in text and b"SYNOPSIS" in text, (page, text[:300])


def run_installed(bindir):
    """The installed zavo by its full name, from an empty directory, with a
    PATH that holds neither the program nor the support file."""
    zavo = os.path.join(bindir, "zavo")
    r = subprocess.run([zavo, "--version"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    assert r.returncode == 0 and r.stdout.startswith(b"zavo (Vellicor Jr) 1.31"), r
    with tempfile.TemporaryDirectory() as empty, \
            harness.Session(zavo, cwd=empty, env={"PATH": "/usr/bin:/bin"}) as s:
        s.wait_for("Default File ZAVO.DAT is missing!")
        s.send_keys("Enter")
        s.wait_for("Address Line 1:")  # the support file came from the data directory
        s.send_keys("F5")
        s.wait_for("Welcome to the Vellicor Junior")
        s.wait_for("VELLICOR JR  -  INFORMATION PAGES")
        s.send_keys("Escape")
        s.wait_for("Vellicor Software Works")
        s.send_keys("x")
        s.wait_for("Address Line 1:")
        s.send_keys("F3")
        s.wait_for("Brackwater, OR 97399-0142")
        s.send_keys("F1")
        pcl = os.path.join(empty, "LPT1.PCL")
        harness_wait_file(pcl)
        s.send_keys("Escape")
        assert s.wait_exit(10) == 0
        assert sorted(os.listdir(empty)) == ["LPT1.PCL", "ZAVO.DAT"], os.listdir(empty)
        r = subprocess.run([os.path.join(bindir, "zavo-preview"), pcl],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out = r.stdout.decode()
        # USPS delivery point barcode: ZIP+4 97399-0142, the delivery point
        # 07 (last two digits of 1207), correction digit 9 (sum 51 -> 60).
        assert r.returncode == 0 and "973990142079 (check digit good)" in out, out
        assert "Harrowgate Stationery Co" in out, out
    draws_pdf(zavo)
    station_finds_addresses(bindir)
    refuses_open_module(zavo, os.path.join(os.path.dirname(bindir), "lib/vellicor-jr/modules"))


def station_finds_addresses(bindir):
    """--db NAME: a file of that name in the working directory, else the
    installed demo addresses of the data directory; a path is taken as it
    is; a name found nowhere says where it was looked for."""
    station = os.path.join(bindir, "zavo-station")
    datadir = os.path.normpath(os.path.join(bindir, "..", "share", "vellicor-jr"))
    rows = [
        # (what, file written into the working directory, --db, the first line wanted)
        ("the installed copy", None, "demo-addresses.txt", "zavo-station: listening tcp:127.0.0.1:"),
        ("the working directory's first", ("demo-addresses.txt", "one|field\n"),
         "demo-addresses.txt", "zavo-station: demo-addresses.txt:1: expected 15 fields"),
        ("a path is never searched", None, "./demo-addresses.txt",
         "zavo-station: cannot open ./demo-addresses.txt\n"),
        ("found nowhere", None, "nothere.txt",
         "zavo-station: cannot open nothere.txt (looked in the working directory and in %s)\n"
         % datadir),
    ]
    for what, local, db, want in rows:
        with tempfile.TemporaryDirectory() as cwd:
            if local:
                with open(os.path.join(cwd, local[0]), "w") as f:
                    f.write(local[1])
            p = subprocess.Popen([station, "--tcp", "0", "--db", db], cwd=cwd,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 env={"PATH": "/usr/bin:/bin"})
            try:
                first = p.stdout.readline().decode()
            finally:
                p.kill()
                p.wait()
            assert first.startswith(want), "%s: --db %s: %r, wanted %r" % (what, db, first, want)


def pdf_session(zavo, cwd, launch=None):
    """The installed zavo in cwd with LPT1 a PDF file, the sample address
    (F3) printed with F1. launch(cwd) gives the command and its arguments
    when zavo is not run by its path."""
    binary, args = launch(cwd) if launch else (zavo, ())
    s = harness.Session(binary, args=args, cwd=cwd,
                        env={"PATH": "/usr/bin:/bin", "ZAVO_LPT1": "pdf:env-%n.pdf"})
    try:
        s.wait_for("Default File ZAVO.DAT is missing!")
        s.send_keys("Enter")
        s.wait_for("Address Line 1:")
        s.send_keys("F3")
        s.wait_for("Brackwater, OR 97399-0142")
        s.send_keys("F1")
    except BaseException:
        s.close()
        raise
    return s


def refuses_open_module(zavo, moduledir):
    """A module directory that others can write: zavo draws no envelope from
    that module and says why and what mends it."""
    os.chmod(moduledir, 0o777)
    try:
        with tempfile.TemporaryDirectory() as empty, pdf_session(zavo, empty) as s:
            rows = s.wait_for("The envelope was not printed completely!", timeout=10)
            screen = "\n".join(rows)
            assert "cannot load the envelope renderer: writable by" in screen, screen
            # With the chmod that mends it: go-w, or o-w where the group
            # is the user's own.
            assert re.search(r"others \(mode 0777; chmod g?o-w\): ", screen), screen
            s.send_keys("Enter")
            s.wait_gone("The envelope was not printed completely!")
            s.send_keys("Escape")
            assert s.wait_exit(10) == 0
            assert os.listdir(empty) == ["ZAVO.DAT"], os.listdir(empty)
    finally:
        os.chmod(moduledir, 0o755)


def draws_pdf(zavo, launch=None, under=None):
    """A PDF printer in the installed zavo: the renderer module loads from
    lib/vellicor-jr/modules beside bin/ and the envelope comes out as PDF,
    its address set in a font that was found (the text reads back)."""
    with tempfile.TemporaryDirectory(dir=under) as empty, pdf_session(zavo, empty, launch) as s:
        pdf = os.path.join(empty, "env-1.pdf")
        try:
            harness_wait_file(pdf)
        except AssertionError:
            raise AssertionError("no PDF; the screen:\n" + "\n".join(s.screen()))
        s.send_keys("Escape")
        assert s.wait_exit(10) == 0
        with open(pdf, "rb") as f:
            assert f.read(5) == b"%PDF-", pdf
        text = subprocess.run(["pdftotext", pdf, "-"], stdout=subprocess.PIPE).stdout.decode()
        assert "Harrowgate Stationery Co" in text and "97399-0142" in text, text


def harness_wait_file(p, timeout=10.0):
    import time
    end = time.monotonic() + timeout
    while not (os.path.exists(p) and os.path.getsize(p) > 0):
        assert time.monotonic() < end, "no envelope in %s" % p
        time.sleep(0.1)
    time.sleep(0.5)  # the job is written in one pass; let it end


def prefix_and_destdir(scratch):
    """A fresh build directory: make install PREFIX=/usr/local DESTDIR=stage."""
    build = os.path.join(scratch, "build")
    stage = os.path.join(scratch, "stage")
    make_install(build, "PREFIX=/usr/local", "DESTDIR=" + stage)
    check_layout(stage, "/usr/local", "PREFIX and DESTDIR")
    # Installing built only what it installs.
    built = []
    for d, _, names in os.walk(os.path.join(build, "tests")):
        for n in names:
            f = os.path.join(d, n)
            with open(f, "rb") as fh:
                if fh.read(4) == b"\x7fELF" and os.access(f, os.X_OK):
                    built.append(os.path.relpath(f, build))
    assert not built, "make install built the tests: %s" % built
    run_installed(os.path.join(stage, "usr/local/bin"))
    return build


def cmake_install_prefix(scratch, build):
    """CMAKE_INSTALL_PREFIX= names the prefix too, without DESTDIR, and wins
    over PREFIX=; the same build directory is reused, not configured for a
    prefix."""
    target = os.path.join(scratch, "opt", "vellicor")
    ignored = os.path.join(scratch, "ignored")
    make_install(build, "CMAKE_INSTALL_PREFIX=" + target, "PREFIX=" + ignored)
    check_layout(os.path.join(scratch, "opt"), "/vellicor", "CMAKE_INSTALL_PREFIX")
    assert not os.path.exists(ignored), "PREFIX used although CMAKE_INSTALL_PREFIX was given"
    run_installed(os.path.join(target, "bin"))


def main():
    scratch = tempfile.mkdtemp(prefix="zavo-install-")
    try:
        build = prefix_and_destdir(scratch)
        print("ok prefix_and_destdir", flush=True)
        cmake_install_prefix(scratch, build)
        print("ok cmake_install_prefix", flush=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
