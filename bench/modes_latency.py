#!/usr/bin/env python3
"""A rigctld client's write latency with pelta's frequency prompt open, next to idle.

Principles of operation
- radiosim (unpaced unless --pace) and pelta with RIGCTLD= on a free port, as bench/harness.py
  starts them. One plain socket speaks the rigctld protocol: "F <hertz>" and its "RPRT 0", the
  next write as soon as the answer is read, the frequency alternating so that every write changes
  the radio. Latency is from the write being sent to its answer read.
- Blocks alternate: idle, prompt, idle, prompt, ... A prompt block opens the frequency prompt
  (key F) first and ends by finishing the entry (14.25, Enter, A, Enter); radiosim's log must
  then show FA00014250000;, which only the open prompt could have sent, so a block whose prompt
  was not up all along fails the run.
- Noise is the scatter of idle writes from one to the next: half their interquartile range. The
  goal holds when the prompt's median is within that of idle's median and no write in either
  condition was answered with an error (a write held by the prompt is answered RPRT -5 after the
  server's 3-second limit).
"""
import os
import select
import socket
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (Pelta, Radiosim, Stall, Timeout, build_arguments, connect,  # noqa: E402
                     free_port, wait_pass)

FREQUENCIES = (7060000, 7070000)


def write_round(sock, pelta, hz, deadline_s=10):
    """One "F hz" write; its answer line and the seconds it took. pelta's terminal is read while
    waiting, so that pelta never blocks on its output."""
    t0 = time.monotonic()
    sock.sendall(f"F {hz}\n".encode())
    answer = b""
    while not answer.endswith(b"\n"):
        ready = select.select([sock, pelta.master], [], [], deadline_s)[0]
        if not ready or time.monotonic() - t0 > deadline_s:
            raise Timeout(f"no answer to F {hz}")
        if sock in ready:
            chunk = sock.recv(256)
            if not chunk:
                raise Timeout("the server closed the connection")
            answer += chunk
        if pelta.master in ready:
            pelta.drain()
    return answer.decode().strip(), time.monotonic() - t0


def settle(pelta, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        pelta.drain(0.01)


def measure(args, workdir):
    sim = Radiosim(args.radiosim, workdir, "modes", ["--pace"] if args.pace else [])
    try:
        port = free_port()
        # The RIGCTLD= setting rides on the COM line pelta's parameter file is written with.
        pelta = Pelta(args.pelta, workdir, f"{sim.path}\r\nRIGCTLD={port}")
        try:
            wait_pass(pelta, sim, 10, Stall())
            with connect(port, pelta.drain) as sock:
                return run_blocks(args, sim, pelta, sock)
        finally:
            pelta.stop()
    finally:
        sim.stop()


def run_blocks(args, sim, pelta, sock):
    latencies = {"idle": [], "prompt": []}
    medians = {"idle": [], "prompt": []}
    errors = {"idle": 0, "prompt": 0}
    n = 0
    for block in range(2 * args.blocks):
        kind = "prompt" if block % 2 else "idle"
        if kind == "prompt":
            pelta.key(b"F")
            settle(pelta, 0.2)
        sim.new_commands()
        times = []
        for _ in range(args.rounds):
            answer, seconds = write_round(sock, pelta, FREQUENCIES[n % 2])
            n += 1
            if answer != "RPRT 0":
                errors[kind] += 1
            times.append(seconds)
        if kind == "prompt":
            pelta.key(b"14.25\r")
            settle(pelta, 0.1)
            pelta.key(b"A\r")
            deadline = time.monotonic() + 5
            seen = []
            while "FA00014250000;" not in seen:
                if time.monotonic() > deadline:
                    raise Timeout("the frequency prompt was not up through its block")
                pelta.drain(0.01)
                seen += [c for _, c in sim.new_commands()]
            settle(pelta, 0.3)
        latencies[kind] += times
        medians[kind].append(statistics.median(times))
    return latencies, medians, errors


def quantile(values, q):
    s = sorted(values)
    return s[min(len(s) - 1, int(len(s) * q))]


def main():
    def options(p):
        p.add_argument("--rounds", type=int, default=200, help="writes a block")
        p.add_argument("--blocks", type=int, default=3, help="blocks of each kind")
        p.add_argument("--pace", action="store_true", help="radiosim at 4800 baud")

    a = build_arguments(__doc__, options)
    with tempfile.TemporaryDirectory(prefix="pelta-modes-") as work:
        latencies, medians, errors = measure(a, work)
    ms = 1e3
    idle, prompt = statistics.median(latencies["idle"]), statistics.median(latencies["prompt"])
    noise = (quantile(latencies["idle"], 0.75) - quantile(latencies["idle"], 0.25)) / 2
    ok = abs(prompt - idle) <= noise and errors["idle"] == errors["prompt"] == 0
    line = "unpaced" if not a.pace else "paced at 4800 baud"
    print(f"\n== a rigctld client's write (F) with the frequency prompt open ({line} radio, "
          f"{a.blocks} blocks of {a.rounds} writes each way)")
    print(f"idle   p50 {idle * ms:.2f} ms, p90 {quantile(latencies['idle'], 0.9) * ms:.2f} ms, "
          f"errors {errors['idle']}")
    print(f"prompt p50 {prompt * ms:.2f} ms, p90 {quantile(latencies['prompt'], 0.9) * ms:.2f} "
          f"ms, errors {errors['prompt']}")
    print("block medians: idle " + ", ".join(f"{m * ms:.2f}" for m in medians["idle"]) +
          " ms; prompt " + ", ".join(f"{m * ms:.2f}" for m in medians["prompt"]) + " ms")
    print(f"difference of p50 {(prompt - idle) * ms:+.2f} ms; goal: within noise "
          f"({noise * ms:.2f} ms) and no errors: {'yes' if ok else 'NO'}")


if __name__ == "__main__":
    main()
