#!/usr/bin/env python3
"""Wall time of a direct-line lookup at 2400 bit/s beside its critical path,
as min/median/max of repeated runs.

  lookup_bench.py BUILD_DIR [runs=3] [zavo binary to measure]

zavo runs on a pty with the F3 sample address and F2 on a direct line; the
lookup station (tools/station) answers at once from the demo data. Between
them a relay counts the bytes each way. The lookup's wall time runs from F2
to the program's last screen update after the station's last byte (the
lookup window closing and the result on the status row). Its critical path
is the one prescribed pause (0.5 s before the session opens) plus the line
time of every byte both ways (ten bit times a byte at 8N1) up to the byte
that completes the last reply line the program waits for (the delivery
point, at its CR; the END OF RESPONSE trailer after it is not waited for):
the exchange is question and answer, so the two directions never overlap.
"""
import os
import select
import statistics
import subprocess
import sys
import termios
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "waits"))
import waits_bench as wb  # noqa: E402

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
ZAVO = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else os.path.join(BUILD, "zavo")
STATION = os.path.join(BUILD, "tools", "station", "zavo-station")
DB = os.path.join(wb.SOURCE, "data", "demo-addresses.txt")
BPS = 2400
CHAR_S = 10.0 / BPS
PAUSE_S = 0.5


def needed_reply_bytes(replied):
    """How many of the station's bytes the program waits for: on a direct
    line its lookup is complete with the delivery-point line, the last one
    before END OF RESPONSE, at that line's CR; the trailer is not waited for."""
    end = replied.find(b"END OF RESPONSE")
    if end < 0:
        return len(replied)
    cr = replied.rfind(b"\r", 0, end)
    return cr + 1 if cr >= 0 else len(replied)


def critical_path(chunks, needed):
    """When the needed-th byte from the station arrives on a physical line,
    each chunk leaving once its own wire is free and the bytes it answers
    have arrived."""
    free = {True: PAUSE_S, False: 0.0}  # each direction's wire
    arrived = {True: [0.0], False: [0.0]}  # arrival time of the n-th byte each way
    for to_station, n, seen in chunks:
        start = max(free[to_station], arrived[not to_station][seen])
        for i in range(1, n + 1):
            arrived[to_station].append(start + i * CHAR_S)
        free[to_station] = start + n * CHAR_S
    return max(free[True], arrived[False][min(needed, len(arrived[False]) - 1)])


def one_run():
    work = wb.tempfile.mkdtemp(prefix="zavo-lookup-bench-")
    wb.shutil.copy(wb.SUPPORT, work)
    with open(os.path.join(work, "ZAVO.DAT"), "w") as f:
        f.write(wb.DIRECT)
    link = os.path.join(work, "STATION")
    st = subprocess.Popen([STATION, "--pty", link, "--mode", "direct", "--db", DB,
                           "--prompt-delay", "0", "--line-delay", "0"],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    st.stdout.readline()
    station_fd = os.open(link, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(station_fd)
    prog_master, prog_slave = os.openpty()
    tty.setraw(prog_slave)
    env = {"ZAVO_COM1": os.ttyname(prog_slave), "ZAVO_COM2": "none", "ZAVO_COM3": "none",
           "ZAVO_COM4": "none", "ZAVO_LPT1": "none"}
    p = wb.Program([ZAVO], work, env)
    try:
        p.wait_for("Address Line 1:")
        p.send(wb.F3)
        p.wait_for("Harrowgate")
        to_station = to_program = 0
        chunks = []  # (to the station?, bytes, bytes the other way before it)
        replied = b""
        last_to_program = None
        start = time.monotonic()
        os.write(p.master, wb.F2)
        quiet_until = start + 20
        while time.monotonic() < quiet_until:
            r, _, _ = select.select([prog_master, station_fd], [], [], 0.1)
            for fd in r:
                data = os.read(fd, 4096)
                if fd == prog_master:
                    if not to_station and os.environ.get("LOOKUP_BENCH_TRACE"):
                        print("first byte out at %.3f s" % (time.monotonic() - start))
                    chunks.append((True, len(data), to_program))
                    to_station += len(data)
                    os.write(station_fd, data)
                else:
                    replied += data
                    chunks.append((False, len(data), to_station))
                    to_program += len(data)
                    os.write(prog_master, data)
                    last_to_program = time.monotonic()
                    quiet_until = last_to_program + 3
        with p.lock:
            wall = p.last_output - start
        if os.environ.get("LOOKUP_BENCH_TRACE"):
            print("last byte in at %.3f s, last output at %.3f s" % (last_to_program - start, wall))
            print("station's bytes: %r" % replied)
        needed = needed_reply_bytes(replied)
        if os.environ.get("LOOKUP_BENCH_TRACE"):
            print("the program needs the station's first %d bytes, up to %r" %
                  (needed, replied[max(0, needed - 12):needed]))
        critical = critical_path(chunks, needed)
        return wall, critical, to_station, to_program, needed
    finally:
        p.stop()
        st.terminate()
        st.wait()
        for fd in (station_fd, prog_master, prog_slave):
            os.close(fd)


def main():
    runs = [one_run() for _ in range(RUNS)]
    walls = [r[0] for r in runs]
    crits = [r[1] for r in runs]
    ratios = [w / c for w, c, _, _, _ in runs]
    print("| Direct lookup at 2400 bit/s, %d runs | min | median | max |" % RUNS)
    print("|---|---|---|---|")
    print("| bytes sent / received (received that the program waits for) | %d / %d (%d) | | |" %
          (runs[0][2], runs[0][3], runs[0][4]))
    for name, v, fmt in (("wall time, s", walls, "%.3f"), ("critical path, s", crits, "%.3f"),
                         ("wall / critical path", ratios, "%.3f")):
        print(("| %s | " + fmt + " | " + fmt + " | " + fmt + " |") %
              (name, min(v), statistics.median(v), max(v)))


if __name__ == "__main__":
    main()
