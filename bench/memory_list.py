#!/usr/bin/env python3
"""The memory list against radiosim paced at 4800 baud, holding 60 channels of its own.

Principles of operation
- radiosim --pace --memory FILE (60 channels, some locked out, some split) and pelta with
  RIGCTLD= on a free port, as bench/harness.py starts them. pelta's terminal is read into an
  80x25 libvterm screen (through ctypes), so that a change counts once the operator could see it.
- The read: L opens the list; it ends when radiosim has been asked every half (MR) and the
  message line no longer shows the progress. Its time, from the key to the last answer's last
  byte on the line (the last MR's arrival in radiosim's log plus its 24-byte answer), over the
  line time of its bytes both ways (each MR query 8 bytes with its CR, each answer 24).
- During a second read (R): A and B in turn about every 0.7 s, each timed from the key to the
  status box showing that VFO's frequency; over the line time of the query that may be in
  flight (8 + 24), the key's command with its CR (FN1;IF; 8) and the report it brings (38).
  Meanwhile a rigctld client asks "f" every 20 ms, each timed from the write to its answer.
- Reopening: ESC, then L once the read is done; what radiosim logs in the next second.
"""
import os
import socket
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import CHAR_TIME, Radiosim, Timeout, build_arguments, free_port  # noqa: E402
from vterm_screen import Watched  # noqa: E402
from modes_latency import quantile  # noqa: E402

QUERY, ANSWER, REPORT = 8, 24, 38
KEY_COMMAND = len("FN1;IF;\r")


def memory_file():
    """60 channels: the even ones below 90, 01 to 09, and 90 to 99 (the even ones split)."""
    lines = []
    for n in range(100):
        if not (n % 2 == 0 or n < 10 or n >= 90):
            continue
        hz, mode = 1800000 + n * 250130, 1 + n % 7
        lines.append(f"{n:02d} rx {hz} {mode} {1 if n % 7 == 0 else 0}")
        if n >= 90:
            lines.append(f"{n:02d} tx {hz + (5000 if n % 2 == 0 else 0)} {mode} 0")
    return "\n".join(lines) + "\n"


def settle(pelta, sim, quiet=0.4, deadline_s=15):
    """Waits until a pass has read MR and the line has then been quiet for `quiet` seconds (the
    liveness probe keeps pelta from ever blocking without a timer)."""
    saw_mr, last = False, time.monotonic()
    deadline = last + deadline_s
    while True:
        pelta.drain(0.005)
        new = sim.new_commands()
        if new:
            saw_mr, last = saw_mr or any(c.startswith("MR") for _, c in new), time.monotonic()
        if saw_mr and time.monotonic() - last > quiet:
            return
        if time.monotonic() > deadline or pelta.gone:
            raise Timeout("no quiet pass")


def reading(pelta):
    return pelta.seen.text(15, 2, 17) == "Reading memories "


class Client:
    """A rigctld client asking "f" every `period` seconds."""

    def __init__(self, port, pelta, period=0.02):
        deadline = time.monotonic() + 10
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise Timeout(f"nothing listens on port {port}")
                pelta.drain(0.05)
        self.sock.setblocking(False)
        self.period, self.next, self.sent, self.buf = period, 0.0, None, b""
        self.latencies = []

    def step(self, now):
        if self.sent is None and now >= self.next:
            self.sent = time.monotonic()
            self.sock.sendall(b"f\n")
        try:
            self.buf += self.sock.recv(256)
        except BlockingIOError:
            return
        if self.sent is not None and b"\n" in self.buf:
            self.latencies.append(time.monotonic() - self.sent)
            self.buf, self.sent = b"", None
            self.next = time.monotonic() + self.period


def run_read(pelta, sim, key, client=None, keys=None):
    """Sends `key` and serves the terminal (and the client and the keys) until the read ends.
    Returns the key's time, the MR commands logged, and the key figures."""
    sim.new_commands()
    t0 = pelta.key(key)
    mrs, figures = [], []
    waiting = None  # (sent, the frequency to show)
    next_key, turn = time.monotonic() + 0.5, 0
    started = False
    deadline = t0 + 60
    while True:
        pelta.drain(0.0005)
        now = time.monotonic()
        mrs += [(t, c) for t, c in sim.new_commands() if c.startswith("MR")]
        started = started or reading(pelta)
        if client:
            client.step(now)
        if keys and started and waiting is None and now >= next_key and reading(pelta):
            letter, hz_text = keys[turn % 2]
            turn += 1
            waiting = (pelta.key(letter), hz_text)
        if waiting and pelta.seen.text(7, 27, 9) == waiting[1]:
            figures.append(time.monotonic() - waiting[0])
            waiting, next_key = None, time.monotonic() + 0.7
        if started and not reading(pelta) and waiting is None and len(mrs) >= 100:
            return t0, mrs, figures
        if now > deadline or pelta.gone:
            raise Timeout(f"the read did not end ({len(mrs)} MR seen)")


