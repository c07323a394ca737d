#!/usr/bin/env python3
"""Recovery from the radio's faults: the radio switched off and on, a reply whose ";" was lost,
the CPU of an idle minute, and the noise suite's running time.

Principles of operation
- radiosim paced at 4800 baud and pelta on ptys, as bench/harness.py starts them; radiosim's
  clock starts as it prints its device path, so its --power-cycle and --front-panel times are
  taken from the moment that line is read.
- Recovery: radiosim goes off 2 s after it starts and on again at T; at T + 0.1 s a tuning step
  at its controls, with its automatic reports off since the power came back. A plain rigctld
  client asks "f" every 50 ms; the figure is from T to the first answer with the new frequency,
  and, for the return at 15 s, from the switch-off to the first answer that the radio does not
  answer ("RPRT -5"), which must come before the return.
  The probe goes every 10 s, so the figure depends on where T falls: once in the middle of a
  probe period, once just after an unanswered probe went out (about the longest wait).
- Lost terminator: a line tap (a pty of this script's own, passing every byte on) drops the ";"
  of one FB reply of a pass (key B or A, in turn). The figure is from the damaged reply's last
  byte to the pass's MR reply passed on to pelta: the pass's last reply, which pelta draws as it
  reads it (the rows a key changes are drawn from its report at once; the FB reply asked again
  and the MR reply each redraw their row, unchanged here, so the terminal shows no output to
  time them by).
- Idle CPU: utime + stime of pelta over 60 s without a key after its first pass, the probes
  radiosim logged beside it.
- Noise suite: the wall time of the pelta_noise binary (what ctest -R noise runs) in the given
  build, and, with --before REV, in a build of REV made in a temporary git worktree that is
  removed afterwards.
"""
import argparse
import os
import select
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import tty

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (Pelta, Radiosim, Timeout, cpu_seconds, in_thread,  # noqa: E402
                     save_option)
import goals  # noqa: E402
from modes_latency import free_port  # noqa: E402

CHANGED_HZ = b"14200010"  # radiosim's first front-panel change: one 10-Hz step up from 14.2 MHz


def wait_started(pelta, sim, deadline_s=10, quiet_s=0.5):
    """Waits for the first pass: radiosim has logged its MR query and the terminal has then been
    quiet for quiet_s. (A timer, the probe's, is always pending, so the wait's timeout cannot
    say idle.) Returns the commands logged."""
    cmds, saw_mr, last_out = [], False, time.monotonic()
    deadline = last_out + deadline_s
    while True:
        before = pelta.out_bytes
        pelta.drain(0.02)
        now = time.monotonic()
        if pelta.out_bytes != before:
            last_out = now
        new = sim.new_commands()
        cmds += new
        saw_mr = saw_mr or any(c.startswith("MR") for _, c in new)
        if saw_mr and now - last_out >= quiet_s:
            return cmds
        if pelta.gone or now > deadline:
            raise Timeout(f"no first pass; commands seen: {[c for _, c in cmds]}")


def measure_recovery(args, workdir, on_ms, result, key):
    sim = Radiosim(args.radiosim, workdir, "power",
                   ["--pace", "--power-cycle", f"2000:{on_ms}", "--front-panel",
                    f"{(on_ms + 100) / 1000:g}", "--front-panel-count", "1"])
    started = time.monotonic()
    off, back = started + 2, started + on_ms / 1000
    try:
        port = free_port()
        pelta = Pelta(args.pelta, workdir, f"{sim.path}\r\nRIGCTLD={port}")
        try:
            wait_started(pelta, sim)
            with socket.create_connection(("127.0.0.1", port), timeout=5) as sock:
                sock.setblocking(False)
                answers, next_ask = b"", 0.0
                while True:
                    now = time.monotonic()
                    if now > back + 30:
                        raise Timeout(f"the change never reached the client: {answers[-200:]}")
                    if now >= next_ask:
                        sock.send(b"f\n")
                        next_ask = now + 0.05
                    ready = select.select([sock, pelta.master], [], [], 0.01)[0]
                    if pelta.master in ready:
                        pelta.drain()
                    if sock in ready:
                        answers += sock.recv(4096)
                        # The first "does not answer" after the radio went off: its absence seen.
                        if key + "_absent" not in result and b"RPRT -5\n" in answers:
                            result[key + "_absent"] = time.monotonic() - off
                        if CHANGED_HZ + b"\n" in answers:
                            result[key] = time.monotonic() - back
                            return
        finally:
            pelta.stop()
    finally:
        sim.stop()


class LineTap:
    """A pty between pelta and radiosim that passes every byte on at once, except, when armed,
    the ";" of the next FB reply. The times kept: that reply's loss, and the next MR reply passed
    on after it."""

    def __init__(self, radio_device):
        self.master, self.slave = os.openpty()  # the slave stays open: no hang-up between opens
        tty.setraw(self.slave)
        self.device = os.ttyname(self.slave)
        self.radio = os.open(radio_device, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.radio)
        self.armed = False
        self.lost_at = self.mr_at = None
        self.stop_r, self.stop_w = os.pipe()
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def arm(self):
        self.lost_at = self.mr_at = None
        self.armed = True

    def run(self):
        reply = b""
        while True:
            ready = select.select([self.master, self.radio, self.stop_r], [], [])[0]
            if self.stop_r in ready:
                return
            if self.master in ready:
                os.write(self.radio, os.read(self.master, 512))
            if self.radio in ready:
                out = b""
                for b in os.read(self.radio, 512):
                    c = bytes([b])
                    if c != b";":
                        reply += c
                        out += c
                        continue
                    if self.armed and reply.startswith(b"FB"):
                        self.armed = False
                        self.lost_at = time.monotonic()
                    else:
                        out += c
                        if self.lost_at is not None and self.mr_at is None and \
                                reply.startswith(b"MR"):
                            self.mr_at = time.monotonic()
                    reply = b""
                os.write(self.master, out)

    def close(self):
        os.write(self.stop_w, b"x")
        self.thread.join()
        for fd in (self.master, self.slave, self.radio, self.stop_r, self.stop_w):
            os.close(fd)


