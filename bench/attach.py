#!/usr/bin/env python3
"""An attached screen next to the owner's own, on one radio, in the same run.

Principles of operation
- radiosim paced at 4800 baud; the owner (pelta with its screen) and one attached pelta with the
  same COM, sharing a runtime folder of their own; both terminals are libvterm screens
  (bench/vterm_screen.py) drained all along.
- key to wire: Up typed on one screen until radiosim logs its "UP;" (radiosim's stamps are the
  same monotonic clock), the owner's and the attached screen's keys in turn, the line quiet and
  both panels caught up before each; the attached screen's median over the owner's.
- report to panel: after each of those steps, from the "UP;" logged (the radio sends its report
  at once, on the paced line) until each screen's row 7 shows the new frequency: the same report,
  seen by both, the attached one's median over the owner's.
- CPU per attached screen: the owner's user + system CPU over `--passes` whole status passes (B
  and A in turn, each ended once every screen shows it) with no screen attached, then with
  `--faces` attached; the difference per pass and per screen.
The goal: both ratios at most 1.1.
"""
import json
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (UP, Quiet, Radiosim, Timeout, build_arguments, cpu_seconds,  # noqa: E402
                     markdown_table, wait_pass)
from vterm_screen import Watched  # noqa: E402


def panel(hz):
    return f"{hz // 1000000:02d}.{hz // 1000 % 1000:03d}.{hz // 10 % 100:02d}"


def start(args, workdir, name, device, runtime):
    """One pelta on the radio in a folder of its own; XDG_RUNTIME_DIR shared."""
    here = os.path.join(workdir, name)
    os.makedirs(here)
    saved = os.environ.get("XDG_RUNTIME_DIR")
    os.environ["XDG_RUNTIME_DIR"] = runtime
    try:
        return Watched(args.pelta, here, device)
    finally:
        if saved is None:
            del os.environ["XDG_RUNTIME_DIR"]
        else:
            os.environ["XDG_RUNTIME_DIR"] = saved


def measure(args, workdir):
    runtime = os.path.join(workdir, "run")
    os.makedirs(runtime, mode=0o700)
    state = os.path.join(workdir, "radio.state")
    sim = Radiosim(args.radiosim, workdir, "attach", ["--pace", "--state", state])
    screens = []
    try:
        owner = start(args, workdir, "owner", sim.path, runtime)
        screens.append(owner)

        def drain_all(timeout=0.0):
            for i, s in enumerate(screens):
                s.drain(timeout if i == 0 else 0.0)

        def until(cond, deadline_s=10.0):
            deadline = time.monotonic() + deadline_s
            while not cond():
                if any(s.gone for s in screens) or time.monotonic() > deadline:
                    raise Timeout("attach: a wait ran out")
                drain_all(0.0002)
            return time.monotonic()

        def radio_hz():
            with open(state) as f:
                return int(f.read()[2:13])

        def settle(quiet_s=0.3):
            still = Quiet(owner)

            def quiet():
                since = still.look(sim.new_commands())
                if any(s.seen.text(7, 27, 9) != panel(radio_hz()) for s in screens):
                    still.since = since = None
                return since is not None and time.monotonic() - since > quiet_s

            until(quiet, 20)

        wait_pass(owner, sim, 20)
        # CPU time counts in clock ticks: the whole run of passes is timed, then shared out.
        c0 = cpu_seconds(owner.pid)
        for i in range(args.passes):
            sim.new_commands()
            owner.key(b"B" if i % 2 == 0 else b"A")
            wait_pass(owner, sim, 10)
        alone = (cpu_seconds(owner.pid) - c0) / args.passes

        attached = []
        for i in range(args.faces):
            face = start(args, workdir, f"face{i}", sim.path, runtime)
            screens.append(face)
            attached.append(face)
            until(lambda: face.seen.text(15, 2, 11) == "Attached to", 10)
        settle()
        c0 = cpu_seconds(owner.pid)
        for i in range(args.passes):
            sim.new_commands()
            owner.key(b"B" if i % 2 == 0 else b"A")
            cmds = []
            while True:  # the pass, and every screen showing it
                drain_all(0.0002)
                cmds += sim.new_commands()
                if any(c.startswith("MR") for _, c in cmds):
                    break
            settle(0.05)
        with_faces = (cpu_seconds(owner.pid) - c0) / args.passes

        face = attached[0]
        wire = {"owner": [], "attached": []}
        shown = {"owner": [], "attached": []}
        for i in range(args.rounds * 2):
            who, screen = ("owner", owner) if i % 2 == 0 else ("attached", face)
            want = panel(radio_hz() + 10)
            sim.new_commands()
            t = screen.key(UP)
            ups = []
            until(lambda: ups.extend(s for s, c in sim.new_commands() if c == "UP;") or ups)
            wire[who].append(ups[0] - t)
            seen = {}
            until(lambda: [seen.setdefault(n, time.monotonic()) for n, s in
                           (("owner", owner), ("attached", face)) if s.seen.text(7, 27, 9) == want]
                  and len(seen) == 2)
            for n in seen:
                shown[n].append(seen[n] - ups[0])
            settle()
        return {
            "wire_owner": statistics.median(wire["owner"]),
            "wire_attached": statistics.median(wire["attached"]),
            "shown_owner": statistics.median(shown["owner"]),
            "shown_attached": statistics.median(shown["attached"]),
            "cpu_alone": alone,
            "cpu_faces": with_faces,
        }
    finally:
        for s in reversed(screens):
            s.stop()
        sim.stop()


def main():
    args = build_arguments(__doc__, lambda p: (
        p.add_argument("--rounds", type=int, default=15, help="keys typed on each screen"),
        p.add_argument("--passes", type=int, default=10, help="status passes measured each way"),
        p.add_argument("--faces", type=int, default=3, help="screens attached for the CPU")))
    with tempfile.TemporaryDirectory(prefix="pelta-bench-attach-") as workdir:
        r = measure(args, workdir)
    if args.save:
        with open(args.save, "w") as f:
            json.dump(r, f, indent=1)
    ms = lambda s: f"{s * 1000:.1f} ms"
    wire = r["wire_attached"] / r["wire_owner"]
    shown = r["shown_attached"] / r["shown_owner"]
    per_face = (r["cpu_faces"] - r["cpu_alone"]) / args.faces
    print("== an attached screen next to the owner's (radiosim paced at 4800 baud, "
          f"{os.cpu_count()} cores)")
    print(markdown_table(
        ["measure", "owner's screen", "attached screen", "ratio", "goal"],
        [["key to wire (median)", ms(r["wire_owner"]), ms(r["wire_attached"]), f"{wire:.2f}",
          "<= 1.1 " + ("met" if wire <= 1.1 else "MISSED")],
         ["report to panel (median)", ms(r["shown_owner"]), ms(r["shown_attached"]),
          f"{shown:.2f}", "<= 1.1 " + ("met" if shown <= 1.1 else "MISSED")]]))
    print(f"owner's CPU per status pass: {ms(r['cpu_alone'])} alone, {ms(r['cpu_faces'])} with "
          f"{args.faces} screens attached: {ms(per_face)} per screen")


if __name__ == "__main__":
    main()
