"""The bench's harness: pelta and radiosim on real pseudo-terminals, and what the measurements
share (waiting for a pass, line times, a free port, a command line, a markdown table).

Principles of operation
- pelta runs on a pty whose master we hold (80x25, TERM=xterm-256color, LANG=C.UTF-8) and is its
  controlling terminal; every wait here keeps reading the master, so pelta never blocks on output.
- radiosim --log writes "SECONDS.MICROS COMMAND" (CLOCK_MONOTONIC) for every command it reads;
  time.monotonic() is the same clock, so key-to-wire times subtract directly.
- A pass is over when radiosim has logged the pass's MR query and then, for QUIET_S, pelta has
  sat blocked in its wait, epoll_pwait() (or ppoll(), as older builds wait; read from
  /proc/<pid>/syscall; whatever its timeout: a timer, the
  liveness probe's, is always pending), without running once (/proc/<pid>/schedstat: it wakes
  for every byte of a reply still on its way, as the MR reply of a paced pass, which may draw
  nothing), while neither radiosim's log nor pelta's terminal output moved. The pass ends at the
  first look that found it so, not after the spell: no figure includes the wait. No
  sleeps-and-hope: every wait is a condition with a deadline.
- CPU comes from /proc/<pid>/schedstat (nanoseconds), memory from /proc/<pid>/status. Figures that
  compare are taken side by side in one run.
"""
import argparse
import collections
import contextlib
import fcntl
import os
import select
import socket
import struct
import subprocess
import termios
import threading
import time

# The system calls pelta sleeps in: epoll_pwait, and ppoll, in which builds before it slept.
WAIT_CALLS = {"x86_64": ("281", "271"), "aarch64": ("22", "73")}.get(os.uname().machine)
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
    """pid's time on a CPU so far, in seconds, to the nanosecond (/proc/<pid>/schedstat;
    /proc/<pid>/stat counts in clock ticks, too coarse for a pass's fraction of a millisecond)."""
    with open(f"/proc/{pid}/schedstat") as f:
        return int(f.read().split()[0]) / 1e9


def proc_status(pid):
    out = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            out[key] = value.strip()
    return out


def kib(status, key):
    return int(status[key].split()[0])


def in_wait(pid):
    """True while pid blocks in its wait, whatever its timeout."""
    try:
        with open(f"/proc/{pid}/syscall") as f:
            return f.read().split(" ", 1)[0] in WAIT_CALLS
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
    """Since when pelta has sat blocked in its wait without running, with radiosim's log and
    pelta's terminal output still: look() after each drain and sim.new_commands()."""

    def __init__(self, pelta):
        self.pelta = pelta
        self.state = None
        self.last = (None, False)  # the previous look: its time, whether pelta sat in its wait
        self.since = None

    def look(self, new_commands):
        """The time since which nothing has moved, or None. Nothing moved between two looks
        that found the same counters, so a stretch begins at the first of them if pelta sat in
        its wait then."""
        now = time.monotonic()
        state = (runs(self.pelta.pid), self.pelta.out_bytes)
        blocked = in_wait(self.pelta.pid)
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
    """pelta on a pty of its own; `args` are put after the binary (bench/pelta_exchange_floor's
    bare pass runs the same way, so that it is driven and timed as pelta is)."""

    def __init__(self, binary, workdir, device, args=()):
        with open(os.path.join(workdir, "PELTA.PRM"), "wb") as f:
            f.write(b"MYCALL=N0CALL\r\nCOM=" + device.encode() + b"\r\n")
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        env = own_home(workdir, {k: v for k, v in os.environ.items() if not k.startswith("LC_")})
        env.update(TERM="xterm-256color", LANG="C.UTF-8")
        # setsid -c: a session of its own with the pty as controlling terminal; the child of
        # Popen leads no process group, so setsid execs pelta in place and the pid stays.
        self.proc = subprocess.Popen(["setsid", "-c", binary, *args], cwd=workdir, stdin=slave,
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


def until(pelta, cond, deadline_s=10.0, what="a wait"):
    """Drains pelta's terminal until cond() holds; the time it was first seen to hold."""
    deadline = time.monotonic() + deadline_s
    while not cond():
        if pelta.gone or time.monotonic() > deadline:
            raise Timeout(f"{what} ran out")
        pelta.drain(0.0002)
    return time.monotonic()


def line_time(cmds):
    """Line time of a pass's bytes both ways: each write ends in CR; the radio's replies."""
    writes = len({t for t, _ in cmds})  # commands read together came in one write
    out = sum(len(c) for _, c in cmds) + writes
    back = sum(REPLY_BYTES.get(c[:2], 0) for _, c in cmds)
    return out + back, (out + back) * CHAR_TIME


@contextlib.contextmanager
def pelta_on_radio(args, workdir, name, extra=(), kind=Pelta):
    """radiosim on a pty and pelta (a `kind`: Pelta, or a subclass that reads the terminal)
    talking to it; both are stopped afterwards, whatever happens."""
    sim = Radiosim(args.radiosim, workdir, name, extra)
    try:
        pelta = kind(args.pelta, workdir, sim.path)
    except BaseException:
        sim.stop()
        raise
    try:
        yield sim, pelta
    finally:
        pelta.stop()
        sim.stop()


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


def save_option(p):
    """A bench script's --save FILE: where its results are kept for bench/readme_table.py."""
    p.add_argument("--save", metavar="FILE",
                   help="also write the results as JSON, for bench/readme_table.py")


def build_arguments(doc, extra=None):
    """The command line of a bench script: --build (the build folder), --save and what `extra`
    adds to the parser; the result carries the paths of pelta and radiosim in that folder."""
    p = argparse.ArgumentParser(description=doc.splitlines()[0])
    p.add_argument("--build", required=True, help="the build folder")
    save_option(p)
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
