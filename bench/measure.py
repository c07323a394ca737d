#!/usr/bin/env python3
"""Whole-process measurements of pelta against radiosim on real pseudo-terminals: the figures of
bench/goals.py, printed as its table (and, with --save, kept as data for bench/readme_table.py).

How pelta and radiosim run and how a pass's end is found: bench/harness.py. rigctl's CPU comes
from wait4()'s rusage.
"""
import argparse
import contextlib
import json
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import goals
import harness
from harness import (CHAR_TIME, DOWN, REPLY_BYTES, WAIT_CALLS, UP, Pelta, Quiet, Radiosim, Stall,
                     Timeout, connect, cpu_seconds, free_port, in_thread, kib, line_time,
                     pelta_on_radio, proc_status, until, wait_pass)
from vterm_screen import Watched


def measure_idle(args, workdir, seconds, result):
    with pelta_on_radio(args, workdir, "idle") as (sim, pelta):
        wait_pass(pelta, sim, 10, Stall())
        st0 = proc_status(pelta.pid)
        cpu0 = cpu_seconds(pelta.pid)
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            pelta.drain(min(0.5, max(0.0, end - time.monotonic())))
        result["idle_cpu"] = cpu_seconds(pelta.pid) - cpu0
        st1 = proc_status(pelta.pid)
        result["idle_wakeups"] = (int(st1["voluntary_ctxt_switches"]) -
                                  int(st0["voluntary_ctxt_switches"]))


def measure_rigctl(args, workdir, rounds, result):
    sim = Radiosim(args.radiosim, workdir, "rigctl")
    try:
        script = os.path.join(workdir, "rigctl.in")
        with open(script, "w") as f:
            f.write("f VFOA\nf VFOB\nm currVFO\n" * rounds)
        out = os.path.join(workdir, "rigctl.out")
        # The cache off, so that every read goes to the radio as pelta's do.
        argv = [args.rigctl, "-m", "2002", "-r", sim.path, "-s", "4800", "-o", "-C",
                "cache_timeout=0", "-"]
        with open(script) as fin, open(out, "w") as fout:
            t0 = time.monotonic()
            proc = subprocess.Popen(argv, stdin=fin, stdout=fout, stderr=subprocess.DEVNULL)
            _, status, usage = os.wait4(proc.pid, 0)
            wall = time.monotonic() - t0
        proc.returncode = os.waitstatus_to_exitcode(status)
        # A rigctl that failed or timed out would make the goal easier: every round must have
        # answered all three questions with a value.
        text = open(out).read()
        answers = min(len(re.findall(r"^f VFOA \d+$", text, re.M)),
                      len(re.findall(r"^f VFOB \d+$", text, re.M)),
                      len(re.findall(r"^m currVFO [A-Z]+$", text, re.M)))
        if proc.returncode != 0 or answers != rounds:
            raise RuntimeError(f"rigctl baseline failed: exit status {proc.returncode}, "
                               f"{answers} of {rounds} rounds answered")
        cmds = sim.new_commands()
        result["rigctl_wall_round"] = wall / rounds
        result["rigctl_cpu_round"] = (usage.ru_utime + usage.ru_stime) / rounds
        result["rigctl_answers"] = answers
        result["rigctl_cmds_round"] = sum(1 for _, c in cmds if c in ("FA;", "FB;", "IF;")) / rounds
    finally:
        sim.stop()


def run_passes(pelta, sim, keys, n, stalls):
    """n passes, one key each (taking `keys` in turn). A pass that stalled counts with its whole
    time (its 10-second recovery included), so it shows in the worst case; `stalls` counts them."""
    walls, outs, latencies = [], [], []
    for i in range(n):
        key = keys[i % len(keys)]
        pelta.drain()
        sim.new_commands()
        before = pelta.out_bytes
        t = pelta.key(key)
        last = {UP: "UP;", DOWN: "DN;"}.get(key, "MR")
        cmds, _, end = wait_pass(pelta, sim, stalls=stalls, last=last)
        walls.append(end - t)
        outs.append(pelta.out_bytes - before)
        if key == UP:
            stamps = [s for s, c in cmds if c == "UP;"]
            if not stamps:
                raise Timeout("no UP; logged")
            latencies.append(stamps[0] - t)
    return walls, outs, latencies


