#!/usr/bin/env python3
"""Whole-process measurements of pelta against radiosim on real pseudo-terminals.

Principles of operation
- pelta runs on a pty whose master we hold (80x25, TERM=xterm-256color, LANG=C.UTF-8) and is its
  controlling terminal; every wait here keeps reading the master, so pelta never blocks on output.
- radiosim --log writes "SECONDS.MICROS COMMAND" (CLOCK_MONOTONIC) for every command it reads;
  time.monotonic() is the same clock, so key-to-wire times subtract directly.
- A pass is over when radiosim has logged the pass's MR query and then, for QUIET_S, pelta has
  sat blocked in ppoll() (read from /proc/<pid>/syscall; whatever its timeout: a timer, the
  liveness probe's, is always pending), without running once (/proc/<pid>/schedstat: it wakes
  for every byte of a reply still on its way, as the MR reply of a paced pass, which may draw
  nothing), while neither radiosim's log nor pelta's terminal output moved. The pass ends at the
  first look that found it so, not after the spell: no figure includes the wait. No
  sleeps-and-hope: every wait is a condition with a deadline.
- CPU comes from /proc/<pid>/stat (utime+stime), memory from /proc/<pid>/status, rigctl's CPU from
  wait4()'s rusage. Figures that compare are taken side by side in one run.
"""
import argparse
import collections
import contextlib
import fcntl
import os
import re
import select
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

CLK_TCK = os.sysconf("SC_CLK_TCK")
PPOLL = {"x86_64": 271, "aarch64": 73}.get(os.uname().machine)
CHAR_TIME = 11 / 4800  # one 8N2 character at 4800 baud, seconds
# Bytes the radio sends back for each command of a pass: a set command with AI on brings the
# 38-byte status report; the queries bring their replies.
REPLY_BYTES = {"FN": 38, "IF": 38, "FA": 14, "FB": 14, "MR": 24}
UP = b"\x1b[A"
DOWN = b"\x1b[B"
QUIET_S = 0.02  # how long a pass's end must hold before wait_pass takes it as the end


class Timeout(Exception):
    pass


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        rest = f.read().rsplit(")", 1)[1].split()
    return (int(rest[11]) + int(rest[12])) / CLK_TCK  # utime, stime


def proc_status(pid):
    out = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            out[key] = value.strip()
    return out


def kib(status, key):
    return int(status[key].split()[0])


def in_ppoll(pid):
    """True while pid blocks in ppoll(), whatever its timeout."""
    try:
        with open(f"/proc/{pid}/syscall") as f:
            return f.read().split(" ", 1)[0] == str(PPOLL)
    except OSError:
        return False


def runs(pid):
    """pid's scheduler counters (time on the CPU, time waiting for it, times run): they change
    whenever pid has run."""
    try:
        with open(f"/proc/{pid}/schedstat") as f:
            return f.read()
    except OSError:
        return None


class Quiet:
    """Since when pelta has sat blocked in ppoll() without running, with radiosim's log and
    pelta's terminal output still: look() after each drain and sim.new_commands()."""

    def __init__(self, pelta):
        self.pelta = pelta
        self.state = None
        self.last = (None, False)  # the previous look: its time, whether pelta sat in ppoll()
        self.since = None

    def look(self, new_commands):
        """The time since which nothing has moved, or None. Nothing moved between two looks
        that found the same counters, so a stretch begins at the first of them if pelta sat in
        ppoll() then."""
        now = time.monotonic()
        state = (runs(self.pelta.pid), self.pelta.out_bytes)
        blocked = in_ppoll(self.pelta.pid)
        if new_commands or state != self.state or not blocked:
            self.since = None
        elif self.since is None:
            self.since = self.last[0] if self.last[1] else now
        self.state, self.last = state, (now, blocked)
        return self.since


