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
reason, and the package's files go instead into a scratch dpkg root
(dpkg --root), where zavo runs with this machine's libraries, and are
removed; no maintainer script runs there. This machine's own package
database is never touched.

Run by make test's package stage (not by ctest). Needs ZAVO_SOURCE_DIR and
ZAVO_BINARY_DIR (the build directory make package uses).
"""

import glob
import os
import re
import signal
import socket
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
UNIT = "/lib/systemd/system/zavo-station.service"
CONF = "/etc/zavo-station/usps.conf"
# Beside the files make install installs: the station as a service.
SERVICE_FILES = [UNIT, CONF]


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
    """No lintian error and no warning (the package had none before its
    service and maintainer scripts, and must not gain any)."""
    out = sh("lintian", "--fail-on", "error,warning", "--tag-display-limit", "0", deb,
             check=False)
    found = [line for line in out.splitlines() if line.startswith(("E:", "W:"))]
    assert not found, "lintian:\n" + "\n".join(found)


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
    want = sorted(["/usr/" + f for f in EXPECTED] + SERVICE_FILES)
    assert sorted(files) == want, "package holds\n  %s\nwanted\n  %s" % (
        "\n  ".join(sorted(files)), "\n  ".join(want))
    depends = sh("dpkg-deb", "-f", deb, "Depends")
    # zavo links ncursesw, the tools the C++ run-time, the renderer module
    # cairo: dpkg-shlibdeps names them; the font the renderer sets the
    # address in is named by hand.
    for lib in ("libc6", "libncursesw6", "libstdc++6", "libcairo2", "fonts-urw-base35"):
        assert lib in depends, "Depends lacks %s: %s" % (lib, depends)


def run_zavo(zavo, launch=None, under=None):
    """The installed zavo in an empty directory (made in under); the support
    file comes from the package's data directory. launch(cwd, *args) gives
    the command that runs it there when it is not run by its path."""
    start = launch or (lambda cwd, *args: (zavo, list(args)))
    binary, args = start(under or "/", "--version")
    r = subprocess.run([binary, *args], stdout=subprocess.PIPE)
    assert r.stdout.startswith(b"zavo (Vellicor Jr) 1.31"), r
    with tempfile.TemporaryDirectory(dir=under) as empty:
        binary, args = start(empty)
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
    # font.
    draws_pdf(zavo, launch=launch, under=under)


def in_scratch_root(deb):
    """Without root: dpkg --root installs the package's files into a scratch
    root and removes them, its dependencies taken from this machine's. The
    maintainer scripts make a system user, which needs root: they are left
    out of the copy installed here (dpkg would chroot to run one, which
    fails without root, rather than run it on this machine)."""
    scratch = tempfile.mkdtemp(prefix="zavo-dpkg-root-")
    try:
        tree, root = os.path.join(scratch, "tree"), os.path.join(scratch, "root")
        sh("dpkg-deb", "-R", deb, tree)
        for script in ("preinst", "postinst", "prerm", "postrm"):
            if os.path.exists(os.path.join(tree, "DEBIAN", script)):
                os.unlink(os.path.join(tree, "DEBIAN", script))
        files = os.path.join(scratch, "files.deb")
        sh("dpkg-deb", "--root-owner-group", "-b", tree, files)
        admin = os.path.join(root, "var", "lib", "dpkg")
        for d in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(admin, d))
        open(os.path.join(admin, "status"), "w").close()
        # The scratch root has no libc: its dependencies are the host's.
        dpkg = ["dpkg", "--root=" + root, "--force-depends", "--force-not-root"]
        sh(*dpkg, "-i", files)
        listed = sh("dpkg", "--root=" + root, "-L", PACKAGE).split()
        for want in ["/usr/" + f for f in EXPECTED] + SERVICE_FILES:
            assert want in listed, "dpkg -L lacks " + want
        unit_exposure(root)
        run_zavo(os.path.join(root, "usr", "bin", "zavo"))
        sh(*dpkg, "-r", PACKAGE)
        status = sh("dpkg", "--root=" + root, "-s", PACKAGE, check=False)
        assert "install ok installed" not in status, status
        # Removed, only the config is left; purged, nothing.
        for purged in (False, True):
            left = sorted("/" + os.path.relpath(os.path.join(d, n), root)
                          for d, _, names in os.walk(root) if not d.startswith(admin)
                          for n in names)
            assert left == ([] if purged else [CONF]), "left after dpkg: %s" % left
            if not purged:
                sh(*dpkg, "--purge", PACKAGE)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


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
    # Made by pam-auth-update, not shipped: account tools fail without them.
    for common in glob.glob("/etc/pam.d/common-*"):
        shutil.copy2(common, os.path.join(root, "etc/pam.d"))
    return closure


def unit_settings():
    """The [Service] settings of the unit in the source tree: name -> values."""
    settings, section = {}, None
    with open(os.path.join(SOURCE, "packaging", "zavo-station.service")) as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                section = line
            elif section == "[Service]" and "=" in line and not line.startswith("#"):
                k, v = line.split("=", 1)
                settings.setdefault(k, []).append(v)
    return settings


def unit_verifies(root):
    """systemd-analyze verify finds nothing to say about the installed unit,
    its ExecStart resolved in the root. The root has no systemd (the package
    needs none), so this machine's targets stand in for the verification
    alone; the manual page it names is looked for in the root."""
    units = os.path.join(root, "lib/systemd/system")
    borrowed = [os.path.join(units, os.path.basename(t))
                for t in glob.glob("/lib/systemd/system/*.target")
                + glob.glob("/lib/systemd/system/*.slice")
                if not os.path.exists(os.path.join(units, os.path.basename(t)))]
    for b in borrowed:
        shutil.copy2(os.path.join("/lib/systemd/system", os.path.basename(b)), b)
    try:
        r = subprocess.run(["systemd-analyze", "verify", "--man=no", "--root=" + root, UNIT],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    finally:
        for b in borrowed:
            os.unlink(b)
    out = r.stdout.decode(errors="replace")
    assert r.returncode == 0 and not out.strip(), "systemd-analyze verify:\n" + out
    with open(os.path.join(root, UNIT.lstrip("/"))) as f:
        assert "Documentation=man:zavo-station(1)\n" in f.read()
    assert os.path.exists(os.path.join(root, "usr/share/man/man1/zavo-station.1.gz"))


# systemd-analyze security's overall figure for the unit as shipped: its
# hardening may only grow.
MOST_EXPOSURE = 1.2


def unit_exposure(root):
    """The installed unit's exposure, as systemd-analyze security reckons it
    offline, is at most MOST_EXPOSURE."""
    r = subprocess.run(["systemd-analyze", "security", "--offline=yes", "--no-pager",
                        "--root=" + root, UNIT],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    out = r.stdout.decode(errors="replace")
    m = re.search(r"Overall exposure level for zavo-station\.service: (\d+\.\d+)", out)
    assert r.returncode == 0 and m, "systemd-analyze security:\n" + out
    assert float(m.group(1)) <= MOST_EXPOSURE, (
        "exposure %s, at most %s wanted:\n%s" % (m.group(1), MOST_EXPOSURE, out))


def service_user_made(root):
    """The postinst made a system user and group of the service's own, and
    gave it the config, readable by it alone."""
    entry = sh(RUNNER, root, "/", "getent", "passwd", "zavo-station").strip().split(":")
    assert 0 < int(entry[2]) < 1000, entry  # a system user
    assert entry[5] == "/var/lib/zavo-station" and entry[6].endswith("nologin"), entry
    sh(RUNNER, root, "/", "getent", "group", "zavo-station")
    st = os.stat(os.path.join(root, CONF.lstrip("/")))
    assert (st.st_uid, st.st_gid, st.st_mode & 0o7777) == (int(entry[2]), int(entry[3]), 0o600), (
        st.st_uid, st.st_gid, oct(st.st_mode))
    return int(entry[2])


def service_runs(root, uid):
    """The unit's ExecStart as its User, in its state directory, with a
    completed config: the bridge listens in direct mode on 127.0.0.1 only."""
    settings = unit_settings()
    assert settings["User"] == ["zavo-station"] and settings["Restart"] == ["on-failure"]
    for hardening in ("NoNewPrivileges=yes", "ProtectSystem=strict", "ProtectHome=yes",
                      "PrivateTmp=yes", "StateDirectory=zavo-station"):
        k, v = hardening.split("=")
        assert settings.get(k) == [v], "the unit lacks %s" % hardening
    # TCP for the line and the USPS API, local sockets for the resolver.
    assert settings["RestrictAddressFamilies"] == ["AF_INET AF_INET6 AF_UNIX"], settings
    conf = os.path.join(root, CONF.lstrip("/"))
    with open(conf) as f:
        sample = f.read()
    # The sample as an administrator completes it; plain http only to this
    # machine, where nothing answers: no call is made to start.
    with open(conf, "w") as f:
        f.write(sample.replace("#client_id = <consumer key>", "client_id = office")
                .replace("#client_secret = <consumer secret>", "client_secret = secret")
                .replace("base_url = https://apis.usps.com", "base_url = http://127.0.0.1:9")
                .replace("port = 2323", "port = 0"))
    state = os.path.join(root, "var/lib/zavo-station")
    os.makedirs(state, mode=0o700, exist_ok=True)  # what StateDirectory= makes
    os.chown(state, uid, uid)
    command = settings["ExecStart"][0]
    p = subprocess.Popen([RUNNER, root, "/var/lib/zavo-station", "setpriv", "--reuid=zavo-station",
                          "--regid=zavo-station", "--init-groups", "--no-new-privs",
                          "/bin/sh", "-c", "exec " + command],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
    try:
        line = p.stdout.readline().decode()
        m = re.match(r"zavo-station: listening tcp:127\.0\.0\.1:(\d+)$", line.strip())
        assert m, "the service's command said %r" % (line + p.stdout.read1().decode())
        with socket.create_connection(("127.0.0.1", int(m.group(1))), timeout=5):
            pass
    finally:
        os.killpg(p.pid, signal.SIGTERM)  # the station, and the runner in front of it
        p.wait(5)
    with open(conf, "w") as f:
        f.write(sample)


# Stand-ins for systemd's tools in the root, found first on the scripts'
# PATH: each call is written to the log, so that what the maintainer
# scripts ask of a running systemd shows without one.
SYSTEMD_TOOLS = ("systemctl", "deb-systemd-invoke", "deb-systemd-helper")
SYSTEMD_CALLS = "/tmp/systemd-calls"
FAKE_TOOL = """#!/bin/sh
echo "${0##*/} $*" >> %s
""" % SYSTEMD_CALLS


def as_under_systemd(root):
    """The root looks booted with systemd to the maintainer scripts."""
    os.makedirs(os.path.join(root, "run/systemd/system"))
    fakes = os.path.join(root, "tmp/fake-systemd")
    os.makedirs(fakes)
    for tool in SYSTEMD_TOOLS:
        with open(os.path.join(fakes, tool), "w") as f:
            f.write(FAKE_TOOL)
        os.chmod(os.path.join(fakes, tool), 0o755)


def dpkg_in_root(root, *args, calls):
    """dpkg run in the root: its maintainer scripts made these calls to
    systemd's tools, in this order."""
    log = os.path.join(root, SYSTEMD_CALLS.lstrip("/"))
    if os.path.exists(log):
        os.unlink(log)
    sh(RUNNER, root, "/", "env", "PATH=/tmp/fake-systemd:/usr/sbin:/usr/bin:/sbin:/bin",
       "dpkg", *args)
    made = []
    if os.path.exists(log):
        with open(log) as f:
            made = f.read().splitlines()
    assert made == calls, "dpkg %s called\n  %s\nwanted\n  %s" % (
        " ".join(args), "\n  ".join(made), "\n  ".join(calls))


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
        as_under_systemd(root)
        reload = "systemctl --system daemon-reload"
        # dpkg in the root checks the dependencies against what is there.
        # Installed, the service stays disabled and stopped.
        dpkg_in_root(root, "-i", "/tmp/package.deb", calls=[
            "deb-systemd-helper update-state zavo-station.service", reload])
        # Installed again (as an upgrade is): the scripts find their user
        # made, and a running service goes on with the new program.
        dpkg_in_root(root, "-i", "/tmp/package.deb", calls=[
            reload, "deb-systemd-helper update-state zavo-station.service", reload,
            "deb-systemd-invoke try-restart zavo-station.service"])
        os.unlink(os.path.join(root, "tmp", "package.deb"))
        listed = sh(RUNNER, root, "/", "dpkg", "-L", PACKAGE).split()
        for f in EXPECTED:
            assert "/usr/" + f in listed, "dpkg -L lacks /usr/" + f
        unit_verifies(root)
        unit_exposure(root)
        uid = service_user_made(root)
        service_runs(root, uid)
        print("ok service_unit_user_and_command", flush=True)
        text = sh("sh", "-c", "MANWIDTH=80 man -l '%s' | col -b" %
                  os.path.join(root, "usr/share/man/man1/zavo.1.gz"))
        assert "EXIT STATUS" in text, text[:300]
        run_zavo("/usr/bin/zavo", under=os.path.join(root, "tmp"),
                 launch=lambda cwd, *args: in_root(root, cwd, "/usr/bin/zavo", *args))
        dpkg_in_root(root, "-r", PACKAGE, calls=[
            "deb-systemd-invoke stop zavo-station.service", reload])
        for f in EXPECTED:
            assert not os.path.lexists(os.path.join(root, "usr", f)), "/usr/%s left" % f
        status = sh(RUNNER, root, "/", "dpkg", "-s", PACKAGE, check=False)
        assert "install ok installed" not in status, status
        # Removed, the config and the user stay; purged, they go with the
        # service's state.
        assert os.path.exists(os.path.join(root, CONF.lstrip("/")))
        sh(RUNNER, root, "/", "getent", "passwd", "zavo-station")
        dpkg_in_root(root, "--purge", PACKAGE, calls=[
            reload, "deb-systemd-helper purge zavo-station.service"])
        for gone in ("etc/zavo-station", "var/lib/zavo-station"):
            assert not os.path.lexists(os.path.join(root, gone)), "/%s left after purge" % gone
        for db in ("passwd", "group"):
            r = subprocess.run([RUNNER, root, "/", "getent", db, "zavo-station"],
                               stdout=subprocess.PIPE)
            assert r.returncode == 2, "%s entry left after purge: %s" % (db, r.stdout)
        overrides = sh(RUNNER, root, "/", "dpkg-statoverride", "--list", check=False)
        assert "zavo-station" not in overrides, overrides
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    deb = build_package()
    lintian_clean(deb)
    print("ok lintian_without_errors_or_warnings", flush=True)
    contents(deb)
    print("ok contents_and_depends", flush=True)
    if os.geteuid() == 0:
        in_clean_root(deb)
        print("ok install_run_remove_in_clean_root", flush=True)
    else:
        in_scratch_root(deb)
        print("ok install_run_remove_in_scratch_root", flush=True)
        print("skip install_run_remove_in_clean_root: needs root (a chroot with its own mounts)",
              flush=True)


if __name__ == "__main__":
    main()
