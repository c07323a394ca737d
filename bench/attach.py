#!/usr/bin/env python3
"""An attached screen next to the owner's own, on one radio, in the same run.

Principles of operation
- radiosim paced at 4800 baud; the owner (pelta with its screen) and attached peltas with the
  same COM, sharing a runtime folder of their own; every terminal is a libvterm screen
  (bench/vterm_screen.py), drained all along.
- key to wire: Up typed on one screen until radiosim logs its "UP;" (radiosim's stamps are the
  same monotonic clock), the owner's and the attached screen's keys in turn, the line quiet and
  every panel caught up before each; the attached screen's median over the owner's, with the
  spread (p10 to p90) of each. The attached peltas run as the owner's user, so the owner reads
  their terminals itself.
- the bare wake: before each of those keys, one byte over a local socket pair to
  bench/pelta_wake_floor, asleep in ppoll() until it comes, until it has looked at the clock:
  what one more process on a key's way would cost on this machine at the least, in the same
  conditions as the keys.
- report to panel: after each of those steps, from the "UP;" logged (the radio sends its report
  at once, on the paced line) until each screen's row 7 shows the new frequency: the same report,
  seen by both, the attached one's median over the owner's.
- CPU per attached screen: the owner's time on the CPU (/proc/PID/schedstat, in nanoseconds)
  for each status pass (B and A in turn, each ended once every screen shows it and the owner has
  sat still in its wait), `--passes` alone, then as many with `--faces` screens attached; the
  median with screens less the median alone, per screen.
- Taken turn about: `--cycles` times the owner alone, then the screens attach, their passes and
  `--rounds` keys on each screen, then they leave.
The goal: both ratios at most 1.1.
"""
import os
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import UP, Quiet, Radiosim, Timeout, build_arguments, cpu_seconds  # noqa: E402
from modes_latency import quantile  # noqa: E402
from vterm_screen import Watched  # noqa: E402
import goals  # noqa: E402


class BareWake:
    """bench/pelta_wake_floor asleep on a local socket, woken by one byte: sample() is the time
    from the send until it runs."""

    def __init__(self, binary):
        self.here, there = socket.socketpair()
        self.proc = subprocess.Popen([binary], stdin=there.fileno())
        there.close()
        self.here.settimeout(5)  # a sleeper that never answers ends the run

    def sample(self):
        t = time.monotonic()
        self.here.send(b"x")
        got = b""
        while len(got) < 8:
            chunk = self.here.recv(8 - len(got))
            if not chunk:
                raise Timeout("attach: the sleeper of the bare wake ended")
            got += chunk
        return struct.unpack("d", got)[0] - t

    def stop(self):
        self.here.close()
        self.proc.wait(timeout=5)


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
    wake = None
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

        def settle(quiet_s):
            """Until every panel shows the radio's frequency and nothing has moved for quiet_s."""
            still = Quiet(owner)

            def quiet():
                since = still.look(sim.new_commands())
                if any(s.seen.text(7, 27, 9) != panel(radio_hz()) for s in screens):
                    still.since = since = None
                return since is not None and time.monotonic() - since > quiet_s

            until(quiet, 20)

        def passes(n):
            """The owner's CPU for each of n status passes."""
            out = []
            for i in range(n):
                c0 = cpu_seconds(owner.pid)
                sim.new_commands()
                owner.key(b"B" if i % 2 == 0 else b"A")
                cmds = []
                until(lambda: cmds.extend(sim.new_commands()) or
                      any(c.startswith("MR") for _, c in cmds))
                settle(0.05)
                out.append(cpu_seconds(owner.pid) - c0)
            return out

        until(lambda: owner.seen.text(7, 27, 9) == panel(radio_hz()), 20)
        settle(0.3)
        wake = BareWake(args.wake_floor)
        alone, with_faces, bare = [], [], []
        wire = {"owner": [], "attached": []}
        shown = {"owner": [], "attached": []}
        for cycle in range(args.cycles):
            alone += passes(args.passes)
            attached = []
            for i in range(args.faces):
                face = start(args, workdir, f"face{cycle}.{i}", sim.path, runtime)
                screens.append(face)
                attached.append(face)
                until(lambda: face.seen.text(15, 2, 11) == "Attached to", 10)
            settle(0.3)
            with_faces += passes(args.passes)

            face = attached[0]
            for i in range(args.rounds * 2):
                who, screen = ("owner", owner) if i % 2 == 0 else ("attached", face)
                want = panel(radio_hz() + 10)
                bare.append(wake.sample())
                sim.new_commands()
                t = screen.key(UP)
                ups = []
                until(lambda: ups.extend(s for s, c in sim.new_commands() if c == "UP;") or ups)
                wire[who].append(ups[0] - t)
                seen = {}
                until(lambda: [seen.setdefault(n, time.monotonic()) for n, s in
                               (("owner", owner), ("attached", face))
                               if s.seen.text(7, 27, 9) == want] and len(seen) == 2)
                for n in seen:
                    shown[n].append(seen[n] - ups[0])
                settle(0.3)

            # The screens leave; the owner goes on alone once it has swept them out.
            for s in attached:
                s.stop()
                screens.remove(s)
            settle(0.3)
    finally:
        if wake:
            wake.stop()
        for s in reversed(screens):
            s.stop()
        sim.stop()

    median = statistics.median
    r = {"keys": len(wire["owner"]), "faces": args.faces, "passes": len(alone),
         "cycles": args.cycles}
    for who in ("owner", "attached"):
        r[f"wire_{who}"] = median(wire[who])
        r[f"wire_{who}_p10"] = quantile(wire[who], 0.1)
        r[f"wire_{who}_p90"] = quantile(wire[who], 0.9)
        r[f"shown_{who}"] = median(shown[who])
    r["wire_ratio"] = r["wire_attached"] / r["wire_owner"]
    r["wire_extra"] = r["wire_attached"] - r["wire_owner"]
    r["bare_wake"] = median(bare)
    r["shown_ratio"] = r["shown_attached"] / r["shown_owner"]
    r["cpu_alone"] = median(alone)
    r["cpu_faces"] = median(with_faces)
    r["cpu_screen"] = (r["cpu_faces"] - r["cpu_alone"]) / args.faces
    return r


def main():
    args = build_arguments(__doc__, lambda p: (
        p.add_argument("--cycles", type=int, default=3,
                       help="times the screens attach and leave"),
        p.add_argument("--rounds", type=int, default=15,
                       help="keys typed on each screen while attached"),
        p.add_argument("--passes", type=int, default=10,
                       help="status passes measured each way while attached and alone"),
        p.add_argument("--faces", type=int, default=3, help="screens attached")))
    args.wake_floor = os.path.join(os.path.abspath(args.build), "bench/pelta_wake_floor")
    if not os.access(args.wake_floor, os.X_OK):
        print(f"attach.py: no {args.wake_floor} (a build with -DPELTA_BENCH=ON makes it)",
              file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory(prefix="pelta-bench-attach-") as workdir:
        r = measure(args, workdir)
    goals.report(f"an attached screen next to the owner's (radiosim paced at 4800 baud, "
                 f"{os.cpu_count()} cores)", r, goals.ATTACH, args.save)
    return 0


if __name__ == "__main__":
    sys.exit(main())