class Radiosim:
    def __init__(self, binary, workdir, name, extra=()):
        self.log = os.path.join(workdir, name + ".log")
        open(self.log, "w").close()
        self.proc = subprocess.Popen([binary, "--log", self.log, *extra], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
        self.path = self.proc.stdout.readline().decode().strip()
        if not self.path:
            raise RuntimeError("radiosim printed no device path")
        self._log = open(self.log, "rb")
        self._partial = b""

    def new_commands(self):
        """Commands logged since the last call, as (monotonic seconds, command)."""
        data = self._partial + self._log.read()
        lines = data.split(b"\n")
        self._partial = lines.pop()
        out = []
        for line in lines:
            stamp, _, cmd = line.decode(errors="replace").partition(" ")
            out.append((float(stamp), cmd))
        return out

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=5)


def own_home(workdir, env=None):
    """`env` (the environment by default) with HOME and XDG_CONFIG_HOME naming an empty folder in
    workdir, so that pelta never reads the settings of whoever runs the benchmark."""
    home = os.path.join(workdir, "home")
    os.makedirs(home, exist_ok=True)
    env = dict(os.environ if env is None else env)
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
    return env


class Pelta:
    def __init__(self, binary, workdir, device):
        with open(os.path.join(workdir, "PELTA.PRM"), "wb") as f:
            f.write(b"MYCALL=N0CALL\r\nCOM=" + device.encode() + b"\r\n")
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        env = own_home(workdir, {k: v for k, v in os.environ.items() if not k.startswith("LC_")})
        env.update(TERM="xterm-256color", LANG="C.UTF-8")
        # setsid -c: a session of its own with the pty as controlling terminal; the child of
        # Popen leads no process group, so setsid execs pelta in place and the pid stays.
        self.proc = subprocess.Popen(["setsid", "-c", binary], cwd=workdir, stdin=slave,
                                     stdout=slave, stderr=slave, env=env)
        os.close(slave)
        os.set_blocking(self.master, False)
        self.out_bytes = 0
        self.gone = False
        self.lock = threading.Lock()

    @property
    def pid(self):
        return self.proc.pid

    def drain(self, timeout=0.0):
        """Reads whatever pelta has written; waits up to `timeout` for the first byte."""
        if self.gone:
            return
        if timeout and not select.select([self.master], [], [], timeout)[0]:
            return
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except BlockingIOError:
                return
            except OSError:  # EIO: pelta is gone
                self.gone = True
                return
            if not chunk:
                self.gone = True
                return
            self.out_bytes += len(chunk)
            self.took(chunk)

    def took(self, chunk):
        """What a reader does with the bytes pelta wrote (here: nothing more than count them)."""

    def key(self, data):
        t = time.monotonic()
        os.write(self.master, data)
        return t

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            deadline = time.monotonic() + 5
            while self.proc.poll() is None and time.monotonic() < deadline:
                self.drain(0.01)
        self.proc.wait(timeout=5)
        os.close(self.master)


class Stall:
    """A pass that stopped: pelta waits for a reply it already holds (see the README)."""

    def __init__(self):
        self.count = 0


Pass = collections.namedtuple("Pass", "cmds stalled end")


