#!/usr/bin/env python3
"""make package as a user runs it: the .deb passes lintian without errors,
holds exactly the documented files under /usr with shared-library
dependencies, installs, runs zavo from an empty directory (end to end in
tmux, an envelope drawn as PDF through the renderer module among it) and
removes without leaving a file behind.

In CI as root (CI=true) the package is installed on the machine with dpkg -i
and removed with dpkg -r; elsewhere it goes into a scratch dpkg root
(dpkg --root), so a developer's machine is left alone.

Run by make test's package stage (not by ctest). Needs ZAVO_SOURCE_DIR and
ZAVO_BINARY_DIR (the build directory make package uses).
"""

import glob
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from install_test import EXPECTED, draws_pdf  # noqa: E402

SOURCE = os.environ.get("ZAVO_SOURCE_DIR") or os.path.dirname(
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("ZAVO_BINARY_DIR") or os.path.join(SOURCE, "build")
MAKE = os.environ.get("MAKE", "make")
PACKAGE = "vellicor-jr"


def sh(*cmd, check=True, umask=None):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       preexec_fn=None if umask is None else lambda: os.umask(umask))
    out = r.stdout.decode(errors="replace")
    if check:
        assert r.returncode == 0, "%s failed (%d):\n%s" % (" ".join(cmd), r.returncode, out)
    return out


def build_package():
    # Packed under umask 000, so the modes come from the install rules alone;
    # built first under the caller's umask, since the build tree's own
    # renderer module is refused once others can write it.
    sh(MAKE, "-C", SOURCE, "--no-print-directory", "package", "BUILD=" + BUILD, "JOBS=4")
    for old in glob.glob(os.path.join(BUILD, "package", "*.deb")):
        os.unlink(old)
    sh(MAKE, "-C", SOURCE, "--no-print-directory", "package", "BUILD=" + BUILD, "JOBS=4", umask=0)
    debs = glob.glob(os.path.join(BUILD, "package", "*.deb"))
    assert len(debs) == 1, debs
    return debs[0]


def lintian_clean(deb):
    out = sh("lintian", "--fail-on", "error", "--no-tag-display-limit", deb, check=False)
    errors = [line for line in out.splitlines() if line.startswith("E:")]
    assert not errors, "lintian errors:\n" + "\n".join(errors)


def contents(deb):
    files = []
    for line in sh("dpkg-deb", "-c", deb).splitlines():
        mode, owner, name = line.split()[0], line.split()[1], line.split()[-1]
        assert owner == "root/root", line
        if mode.startswith("d"):
            assert mode == "drwxr-xr-x", line
        else:
            files.append(name.lstrip("."))
            executable = name.startswith("./usr/bin/")
            assert mode == ("-rwxr-xr-x" if executable else "-rw-r--r--"), line
    want = sorted("/usr/" + f for f in EXPECTED)
    assert sorted(files) == want, "package holds\n  %s\nwanted\n  %s" % (
        "\n  ".join(sorted(files)), "\n  ".join(want))
    depends = sh("dpkg-deb", "-f", deb, "Depends")
    # zavo links ncursesw, the tools the C++ run-time, the renderer module
    # cairo: dpkg-shlibdeps names them.
    for lib in ("libc6", "libncursesw6", "libstdc++6", "libcairo2"):
        assert lib in depends, "Depends lacks %s: %s" % (lib, depends)


def run_zavo(bindir):
    """The installed zavo by its full name in an empty directory; the support
    file comes from the package's data directory, not from PATH."""
    zavo = os.path.join(bindir, "zavo")
    assert sh(zavo, "--version").startswith("zavo (Vellicor Jr) 1.31")
    with tempfile.TemporaryDirectory() as empty, \
            harness.Session(zavo, cwd=empty, env={"PATH": "/usr/bin:/bin"}) as s:
        s.wait_for("Default File ZAVO.DAT is missing!")
        s.send_keys("Enter")
        s.wait_for("Address Line 1:")
        s.send_keys("F5")
        s.wait_for("VELLICOR JR  -  INFORMATION PAGES")
        s.send_keys("Escape")
        s.wait_for("Vellicor Software Works")
        s.send_keys("x")
        s.wait_for("Address Line 1:")
        s.send_keys("Escape")
        assert s.wait_exit(10) == 0
        assert os.listdir(empty) == ["ZAVO.DAT"], os.listdir(empty)
    draws_pdf(zavo)  # through the package's renderer module


def in_scratch_root(deb):
    root = tempfile.mkdtemp(prefix="zavo-dpkg-root-")
    try:
        admin = os.path.join(root, "var", "lib", "dpkg")
        for d in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(admin, d))
        open(os.path.join(admin, "status"), "w").close()
        # The scratch root has no libc: its dependencies are the host's.
        dpkg = ["dpkg", "--root=" + root, "--force-depends", "--force-script-chrootless",
                "--force-not-root"]
        sh(*dpkg, "-i", deb)
        listed = sh("dpkg", "--root=" + root, "-L", PACKAGE).split()
        for f in EXPECTED:
            assert "/usr/" + f in listed, "dpkg -L lacks /usr/" + f
        run_zavo(os.path.join(root, "usr", "bin"))
        sh(*dpkg, "-r", PACKAGE)
        left = [os.path.join(d, n) for d, _, names in os.walk(os.path.join(root, "usr"))
                for n in names]
        assert not left, "files left after dpkg -r: %s" % left
        status = sh("dpkg", "--root=" + root, "-s", PACKAGE, check=False)
        assert "install ok installed" not in status, status
    finally:
        shutil.rmtree(root, ignore_errors=True)


def on_this_machine(deb):
    before = sh("dpkg", "-s", PACKAGE, check=False)
    assert "install ok installed" not in before, "vellicor-jr is installed already; remove it first"
    sh("dpkg", "-i", deb)
    try:
        run_zavo("/usr/bin")
        assert "EXIT STATUS" in sh("sh", "-c", "MANWIDTH=80 man zavo | col -b")
    finally:
        sh("dpkg", "-r", PACKAGE)
    for f in EXPECTED:
        assert not os.path.exists("/usr/" + f), "/usr/%s left after dpkg -r" % f
    assert "install ok installed" not in sh("dpkg", "-s", PACKAGE, check=False)


def main():
    deb = build_package()
    lintian_clean(deb)
    print("ok lintian_without_errors", flush=True)
    contents(deb)
    print("ok contents_and_depends", flush=True)
    if os.geteuid() == 0 and os.environ.get("CI") == "true":
        on_this_machine(deb)
        print("ok install_run_remove_with_dpkg", flush=True)
    else:
        in_scratch_root(deb)
        print("ok install_run_remove_in_scratch_root", flush=True)


if __name__ == "__main__":
    main()
