#!/usr/bin/env python3
"""What the radio's line and the host pay for a client's set and for a status pass, beside
Hamlib's rigctld on the same kind of radio: rows 20 to 24 of bench/goals.py. bench/measure.py
runs these measurements in its own run; this script runs them alone (with instructions per pass,
row 8, beside them).

Principles of operation
- Every radio is radiosim on a pty of its own; "paced" ones send at 4800 baud (--pace). pelta
  serves rigctld clients on a free loopback port (RIGCTLD=); Hamlib's `rigctld -m 2002` (its
  TS-440 backend) runs on a second paced radiosim, in the same run.
- Radio commands and bytes per client `F`: from the send of "+F ..." to a quiet spell after its
  "RPRT 0" (the status pass that follows included), radiosim's log; the bytes are the commands
  written (each write ends in CR) and the replies that radiosim sends for them (a set's report,
  38 bytes; ID 6; FA and FB 14; MR 24).
- A set answered: "+F" to alternate frequencies, from the send to its "RPRT 0", the median of
  `--cost-sets` sets in a row (each sent as the last is answered) and of as many each 100 ms after the
  last answer; pelta's over rigctld's.
- Wake-ups: pelta's voluntary context switches (it sleeps only in epoll_pwait) over `--cost-passes` status
  passes after key A on a paced radio, a pass ended as bench/measure.py ends one; and over an idle
  minute, beside rigctld's (all its threads) in the same minute.
- The pass's CPU over the bare pass: pelta's time on a CPU (/proc/<pid>/schedstat) a pass after
  key A on an unpaced radiosim, beside the bare pass's on a twin radiosim
  (bench/pelta_exchange_floor --pass: the key's ppoll and read, then the pass's four exchanges,
  FN0;IF;, FA;, FB;, MR, each a write, a ppoll and a read, and nothing else), on a terminal of its
  own, its keys sent and its passes ended and timed exactly as pelta's; the two take their passes
  in turn, 50 at a time (so each pass follows its own process's last, as when it runs alone), and
  the machine's moods fall on both alike. A round's ratio is the one
  over the other; the figure is the median of `--cost-floor-rounds` rounds. Beside it, both over
  five bare exchanges back to back on pelta's pty (bench/pelta_exchange_floor DEVICE COUNT, after
  each round): what a pass's idle before it and its calls cost the kernel alone.
- No sleeps-and-hope: every wait is a condition with a deadline.
"""
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import goals
from harness import (Pelta, Radiosim, Stall, Timeout, build_arguments, cpu_seconds, free_port,
                     wait_pass)
from measure import measure_callgrind, run_passes
from rigctld_compat import Asker, serve_for, serving_pelta

HERE = os.path.dirname(os.path.abspath(__file__))
REPLY_BYTES = {"ID": 6, "IF": 38, "FA": 14, "FB": 14, "MR": 24}
SET_REPORT = 38


def radio_bytes(cmds):
    """Bytes both ways for the commands radiosim logged: each write (commands logged at one
    stamp came in one write) ends in CR; a set brings its report, a query its reply."""
    writes = len({t for t, _ in cmds})
    out = sum(len(c) for _, c in cmds) + writes
    back = 0
    for _, c in cmds:
        bare = len(c) <= 3 or c.startswith("MR")
        back += REPLY_BYTES.get(c[:2], 0) if bare else SET_REPORT
    return out + back


def until_quiet(sim, serve, quiet_s=0.5, deadline_s=10):
    """The commands sim logs until none came for quiet_s."""
    cmds = []
    last = time.monotonic()
    end = last + deadline_s
    while time.monotonic() - last < quiet_s:
        if time.monotonic() > end:
            raise Timeout("the radio's line never went quiet")
        serve(0.01)
        new = sim.new_commands()
        if new:
            cmds += new
            last = time.monotonic()
    return cmds


def client_sets(asker, sim, serve, sets, result, prefix):
    """Commands and bytes a client F costs the line, then sets in a row and spaced."""
    commands, nbytes = [], []
    for i in range(5):
        until_quiet(sim, serve)
        _, answer = asker.ask("+F " + ("14071000" if i % 2 == 0 else "14074000"))
        if "RPRT 0" not in answer:
            raise Timeout(f"F answered {answer!r}")
        cmds = until_quiet(sim, serve)
        commands.append(len(cmds))
        nbytes.append(radio_bytes(cmds))
    result[prefix + "commands_f"] = statistics.median(commands)
    result[prefix + "bytes_f"] = statistics.median(nbytes)
    result[prefix + "f_commands_seen"] = " ".join(c for _, c in cmds)
    until_quiet(sim, serve)
    in_row = [asker.ask("+F " + ("7074000" if i % 2 else "7071000"))[0] for i in range(sets)]
    spaced = []
    for i in range(sets):
        serve_for(serve, 0.1)
        spaced.append(asker.ask("+F " + ("7074000" if i % 2 else "7071000"))[0])
    result[prefix + "set_row"] = statistics.median(in_row)
    result[prefix + "set_spaced"] = statistics.median(spaced)


