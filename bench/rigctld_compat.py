#!/usr/bin/env python3
"""The shared-radio server beside Hamlib's own rigctld: how long clients wait for their answers.

Principles of operation
- Each server runs on a radiosim of its own, paced at 4800 baud (--pace): pelta with RIGCTLD= on
  a free loopback port, and Hamlib's `rigctld -m 2002` (its TS-440 backend) on another. Both are
  asked over plain loopback sockets, in the extended form ("+"), whose every answer ends in an
  "RPRT n" line, so an answer's end is seen without guessing how many lines it has.
- The digital-mode sequence: the 19 commands that a digital-mode program sends through Hamlib's
  NET client (4.6 and later) around one transmission: its polls (v, s, f, m, t, i), a tune (F),
  a mode change with the \\get_lock_mode the client sends before it, PTT on and off, split off
  and the split frequency. Its wall time through each server, and the ratio pelta / Hamlib
  (the goal is 1.0 or less). The better of a few rounds counts, each after a quiet spell.
- A set's answer time: `F` to alternate frequencies, from the send to its "RPRT 0", on pelta.
- CQRLOG's compound poll "+f +m +v": from the send to its third RPRT line, on pelta.
- A vanished client: it keys with `T 1`, is answered, then resets its connection; the figure is
  from the reset to radiosim's log of the RX that pelta sends (radiosim's log stamps are
  CLOCK_MONOTONIC, the clock of time.monotonic()).
- No sleeps-and-hope: every wait is a condition with a deadline; pelta's terminal is read
  throughout, so it never blocks on its output.
"""
import argparse
import contextlib
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (Pelta, Radiosim, Timeout, connect, free_port,  # noqa: E402
                     save_option)
import goals  # noqa: E402

SEQUENCE = ["v", "s", "f", "F 14074000", "m", "\\get_lock_mode", "M USB 2400", "t", "T 1", "t",
            "T 0", "S 0 VFOA", "I 14074000", "i", "f", "m", "v", "s", "t"]


class Asker:
    """A loopback connection asking one extended-form command at a time."""

    def __init__(self, port, serve):
        self.serve = serve  # called with a timeout in seconds while waiting
        self.sock = connect(port, serve)
        self.sock.setblocking(False)
        self.pending = b""

    def ask(self, line, reports=1, deadline_s=20):
        """Sends `line` and returns (seconds until `reports` RPRT lines came, the answer)."""
        self.pending = b""
        start = time.monotonic()
        self.sock.sendall(line.encode() + b"\n")
        while self.pending.count(b"RPRT ") < reports or not self.pending.endswith(b"\n"):
            if time.monotonic() - start > deadline_s:
                raise Timeout(f"no answer to {line!r}; got {self.pending!r}")
            try:
                chunk = self.sock.recv(65536)
                if not chunk:
                    raise Timeout(f"the server closed on {line!r}")
                self.pending += chunk
            except BlockingIOError:
                self.serve(0.002)
        return time.monotonic() - start, self.pending.decode(errors="replace")

    def reset(self):
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
        self.sock.close()


