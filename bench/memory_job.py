#!/usr/bin/env python3
"""A load of 30 channels in the memory list against radiosim paced at 4800 baud.

Principles of operation
- radiosim --pace --memory FILE (the 60 channels of bench/memory_list.py), and pelta on a pty
  read into libvterm.
- The load: L, then O with a file of 30 channels (10 to 39) none of which the radio holds, and Y.
  Its time runs from Y to the last read-back's answer on the line (the last MR's arrival in
  radiosim's log plus its 24-byte answer). Its line time is the chain each channel needs: the MW
  (25 bytes with its CR), the status report the write brings (38) and the MR answer (24); the
  MR query (8) goes out while the report comes in.
- The load is timed on a radio left alone. A second run turns the dial meanwhile (--front-panel,
  a change every 0.7 s, and --state, its status report kept in a file): the panel's pass
  latency is the time from a change of the report to the end of the pass it brings (the pass's
  FA;, then its MR of the report's channel, answered), while the list is up and idle (8 s
  before the load) and during the load's writes; the ratio of their medians.
"""
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import CHAR_TIME, Radiosim, Timeout, build_arguments  # noqa: E402
from memory_list import memory_file, settle  # noqa: E402
from vterm_screen import Watched  # noqa: E402

MW, REPORT, ANSWER = 25, 38, 24
CHANNELS = 30
MODES = ["???", "LSB", "USB", "CW ", "FM ", "AM ", "FSK", "CWN"]


def load_file():
    head = ("Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,"
            "Mode,TStep,Skip,Comment,URCALL,RPT1CALL,RPT2CALL,DVCODE\r\n")
    rows = [f"{c},,{c - 9}.000000,,0.000000,,88.5,88.5,023,NN,USB,5.00,,,,,,\r\n"
            for c in range(10, 10 + CHANNELS)]
    return head + "".join(rows)


class ReportWatch:
    """radiosim's status report file, looked at as pelta is served: when each change came."""

    def __init__(self, state):
        self.state, self.last, self.changes = state, None, []

    def step(self):
        try:
            with open(self.state) as f:
                r = f.read()
        except OSError:
            return
        if len(r) == 38 and r != self.last:
            self.last = r
            self.changes.append((time.monotonic(), r[26:28]))


def serve_until(pelta, sim, cond, deadline_s, log, watch=None):
    end = time.monotonic() + deadline_s
    while not cond():
        pelta.drain(0.0005)
        log += sim.new_commands()
        if watch:
            watch.step()
        if time.monotonic() > end or pelta.gone:
            raise Timeout("waited too long")


def pass_latencies(changes, log, since, until):
    """For each change in [since, until): the time to the end of the pass it brought (the pass's
    FA;, then its MR of the report's channel, answered). A change that another follows before
    its pass ends is left out."""
    out = []
    for i, (t, channel) in enumerate(changes):
        if not since <= t < until:
            continue
        fa = next((j for j, (s, c) in enumerate(log) if s >= t and c == "FA;"), None)
        if fa is None:
            continue
        mr = next((s for s, c in log[fa:] if c == f"MR00{channel};"), None)
        if mr is None:
            continue
        end = mr + ANSWER * CHAR_TIME
        if i + 1 < len(changes) and changes[i + 1][0] < end:
            continue
        out.append(end - t)
    return out


def run(args, workdir, front_panel):
    """The list opened and read, `idle_s` of it up and idle, then the load. Returns the load's
    (time, line time, read-backs) and the pass latencies idle and during the writes."""
    with open(os.path.join(workdir, "memory"), "w") as f:
        f.write(memory_file())
    with open(os.path.join(workdir, "l.csv"), "w") as f:
        f.write(load_file())
    state = os.path.join(workdir, "state")
    extra = ["--front-panel", "0.7", "--state", state] if front_panel else []
    sim = Radiosim(args.radiosim, workdir, "memjob",
                   ["--pace", "--memory", os.path.join(workdir, "memory"), *extra])
    r = {}
    try:
        pelta = Watched(args.pelta, workdir, sim.path)
        try:
            settle(pelta, sim, quiet=0.25)
            text = pelta.seen.text
            log = []
            watch = ReportWatch(state) if front_panel else None
            pelta.key(b"L")
            serve_until(pelta, sim, lambda: text(25, 2, 12) == "ENTER=Select", 10, log, watch)
            serve_until(pelta, sim, lambda: text(15, 2, 17) != "Reading memories ", 40, log, watch)
            idle_from = time.monotonic()
            if front_panel:
                end = idle_from + 8
                serve_until(pelta, sim, lambda: time.monotonic() > end, 20, log, watch)
            idle_to = time.monotonic()
            pelta.key(b"O")
            serve_until(pelta, sim, lambda: text(15, 2, 10) == "Load from ", 10, log, watch)
            pelta.key(b"l.csv\r")
            serve_until(pelta, sim, lambda: text(15, 2, 78).rstrip().endswith("(Y/N)"), 40, log,
                        watch)
            start = len(log)
            t0 = pelta.key(b"y")
            serve_until(pelta, sim, lambda: text(15, 2, 6) == "Wrote ", 60, log, watch)
            load = log[start:]
            mrs = [t for t, c in load if c.startswith("MR0") and 10 <= int(c[4:6]) < 40]
            mws = [t for t, c in load if c.startswith("MW")]
            if len(mws) != CHANNELS:
                raise RuntimeError(f"{len(mws)} MW for {CHANNELS} channels")
            last = max(mrs) + ANSWER * CHAR_TIME
            r["load"] = (last - t0, CHANNELS * (MW + REPORT + ANSWER) * CHAR_TIME, len(mrs))
            if front_panel:
                r["idle"] = pass_latencies(watch.changes, log, idle_from, idle_to)
                r["during"] = pass_latencies(watch.changes, log, mws[0], mws[-1])
        finally:
            pelta.stop()
    finally:
        sim.stop()
    return r


def main():
    a = build_arguments(__doc__)
    with tempfile.TemporaryDirectory() as workdir:
        r = run(a, workdir, front_panel=False)
    with tempfile.TemporaryDirectory() as workdir:
        p = run(a, workdir, front_panel=True)
    r["idle"], r["during"] = p["idle"], p["during"]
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
    print("== memory job: a load in the list against radiosim --pace (4800 baud)")
    for name, value, goal, met in rows:
        print(f"  {name:<56} {value:<48} goal {goal:<8} {'met' if met else 'NOT MET'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
