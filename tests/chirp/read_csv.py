#!/usr/bin/python3
"""Reads a memory-channel CSV file with CHIRP's own generic CSV radio and prints each memory
CHIRP found, one line each, so that a test can compare it with the channels that were saved:

    LOCATION FREQ_HZ DUPLEX OFFSET_HZ MODE SKIP COMMENT

An empty duplex, skip or comment prints as "-". CHIRP's complaints about the file go to
standard error and make the exit status 1; a missing CHIRP fails the import (status 1 too).

    /usr/bin/python3 tests/chirp/read_csv.py FILE   (the interpreter Debian's chirp is for)
"""
import builtins
import sys

from chirp.drivers import generic_csv


def _open(file, mode="r", *args, **kwargs):
    # CHIRP opens the file with mode "rU", which Python 3.11 no longer takes; the "U"
    # (universal newlines) is what text mode does anyway.
    return builtins.open(file, mode.replace("U", ""), *args, **kwargs)


def main(argv):
    if len(argv) != 2:
        print("usage: read_csv.py FILE", file=sys.stderr)
        return 2
    generic_csv.open = _open  # seen by the module before the builtin
    radio = generic_csv.CSVRadio(argv[1])
    for error in radio.errors:
        print("chirp: " + error, file=sys.stderr)
    for mem in radio.get_memories():
        if mem.empty:
            continue
        print("%02d %d %s %d %s %s %s" % (mem.number, mem.freq, mem.duplex or "-", mem.offset,
                                          mem.mode, mem.skip or "-", mem.comment or "-"))
    return 1 if radio.errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