def free_port():
    """A loopback TCP port nothing listens on now."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def connect(port, drain, deadline_s=10):
    """A connection to 127.0.0.1:port, calling drain(seconds) between tries until it listens."""
    deadline = time.monotonic() + deadline_s
    while True:
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=5)
        except OSError:
            if time.monotonic() > deadline:
                raise Timeout(f"nothing listens on port {port}")
            drain(0.05)


def wait_pass(pelta, sim, deadline_s=5.0, stalls=None, stall_after=1.0, step=0.0002, last="MR"):
    """Waits until sim has logged the pass's last command (`last`: the MR query of a pass that
    reads every row; a step's own command, whose pass on VFO A asks nothing) and pelta has then
    been quiet for QUIET_S (see the principles above); returns the commands logged, whether the
    pass stalled and the time it ended (the quiet spell not included). A stalled pass (no end
    for stall_after seconds) is taken through pelta's own recovery: its 10-second time-out, the
    port error report, and ESC."""
    cmds = []
    saw_mr = stalled = False
    quiet = Quiet(pelta)
    start = time.monotonic()
    deadline = start + deadline_s
    while True:
        pelta.drain(step)
        new = sim.new_commands()
        cmds += new
        saw_mr = saw_mr or any(c.startswith(last) for _, c in new)
        since = quiet.look(new) if saw_mr else None
        now = time.monotonic()
        if since is not None and now - since >= QUIET_S:
            pelta.drain()
            return Pass(cmds, stalled, since)
        if stalls is not None and not stalled and now - start > stall_after and (
                since is None or since - start > stall_after):
            stalled = True
            stalls.count += 1
            pelta.key(b"\x1b")  # waits in the key queue for the report's pause prompt
            deadline = now + 15
        if pelta.gone or now > deadline:
            raise Timeout(f"pass did not finish; commands seen: {[c for _, c in cmds]}")


def line_time(cmds):
    """Line time of a pass's bytes both ways: each write ends in CR; the radio's replies."""
    writes = len({t for t, _ in cmds})  # commands read together came in one write
    out = sum(len(c) for _, c in cmds) + writes
    back = sum(REPLY_BYTES.get(c[:2], 0) for _, c in cmds)
    return out + back, (out + back) * CHAR_TIME


@contextlib.contextmanager
def pelta_on_radio(args, workdir, name, extra=()):
    """radiosim on a pty and pelta talking to it; both are stopped afterwards, whatever happens."""
    sim = Radiosim(args.radiosim, workdir, name, extra)
    try:
        pelta = Pelta(args.pelta, workdir, sim.path)
    except BaseException:
        sim.stop()
        raise
    try:
        yield sim, pelta
    finally:
        pelta.stop()
        sim.stop()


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
    """Keys against radiosim paced at 4800 baud, read off the screen as the operator sees it: a
    libvterm screen (through ctypes) is fed everything pelta writes.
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
    import ctypes

    vterm = ctypes.CDLL("libvterm.so.0")

    class Pos(ctypes.Structure):
        _fields_ = [("row", ctypes.c_int), ("col", ctypes.c_int)]

    vterm.vterm_new.restype = vterm.vterm_obtain_screen.restype = ctypes.c_void_p
    vterm.vterm_new.argtypes = [ctypes.c_int, ctypes.c_int]
    vterm.vterm_set_utf8.argtypes = [ctypes.c_void_p, ctypes.c_int]
    vterm.vterm_obtain_screen.argtypes = [ctypes.c_void_p]
    vterm.vterm_screen_enable_altscreen.argtypes = [ctypes.c_void_p, ctypes.c_int]
    vterm.vterm_screen_reset.argtypes = [ctypes.c_void_p, ctypes.c_int]
    vterm.vterm_input_write.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
    vterm.vterm_screen_flush_damage.argtypes = [ctypes.c_void_p]
    vterm.vterm_screen_get_cell.argtypes = [ctypes.c_void_p, Pos, ctypes.c_void_p]
    vterm.vterm_free.argtypes = [ctypes.c_void_p]

    class OnScreen(Pelta):
        """pelta whose output also goes into an 80x25 libvterm screen."""

        def __init__(self, *a):
            super().__init__(*a)
            self.vt = vterm.vterm_new(25, 80)
            vterm.vterm_set_utf8(self.vt, 1)
            self.screen = vterm.vterm_obtain_screen(self.vt)
            vterm.vterm_screen_enable_altscreen(self.screen, 1)
            vterm.vterm_screen_reset(self.screen, 1)
            self.cell = (ctypes.c_uint32 * 64)()  # chars[0] leads a VTermScreenCell

        def took(self, chunk):
            vterm.vterm_input_write(self.vt, chunk, len(chunk))

        def drain(self, timeout=0.0):
            super().drain(timeout)
            vterm.vterm_screen_flush_damage(self.screen)

        def text(self, row, col, n):
            out = ""
            for c in range(col - 1, col - 1 + n):
                vterm.vterm_screen_get_cell(self.screen, Pos(row - 1, c), self.cell)
                out += chr(self.cell[0]) if self.cell[0] else " "
            return out

    state = os.path.join(workdir, "line.state")
    sim = Radiosim(args.radiosim, workdir, "line", ["--pace", "--state", state])
    pelta = None
    try:
        pelta = OnScreen(args.pelta, workdir, sim.path)

        def radio_hz():
            with open(state) as f:
                return int(f.read()[2:13])

        def panel(hz):
            return f"{hz // 1000000:02d}.{hz // 1000 % 1000:03d}.{hz // 10 % 100:02d}"

        def until(cond, deadline_s=10.0):
            deadline = time.monotonic() + deadline_s
            while not cond():
                if pelta.gone or time.monotonic() > deadline:
                    raise Timeout("line speed: a wait ran out")
                pelta.drain(0.0002)
            return time.monotonic()

        def settle(quiet_s=0.3):
            """Until pelta has been quiet (as a pass's end is found) with the radio's frequency
            shown for quiet_s."""
            still = Quiet(pelta)

            def quiet():
                since = still.look(sim.new_commands())
                if pelta.text(7, 27, 9) != panel(radio_hz()):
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
            idle.append((until(lambda: pelta.text(7, 27, 9) == want) - t) / step_line)
            settle()
        for _ in range(rounds):
            want = panel(radio_hz() + 10)
            # Scan switched reads every row: the step comes while that pass waits for FA.
            pelta.key(b"\x13")
            until(lambda: any(c == "FA;" for _, c in sim.new_commands()))
            t = pelta.key(UP)
            mid.append((until(lambda: pelta.text(7, 27, 9) == want) - t) /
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
            shown = until(lambda: pelta.text(7, 27, 9) == want, 20)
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
            vterm.vterm_free(pelta.vt)
        sim.stop()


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
    quiet). Figures per server, in result["shared_pelta"] and result["shared_hamlib"]: read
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
        result[f"shared_{name}"] = {
            "p50": latencies[len(latencies) // 2], "p99": latencies[int(len(latencies) * 0.99)],
            "reads": len(latencies), "errors": len(errors), "changes": len(changes),
            "stale_p50": stale[len(stale) // 2] if stale else float("nan"),
            "stale_max": stale[-1] if stale else float("nan"), "missed": missed,
            "line_bytes": (out + back) / quiet_s, "line_cmds": len(quiet) / quiet_s,
        }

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


def in_thread(fn, *a):
    errors = []

    def body():
        try:
            fn(*a)
        except Exception as e:  # reported with the table, not lost in a thread
            errors.append(e)

    t = threading.Thread(target=body)
    t.start()
    return t, errors


def table(r, a):
    us, ms = 1e6, 1e3
    yes = lambda ok: "yes" if ok else "NO"
    ratio = r["pass_wall"] / r["rigctl_wall_round"]
    sp, sh = r["shared_pelta"], r["shared_hamlib"]
    stale_ratio = sp["stale_p50"] / sh["stale_p50"]
    rows = [
        ("1", f"idle CPU, {a.idle_seconds:g} s without a key", f"{r['idle_cpu']:.3f} s "
         f"({r['idle_wakeups']} wake-ups; one probe every 10 s)", "<= 0.03 s",
         yes(r["idle_cpu"] <= 0.03)),
        ("2", f"key-to-wire, Up -> UP; ({a.up_keys} keys)",
         f"p50 {r['up_p50'] * us:.0f} us, p99 {r['up_p99'] * us:.0f} us, max "
         f"{r['up_max'] * us:.0f} us; {r['stalls_up']} passes stalled", "p99 <= 1 ms",
         yes(r["up_p99"] <= 0.001)),
        ("3", f"status pass, key A, unpaced ({a.passes} passes)",
         f"wall {r['pass_wall'] * us:.0f} us (max {r['pass_wall_max'] * us:.0f} us), CPU "
         f"{r['pass_cpu'] * us:.0f} us; {r['stalls_a']} passes stalled",
         "CPU <= 50 us", yes(r["pass_cpu"] <= 50e-6)),
        ("4", f"pelta pass / rigctl round ({a.rigctl_rounds} rounds; a round includes "
              "Hamlib's own 20 ms pause after each of its commands)",
         f"{ratio:.4f} ({r['pass_wall'] * us:.0f} us / {r['rigctl_wall_round'] * ms:.1f} ms)",
         "<= 0.1", yes(ratio <= 0.1)),
        ("5", "paced pass / line time",
         f"{r['paced_ratio']:.3f} ({r['paced_wall'] * ms:.1f} ms / {r['paced_line'] * ms:.1f} ms"
         f" for {r['paced_bytes']} bytes)", "<= 1.05", yes(r["paced_ratio"] <= 1.05)),
        ("6", "terminal output, Up pass / first screen",
         f"max {r['up_out_max']} B (median {r['up_out_median']:.0f}) / {r['first_screen_bytes']} B",
         "<= 160 B a pass", yes(r["up_out_max"] <= 160)),
        ("7", f"memory after {a.memory_passes} passes",
         f"VmHWM {r['hwm']} KiB; RSS {r['rss_1000']} -> {r['rss_10000']} KiB; "
         f"{r['stalls_memory']} of the last {a.memory_passes - a.passes} passes stalled",
         "<= 8 MiB, no growth", yes(r["hwm"] <= 8192 and r["rss_10000"] <= r["rss_1000"])),
        ("8", f"instructions per pass (callgrind, fake platform, {r['instr_passes']} passes)",
         f"{r['instr_pass']:.0f}", "reported", "-"),
        ("9", f"status pass over ser2net / direct pty ({r['ser2net_passes']} passes each)",
         f"{r['ser2net_wall'] / r['ser2net_pty_wall']:.2f} ({r['ser2net_wall'] * us:.0f} us / "
         f"{r['ser2net_pty_wall'] * us:.0f} us; max {r['ser2net_wall_max'] * us:.0f} us / "
         f"{r['ser2net_pty_wall_max'] * us:.0f} us; {r['stalls_ser2net_net']} / "
         f"{r['stalls_ser2net_pty']} passes stalled)", "<= 1.5",
         yes(r["ser2net_wall"] <= 1.5 * r["ser2net_pty_wall"])),
        ("10", "rigctld reads, 10 clients each f, m, t every 50 ms (paced radio)",
         f"pelta p50 {sp['p50'] * us:.0f} us, p99 {sp['p99'] * us:.0f} us; Hamlib rigctld p50 "
         f"{sh['p50'] * us:.0f} us, p99 {sh['p99'] * us:.0f} us", "reported", "-"),
        ("11", "radio line bytes of those reads (radio quiet)",
         f"pelta {sp['line_bytes']:.0f} B/s ({sp['line_cmds']:.1f} commands/s); Hamlib "
         f"{sh['line_bytes']:.0f} B/s ({sh['line_cmds']:.1f} commands/s)", "0, fewer than Hamlib",
         yes(sp["line_bytes"] == 0 and sp["line_bytes"] < sh["line_bytes"])),
        ("12", "front-panel change until a polling client reads it",
         f"pelta p50 {sp['stale_p50'] * ms:.0f} ms (max {sp['stale_max'] * ms:.0f}, "
         f"{sp['missed']} missed); Hamlib p50 {sh['stale_p50'] * ms:.0f} ms (max "
         f"{sh['stale_max'] * ms:.0f}, {sh['missed']} missed); ratio {stale_ratio:.2f}",
         "ratio <= 1", yes(stale_ratio <= 1 and sp["missed"] <= sh["missed"])),
        ("13", "key to first visible change, Up -> row 7 frequency / line time of UP; + report",
         f"{r['line_first_idle']:.2f} idle; {r['line_first_mid']:.2f} during a pass (over the "
         f"FA reply + UP; + report)", "<= 1.2 both",
         yes(r["line_first_idle"] <= 1.2 and r["line_first_mid"] <= 1.2)),
        ("14", f"hold Up: {a.hold_repeats} keys 33 ms apart, steps that reach the radio",
         f"{r['line_steps']} of {a.hold_repeats}", f"all {a.hold_repeats}",
         yes(r["line_steps"] == a.hold_repeats)),
        ("15", "hold Up: last step at the radio after release",
         f"{r['line_last_step']:.3f} s (holds: "
         f"{', '.join(f'{x:.3f}' for x in r['line_last_steps'])}); typed while a pass waits "
         f"behind 10 reports: {r['line_behind']:.3f} s", "<= 0.3 s",
         yes(r["line_last_step"] <= 0.3 and r["line_behind"] <= 0.3)),
        ("16", "hold Up: panel on the final frequency after release",
         f"{r['line_final']:.3f} s (holds: {', '.join(f'{x:.3f}' for x in r['line_finals'])}; "
         f"the radio's {a.hold_repeats} reports alone end "
         f"{r['line_final_floor']:.3f} s after release)", "<= 0.6 s",
         yes(r["line_final"] <= 0.6)),
        ("17", "full pass after a VFO key (B, A in turn) / line time",
         f"{r['line_pass']:.3f} ({r['line_pass_bytes']} bytes)", "<= 1.05",
         yes(r["line_pass"] <= 1.05)),
    ]
    return markdown_table(("#", "figure", "value", "goal", "met?"), rows)


def build_arguments(doc, extra=None):
    """The command line of a bench script: --build (the build folder) and what `extra` adds to
    the parser; the result carries the paths of pelta and radiosim in that folder."""
    p = argparse.ArgumentParser(description=doc.splitlines()[0])
    p.add_argument("--build", required=True, help="the build folder")
    if extra:
        extra(p)
    a = p.parse_args()
    a.pelta = os.path.join(os.path.abspath(a.build), "pelta")
    a.radiosim = os.path.join(os.path.abspath(a.build), "tools/radiosim/radiosim")
    return a


def markdown_table(heads, rows):
    widths = [max(len(h), *(len(row[i]) for row in rows)) for i, h in enumerate(heads)]
    line = lambda cells: "| " + " | ".join(c.ljust(w) for c, w in zip(cells, widths)) + " |"
    out = [line(heads), "|" + "|".join("-" * (w + 2) for w in widths) + "|"]
    out += [line(row) for row in rows]
    return "\n".join(out)


def main():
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
    a = p.parse_args()
    a.build = os.path.abspath(a.build)
    a.pelta = os.path.join(a.build, "pelta")
    a.radiosim = os.path.join(a.build, "tools/radiosim/radiosim")
    a.passes_bin = os.path.join(a.build, "bench/pelta_passes")
    if PPOLL is None:
        sys.exit("measure.py: unknown machine; add its ppoll syscall number")

    r = {}
    with tempfile.TemporaryDirectory(prefix="pelta-bench-") as work:
        dirs = {name: os.path.join(work, name) for name in ("idle", "rigctl", "main", "paced",
                                                                 "line", "ser2net")}
        for d in dirs.values():
            os.mkdir(d)
        # Idle and rigctl run beside the rest, each on radiosim instances of their own: both
        # take long, and neither shares a process or a device with the other measurements.
        idle, idle_err = in_thread(measure_idle, a, dirs["idle"], a.idle_seconds, r)
        rig, rig_err = in_thread(measure_rigctl, a, dirs["rigctl"], a.rigctl_rounds, r)
        measure_main(a, dirs["main"], r)
        measure_paced(a, dirs["paced"], r)
        measure_line_speed(a, dirs["line"], r, repeats=a.hold_repeats)
        measure_shared(a, os.path.join(work, "shared"), r)
        measure_ser2net(a, dirs["ser2net"], r)
        measure_callgrind(a, r)
        idle.join()
        rig.join()
        for e in idle_err + rig_err:
            raise e
    print(table(r, a))
    print(f"cores: {os.cpu_count()}; CPU a pass over {a.memory_passes - a.passes} Up/Down passes: "
          f"{r['pass_cpu_long'] * 1e6:.0f} us; rigctl: {r['rigctl_cmds_round']:.1f} commands and "
          f"{r['rigctl_cpu_round'] * 1e6:.0f} us CPU a round, {r['rigctl_answers']} answers")
    print("A stalled pass (pelta waited for a reply it already held) counts with its 10-second "
          "recovery in its figure.")


if __name__ == "__main__":
    main()
