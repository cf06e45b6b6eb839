#!/usr/bin/env python3
"""CPU of the real zavo at rest and in its waits, each as min/median/max of
repeated runs, beside the plain ncurses reference idling in the same run.

  waits_bench.py BUILD_DIR [runs=3] [seconds=10] [zavo binary to measure]

Each run starts the program on its own pty (TERM=xterm-256color, 80x25) in a
fresh directory, brings it to the wait, lets it settle for 2 s and then
counts the CPU time of all its threads (schedstat, in nanoseconds) for the
given seconds. Scenarios:
  entry form   every COM line mapped to a pty that stays silent
  lookup wait  F2 on a direct line whose station never answers
  print, none  F1 with ZAVO_LPT1=none
  print, tcp   F1 with ZAVO_LPT1 a tcp: port where nothing listens
"""
import glob
import os
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import fcntl
import shutil

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
SECONDS = float(sys.argv[3]) if len(sys.argv) > 3 else 10.0
ZAVO = os.path.abspath(sys.argv[4]) if len(sys.argv) > 4 else os.path.join(BUILD, "zavo")
REFERENCE = os.path.join(BUILD, "bench", "startup", "ncurses_reference")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SUPPORT = os.path.join(SOURCE, "data", "ZAVOINFO.DAT")
DIRECT = "1 2 COM1 2400 NULL NO * YES IRQ4 A * 1\n"
F1, F2, F3 = b"\x1bOP", b"\x1bOQ", b"\x1bOR"


def cpu_ns(pid):
    total = 0
    for path in glob.glob("/proc/%d/task/*/schedstat" % pid):
        try:
            with open(path) as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return total


class Program:
    def __init__(self, argv, cwd, env):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        full = dict(os.environ, TERM="xterm-256color", **env)
        self.proc = subprocess.Popen(argv, cwd=cwd, env=full, stdin=slave, stdout=slave,
                                     stderr=slave, start_new_session=True)
        os.close(slave)
        self.out = b""
        self.ptys = []
        self.work = cwd
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._drain, daemon=True)
        self.reader.start()

    def _drain(self):
        while True:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            with self.lock:
                self.out = (self.out + data)[-200000:]

    def wait_for(self, text, timeout=10):
        end = time.time() + timeout
        while time.time() < end:
            with self.lock:
                if text.encode() in self.out:
                    return True
            time.sleep(0.05)
        raise RuntimeError("%r never appeared" % text)

    def send(self, data):
        os.write(self.master, data)
        time.sleep(0.2)

    def cpu_percent(self, seconds):
        time.sleep(2.0)
        c0, t0 = cpu_ns(self.proc.pid), time.monotonic()
        time.sleep(seconds)
        c1, t1 = cpu_ns(self.proc.pid), time.monotonic()
        return 100.0 * (c1 - c0) / ((t1 - t0) * 1e9)

    def stop(self):
        self.proc.kill()
        self.proc.wait()
        os.close(self.master)
        for fd in self.ptys:
            os.close(fd)
        shutil.rmtree(self.work, ignore_errors=True)


def refused_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def scenario(name):
    work = tempfile.mkdtemp(prefix="zavo-bench-")
    ptys = []
    if True:
        shutil.copy(SUPPORT, work)
        with open(os.path.join(work, "ZAVO.DAT"), "w") as f:
            f.write(DIRECT)
        env = {"ZAVO_LPT1": "none", "ZAVO_LPT2": "none", "ZAVO_LPT3": "none"}
        for n in range(1, 5):
            m, s = os.openpty()  # the far end stays open and silent
            ptys += [m, s]
            env["ZAVO_COM%d" % n] = os.ttyname(s)
        if name == "reference":
            p = Program([REFERENCE], work, {})
            p.ptys = ptys
            p.wait_for("Address Line 1:")
            return p
        if name == "print, tcp":
            env["ZAVO_LPT1"] = "tcp:127.0.0.1:%d" % refused_port()
        p = Program([ZAVO], work, env)
        p.ptys = ptys
        p.wait_for("Address Line 1:")
        if name != "entry form":
            p.send(F3)
            p.wait_for("Harrowgate")
            p.send(F2 if name == "lookup wait" else F1)
        return p


def main():
    names = ["reference", "entry form", "lookup wait", "print, none", "print, tcp"]
    figures = {n: [] for n in names}
    for _ in range(RUNS):
        for n in names:
            p = scenario(n)
            try:
                figures[n].append(p.cpu_percent(SECONDS))
            finally:
                p.stop()
    label = {
        "reference": "plain ncurses program, idle (reference)",
        "entry form": "zavo at the entry form, COM1-4 mapped",
        "lookup wait": "zavo in the lookup wait, silent station",
        "print, none": "zavo in the printer wait, ZAVO_LPT1=none",
        "print, tcp": "zavo in the printer wait, refused tcp:",
    }
    print("| CPU, %% of a core (%d runs of %.0f s) | min | median | max |" % (RUNS, SECONDS))
    print("|---|---|---|---|")
    for n in names:
        v = figures[n]
        print("| %s | %.2f | %.2f | %.2f |" % (label[n], min(v), statistics.median(v), max(v)))


if __name__ == "__main__":
    main()