def measure_main(args, workdir, result):
    with pelta_on_radio(args, workdir, "main") as (sim, pelta):
        wait_pass(pelta, sim, 10)
        result["first_screen_bytes"] = pelta.out_bytes

        stalls = Stall()
        _, outs, lat = run_passes(pelta, sim, [UP], args.up_keys, stalls)
        result["stalls_up"] = stalls.count
        lat.sort()
        result["up_p50"] = lat[len(lat) // 2]
        result["up_p99"] = lat[int(len(lat) * 0.99) - 1]
        result["up_max"] = lat[-1]
        result["up_out_median"] = statistics.median(outs)
        result["up_out_max"] = max(outs)

        stalls = Stall()
        cpu0 = cpu_seconds(pelta.pid)
        walls, _, _ = run_passes(pelta, sim, [b"A"], args.passes, stalls)
        result["stalls_a"] = stalls.count
        result["pass_cpu"] = (cpu_seconds(pelta.pid) - cpu0) / args.passes
        result["pass_wall"] = statistics.mean(walls)
        result["pass_wall_p50"] = statistics.median(walls)
        result["pass_wall_max"] = max(walls)
        result["rss_1000"] = kib(proc_status(pelta.pid), "VmRSS")

        more = args.memory_passes - args.passes
        cpu1 = cpu_seconds(pelta.pid)
        # Up and Down in turn: one report a pass, and the frequency stays where it is.
        stalls = Stall()
        run_passes(pelta, sim, [UP, DOWN], more, stalls)
        result["stalls_memory"] = stalls.count
        result["pass_cpu_long"] = (cpu_seconds(pelta.pid) - cpu1) / more
        st = proc_status(pelta.pid)
        result["rss_10000"] = kib(st, "VmRSS")
        result["hwm"] = kib(st, "VmHWM")


def measure_paced(args, workdir, result):
    with pelta_on_radio(args, workdir, "paced", ["--pace"]) as (sim, pelta):
        wait_pass(pelta, sim, 20)
        ratios, walls = [], []
        for _ in range(args.paced_passes):
            pelta.drain()
            sim.new_commands()
            t = pelta.key(b"A")
            cmds, _, end = wait_pass(pelta, sim, 10)
            wall = end - t
            nbytes, line = line_time(cmds)
            walls.append(wall)
            ratios.append(wall / line)
        result["paced_wall"] = statistics.median(walls)
        result["paced_bytes"] = nbytes
        result["paced_line"] = line
        result["paced_ratio"] = statistics.median(ratios)


def measure_line_speed(args, workdir, result, rounds=10, holds=5, repeats=30, repeat_s=1 / 30):
    """Keys against radiosim paced at 4800 baud, read off the screen as the operator sees it (the
    screen of bench/vterm_screen.py, fed everything pelta writes).
    - key to first visible change: Up until the frequency at row 7 column 27 shows the radio's
      new frequency, over the line time of "UP;" CR and its report (42 bytes); on an idle panel,
      and sent while a pass waits for its FA reply (then over the line time of that reply too);
    - hold Up: `repeats` Up keys `repeat_s` apart; the `UP;` radiosim logged (a joined write is
      logged one command at a time), the last one's arrival after the last key (the release),
      and the release until the screen shows the frequency of radiosim's --state; the median of
      `holds` holds; and, as the worst place for a release, one Up typed once the pass after ten
      Ups at once has sent FA; (its reply comes behind the ten reports), until it is logged;
    - a full pass after B or A in turn (the highlight moves every time) over the line time of
      its bytes, ended as wait_pass ends a pass."""
    state = os.path.join(workdir, "line.state")
    sim = Radiosim(args.radiosim, workdir, "line", ["--pace", "--state", state])
    pelta = None
    try:
        pelta = Watched(args.pelta, workdir, sim.path)

        def radio_hz():
            with open(state) as f:
                return int(f.read()[2:13])

        def panel(hz):
            return f"{hz // 1000000:02d}.{hz // 1000 % 1000:03d}.{hz // 10 % 100:02d}"

        def until(cond, deadline_s=10.0):
            return harness.until(pelta, cond, deadline_s, "line speed: a wait")

        def settle(quiet_s=0.3):
            """Until pelta has been quiet (as a pass's end is found) with the radio's frequency
            shown for quiet_s."""
            still = Quiet(pelta)

            def quiet():
                since = still.look(sim.new_commands())
                if pelta.seen.text(7, 27, 9) != panel(radio_hz()):
                    still.since = since = None
                return since is not None and time.monotonic() - since > quiet_s

            until(quiet, 20)

        wait_pass(pelta, sim, 20)
        settle()
        step_line = (4 + REPLY_BYTES["IF"]) * CHAR_TIME
        idle, mid = [], []
        for _ in range(rounds):
            want = panel(radio_hz() + 10)
            t = pelta.key(UP)
            idle.append((until(lambda: pelta.seen.text(7, 27, 9) == want) - t) / step_line)
            settle()
        for _ in range(rounds):
            want = panel(radio_hz() + 10)
            # Scan switched reads every row: the step comes while that pass waits for FA.
            pelta.key(b"\x13")
            until(lambda: any(c == "FA;" for _, c in sim.new_commands()))
            t = pelta.key(UP)
            mid.append((until(lambda: pelta.seen.text(7, 27, 9) == want) - t) /
                       (step_line + REPLY_BYTES["FA"] * CHAR_TIME))
            settle()
        result["line_first_idle"] = statistics.median(idle)
        result["line_first_mid"] = statistics.median(mid)

        steps, last, final, floor = [], [], [], []
        for _ in range(holds):
            want = panel(radio_hz() + 10 * repeats)
            first = time.monotonic()
            for i in range(repeats):
                while time.monotonic() < first + i * repeat_s:
                    pelta.drain(max(0.0, min(0.001, first + i * repeat_s - time.monotonic())))
                release = pelta.key(UP)
            shown = until(lambda: pelta.seen.text(7, 27, 9) == want, 20)
            cmds = []
            still = Quiet(pelta)
            while True:
                new = sim.new_commands()
                cmds += new
                since = still.look(new)
                if since is not None and time.monotonic() - since >= 0.3:
                    break
                pelta.drain(0.001)
            ups = [t for t, c in cmds if c == "UP;"]
            steps.append(len(ups))
            last.append(ups[-1] - release)
            final.append(shown - release)
            # The radio's reports alone, one per step, need this long after the first step.
            floor.append(ups[0] + repeats * REPLY_BYTES["IF"] * CHAR_TIME - release)
            settle()
        result["line_steps"] = min(steps)
        result["line_last_step"] = statistics.median(last)
        result["line_last_steps"] = last
        result["line_final"] = statistics.median(final)
        result["line_finals"] = final
        result["line_final_floor"] = statistics.median(floor)
        # The worst place for a release: a step typed while a pass waits for a reply that the
        # radio sends only after the reports of ten earlier steps.
        behind = []
        for _ in range(holds):
            pelta.key(b"A" + UP * 10)  # A first: the pass after the steps reads every row
            until(lambda: any(c == "FA;" for _, c in sim.new_commands()))
            t = pelta.key(UP)
            ups = []
            until(lambda: ups.extend(s for s, c in sim.new_commands() if c == "UP;") or ups)
            behind.append(ups[0] - t)
            settle()
        result["line_behind"] = statistics.median(behind)

        ratios = []
        for i in range(rounds):
            sim.new_commands()
            t = pelta.key(b"BA"[i % 2:i % 2 + 1])
            cmds, _, end = wait_pass(pelta, sim, 10)
            wall = end - t
            if [c[:2] for _, c in cmds] != ["FN", "IF", "FA", "FB", "MR"]:
                raise Timeout(f"line speed: not one pass: {[c for _, c in cmds]}")
            ratios.append(wall / line_time(cmds)[1])
            settle()
        result["line_pass"] = statistics.median(ratios)
        result["line_pass_bytes"] = line_time(cmds)[0]
    finally:
        if pelta is not None:
            pelta.stop()
        sim.stop()


def measure_silent(args, workdir, result):
    """A radio that never answers (radiosim --silent), pelta's screen read as in the line-speed
    figures:
    - the time-out reports of the first command, `ticks` of them, each acknowledged with ESC,
      which sends the command again: the time of tick n from the command's first arrival at the
      radio, less n times the 10-second period;
    - leaving at start-up: from the first ESC while the message line says what pelta waits for,
      through the exit box and the second ESC, to the end of the process; `leaves` runs."""
    ticks, leaves = args.ticks, args.leaves
    report = "Communication port error.  cmd$ = ID; info$ = "
    with pelta_on_radio(args, workdir, "silent", ["--silent"], Watched) as (sim, pelta):
        logged = []

        def ids():
            logged.extend(sim.new_commands())
            return [t for t, c in logged if c == "ID;"]

        until(pelta, ids, 10, "the first ID;")
        sent = ids()[0]
        off = []
        for n in range(1, ticks + 1):
            shown = until(pelta, lambda: pelta.seen.text(15, 2, len(report)) == report, 15,
                          f"time-out report {n}")
            off.append(shown - sent - 10 * n)
            pelta.key(b"\x1b")
            until(pelta, lambda: len(ids()) == n + 1, 5, f"the command sent again after tick {n}")
        result["tick_offsets"] = off
        result["tick_earliest"] = min(off)
        result["tick_latest"] = max(off)

    waiting = "Waiting for the radio on "
    exits = []
    for i in range(leaves):
        with pelta_on_radio(args, workdir, f"leave{i}", ["--silent"], Watched) as (sim, pelta):
            until(pelta, lambda: pelta.seen.text(15, 2, len(waiting)) == waiting, 10,
                  "the waiting message")
            t = pelta.key(b"\x1b")
            until(pelta, lambda: pelta.seen.text(20, 25, 28) == "PRESS ESCAPE TO EXIT PROGRAM", 5,
                  "the exit box")
            pelta.key(b"\x1b")
            exits.append(until(pelta, lambda: pelta.proc.poll() is not None or pelta.gone, 5,
                               "the end") - t)
    result["leave_silent"] = max(exits)
    result["leave_silent_all"] = exits


def measure_ser2net(args, workdir, result, chunk=100):
    """Unpaced key-A passes with pelta reaching radiosim through the real ser2net on loopback TCP,
    beside passes on a direct pty: both pairs run at once, their passes taken in alternate chunks
    so that both see the same machine."""
    binary = shutil.which("ser2net") or "/usr/sbin/ser2net"
    with contextlib.ExitStack() as stack:
        direct = stack.enter_context(pelta_on_radio(args, workdir, "direct"))
        net_sim = Radiosim(args.radiosim, workdir, "net")
        stack.callback(net_sim.stop)
        with socket.socket() as s:  # a free loopback port
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        config = os.path.join(workdir, "ser2net.yaml")
        with open(config, "w") as f:
            # The README's configuration: bytes passed on at once (nodelay, no chardelay).
            f.write(f"%YAML 1.1\n---\nconnection: &radio\n  accepter: tcp(nodelay),127.0.0.1,"
                    f"{port}\n  connector: serialdev,{net_sim.path},4800n82,local\n"
                    f"  options:\n    chardelay: false\n")
        server = subprocess.Popen([binary, "-n", "-u", "-c", config], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        stack.callback(server.wait, timeout=5)
        stack.callback(server.kill)  # ser2net may linger on SIGTERM; nothing of it is needed
        listen = f"0100007F:{port:04X}"
        deadline = time.monotonic() + 5
        while not any(line.split()[1:2] == [listen] and line.split()[3] == "0A"
                      for line in open("/proc/net/tcp").readlines()[1:]):
            if time.monotonic() > deadline or server.poll() is not None:
                raise Timeout("ser2net does not listen")
            time.sleep(0.01)
        os.mkdir(os.path.join(workdir, "net"))  # a PELTA.PRM of its own
        net = Pelta(args.pelta, os.path.join(workdir, "net"), f"127.0.0.1:{port}")
        stack.callback(net.stop)
        wait_pass(direct[1], direct[0], 10)
        wait_pass(net, net_sim, 10)
        walls = {"pty": [], "net": []}
        stalls = {"pty": Stall(), "net": Stall()}
        for _ in range(max(1, args.passes // chunk)):
            walls["pty"] += run_passes(direct[1], direct[0], [b"A"], chunk, stalls["pty"])[0]
            walls["net"] += run_passes(net, net_sim, [b"A"], chunk, stalls["net"])[0]
        result["ser2net_wall"] = statistics.mean(walls["net"])
        result["ser2net_pty_wall"] = statistics.mean(walls["pty"])
        result["ser2net_wall_max"] = max(walls["net"])
        result["ser2net_pty_wall_max"] = max(walls["pty"])
        result["ser2net_passes"] = len(walls["net"])
        result["stalls_ser2net_net"] = stalls["net"].count
        result["stalls_ser2net_pty"] = stalls["pty"].count


def measure_callgrind(args, result):
    counts, passes = [], []
    for n in (args.callgrind_base, args.callgrind_base + args.callgrind_passes):
        run = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                              args.passes_bin, str(n)], capture_output=True, text=True, check=True)
        m = re.search(r"Collected : (\d+)", run.stderr)
        counts.append(int(m.group(1)))
        # The passes the driver ran, as it counts them, not the number asked for.
        done = re.search(r"^(\d+) passes", run.stdout, re.M)
        if not done:
            raise RuntimeError(f"pelta_passes reported no pass count: {run.stdout!r}")
        passes.append(int(done.group(1)))
    if passes[1] <= passes[0]:
        raise RuntimeError(f"pelta_passes ran {passes[0]} and then {passes[1]} passes")
    result["instr_pass"] = (counts[1] - counts[0]) / (passes[1] - passes[0])
    result["instr_passes"] = passes[1] - passes[0]


# Hamlib's mode names for the report's mode digit (CW narrow reads as CW).
HAMLIB_MODES = {"1": "LSB", "2": "USB", "3": "CW", "4": "FM", "5": "AM", "6": "RTTY", "7": "CW"}


def measure_shared(args, workdir, result, clients=10, period=0.05, panel_every=0.6,
                   panel_changes=12, quiet_s=3.0):
    """The shared radio under load: `clients` rigctld-protocol clients, each asking f, m and t
    every `period`, against pelta's RIGCTLD= server and against Hamlib's rigctld, each on a
    radiosim of its own (paced at 4800 baud, a front-panel change every `panel_every` s, then
    quiet). Figures per server, in result["shared_pelta_*"] and result["shared_hamlib_*"]: read
    latency (question sent to answer read), staleness (a change in radiosim's report, watched in
    its --state file, until a client reads the new frequency or mode; `missed` when a client
    never read it before the next change), and the bytes on the radio line while the radio is
    quiet (commands from radiosim's --log, replies as REPLY_BYTES counts them)."""
    os.makedirs(workdir, exist_ok=True)

    def poll(sock, stop, latencies, seen, errors):
        reader = sock.makefile("rb")
        tick = time.monotonic()
        while not stop.is_set():
            for cmd, lines in ((b"f\n", 1), (b"m\n", 2), (b"t\n", 1)):
                t0 = time.monotonic()
                sock.sendall(cmd)
                answer = [reader.readline()]
                if not answer[0].startswith(b"RPRT"):
                    answer += [reader.readline() for _ in range(lines - 1)]
                t1 = time.monotonic()
                if not answer[-1].endswith(b"\n"):
                    raise Timeout("a client's connection ended")
                if answer[0].startswith(b"RPRT"):
                    errors.append(answer[0])
                    continue
                latencies.append(t1 - t0)
                seen.append((t1, cmd[:1].decode(), answer[0].decode().strip()))
            tick += period
            time.sleep(max(0.0, tick - time.monotonic()))

    def watch(state, stop, changes):
        """Notes each change of frequency or mode in radiosim's report as (time, f, m, which)."""
        last = None
        while not stop.is_set():
            try:
                with open(state) as f:
                    text = f.read()
            except OSError:
                text = ""
            if len(text) == 38 and text.endswith(";"):
                now = (str(int(text[2:13])), HAMLIB_MODES.get(text[29], "?"))
                if last is not None and now != last:
                    changes.append((time.monotonic(), *now, "f" if now[0] != last[0] else "m"))
                last = now
            time.sleep(0.0005)

    def run(name, serve):
        state = os.path.join(workdir, name + ".state")
        panel = ["--pace", "--front-panel", str(panel_every), "--front-panel-count",
                 str(panel_changes), "--state", state]
        stop = threading.Event()
        latencies, errors, changes = [], [], []
        seens = [[] for _ in range(clients)]
        threads = []
        with contextlib.ExitStack() as stack:
            sim = Radiosim(args.radiosim, workdir, name, panel)
            started = time.monotonic()
            stack.callback(sim.stop)
            port, drain = serve(sim, stack)
            socks = [connect(port, drain) for _ in range(clients)]
            for s in socks:
                stack.callback(s.close)
            threads.append(threading.Thread(target=watch, args=(state, stop, changes)))
            threads += [threading.Thread(target=poll, args=(s, stop, latencies, seens[i], errors))
                        for i, s in enumerate(socks)]
            try:
                for t in threads:
                    t.start()
                # Polling while the front panel changes, then while the radio is quiet.
                end = started + panel_every * (panel_changes + 0.5)
                while time.monotonic() < end:
                    drain(0.02)
                sim.new_commands()
                end = time.monotonic() + quiet_s
                while time.monotonic() < end:
                    drain(0.02)
                quiet = sim.new_commands()
            finally:
                stop.set()
                for t in threads:
                    t.join(timeout=10)
        stale, missed = [], 0
        for i, (tc, freq, mode, which) in enumerate(changes):
            until = changes[i + 1][0] if i + 1 < len(changes) else float("inf")
            want = (which, freq if which == "f" else mode)
            for seen in seens:
                hit = next((t for t, c, v in seen if t >= tc and (c, v) == want), None)
                if hit is None or hit > until:
                    missed += 1
                else:
                    stale.append(hit - tc)
        latencies.sort()
        stale.sort()
        out = sum(len(c) for _, c in quiet)
        back = sum(REPLY_BYTES.get(c[:2], 0) for _, c in quiet)
        figures = {
            "p50": latencies[len(latencies) // 2], "p99": latencies[int(len(latencies) * 0.99)],
            "reads": len(latencies), "errors": len(errors), "changes": len(changes),
            "stale_p50": stale[len(stale) // 2] if stale else float("nan"),
            "stale_max": stale[-1] if stale else float("nan"), "missed": missed,
            "line_bytes": (out + back) / quiet_s, "line_cmds": len(quiet) / quiet_s,
        }
        result.update({f"shared_{name}_{k}": v for k, v in figures.items()})

    def serve_pelta(sim, stack):
        port = free_port()
        # The RIGCTLD= setting rides on the COM line pelta's parameter file is written with.
        pelta = Pelta(args.pelta, workdir, f"{sim.path}\r\nRIGCTLD={port}")
        stack.callback(pelta.stop)
        return port, pelta.drain

    def serve_hamlib(sim, stack):
        port = free_port()
        # Hamlib's rigctld on its TS-440 backend, with its settings as shipped.
        server = subprocess.Popen([args.rigctld, "-m", "2002", "-r", sim.path, "-s", "4800",
                                   "-T", "127.0.0.1", "-t", str(port)],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        stack.callback(server.wait, timeout=5)
        stack.callback(server.terminate)
        return port, time.sleep

    run("pelta", serve_pelta)
    run("hamlib", serve_hamlib)


def derived(r, a):
    """The results with the run's settings and the figures made of other figures."""
    out = dict(r)
    out.update({k: v for k, v in vars(a).items() if isinstance(v, (int, float))})
    out["cores"] = os.cpu_count()
    out["pass_rigctl_ratio"] = r["pass_wall"] / r["rigctl_wall_round"]
    out["rss_growth"] = r["rss_10000"] - r["rss_1000"]
    out["ser2net_ratio"] = r["ser2net_wall"] / r["ser2net_pty_wall"]
    out["stale_ratio"] = r["shared_pelta_stale_p50"] / r["shared_hamlib_stale_p50"]
    return out


def main():
    import line_cost  # it uses this file's passes: imported here, once this file is loaded

    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", required=True, help="the Release build folder")
    p.add_argument("--rigctl", default="rigctl")
    p.add_argument("--rigctld", default="rigctld")
    p.add_argument("--idle-seconds", type=float, default=30)
    p.add_argument("--up-keys", type=int, default=1000)
    p.add_argument("--passes", type=int, default=1000)
    p.add_argument("--memory-passes", type=int, default=10000)
    p.add_argument("--rigctl-rounds", type=int, default=1000)
    p.add_argument("--paced-passes", type=int, default=10)
    p.add_argument("--hold-repeats", type=int, default=30)
    p.add_argument("--callgrind-base", type=int, default=100)
    p.add_argument("--callgrind-passes", type=int, default=1000)
    line_cost.add_arguments(p)
    p.add_argument("--ticks", type=int, default=3, help="time-out reports of a silent radio")
    p.add_argument("--leaves", type=int, default=3, help="runs leaving at start-up")
    p.add_argument("--save", metavar="FILE",
                   help="also write the results as JSON, for bench/readme_table.py")
    a = p.parse_args()
    a.build = os.path.abspath(a.build)
    a.pelta = os.path.join(a.build, "pelta")
    a.radiosim = os.path.join(a.build, "tools/radiosim/radiosim")
    a.passes_bin = os.path.join(a.build, "bench/pelta_passes")
    if WAIT_CALLS is None:
        sys.exit("measure.py: unknown machine; add its epoll_pwait and ppoll syscall numbers")
    # SIGTERM ends the run as an exception would: every pelta and radiosim it started is stopped.
    signal.signal(signal.SIGTERM, lambda sig, _: sys.exit(128 + sig))

    r = {}
    with tempfile.TemporaryDirectory(prefix="pelta-bench-") as work:
        dirs = {name: os.path.join(work, name) for name in ("idle", "rigctl", "main", "paced",
                                                                 "line", "ser2net", "silent")}
        for d in dirs.values():
            os.mkdir(d)
        # Idle, rigctl and the silent radio run beside the rest, each on radiosim instances of
        # their own: they take long, and none shares a process or a device with the others.
        idle, idle_err = in_thread(measure_idle, a, dirs["idle"], a.idle_seconds, r)
        silent, silent_err = in_thread(measure_silent, a, dirs["silent"], r)
        rig, rig_err = in_thread(measure_rigctl, a, dirs["rigctl"], a.rigctl_rounds, r)
        measure_main(a, dirs["main"], r)
        measure_paced(a, dirs["paced"], r)
        measure_line_speed(a, dirs["line"], r, repeats=a.hold_repeats)
        measure_shared(a, os.path.join(work, "shared"), r)
        measure_ser2net(a, dirs["ser2net"], r)
        measure_callgrind(a, r)
        line_cost.measure_line_cost(a, work, r)
        idle.join()
        rig.join()
        silent.join()
        for e in idle_err + rig_err + silent_err:
            raise e
    r = derived(r, a)
    if a.save:
        with open(a.save, "w") as f:
            json.dump(r, f, indent=1, sort_keys=True)
            f.write("\n")
    print(goals.table(r))
    print(f"cores: {r['cores']}; CPU a pass over {a.memory_passes - a.passes} Up/Down passes: "
          f"{r['pass_cpu_long'] * 1e6:.0f} us; rigctl: {r['rigctl_cmds_round']:.1f} commands and "
          f"{r['rigctl_cpu_round'] * 1e6:.0f} us CPU a round, {r['rigctl_answers']} answers")
    print("A stalled pass (pelta waited for a reply it already held) counts with its 10-second "
          "recovery in its figure.")


if __name__ == "__main__":
    main()