def serve_for(serve, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        serve(min(0.05, max(0.0, end - time.monotonic())))


def sequence_time(asker, serve, rounds):
    best = None
    for _ in range(rounds):
        serve_for(serve, 0.5)  # the status pass after the last round is over
        start = time.monotonic()
        for line in SEQUENCE:
            _, answer = asker.ask("+" + line)
            if "RPRT 0" not in answer:
                raise Timeout(f"{line!r} answered {answer!r}")
        took = time.monotonic() - start
        best = took if best is None else min(best, took)
    return best


@contextlib.contextmanager
def serving_pelta(args, workdir):
    """radiosim paced at 4800 baud and pelta serving rigctld clients on it, with a client that
    has been answered once (so the radio has been heard); both stopped afterwards."""
    port = free_port()
    sim = Radiosim(args.radiosim, workdir, "pelta-radio", ["--pace"])
    # The parameter file's COM line carries the RIGCTLD line after it.
    pelta = Pelta(args.pelta, workdir, sim.path + "\r\nRIGCTLD=" + str(port))
    try:
        asker = Asker(port, pelta.drain)
        asker.ask("+v")
        yield sim, pelta, asker, port
    finally:
        pelta.stop()
        sim.stop()


def measure_pelta(args, workdir, result):
    with serving_pelta(args, workdir) as (sim, pelta, asker, port):
        serve = pelta.drain
        serve_for(serve, 1.0)
        result["pelta_sequence"] = sequence_time(asker, serve, args.rounds)
        sets = []
        for i in range(args.sets):
            serve_for(serve, 0.4)
            took, _ = asker.ask("+F " + ("7074000" if i % 2 else "14074000"))
            sets.append(took)
        result["set"] = sets
        polls = []
        for _ in range(args.sets):
            serve_for(serve, 0.1)
            took, _ = asker.ask("+f +m +v", reports=3)
            polls.append(took)
        result["poll"] = polls
        vanished = []
        for _ in range(args.vanish):
            keyer = Asker(port, serve)
            keyer.ask("T 1")
            serve_for(serve, 0.4)
            sim.new_commands()
            gone = time.monotonic()
            keyer.reset()
            end = gone + 5
            rx = None
            while rx is None and time.monotonic() < end:
                serve(0.005)
                rx = next((t for t, c in sim.new_commands() if c == "RX;"), None)
            if rx is None:
                raise Timeout("no RX; after the keyed client vanished")
            vanished.append(rx - gone)
        result["vanish"] = vanished


def measure_hamlib(args, workdir, result):
    if not shutil.which("rigctld"):
        return
    port = free_port()
    sim = Radiosim(args.radiosim, workdir, "hamlib-radio", ["--pace"])
    daemon = subprocess.Popen(["rigctld", "-m", "2002", "-r", sim.path, "-s", "4800", "-t",
                               str(port)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        serve = time.sleep
        asker = Asker(port, serve)
        asker.ask("+v")
        result["hamlib_sequence"] = sequence_time(asker, serve, args.rounds)
    finally:
        daemon.terminate()
        daemon.wait(timeout=5)
        sim.stop()


def ms(seconds):
    return f"{seconds * 1000:.0f} ms"


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", required=True, help="the build folder")
    p.add_argument("--rounds", type=int, default=3, help="rounds of the 19-command sequence")
    p.add_argument("--sets", type=int, default=10, help="sets and polls timed")
    p.add_argument("--vanish", type=int, default=5, help="vanished clients timed")
    save_option(p)
    args = p.parse_args()
    args.build = os.path.abspath(args.build)
    args.pelta = os.path.join(args.build, "pelta")
    args.radiosim = os.path.join(args.build, "tools", "radiosim", "radiosim")
    result = {}
    with tempfile.TemporaryDirectory(prefix="pelta-rigctld-") as workdir:
        measure_pelta(args, workdir, result)
        measure_hamlib(args, workdir, result)
    results = {"pelta_sequence": result["pelta_sequence"], "sets": len(result["set"])}
    if "hamlib_sequence" in result:
        results["hamlib_sequence"] = result["hamlib_sequence"]
        results["sequence_ratio"] = result["pelta_sequence"] / result["hamlib_sequence"]
    else:
        print(f"Hamlib's rigctld is not installed: the 19 commands took pelta "
              f"{ms(result['pelta_sequence'])}, with nothing to compare them with")
    for name, times in (("set", result["set"]), ("poll", result["poll"]),
                        ("vanish", result["vanish"])):
        results[f"{name}_max"], results[f"{name}_median"] = max(times), statistics.median(times)
    goals.report("the shared-radio server on a paced radio (4800 baud)", results,
                 goals.RIGCTLD_COMPAT, args.save)

if __name__ == "__main__":
    main()
