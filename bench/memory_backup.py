#!/usr/bin/env python3
"""The memory backup and restore against radiosim paced at 4800 baud, beside Hamlib's rigmem.

Principles of operation
- radiosim --pace moves every byte at 4800 baud 8N2 (11 bits, about 2.29 ms a byte) both ways,
  so a run can take no less than the line time of the bytes it moves: its commands (each with
  its carriage return, as radiosim --log lists them) and the replies they bring (ID 6 bytes, MR
  24, FA and FB 14; AI1, IF and every MW a 38-byte status report: pelta without its screen is
  the program, which switches the radio's reports on and shows a first pass). Each figure is the
  whole process's wall time over that line time, start-up included; the goal is at most 1.05. radiosim answers
  a command as soon as it has read it, before the command's own bytes have had their line time,
  so a ratio a little below 1 is what a program that adds no delay of its own gets here.
- save: `pelta --save-memories` of 60 stored channels. load: `pelta --load-memories` of a file
  that differs from the radio in 10 channels (the read of every half, the backup, 10 MW and their
  read-backs).
- rigmem -m 2002 save runs on the same kind of radiosim and is reported as it ends (its exit
  status, the last line it printed and its time): it is known to abort in Hamlib 4.5.4.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import CHAR_TIME, Radiosim, own_home  # noqa: E402

# The program's start-up switches the radio's reports on (AI1;), so a write brings a report too.
REPLY_BYTES = {"ID": 6, "MR": 24, "FA": 14, "FB": 14, "IF": 38, "AI": 38, "MW": 38}
GOAL = 1.05


def memory_file(path):
    """60 stored channels: 00-49 simplex, 90-99 split."""
    with open(path, "w") as f:
        for c in range(50):
            f.write("%02d rx %d 2 0\n" % (c, 7000000 + 1000 * c))
        for c in range(90, 100):
            f.write("%02d rx %d 2 0\n%02d tx %d 3 0\n" % (c, 14000000 + c, c, 14100000 + c))


def line_time(commands):
    chars = sum(len(cmd) + 1 + REPLY_BYTES.get(cmd[:2], 0) for _, cmd in commands)
    return chars * CHAR_TIME


def run_pelta(pelta, workdir, args):
    start = time.monotonic()
    proc = subprocess.run([pelta, *args], cwd=workdir, capture_output=True, text=True,
                          timeout=300, env=own_home(workdir))
    elapsed = time.monotonic() - start
    if proc.returncode != 0:
        raise RuntimeError("pelta %s: exit %d: %s" % (" ".join(args), proc.returncode,
                                                       proc.stderr.strip()))
    return elapsed, proc.stdout.strip()


def figure(name, elapsed, commands):
    line = line_time(commands)
    ratio = elapsed / line
    verdict = "meets" if ratio <= GOAL else "MISSES"
    print("%-34s %7.2f s over %7.2f s of line time = %.3f   goal <= %.2f  %s"
          % (name, elapsed, line, ratio, GOAL, verdict))



def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the build directory (pelta, radiosim)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    pelta = os.path.join(build, "pelta")
    radiosim = os.path.join(build, "tools/radiosim/radiosim")
    with tempfile.TemporaryDirectory(prefix="pelta_memory_bench_") as work:
        memory = os.path.join(work, "mem.txt")
        memory_file(memory)
        sim = Radiosim(radiosim, work, "radio", ["--pace", "--memory", memory])
        try:
            with open(os.path.join(work, "PELTA.PRM"), "w") as f:
                f.write("MYCALL=N0CALL\nCOM=%s\n" % sim.path)
            sim.new_commands()
            elapsed, said = run_pelta(pelta, work, ["--save-memories", "m.csv"])
            figure("save (60 channels, 110 halves)", elapsed, sim.new_commands())
            print("   " + said)

            with open(os.path.join(work, "m.csv")) as f:
                rows = f.read().splitlines()
            changed = []
            for i in range(1, 11):  # rows of channels 00-09: another frequency each
                fields = rows[i].split(",")
                fields[2] = "%.6f" % (float(fields[2]) + 0.5)
                changed.append(",".join(fields))
            with open(os.path.join(work, "l.csv"), "w") as f:
                f.write("\r\n".join([rows[0], *changed, *rows[11:]]) + "\r\n")
            elapsed, said = run_pelta(pelta, work, ["--load-memories", "l.csv"])
            commands = sim.new_commands()
            writes = sum(1 for _, c in commands if c.startswith("MW"))
            figure("load (10 channels differ)", elapsed, commands)
            print("   " + said.splitlines()[-1] + " [%d MW sent]" % writes)
        finally:
            sim.stop()

        sim = Radiosim(radiosim, work, "rigmem", ["--pace", "--memory", memory])
        try:
            start = time.monotonic()
            try:
                proc = subprocess.run(["rigmem", "-m", "2002", "-r", sim.path, "-s", "4800",
                                       "save", os.path.join(work, "rigmem.csv")],
                                      capture_output=True, text=True, timeout=300)
                status, text = proc.returncode, (proc.stderr + proc.stdout).strip()
            except FileNotFoundError:
                status, text = None, "rigmem is not installed (libhamlib-utils)"
            except subprocess.TimeoutExpired:
                status, text = None, "did not end within 300 s"
            elapsed = time.monotonic() - start
            commands = sim.new_commands()
            last = text.splitlines()[-1] if text else "(nothing printed)"
            how = ("killed by signal %d" % -status if status is not None and status < 0
                   else "exit status %s" % status)
            print("%-34s %s after %.2f s, %d commands sent (%d MR): %s"
                  % ("rigmem -m 2002 save", how, elapsed, len(commands),
                     sum(1 for _, c in commands if c.startswith("MR")), last))
        finally:
            sim.stop()
    return 0  # each figure says whether it meets its goal; the runs that follow still run


if __name__ == "__main__":
    sys.exit(main())
