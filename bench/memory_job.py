#!/usr/bin/env python3
"""A load of 30 channels in the memory list against radiosim paced at 4800 baud.

Principles of operation
- radiosim --pace --memory FILE (the 60 channels of bench/memory_list.py) with --front-panel
  (the dial turned, the mode changed, RIT and split switched, one change every 0.6 s) and
  --state (its status report kept in a file), and pelta on a pty read into libvterm.
- The load: L, then O with a file of 30 channels (10 to 39) none of which the radio holds, and Y.
  Its time runs from Y to the last read-back's answer on the line (the last MR's arrival in
  radiosim's log plus its 24-byte answer). Its line time is the chain each channel needs: the MW
  (25 bytes with its CR), the status report the write brings (38) and the MR answer (24); the
  MR query (8) goes out while the report comes in.
- The panel's pass latency: each time radiosim's report changes the frequency or the mode, the
  time until the status box shows them. Measured while the list is up and idle (before the
  load), and during the load's writes; the ratio of their medians.
"""
import argparse
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from measure import CHAR_TIME, Radiosim, Timeout  # noqa: E402
from memory_list import Watched, memory_file, settle  # noqa: E402

MW, REPORT, ANSWER = 25, 38, 24
CHANNELS = 30
MODES = ["???", "LSB", "USB", "CW ", "FM ", "AM ", "FSK", "CWN"]


def load_file():
    head = ("Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,"
            "Mode,TStep,Skip,Comment,URCALL,RPT1CALL,RPT2CALL,DVCODE\r\n")
    rows = [f"{c},,{c - 9}.000000,,0.000000,,88.5,88.5,023,NN,USB,5.00,,,,,,\r\n"
            for c in range(10, 10 + CHANNELS)]
    return head + "".join(rows)


class PanelWatch:
    """The status box against radiosim's report: the time each frequency or mode change takes
    to show."""

    def __init__(self, pelta, state):
        self.pelta, self.state = pelta, state
        self.shown_want, self.since, self.latencies = None, None, []
        self.last = self.read()

    def read(self):
        try:
            with open(self.state) as f:
                r = f.read()
        except OSError:
            return None
        if len(r) != 38:
            return None
        hz = int(r[2:13])
        return f"{hz // 1000000:02d}.{hz // 1000 % 1000:03d}.{hz // 10 % 100:02d}", MODES[int(r[29])]

    def step(self, record):
        now = self.read()
        if now and now != self.last:
            self.last = now
            # A change superseded before it showed counts from the first of them.
            if self.since is None or not record:
                self.since = time.monotonic()
            self.shown_want = now
        if self.shown_want:
            seen = (self.pelta.seen.text(7, 27, 9), self.pelta.seen.text(8, 27, 3))
            if seen == self.shown_want:
                if record:
                    self.latencies.append(time.monotonic() - self.since)
                self.shown_want = self.since = None


def serve_until(pelta, sim, cond, deadline_s, watch=None, record=False, log=None):
    end = time.monotonic() + deadline_s
    while not cond():
        pelta.drain(0.0005)
        new = sim.new_commands()
        if log is not None:
            log += new
        if watch:
            watch.step(record)
        if time.monotonic() > end or pelta.gone:
            raise Timeout("waited too long")


def measure(args, workdir):
    with open(os.path.join(workdir, "memory"), "w") as f:
        f.write(memory_file())
    with open(os.path.join(workdir, "l.csv"), "w") as f:
        f.write(load_file())
    state = os.path.join(workdir, "state")
    sim = Radiosim(args.radiosim, workdir, "memjob",
                   ["--pace", "--memory", os.path.join(workdir, "memory"), "--front-panel",
                    "0.6", "--state", state])
    r = {}
    try:
        pelta = Watched(args.pelta, workdir, sim.path)
        try:
            settle(pelta, sim, quiet=0.25)
            text = pelta.seen.text
            pelta.key(b"L")
            serve_until(pelta, sim, lambda: text(25, 2, 12) == "ENTER=Select", 10)
            serve_until(pelta, sim, lambda: text(15, 2, 17) != "Reading memories ", 40)
            watch = PanelWatch(pelta, state)
            end = time.monotonic() + 8
            serve_until(pelta, sim, lambda: time.monotonic() > end, 20, watch, record=True)
            r["idle"] = watch.latencies
            watch.latencies = []

            pelta.key(b"O")
            serve_until(pelta, sim, lambda: text(15, 2, 10) == "Load from ", 10)
            pelta.key(b"l.csv\r")
            serve_until(pelta, sim, lambda: text(15, 2, 78).rstrip().endswith("(Y/N)"), 40, watch)
            log = []
            t0 = pelta.key(b"y")
            serve_until(pelta, sim, lambda: text(15, 2, 6) == "Wrote ", 60, watch, record=True,
                        log=log)
            mrs = [t for t, c in log if c.startswith("MR") and 10 <= int(c[4:6]) < 40]
            mws = [t for t, c in log if c.startswith("MW")]
            if len(mws) != CHANNELS:
                raise RuntimeError(f"{len(mws)} MW for {CHANNELS} channels")
            last = max(mrs) + ANSWER * CHAR_TIME
            r["load"] = (last - t0, CHANNELS * (MW + REPORT + ANSWER) * CHAR_TIME, len(mrs))
            r["during"] = watch.latencies
        finally:
            pelta.stop()
    finally:
        sim.stop()
    return r


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", required=True, help="the build folder")
    a = p.parse_args()
    a.pelta = os.path.join(os.path.abspath(a.build), "pelta")
    a.radiosim = os.path.join(os.path.abspath(a.build), "tools/radiosim/radiosim")
    with tempfile.TemporaryDirectory() as workdir:
        r = measure(a, workdir)
    took, line, mr = r["load"]
    idle = statistics.median(r["idle"]) if r["idle"] else float("nan")
    during = statistics.median(r["during"]) if r["during"] else float("nan")
    ratio = during / idle
    rows = [
        (f"load of {CHANNELS} channels in the list / line time", f"{took / line:.3f} ({took:.2f} s,"
         f" line {line:.2f} s, {mr} read-backs)", "<= 1.05", took / line <= 1.05),
        ("panel pass latency during the load / idle", f"{ratio:.2f} (median {during * 1000:.0f} ms"
         f" of {len(r['during'])}, idle {idle * 1000:.0f} ms of {len(r['idle'])})", "<= 1.5",
         ratio <= 1.5),
    ]
    print(f"== memory job: a load in the list against radiosim --pace (4800 baud)")
    for name, value, goal, met in rows:
        print(f"  {name:<56} {value:<48} goal {goal:<8} {'met' if met else 'NOT MET'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
