#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/<target>/ (run from anywhere; rewrites the seeds).

Each seed is in the input format its target's header describes; the replies, parameter files,
key sequences and typed frequencies are the real layouts.
"""
import pathlib

ROOT = pathlib.Path(__file__).resolve().parent / "corpus"


def report(hz="00014025000", offset="+0120", rit="0", xit="0", channel="05", tx="0", mode="2",
           function="0", scan="0", split="0"):
    """A 38-character status report."""
    text = ("IF" + hz + "     " + offset + rit + xit + " " + channel + tx + mode + function +
            scan + split + "    ;")
    assert len(text) == 38
    return text.encode("latin-1")


def memory(channel="05", hz="00003550000", mode="1"):
    text = "MR0 " + channel + hz + mode + "0    ;"
    assert len(text) == 24
    return text.encode("latin-1")


GAPS = {0: 0, 1: 1, 10: 2, 100: 3, 1000: 4, 10000: 5, 30000: 6}


def line(data, gap=0):
    """Bytes arriving on the serial line after `gap` ms, in pieces of at most 31."""
    out = b"" if data else bytes([GAPS[gap] << 5])
    assert data or gap
    for i in range(0, len(data), 31):
        piece = data[i:i + 31]
        out += bytes([(GAPS[gap if i == 0 else 0] << 5) | len(piece)]) + piece
    return out


def keys(data):
    return bytes([(7 << 5) | len(data)]) + data


def flood(byte):
    return bytes([0, 0xF1, byte])


def pass_replies(a="00014025000", b="00007040000", mem=None):
    return (line(b"FA" + a.encode() + b";", 10) + line(b"FB" + b.encode() + b";", 10) +
            line(mem or memory(), 10))


REPLIES = {
    "status_pass": line(report()) + pass_replies(),
    "status_pass_split_pieces": b"".join(line(report()[i:i + 5], 1) for i in range(0, 38, 5)) +
    pass_replies(),
    "two_metres": line(report(hz="00144200000", mode="4", rit="1", offset="-0250")) +
    pass_replies("00144200000", "00432100000", memory("12", "00145500000", "4")),
    "vfo_b_split_scan": line(report(function="1", split="1", scan="1", tx="1", mode="3")) +
    pass_replies(),
    "memory_channel": line(report(function="2", channel="17", mode="5")) +
    pass_replies(mem=memory("17", "00028495100", "5")),
    "identity_then_report": line(b"ID004;") + line(b"ID006;", 100) + line(report(), 100) +
    pass_replies(),
    "bad_command": line(report()) + line(b"?;", 10) + keys(b"\x1b") + line(b"FA00014025000;", 10) +
    line(b"FB00007040000;", 10) + line(memory(), 10),
    "timeouts": line(report()) + line(b"FA00014025000;", 10) + keys(b"\x1b") +
    line(b"", 10000) + keys(b"\x1b") + line(b"FB00007040000;", 30000) + line(memory(), 10),
    "exit_confirmation": line(report()) + line(b"", 30000) + line(b"", 30000) + keys(b"\x1b\x1bx") +
    line(b"", 30000) + keys(b"\x1b\x1b\x1b"),
    "unended_reply": flood(ord("I")) + flood(ord("F")) + line(b";") + line(report(), 10) +
    pass_replies(),
    "terminal_controls_in_reply": line(b"IF\x1b[2J\x1b]0;x\x07\x9b31m\r\n\x00\x7f\xff" + b"0" * 20 + b";") +
    pass_replies(),
    "short_report": line(b"IF;") + line(b"FA;", 10) + line(b"FB;", 10) + line(b"MR;", 10),
    "automatic_reports": line(report()) + pass_replies() + line(report(hz="00007040000", mode="1"), 1000) +
    pass_replies("00007040000"),
    # The FB query times out once; ESC ends the report, the query goes out again and is answered.
    "timeout_then_answer": line(report()) + line(b"FA00014025000;", 10) + line(b"", 10000) +
    keys(b"\x1b") + line(b"FB00007040000;", 100) + line(memory(), 10),
    # Damaged replies are line noise: the query is asked again and the good reply is taken.
    "damaged_then_good": line(report()) + line(b"FA0001402X000;", 10) + line(b"FA00014025000;", 10) +
    line(b"FB00007\x0040000;", 10) + line(b"FB00007040000;", 10) + line(memory(), 10),
    "noise_before_replies": line(b"\x00\xff\x1b[2J" + report()) + line(b"\x7f\x9bFA00014025000;", 10) +
    line(b"\r\nFB00007040000;", 10) + line(b"\x07" + memory(), 10),
    "letters_in_report": line(report(channel="0A")) + line(report(mode="X")) + line(report(), 10) +
    pass_replies(),
    "fields_too_short": line(report()) + line(b"FA0001;", 10) + line(b"FA;", 10) +
    line(b"FA00014025000;", 10) + line(b"FB00007040000;", 10) + line(b"MR0 05000;", 10) +
    line(memory(), 10),
}

PARAMETERS = {
    "default": b"MYCALL=N0CALL\r\nCOM=2\r\nCOLORA=14\r\nCOLORB=7\r\nCOLORC=7\r\nCOLORD=4\r\n"
               b"COLORE=14\r\nCOLORI=2\r\n",
    "device_path_lf": b"MYCALL=DL1ABC\nCOM=/dev/ttyUSB0\nCOLORA=15\nCOLORE=11\n",
    "fractions_and_blanks": b"COLORA= 3.6\r\nCOLORB=+7\r\nCOLORC=.5\r\nCOLORI=31\r\nCOM=1",
    "bad_colour": b"MYCALL=W1AW\r\nCOM=3\r\nCOLORA=45\r\n",
    "negative_colour": b"COM=4\r\nCOLORE=-1\r\n",
    "bad_port": b"MYCALL=G4XYZ\r\nCOM=9\r\n",
    "long_call": b"COM=/dev/fake\r\nMYCALL=" + b"VERY-LONG-CALL-SIGN/" * 6 + b"\r\n",
    "empty": b"",
    "comments_and_lower_case": b"; pelta settings\r\nmycall=k1abc\r\nCOLORA:12\r\nCOM 2\r\n",
}

KEYS = {
    "xterm_function_keys": b"\x1bOP\x1bOQ\x1bOR\x1bOS\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
    "xterm_cursor_and_page": b"\x1b[A\x1b[B\x1b[C\x1b[D\x1b[5~\x1b[6~\x1b[H\x1b[F\x1b[2~\x1b[3~",
    "linux_console": b"\x1b[[A\x1b[[B\x1b[[E\x1b[1~\x1b[4~",
    "alt_s_three_ways": b"\x1bs\xf3\xc3\xb3",
    "lone_esc_then_sequence": b"\x1b\xff\x1e\x1b[A\xff\x05\x1b\xff\x10O\xff\x01P",
    "modified_and_unknown": b"\x1b[1;2P\x1b[?25h\x1b[99~\x1b[123456789A\x1bOx",
    "text_and_controls": b"Hello\x03\x13\r\x7f\x08\x00 ",
    "utf8_cp437": b"\xc3\xa9\xe2\x94\x80\xe2\x96\x88\xc2\xb0\xf0\x9f\x98\x80",
    "truncated": b"\x1b[1\xff\x40\xc3\xff\x40\x1b[",
}

FREQUENCIES = {
    "khz_on_a": b"14250\rA\r",
    "mhz_dot_on_b": b"14.250\rb\r",
    "four_digits": b"7040\r\r",
    "short": b"3.5\rB\r",
    "fine": b"28.4951\ra\r",
    "empty": b"\r\r",
    "memory_asks_again": b"144.2\rx\r\rA\r",
    "edited": b"14\x08\x0825\x7f0\r\x00;B\r",
    "too_long": b"9" * 90 + b"\rA\r",
    "keys_in_between": b"1\x00H4\x1b.\x00P2\r\x00\x1fA\r",
    "seven_mhz_point": b"7.074\rA\r",
    "leading_point": b".5\rb\r",
    "two_points": b"14.2.5\rA\r",
    "cancel_frequency": b"14.2\x1b",
    "cancel_vfo": b"7.074\r\x1b",
    "memory_then_cancel": b"3.7\rq\r\x1b",
}


def message(kind, body):
    """One framed message of the local socket: its type, two bytes of length, the body."""
    return kind + bytes([len(body) >> 8, len(body) & 0xFF]) + body


FACE_WIRE = {
    "hello_then_keys": message(b"H", b"protocol=2\nversion=pelta 1.1.0\nkind=screen\ncall=N0CALL\n"
                               b"colora=14\n") + message(b"K", b"\x00H") + message(b"K", b"b"),
    "cells_and_cursor": message(b"S", bytes([7, 27, 3]) + b"1\x0e\x012\x0e\x013\x0e\x01") +
    message(b"C", bytes([15, 2, 1])) + message(b"B", b""),
    "end": message(b"E", b"\x00pelta on /dev/ttyUSB0 stopped"),
    "job": message(b"T", b"Location,Name,Frequency\r\n") + message(b"G", b"") +
    message(b"P", b"read 12 100") + message(b"D", b"backup 2027 1 2 16 30 5"),
    "terminal_lent": message(b"W", b"4300 /dev/ttyUSB0") + message(b"Y", b"4321"),
    "stat_line": b"4321 (pel) ta) T 4300 4321 4300 34818 4300 4194560 236 0 0 0",
    # A state that is no letter: a NUL once passed for one.
    "stat_state_not_a_letter": b"4321 a)\x00 32 348 0 41932 34",
}


def write(target, seeds):
    folder = ROOT / target
    folder.mkdir(parents=True, exist_ok=True)
    for name, data in seeds.items():
        (folder / name).write_bytes(data)


write("fuzz_replies", REPLIES)
write("fuzz_parameters", PARAMETERS)
write("fuzz_keys", KEYS)
write("fuzz_frequency_entry", FREQUENCIES)
write("fuzz_face_wire", FACE_WIRE)
