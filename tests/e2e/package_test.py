#!/usr/bin/env python3
"""make package as a user runs it: the .deb, packed under umask 000, passes
lintian without errors, holds exactly the documented files under /usr with
their modes and shared-library dependencies, and installs with dpkg into a
clean root: a chroot that holds only the essential packages and the
package's dependencies (and theirs), copied from this machine with their
dpkg records. There zavo runs from an empty directory (end to end in tmux)
and prints an envelope through pdf:FILE, which needs the renderer module,
cairo and the font from the dependencies; then the package is removed
without leaving a file behind.

The clean root needs root (chroot, and /proc and /dev mounted in a mount
namespace of the test's own); without it that case is skipped with the
reason. This machine's own package database is never touched.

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
    # cairo: dpkg-shlibdeps names them; the font the renderer sets the
    # address in is named by hand.
    for lib in ("libc6", "libncursesw6", "libstdc++6", "libcairo2", "fonts-urw-base35"):
        assert lib in depends, "Depends lacks %s: %s" % (lib, depends)


def run_zavo(root):
    """The installed zavo in an empty directory of the clean root; the
    support file comes from the package's data directory."""
    launch = lambda cwd: in_root(root, cwd)
    zavo = "/usr/bin/zavo"
    work = os.path.join(root, "tmp")
    r = subprocess.run([RUNNER, root, "/", zavo, "--version"], stdout=subprocess.PIPE)
    assert r.stdout.startswith(b"zavo (Vellicor Jr) 1.31"), r
    with tempfile.TemporaryDirectory(dir=work) as empty:
        binary, args = launch(empty)
        with harness.Session(binary, args=args, cwd=empty, env={"PATH": "/usr/bin:/bin"}) as s:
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
    # One envelope through pdf:FILE: the renderer module, cairo and the
    # font all came with the package's dependencies.
    draws_pdf(zavo, launch=launch, under=work)


# Runs a command in a directory of a root, with /proc and /dev mounted for
# it alone (a mount namespace of its own, gone when the command ends).
RUNNER_SCRIPT = r"""#!/bin/sh
root=$1; shift
PATH=/usr/sbin:/usr/bin:/sbin:/bin:$PATH
exec unshare --mount --propagation private --fork /bin/sh -c '
  root=$1; shift
  mount -t proc proc "$root/proc" && mount --rbind /dev "$root/dev" || exit 98
  exec chroot "$root" /bin/sh -c "cd \"\$0\" && exec \"\$@\"" "$@"' sh "$root" "$@"
"""
RUNNER = None


def in_root(root, host_dir, *command):
    """The command and arguments that run zavo in host_dir, a folder of root."""
    inside = "/" + os.path.relpath(host_dir, root)
    return RUNNER, [root, inside, *(command or ["/usr/bin/zavo"])]


def installed():
    """Every installed package: name -> (essential, its Depends and
    Pre-Depends), and each virtual name -> the packages providing it."""
    out = sh("dpkg-query", "-W", "-f",
             "${Package}\t${db:Status-Abbrev}\t${Essential}\t${Provides}\t"
             "${Pre-Depends}, ${Depends}\n")
    packages, provides = {}, {}
    for line in out.splitlines():
        name, status, essential, provided, depends = line.split("\t")
        if not status.startswith("ii"):
            continue
        packages[name] = (essential == "yes", depends)
        for v in provided.split(","):
            v = v.strip().split(" ")[0]
            if v:
                provides.setdefault(v, []).append(name)
    return packages, provides


def chosen(depends, packages, provides):
    """The installed package that satisfies each clause of a Depends field
    (the first alternative installed, or a provider of it)."""
    names = []
    for clause in filter(None, (c.strip() for c in depends.split(","))):
        for alternative in clause.split("|"):
            name = alternative.strip().split(" ")[0].split(":")[0]
            if name in packages:
                names.append(name)
                break
            if provides.get(name):
                names.append(provides[name][0])
                break
        else:
            raise AssertionError("nothing on this machine satisfies %r" % clause)
    return names