def measure(args, workdir):
    with open(os.path.join(workdir, "memory"), "w") as f:
        f.write(memory_file())
    sim = Radiosim(args.radiosim, workdir, "memlist",
                   ["--pace", "--memory", os.path.join(workdir, "memory")])
    r = {}
    try:
        port = free_port()
        pelta = Watched(args.pelta, workdir, f"{sim.path}\r\nRIGCTLD={port}")
        try:
            settle(pelta, sim)
            pelta.key(b"A")
            settle(pelta, sim)
            vfo_a, vfo_b = pelta.seen.text(11, 14, 9), pelta.seen.text(12, 14, 9)
            if vfo_a == vfo_b:
                raise RuntimeError("VFO A and B show the same frequency: no change to see")

            t0, mrs, _ = run_read(pelta, sim, b"L")
            last = mrs[-1][0] + ANSWER * CHAR_TIME
            line = len(mrs) * (QUERY + ANSWER) * CHAR_TIME
            r["read"] = (last - t0, line, len(mrs))
            # Between two queries: what the answer's 24 bytes leave over.
            r["gaps"] = [b[0] - a[0] - ANSWER * CHAR_TIME for a, b in zip(mrs, mrs[1:])]

            client = Client(port, pelta)
            _, mrs2, keys = run_read(pelta, sim, b"R", client, [(b"B", vfo_b), (b"A", vfo_a)])
            r["keys"] = keys
            r["key_line"] = (QUERY + ANSWER + KEY_COMMAND + REPORT) * CHAR_TIME
            r["rigctld"] = client.latencies
            client.sock.close()

            pelta.key(b"\x1b")
            end = time.monotonic() + 1
            while time.monotonic() < end:
                pelta.drain(0.01)
            sim.new_commands()
            pelta.key(b"L")
            end = time.monotonic() + 1
            while time.monotonic() < end:
                pelta.drain(0.01)
            again = sim.new_commands()
            r["reopen"] = sum(len(c) + 1 for _, c in again)
            if pelta.seen.text(15, 2, 17) == "Reading memories ":
                raise RuntimeError("the list read again on reopening")
        finally:
            pelta.stop()
    finally:
        sim.stop()
    return r


def main():
    a = build_arguments(__doc__)
    with tempfile.TemporaryDirectory() as workdir:
        r = measure(a, workdir)
    took, line, n = r["read"]
    keys = [k / r["key_line"] for k in r["keys"]]
    rig = [x * 1000 for x in r["rigctld"]]
    rows = [
        ("whole list read / line time of its bytes", f"{took / line:.3f} ({n} MR, {took:.2f} s,"
         f" line {line:.2f} s)", "<= 1.05", took / line <= 1.05),
        ("  the same over its answers' bytes alone (radiosim's --pace",
         f"{took / (n * ANSWER * CHAR_TIME + QUERY * CHAR_TIME):.3f} (median"
         f" {statistics.median(r['gaps']) * 1000:.1f} ms a query", "", True),
        ("  takes a query on an idle line at once)", "beyond its answer)", "", True),
        ("key to first visible change during a read / line time", f"median {statistics.median(keys):.2f},"
         f" max {max(keys):.2f} ({len(keys)} keys, line {r['key_line'] * 1000:.0f} ms)",
         "<= 1.2", max(keys) <= 1.2),
        ("rigctld f latency during a read, p99", f"{quantile(rig, 0.99):.2f} ms (median"
         f" {statistics.median(rig):.2f}, {len(rig)} asks)", "<= 5 ms", quantile(rig, 0.99) <= 5),
        ("reopening the list: bytes on the line", f"{r['reopen']}", "0", r["reopen"] == 0),
    ]
    print("== memory list against radiosim --pace (4800 baud), 60 channels")
    for name, value, goal, met in rows:
        verdict = f"goal {goal:<8} {'met' if met else 'NOT MET'}" if goal else ""
        print(f"  {name:<56} {value:<48} {verdict}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
