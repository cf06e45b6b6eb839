"""A lookup station for the batch tests: speaks the direct-line protocol on
127.0.0.1 and answers every address as an exact match (31), until it has
answered `allow` lookups; after that it answers as a bridge whose hourly
quota is spent does: status 00 and the reason in the delivery line.

Run: quota_station.py ALLOW COUNT_FILE [REPLIES]; prints "port N" on
stdout. Every answered lookup is counted in COUNT_FILE (one line each), so
a test sees exactly how many lookups reached the service behind the
station. REPLIES is a JSON file of scripted answers: an object from a
query's delivery line (in capitals) to the seven reply lines (status, ZIP+4,
carrier route, firm, delivery line, last line, delivery point), sent as they
are, for tests of what a station may send.
"""
import json
import re
import socket
import sys
import threading


def check_digit(digits):
    return str((10 - sum(int(d) for d in digits) % 10) % 10)


def answer(lines):
    street = lines[-2].upper() if len(lines) >= 2 else ""
    last = lines[-1].upper()
    zip5 = re.search(r"(\d{5})", last)
    house = re.match(r"\s*(\d+)", street)
    if not zip5:
        return ["11", "", "", "", "", "", ""]
    zip5 = zip5.group(1)
    # A +4 of the house number's first four digits, so every row differs.
    num = house.group(1) if house else "0"
    plus4 = num.zfill(4)[-4:]
    dp = num.zfill(2)[-2:]
    firm = lines[-3].upper() if len(lines) >= 3 else ""
    city = re.sub(r"[\s\d-]+$", "", last)
    return ["31", zip5 + "-" + plus4, "C001", firm, street, city + " " + zip5 + "-" + plus4,
            dp + check_digit(zip5 + plus4 + dp)]


def serve(conn, state):
    f = conn.makefile("rb")
    buf = b""

    def read_line():
        nonlocal buf
        while b"\r" not in buf:
            chunk = conn.recv(256)
            if not chunk:
                raise EOFError
            buf += chunk
        line, _, buf = buf.partition(b"\r")
        return line.replace(b"\n", b"").decode("latin-1")

    try:
        while True:
            line = read_line()
            if "CONNECT" not in line.upper():
                continue
            conn.sendall(b"SEND\r\n")
            lines = []
            while True:
                line = read_line()
                u = line.upper()
                if "END QUERY" in u:
                    break
                if u.startswith("SERIAL$$$"):
                    continue
                lines.append(line)
            with state["lock"]:
                if state["answered"] < state["allow"]:
                    state["answered"] += 1
                    with open(state["count_file"], "a") as c:
                        c.write(lines[-1] + "\n")
                    street = lines[-2].upper() if len(lines) >= 2 else ""
                    reply = state["replies"].get(street) or answer(lines)
                else:
                    reply = ["00", "", "", "", "USPS QUOTA - RETRY 14:05", "", ""]
            for r in reply + ["END OF RESPONSE"]:
                conn.sendall(r.encode("latin-1") + b"\r\n")
    except (EOFError, OSError):
        pass
    finally:
        conn.close()


def main():
    replies = {}
    if len(sys.argv) > 3:
        with open(sys.argv[3], encoding="latin-1") as f:
            replies = json.load(f)
    state = {"allow": int(sys.argv[1]), "count_file": sys.argv[2], "answered": 0,
             "lock": threading.Lock(), "replies": replies}
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    s.listen(8)
    print("port", s.getsockname()[1], flush=True)
    while True:
        conn, _ = s.accept()
        threading.Thread(target=serve, args=(conn, state), daemon=True).start()


if __name__ == "__main__":
    main()