def clean_root(deb, root):
    """A root that holds the essential packages, the package's dependencies
    and theirs, copied from this machine's installed files, with their dpkg
    records: whatever the package needs and does not name is missing here."""
    packages, provides = installed()
    want = [p for p, (essential, _) in packages.items() if essential]
    want += chosen(sh("dpkg-deb", "-f", deb, "Pre-Depends") + ", " +
                   sh("dpkg-deb", "-f", deb, "Depends"), packages, provides)
    closure = set()
    while want:
        p = want.pop()
        if p not in closure:
            closure.add(p)
            want += chosen(packages[p][1], packages, provides)
    listed = set()
    for p in sorted(closure):
        listed.update(l for l in sh("dpkg-query", "-L", p).splitlines()
                      if l.startswith("/") and l != "/." and not l.startswith("/proc"))
    lst = os.path.join(root, ".files")
    with open(lst, "w") as f:
        f.write("\n".join(sorted(x.lstrip("/") for x in listed if os.path.lexists(x))) + "\n")
    for d in ("bin", "lib", "lib64", "sbin"):  # merged /usr, as this machine has it
        if os.path.islink("/" + d):
            os.makedirs(os.path.join(root, "usr", d), exist_ok=True)
            os.symlink(os.readlink("/" + d), os.path.join(root, d))
    sh("sh", "-c", "tar -C / -cf - --no-recursion -T '%s' | tar -C '%s' -xf - "
       "--keep-directory-symlink" % (lst, root))
    os.unlink(lst)
    for d in ("proc", "dev", "tmp", "run", "var/log", "var/lib/dpkg/updates",
              "var/lib/dpkg/triggers", "var/lib/dpkg/info"):
        os.makedirs(os.path.join(root, d), exist_ok=True)
    os.chmod(os.path.join(root, "tmp"), 0o1777)
    admin = os.path.join(root, "var/lib/dpkg")
    with open(os.path.join(admin, "status"), "w") as f:
        f.write(sh("dpkg-query", "-s", *sorted(closure)))
    for p in closure:
        for info in glob.glob("/var/lib/dpkg/info/%s.*" % p) + \
                glob.glob("/var/lib/dpkg/info/%s:*.*" % p):
            shutil.copy2(info, os.path.join(admin, "info"))
    if os.path.exists("/var/lib/dpkg/arch"):
        shutil.copy2("/var/lib/dpkg/arch", admin)
    for name in ("passwd", "group"):
        shutil.copy2(os.path.join(root, "usr/share/base-passwd/%s.master" % name),
                     os.path.join(root, "etc", name))
    for name in ("shadow", "gshadow"):
        open(os.path.join(root, "etc", name), "w").close()
        os.chmod(os.path.join(root, "etc", name), 0o640)
    return closure


def in_clean_root(deb):
    global RUNNER
    scratch = tempfile.mkdtemp(prefix="zavo-clean-root-")
    root = os.path.join(scratch, "root")
    os.mkdir(root)
    try:
        RUNNER = os.path.join(scratch, "run-in-root")
        with open(RUNNER, "w") as f:
            f.write(RUNNER_SCRIPT)
        os.chmod(RUNNER, 0o755)
        clean_root(deb, root)
        shutil.copy2(deb, os.path.join(root, "tmp", "package.deb"))
        # dpkg in the root checks the dependencies against what is there.
        sh(RUNNER, root, "/", "dpkg", "-i", "/tmp/package.deb")
        os.unlink(os.path.join(root, "tmp", "package.deb"))
        listed = sh(RUNNER, root, "/", "dpkg", "-L", PACKAGE).split()
        for f in EXPECTED:
            assert "/usr/" + f in listed, "dpkg -L lacks /usr/" + f
        text = sh("sh", "-c", "MANWIDTH=80 man -l '%s' | col -b" %
                  os.path.join(root, "usr/share/man/man1/zavo.1.gz"))
        assert "EXIT STATUS" in text, text[:300]
        run_zavo(root)
        sh(RUNNER, root, "/", "dpkg", "-r", PACKAGE)
        for f in EXPECTED:
            assert not os.path.lexists(os.path.join(root, "usr", f)), "/usr/%s left" % f
        status = sh(RUNNER, root, "/", "dpkg", "-s", PACKAGE, check=False)
        assert "install ok installed" not in status, status
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    deb = build_package()
    lintian_clean(deb)
    print("ok lintian_without_errors", flush=True)
    contents(deb)
    print("ok contents_and_depends", flush=True)
    if os.geteuid() == 0:
        in_clean_root(deb)
        print("ok install_run_remove_in_clean_root", flush=True)
    else:
        print("skip install_run_remove_in_clean_root: needs root (a chroot with its own mounts)",
              flush=True)


if __name__ == "__main__":
    main()