def switches(pid):
    """Voluntary context switches of every thread of `pid`."""
    total = 0
    for status in glob.glob(f"/proc/{pid}/task/*/status"):
        with open(status) as f:
            for line in f:
                if line.startswith("voluntary_ctxt_switches"):
                    total += int(line.split()[1])
    return total


def measure_pelta(args, workdir, result):
    with serving_pelta(args, workdir) as (sim, pelta, asker, _):
        serve = pelta.drain
        client_sets(asker, sim, serve, args.cost_sets, result, "cost_pelta_")
        until_quiet(sim, serve)
        w0 = switches(pelta.pid)
        walls = []
        for _ in range(args.cost_passes):
            pelta.drain()
            sim.new_commands()
            t = pelta.key(b"A")
            walls.append(wait_pass(pelta, sim, 10).end - t)
        result["cost_wakeups_pass"] = (switches(pelta.pid) - w0) / args.cost_passes
        result["cost_paced_pass"] = statistics.median(walls)


def measure_hamlib(args, workdir, result):
    port = free_port()
    sim = Radiosim(args.radiosim, workdir, "hamlib-radio", ["--pace"])
    daemon = subprocess.Popen(["rigctld", "-m", "2002", "-r", sim.path, "-s", "4800", "-t",
                               str(port)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        asker = Asker(port, time.sleep)
        asker.ask("+v")
        client_sets(asker, sim, time.sleep, args.cost_sets, result, "cost_hamlib_")
    finally:
        daemon.terminate()
        daemon.wait(timeout=5)
        sim.stop()


def measure_idle(args, workdir, result):
    """pelta and rigctld idle side by side, each on a paced radio of its own."""
    port = free_port()
    sims = [Radiosim(args.radiosim, workdir, n, ["--pace"]) for n in ("idle-p", "idle-h")]
    pelta = Pelta(args.pelta, workdir, sims[0].path + "\r\nRIGCTLD=" + str(port))
    hport = free_port()
    daemon = subprocess.Popen(["rigctld", "-m", "2002", "-r", sims[1].path, "-s", "4800", "-t",
                               str(hport)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_pass(pelta, sims[0], 20)
        Asker(hport, pelta.drain).ask("+v")  # rigctld has opened its radio
        until_quiet(sims[0], pelta.drain, 1.0)
        p0, h0 = switches(pelta.pid), switches(daemon.pid)
        serve_for(pelta.drain, args.cost_idle_seconds)
        scale = 60 / args.cost_idle_seconds
        result["cost_idle_pelta"] = (switches(pelta.pid) - p0) * scale
        result["cost_idle_hamlib"] = (switches(daemon.pid) - h0) * scale
    finally:
        pelta.stop()
        daemon.terminate()
        daemon.wait(timeout=5)
        for s in sims:
            s.stop()


def bare_ready(sim):
    """The bare pass has sent its start-up's AI1; once radiosim has logged it, it waits."""
    def ready(proc):
        deadline = time.monotonic() + 10
        seen = False
        while not seen:
            if proc.gone or time.monotonic() > deadline:
                raise Timeout(f"the bare pass did not start (exit status {proc.proc.poll()})")
            proc.drain(0.01)
            seen = any(c.startswith("AI") for _, c in sim.new_commands())
    return ready


def passes_side_by_side(runners, passes, block=50):
    """Each (process, radiosim) of `runners` its CPU a key-A pass over `passes` passes, the
    processes taking their passes in turn, `block` passes at a time (the first of a turn
    alternates): within a block a process's passes follow one another as they do alone, and the
    blocks spread the machine's moods over both alike."""
    cpu0 = [cpu_seconds(p.pid) for p, _ in runners]
    for i in range(0, passes, block):
        for proc, sim in (runners if i // block % 2 == 0 else runners[::-1]):
            run_passes(proc, sim, [b"A"], min(block, passes - i), Stall())
    return [(cpu_seconds(p.pid) - c) / passes for (p, _), c in zip(runners, cpu0)]


def measure_floor(args, workdir, result):
    """`--cost-floor-rounds` rounds, each pelta's passes on one radiosim and the bare pass's
    (`bench/pelta_exchange_floor --pass`, driven as pelta's passes are) on its twin, in blocks taken
    in turn, then the bare exchange back to back on pelta's pty. The figure is the median of the
    rounds' pass over the bare pass; the pass and the bare pass over five back-to-back exchanges
    are kept beside it."""
    sim = Radiosim(args.radiosim, workdir, "floor")
    twin = Radiosim(args.radiosim, workdir, "floor-bare")
    passes, floors, bares, ratios = [], [], [], []
    try:
        for i in range(args.cost_floor_rounds):
            round_dir = os.path.join(workdir, f"round{i}")
            os.mkdir(round_dir)
            pelta = Pelta(args.pelta, round_dir, sim.path)
            try:
                wait_pass(pelta, sim, 10)
                twin.new_commands()
                bare = Pelta(args.floor_bin, round_dir, twin.path, ["--pass", twin.path])
                try:
                    bare_ready(twin)(bare)
                    ours, theirs = passes_side_by_side([(pelta, sim), (bare, twin)],
                                                       args.cost_cpu_passes)
                finally:
                    bare.stop()
            finally:
                pelta.stop()
            passes.append(ours)
            bares.append(theirs)
            ratios.append(ours / theirs)
            out = subprocess.run([args.floor_bin, sim.path, str(args.floor_exchanges)],
                                 capture_output=True, text=True, check=True, timeout=120).stdout
            floors.append(float(out.split(",")[1].split()[0]) / 1e6)
    finally:
        sim.stop()
        twin.stop()
    med = statistics.median
    result["cost_pass_cpu"] = med(passes)
    result["cost_bare_pass_cpu"] = med(bares)
    result["cost_bare_ratio"] = med(ratios)
    result["cost_bare_ratios"] = ratios
    result["cost_floor"] = med(floors)
    result["cost_floor_min"], result["cost_floor_max"] = min(floors), max(floors)
    # A key-A pass is four exchanges and the key's read: five back-to-back exchanges.
    result["cost_floor_ratio"] = med(p / (5 * f) for p, f in zip(passes, floors))
    result["cost_bare_floor_ratio"] = med(b / (5 * f) for b, f in zip(bares, floors))


def add_arguments(p):
    p.add_argument("--cost-sets", type=int, default=100, help="sets timed, in a row and spaced")
    p.add_argument("--cost-passes", type=int, default=20, help="paced passes for the wake-ups")
    p.add_argument("--cost-idle-seconds", type=float, default=60)
    p.add_argument("--cost-cpu-passes", type=int, default=1000)
    p.add_argument("--floor-exchanges", type=int, default=5000)
    p.add_argument("--cost-floor-rounds", type=int, default=5,
                   help="rounds of passes and floor taken in turn")


def measure_line_cost(args, work, result):
    """Every figure above into `result`, each measurement in a folder of its own under `work`;
    without Hamlib's rigctld, nothing."""
    if not shutil.which("rigctld"):
        return
    args.floor_bin = os.path.join(args.build, "bench/pelta_exchange_floor")
    for name, fn in (("cost-pelta", measure_pelta), ("cost-hamlib", measure_hamlib),
                     ("cost-idle", measure_idle), ("cost-floor", measure_floor)):
        d = os.path.join(work, name)
        os.mkdir(d)
        fn(args, d, result)
    r = result
    r["cost_set_row_ratio"] = r["cost_pelta_set_row"] / r["cost_hamlib_set_row"]
    r["cost_set_spaced_ratio"] = r["cost_pelta_set_spaced"] / r["cost_hamlib_set_spaced"]
    r["cost_idle_ratio"] = r["cost_idle_pelta"] / max(r["cost_idle_hamlib"], 1)


def main():
    def extra(p):
        add_arguments(p)
        p.add_argument("--callgrind-base", type=int, default=100)
        p.add_argument("--callgrind-passes", type=int, default=1000)

    # Without --build it builds what it runs itself (bench/build: Release, the bench's programs
    # on, in build-bench/), as bench/run does.
    if "--build" not in sys.argv and not any(x.startswith("--build=") for x in sys.argv):
        built = subprocess.run([os.path.join(HERE, "build")], capture_output=True, text=True,
                               check=True).stdout.strip()
        sys.argv[1:1] = ["--build", built]
    a = build_arguments(__doc__, extra)
    a.build = os.path.abspath(a.build)
    for program in ("pelta", "tools/radiosim/radiosim", "bench/pelta_passes",
                    "bench/pelta_exchange_floor"):
        if not os.access(os.path.join(a.build, program), os.X_OK):
            raise SystemExit(f"line_cost.py: {a.build} lacks {program} (bench/build FOLDER "
                             "builds it, with -DPELTA_BENCH=ON)")
    a.passes_bin = os.path.join(a.build, "bench/pelta_passes")
    if not shutil.which("rigctld"):
        raise SystemExit("line_cost.py: Hamlib's rigctld is needed (apt-get install libhamlib-utils)")
    r = {}
    with tempfile.TemporaryDirectory(prefix="pelta-line-") as work:
        measure_line_cost(a, work, r)
    if shutil.which("valgrind"):
        measure_callgrind(a, r)
    r.update({k: v for k, v in vars(a).items() if isinstance(v, (int, float))})
    r["cores"] = os.cpu_count()
    rows = [row for row in goals.ROWS if row.key.startswith("cost_") or row.key == "instr_pass"]
    goals.report("the line's cost: a client's set and a status pass (Hamlib's rigctld beside)",
                 r, rows, a.save)


if __name__ == "__main__":
    main()