def measure_lost_terminator(args, workdir, rounds, result):
    sim = Radiosim(args.radiosim, workdir, "lost", ["--pace"])
    tap = LineTap(sim.path)
    try:
        pelta = Pelta(args.pelta, workdir, tap.device)
        try:
            wait_started(pelta, sim)
            times = []
            for i in range(rounds):
                tap.arm()
                pelta.key(b"b" if i % 2 == 0 else b"a")
                deadline = time.monotonic() + 15
                while tap.mr_at is None:
                    pelta.drain(0.01)
                    if pelta.gone or time.monotonic() > deadline:
                        raise Timeout(f"no complete pass after a lost terminator (round {i}): "
                                      f"{[c for _, c in sim.new_commands()]}")
                times.append(tap.mr_at - tap.lost_at)
                wait_started(pelta, sim)  # the line quiet again
            result["lost"] = times
        finally:
            pelta.stop()
    finally:
        tap.close()
        sim.stop()


def measure_idle(args, workdir, seconds, result):
    sim = Radiosim(args.radiosim, workdir, "idle", ["--pace"])
    try:
        pelta = Pelta(args.pelta, workdir, sim.path)
        try:
            wait_started(pelta, sim)
            cpu0, out0 = cpu_seconds(pelta.pid), pelta.out_bytes
            end = time.monotonic() + seconds
            while time.monotonic() < end:
                pelta.drain(min(0.5, max(0.0, end - time.monotonic())))
            result["idle_cpu"] = cpu_seconds(pelta.pid) - cpu0
            result["idle_out"] = pelta.out_bytes - out0
            result["idle_cmds"] = [c for _, c in sim.new_commands()]
        finally:
            pelta.stop()
    finally:
        sim.stop()


def time_noise_suite(build):
    """Builds pelta_noise in `build` and returns the wall time of one run (it must pass)."""
    made = subprocess.run(["make", "-C", build, f"-j{os.cpu_count()}", "pelta_noise"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if made.returncode != 0:
        raise RuntimeError(f"pelta_noise did not build in {build}:\n{made.stderr.decode()[-2000:]}")
    t0 = time.monotonic()
    run = subprocess.run([os.path.join(build, "tests/e2e/pelta_noise")], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT)
    elapsed = time.monotonic() - t0
    if run.returncode != 0:
        raise RuntimeError(f"the noise suite failed in {build}:\n{run.stdout.decode()[-2000:]}")
    return elapsed


def time_noise_before(root, rev):
    """The noise suite's time in a build of `rev`, in a git worktree that is removed after."""
    with tempfile.TemporaryDirectory(prefix="pelta-before-") as tmp:
        tree = os.path.join(tmp, "tree")
        subprocess.run(["git", "-C", root, "worktree", "add", "--detach", tree, rev], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            build = os.path.join(tmp, "build")
            subprocess.run(["cmake", "-S", tree, "-B", build, "-DCMAKE_BUILD_TYPE=Release"],
                           check=True, stdout=subprocess.DEVNULL)
            return time_noise_suite(build)
        finally:
            subprocess.run(["git", "-C", root, "worktree", "remove", "--force", tree], check=True)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", required=True, help="the build folder")
    p.add_argument("--idle-seconds", type=float, default=60)
    p.add_argument("--lost-rounds", type=int, default=10)
    p.add_argument("--before", metavar="REV",
                   help="also time the noise suite of this revision (a temporary worktree)")
    save_option(p)
    a = p.parse_args()
    a.build = os.path.abspath(a.build)
    a.pelta = os.path.join(a.build, "pelta")
    a.radiosim = os.path.join(a.build, "tools/radiosim/radiosim")
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

    r = {}
    with tempfile.TemporaryDirectory(prefix="pelta-power-") as work:
        def place(name):
            os.mkdir(os.path.join(work, name))
            return os.path.join(work, name)

        # Side by side: each on radiosim and pelta of its own; CPU time is per process.
        threads = [
            in_thread(measure_recovery, a, place("mid"), 15000, r, "recovery_mid"),
            in_thread(measure_recovery, a, place("late"), 11000, r, "recovery_late"),
            in_thread(measure_lost_terminator, a, place("lost"), a.lost_rounds, r),
            in_thread(measure_idle, a, place("idle"), a.idle_seconds, r),
        ]
        for t, errors in threads:
            t.join()
            for e in errors:
                raise e
    # One at a time, after the rest: these are wall times.
    r["noise_now"] = time_noise_suite(a.build)
    r["noise_before"] = time_noise_before(root, a.before) if a.before else None

    lost = r["lost"]
    probes = r["idle_cmds"].count("AI1;")
    results = {
        "recovery_mid_absent": r["recovery_mid_absent"], "recovery_mid": r["recovery_mid"],
        "recovery_late": r["recovery_late"], "lost_passes": len(lost), "lost_max": max(lost),
        "lost_median": statistics.median(lost), "idle_seconds": a.idle_seconds,
        "idle_cpu": r["idle_cpu"], "idle_probes": probes,
        "idle_other": len(r["idle_cmds"]) - probes, "idle_out": r["idle_out"],
        "noise_now": r["noise_now"], "noise_before": r["noise_before"], "before": a.before,
    }
    goals.report("the radio's own faults against radiosim --pace (4800 baud)", results,
                 goals.POWER, a.save)

if __name__ == "__main__":
    main()
