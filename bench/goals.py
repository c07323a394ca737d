"""The figures of the bench's tables and their goals, one row of data each: ROWS for
bench/measure.py, then a list for each of the other scripts (TABLES names them all). The tables
that bench/run prints and the ones in the README are made from them.

A row names its figure (a text that may name the run's settings: {idle_seconds:g}), the result
that is its value (measure.py's key), the unit the value is shown in, how many decimals, its goal,
the test that guards the behaviour behind it (suite and test, as ctest and GoogleTest name them),
and a detail: a function of the results that says what else the measurement found. A goal is
(operator, bound) with the bound a number in the unit the row shows, or (operator, key, words)
with the key of another result the value is compared with and the words that name it; None is a
figure reported with no goal.

Adding a figure: its measurement writes result[key] (in seconds, bytes, KiB or a plain ratio) and
one row here says how to show and judge it. Adding a script's table: a list of its rows here, a
name for it in TABLES, goals.report() at the end of the script, and the README's marker lines.
"""
import collections
import operator

Row = collections.namedtuple("Row", "number figure key unit digits goal guard detail")

# How a unit is shown: the factor from the result's own unit (seconds for times).
SCALE = {"s": 1, "ms": 1e3, "us": 1e6}
OPERATORS = {"<=": operator.le, "<": operator.lt, "==": operator.eq, ">=": operator.ge}


def _us(seconds):
    return f"{seconds * 1e6:.0f} us"


def _ms(seconds, digits=0):
    return f"{seconds * 1e3:.{digits}f} ms"


def _list(values):
    return ", ".join(f"{x:.3f}" for x in values)


ROWS = [
    Row("1", "idle CPU, {idle_seconds:g} s without a key", "idle_cpu", "s", 3, ("<=", 0.03),
        "power Power.AnIdleMinuteIsProbesAloneAndNothingDrawn",
        lambda r: f"{r['idle_wakeups']} wake-ups; one probe every 10 s"),
    Row("2", "key-to-wire, Up -> `UP;` ({up_keys} keys), p99", "up_p99", "us", 0, ("<=", 1000),
        "e2e E2e.EveryKeySendsExactlyItsCommands",
        lambda r: f"p50 {_us(r['up_p50'])}, max {_us(r['up_max'])}; "
                  f"{r['stalls_up']} passes stalled"),
    Row("3", "status pass, key A, unpaced ({passes} passes), CPU", "pass_cpu", "us", 0,
        ("<=", 50), "-",
        lambda r: f"wall {_us(r['pass_wall'])} (max {_us(r['pass_wall_max'])}); "
                  f"{r['stalls_a']} passes stalled"),
    Row("4", "pelta pass / rigctl round ({rigctl_rounds} rounds; a round includes Hamlib's own "
        "20 ms pause after each of its commands)", "pass_rigctl_ratio", "", 4, ("<=", 0.1), "-",
        lambda r: f"{_us(r['pass_wall'])} / {r['rigctl_wall_round'] * 1e3:.1f} ms"),
    Row("5", "paced pass / line time", "paced_ratio", "", 3, ("<=", 1.05),
        "line_speed LineSpeed.APassAfterAVfoKeyIsItsCommandsAndNoMore",
        lambda r: f"{r['paced_wall'] * 1e3:.1f} ms / {r['paced_line'] * 1e3:.1f} ms for "
                  f"{r['paced_bytes']} bytes"),
    Row("6", "terminal output of an Up pass, max", "up_out_max", "B", 0, ("<=", 160), "-",
        lambda r: f"median {r['up_out_median']:.0f} B; first screen {r['first_screen_bytes']} B"),
    Row("7a", "memory after {memory_passes} passes, VmHWM", "hwm", "KiB", 0, ("<=", 8192),
        "reliability ReliabilitySoak.TwoThousandPassesWithFrontPanelChangesAndKeys",
        lambda r: f"RSS {r['rss_1000']} -> {r['rss_10000']} KiB; {r['stalls_memory']} of the "
                  f"last {r['memory_passes'] - r['passes']} passes stalled"),
    Row("7b", "memory after {memory_passes} passes, RSS growth since pass {passes}",
        "rss_growth", "KiB", 0, ("<=", 0),
        "reliability ReliabilitySoak.TwoThousandPassesWithFrontPanelChangesAndKeys",
        lambda r: ""),
    Row("8", "instructions per pass (callgrind, fake platform, {instr_passes} passes)",
        "instr_pass", "", 0, None, "-", lambda r: ""),
    Row("9", "status pass over ser2net / direct pty ({ser2net_passes} passes each)",
        "ser2net_ratio", "", 2, ("<=", 1.5),
        "ser2net Ser2netE2e.KeysOfBothKindsAndFrequencyEntryActThroughSer2net",
        lambda r: f"{_us(r['ser2net_wall'])} / {_us(r['ser2net_pty_wall'])}; max "
                  f"{_us(r['ser2net_wall_max'])} / {_us(r['ser2net_pty_wall_max'])}; "
                  f"{r['stalls_ser2net_net']} / {r['stalls_ser2net_pty']} passes stalled"),
    Row("10", "rigctld reads, 10 clients each f, m, t every 50 ms (paced radio), pelta p99",
        "shared_pelta_p99", "us", 0, None, "-",
        lambda r: f"p50 {_us(r['shared_pelta_p50'])}; Hamlib rigctld p50 "
                  f"{_us(r['shared_hamlib_p50'])}, p99 {_us(r['shared_hamlib_p99'])}"),
    Row("11a", "radio line bytes of those reads (radio quiet), pelta", "shared_pelta_line_bytes",
        "B/s", 0, ("==", 0), "rigctld Rigctld.EveryCommandAnswersAsTheRadioAndThePanelShow",
        lambda r: f"{r['shared_pelta_line_cmds']:.1f} commands/s"),
    Row("11b", "the same, pelta beside Hamlib", "shared_pelta_line_bytes", "B/s", 0,
        ("<", "shared_hamlib_line_bytes", "Hamlib's"), "-",
        lambda r: f"Hamlib {r['shared_hamlib_line_bytes']:.0f} B/s "
                  f"({r['shared_hamlib_line_cmds']:.1f} commands/s)"),
    Row("12a", "front-panel change until a polling client reads it, pelta / Hamlib p50",
        "stale_ratio", "", 2, ("<=", 1), "rigctld Rigctld.FrontPanelChangeIsWhatALaterReadReports",
        lambda r: f"pelta p50 {_ms(r['shared_pelta_stale_p50'])} (max "
                  f"{_ms(r['shared_pelta_stale_max'])}); Hamlib p50 "
                  f"{_ms(r['shared_hamlib_stale_p50'])} (max {_ms(r['shared_hamlib_stale_max'])})"),
    Row("12b", "the same, changes a client missed, pelta", "shared_pelta_missed", "", 0,
        ("<=", "shared_hamlib_missed", "Hamlib's"), "-",
        lambda r: f"Hamlib {r['shared_hamlib_missed']}"),
    Row("13a", "key to first visible change, Up -> row 7 frequency / line time of `UP;` + "
        "report, idle", "line_first_idle", "", 2, ("<=", 1.2),
        "line_speed LineSpeed.AStepShowsOnThePanelIdleAndDuringAPass", lambda r: ""),
    Row("13b", "the same during a pass, over the FA reply + `UP;` + report", "line_first_mid", "",
        2, ("<=", 1.2), "line_speed LineSpeed.AStepShowsOnThePanelIdleAndDuringAPass",
        lambda r: ""),
    Row("14", "hold Up: {hold_repeats} keys 33 ms apart, steps that reach the radio",
        "line_steps", "", 0, ("==", "hold_repeats", "all keys"),
        "line_speed LineSpeed.HeldUpReachesTheRadioStepByStepAndThePanelCatchesUp",
        lambda r: ""),
    Row("15a", "hold Up: last step at the radio after release", "line_last_step", "s", 3,
        ("<=", 0.3), "line_speed LineSpeed.HeldUpReachesTheRadioStepByStepAndThePanelCatchesUp",
        lambda r: f"holds: {_list(r['line_last_steps'])}"),
    Row("15b", "a step typed while a pass waits behind 10 reports, to the radio", "line_behind",
        "s", 3, ("<=", 0.3),
        "line_speed LineSpeed.HeldUpReachesTheRadioStepByStepAndThePanelCatchesUp",
        lambda r: ""),
    Row("16", "hold Up: panel on the final frequency after release", "line_final", "s", 3,
        ("<=", 0.6), "line_speed LineSpeed.HeldUpReachesTheRadioStepByStepAndThePanelCatchesUp",
        lambda r: f"holds: {_list(r['line_finals'])}; the radio's {r['hold_repeats']} reports "
                  f"alone end {r['line_final_floor']:.3f} s after release"),
    Row("17", "full pass after a VFO key (B, A in turn) / line time", "line_pass", "", 3,
        ("<=", 1.05), "line_speed LineSpeed.APassAfterAVfoKeyIsItsCommandsAndNoMore",
        lambda r: f"{r['line_pass_bytes']} bytes"),
    Row("18a", "silent radio: time-out report n, after the command's first arrival, less n x 10 s "
        "(earliest of {ticks})", "tick_earliest", "s", 2, (">=", -2),
        "reliability Reliability.SilentRadioReportsEveryTenSecondsAndOffersExitAtTheSixthTick",
        lambda r: "ticks: " + _list(r["tick_offsets"])),
    Row("18b", "the same, latest", "tick_latest", "s", 2, ("<=", 3),
        "e2e E2e.SilentRadioGetsTheCommunicationReportAndTheCommandAgainAfterEsc", lambda r: ""),
    Row("19", "silent radio: ESC, ESC at start-up to the program's end, slowest of {leaves}",
        "leave_silent", "s", 3, ("<=", 1),
        "models Models.EscAtStartUpWithASilentRadioLeavesWithoutWaitingForIt",
        lambda r: "runs: " + _list(r["leave_silent_all"])),
    # The line's cost (bench/line_cost.py): a client's set and a status pass, beside Hamlib's
    # rigctld -m 2002 on a paced radio of its own.
    Row("20a", "radio commands per client `F` (paced radio)", "cost_pelta_commands_f", "", 0,
        ("<=", 2), "unit FollowUp.AWriteIsFollowedOnlyByWhatItMayHaveChangedAndTheReportCannotSay",
        lambda r: f"{r['cost_pelta_f_commands_seen']}, and the radio's own report; Hamlib "
                  f"rigctld {r['cost_hamlib_commands_f']:g}"),
    Row("20b", "radio bytes per client `F`, both ways", "cost_pelta_bytes_f", "B", 0, ("<=", 64),
        "-", lambda r: f"Hamlib rigctld {r['cost_hamlib_bytes_f']:.0f} B"),
    Row("21a", "a set answered, over Hamlib rigctld's, {cost_sets} in a row",
        "cost_set_row_ratio", "", 2, ("<=", 2.4), "-",
        lambda r: f"{_ms(r['cost_pelta_set_row'])} / {_ms(r['cost_hamlib_set_row'])}"),
    Row("21b", "the same, each 100 ms after the last answer", "cost_set_spaced_ratio", "", 2,
        ("<=", 2.4), "-",
        lambda r: f"{_ms(r['cost_pelta_set_spaced'])} / {_ms(r['cost_hamlib_set_spaced'])}"),
    Row("22", "wake-ups per status pass (paced radio, key A, {cost_passes} passes)",
        "cost_wakeups_pass", "", 1, ("<=", 12),
        "unit LinkHold.ABegunReplyIsReadAgainWhenItsRestIsDueNotForEachByte",
        lambda r: f"the pass {r['cost_paced_pass'] * 1e3:.1f} ms"),
    Row("23", "wake-ups per idle minute, over Hamlib rigctld's", "cost_idle_ratio", "", 1,
        ("<=", 2), "-",
        lambda r: f"{r['cost_idle_pelta']:.0f} / {r['cost_idle_hamlib']:.0f} a minute"),
    Row("24", "status pass CPU over the bare pass (key A, unpaced, {cost_cpu_passes} passes a "
        "round; the key's read and the same four exchanges with nothing else, driven alike)",
        "cost_bare_ratio", "", 2, ("<=", 1.5), "-",
        lambda r: f"median of {r['cost_floor_rounds']} rounds, {_list(r['cost_bare_ratios'])}; "
                  f"pass {_us(r['cost_pass_cpu'])} / bare pass {_us(r['cost_bare_pass_cpu'])}"),
    Row("24b", "the same pass over five bare exchanges back to back (the bare pass's own: "
        "{cost_bare_floor_ratio:.2f})", "cost_floor_ratio", "", 2, None, "-",
        lambda r: f"{_us(r['cost_pass_cpu'])} / 5 x {r['cost_floor'] * 1e6:.1f} us, floors "
                  f"{r['cost_floor_min'] * 1e6:.1f} to {r['cost_floor_max'] * 1e6:.1f} us"),
]

HEADS = ("#", "figure", "value", "goal", "met?", "guarded by")


def shown(row, value):
    """`value` (in the result's own unit) in the row's unit and decimals."""
    text = f"{value * SCALE.get(row.unit, 1):.{row.digits}f}"
    return f"{text} {row.unit}" if row.unit else text


def bound_of(row, results):
    """The goal's bound in the result's own unit, and as the goal column says it."""
    if len(row.goal) == 3:
        op, key, words = row.goal
        return results[key], f"{op} {words} ({shown(row, results[key])})"
    op, bound = row.goal
    text = f"{op} {bound:g}"
    return bound / SCALE.get(row.unit, 1), f"{text} {row.unit}" if row.unit else text


def cells(row, results):
    """The row's cells for these results: figure, value, goal, met?, guarded by."""
    figure = row.figure.format(**results)
    value = shown(row, results[row.key])
    detail = row.detail(results)
    if detail:
        value += f" ({detail})"
    if row.goal is None:
        return (row.number, figure, value, "reported", "-", row.guard)
    bound, goal = bound_of(row, results)
    met = OPERATORS[row.goal[0]](results[row.key], bound)
    return (row.number, figure, value, goal, "yes" if met else "NO", row.guard)


def table(results, rows=None, partial=False):
    """The markdown table of `rows` (measure.py's by default) for these results. `partial` leaves
    out the rows whose value the results lack (a script's run that measured only some of them);
    without it a missing value is an error."""
    from harness import markdown_table

    rows = ROWS if rows is None else rows
    chosen = [row for row in rows if not partial or row.key in results]
    return markdown_table(HEADS, [cells(row, results) for row in chosen])


def report(title, results, rows, save=None):
    """What a bench script does with its results: keeps them in `save` (a file for
    bench/readme_table.py) and prints its title and the table of the rows it measured."""
    import json

    if save:
        with open(save, "w") as f:
            json.dump(results, f, indent=1, sort_keys=True)
            f.write("\n")
    print(f"\n== {title}")
    print(table(results, rows, partial=True))


# bench/memory_list.py: the list read against radiosim --pace holding 60 channels.
MEMORY_LIST = [
    Row("1", "whole list read ({read_mrs} `MR`, channel 00's receive half came with the start-up) "
        "over the line time of its bytes both ways (8 + 24 bytes a query)", "read_ratio", "", 2,
        ("<=", 1.05),
        "memory_list PacedMemoryList.EveryLineShowsWhatTheRadioHoldsAndAKeyDoesNotWaitForTheRead",
        lambda r: f"{r['read_wall']:.2f} s for {r['read_line']:.2f} s"),
    Row("2", "the same over the answers' bytes alone (radiosim's `--pace` takes a query that "
        "arrives on an idle line at once, so the floor it imposes is the answers')",
        "answer_ratio", "", 2, None, "-",
        lambda r: f"{r['gap_median'] * 1e3:.1f} ms a query beyond its answer, median"),
    Row("3", "key (A/B) to the status box changing during a read, over the line time of the "
        "query in flight, the key's command and its report (78 bytes), max", "key_max", "", 2,
        ("<=", 1.2),
        "memory_list PacedMemoryList.EveryLineShowsWhatTheRadioHoldsAndAKeyDoesNotWaitForTheRead",
        lambda r: f"median {r['key_median']:.2f}; {r['keys']} keys; line "
                  f"{r['key_line'] * 1e3:.0f} ms"),
    Row("4", "a rigctld client's `f` during a read, p99", "rigctld_p99", "ms", 2, ("<=", 5), "-",
        lambda r: f"median {_ms(r['rigctld_median'], 2)}, {r['rigctld_asks']} asks"),
    Row("5", "opening the list again: bytes on the line", "reopen_bytes", "B", 0, ("==", 0),
        "memory_list PacedMemoryList.EveryLineShowsWhatTheRadioHoldsAndAKeyDoesNotWaitForTheRead",
        lambda r: ""),
]

# bench/memory_job.py: a load of 30 channels in the list, then the same with the dial turning.
MEMORY_JOB = [
    Row("1", "load of {channels} channels in the list, from Y to the last read-back's answer, "
        "over its line time (each channel's `MW`, the report it brings and the `MR` answer: "
        "87 bytes)", "load_ratio", "", 2, ("<=", 1.05),
        "memory_list PacedMemoryListLoad.KeysAClientAndTheRadioAreServedWhileEveryChannelIsWritten",
        lambda r: f"{r['load_wall']:.2f} s for {r['load_line']:.2f} s"),
    Row("2", "the status pass's latency (a change of the radio's report to the end of its pass) "
        "during the load's writes, over the same with the list idle", "pass_ratio", "", 2,
        ("<=", 1.5),
        "memory_list PacedMemoryListLoad.KeysAClientAndTheRadioAreServedWhileEveryChannelIsWritten",
        lambda r: f"median {_ms(r['pass_during'])} of {r['passes_during']}, idle "
                  f"{_ms(r['pass_idle'])} of {r['passes_idle']}"),
]

# bench/memory_backup.py: pelta --save-memories and --load-memories, whole process.
MEMORY_BACKUP = [
    Row("1", "save of {save_channels} channels ({save_halves} halves), over the line time of its "
        "commands and answers, start-up and status reports included", "save_ratio", "", 2,
        ("<=", 1.05), "memory_backup MemoryBackupTest.SaveWritesEveryChannelThatChirpReadsBack",
        lambda r: f"{r['save_wall']:.2f} s for {r['save_line']:.2f} s"),
    Row("2", "load of a file that differs from the radio in 10 channels, the same",
        "load_ratio", "", 2, ("<=", 1.05),
        "memory_backup MemoryBackupTest.LoadWritesOnlyTheChannelsThatDifferAndReadsEachBack",
        lambda r: f"{r['load_wall']:.2f} s for {r['load_line']:.2f} s; {r['load_writes']} `MW` "
                  f"sent"),
]

# bench/modes_latency.py: a client's writes with the frequency prompt open beside idle ones; the
# keys of a run name its radio, unpaced_ or paced_ (--pace).
def _prompt_rows(number, words, line, digits):
    """The two rows of one kind of modes_latency.py run: the shift of the median, the errors."""
    def detail(r):
        ms = {k: f"{r[f'{line}_{k}'] * 1e3:.{digits}f}"
              for k in ("idle_p50", "idle_p90", "prompt_p50", "prompt_p90", "difference")}
        return (f"idle p50 {ms['idle_p50']} / p90 {ms['idle_p90']} ms, prompt open p50 "
                f"{ms['prompt_p50']} / p90 {ms['prompt_p90']} ms; difference "
                f"{ms['difference']} ms")

    guard = "modes Modes.RigctlWritesAreServedAndTheModeStaysUp"
    return [
        Row(number + "a", f"prompt open beside idle, {words} ({{{line}_blocks}} x "
            f"{{{line}_rounds}} writes each way): p50 difference, absolute", f"{line}_shift", "ms",
            digits, ("<=", f"{line}_noise", "the noise"), guard, detail),
        Row(number + "b", "the same, writes answered in error", f"{line}_errors", "", 0,
            ("==", 0), guard, lambda r: ""),
    ]


# bench/modes_latency.py: a client's writes with the frequency prompt open beside idle ones; the
# keys of a run name its radio, unpaced_ or paced_ (--pace).
MODES_LATENCY = (_prompt_rows("1", "unpaced radio", "unpaced", 2) +
                 _prompt_rows("2", "radio paced at 4800 baud (`--pace`)", "paced", 1))

# bench/rigctld_compat.py: pelta beside Hamlib's rigctld -m 2002, each on a paced radio.
RIGCTLD_COMPAT = [
    Row("1", "a digital-mode program's 19 commands (`v s f F m \\get_lock_mode M t T 1 t T 0 S I "
        "i f m v s t`), pelta over Hamlib's rigctld", "sequence_ratio", "", 2, ("<=", 1.0),
        "rigctld Rigctld.EveryCommandAnswersAsTheRadioAndThePanelShow",
        lambda r: f"{_ms(r['pelta_sequence'])} / {_ms(r['hamlib_sequence'])}"),
    Row("2", "a set (`F`) answered, max ({sets} sets)", "set_max", "ms", 0, ("<=", 200),
        "rigctld Rigctld.SetsAreAnsweredOnTheirOwnReportAtLineSpeed",
        lambda r: f"median {_ms(r['set_median'])}"),
    Row("3", "CQRLOG's compound poll `+f +m +v`, round trip, max", "poll_max", "ms", 1, None, "-",
        lambda r: f"median {_ms(r['poll_median'], 1)}"),
    Row("4", "a client that keyed with `T 1` resets its connection: to `RX;` in radiosim's log, "
        "max", "vanish_max", "ms", 1, ("<=", 1000),
        "rigctld Rigctld.AKeyedClientThatVanishesLeavesTheRadioReceiving",
        lambda r: f"median {_ms(r['vanish_median'], 1)}"),
]

# bench/power.py: the radio's own faults against radiosim --pace, idle CPU, the noise suite.
POWER = [
    Row("1", "radio off -> a rigctld client told it does not answer (`RPRT -5`), off for 13 s "
        "(the goal: before its return)", "recovery_mid_absent", "s", 2, ("<", 13),
        "power Power.ARadioSwitchedOffAndOnIsNoticedAndItsChangeShown", lambda r: ""),
    Row("2", "radio back -> its change read by a rigctld client, return mid-period",
        "recovery_mid", "s", 2, ("<=", 12),
        "power Power.ARadioSwitchedOffAndOnIsNoticedAndItsChangeShown", lambda r: ""),
    Row("3", "the same, return just after an unanswered probe", "recovery_late", "s", 2,
        ("<=", 12), "power Power.ARadioSwitchedOffAndOnIsNoticedAndItsChangeShown", lambda r: ""),
    Row("4", "FB reply without `;` -> pass complete ({lost_passes} passes), max", "lost_max", "s",
        3, ("<=", 0.5), "power Power.APassWhoseFbReplyLostItsTerminatorEndsWithoutATimeOut",
        lambda r: f"median {r['lost_median']:.3f} s"),
    Row("5", "idle CPU, {idle_seconds:g} s without a key", "idle_cpu", "s", 3, ("<=", 0.05),
        "power Power.AnIdleMinuteIsProbesAloneAndNothingDrawn",
        lambda r: f"{r['idle_probes']} probes, {r['idle_other']} other commands, "
                  f"{r['idle_out']} B to the terminal"),
    Row("6", "noise suite (`pelta_noise`), wall time", "noise_now", "s", 1, None, "-",
        lambda r: (f"before ({r['before']}) {r['noise_before']:.1f} s"
                   if r.get("noise_before") is not None else "")),
]

# bench/attach.py: an attached screen beside the owner's own, on radiosim --pace, in one run.
ATTACH = [
    Row("1", "key to wire, Up -> `UP;` ({keys} keys on each screen, in turn): the attached "
        "screen's median over the owner's screen's", "wire_ratio", "", 2, ("<=", 1.1),
        "attach Attach.TheOwnerReadsTheKeysOfAScreenOfItsOwnUserFromItsTerminal",
        lambda r: f"{_us(r['wire_attached'])} (p10 {_us(r['wire_attached_p10'])}, p90 "
                  f"{_us(r['wire_attached_p90'])}) / {_us(r['wire_owner'])} (p10 "
                  f"{_us(r['wire_owner_p10'])}, p90 {_us(r['wire_owner_p90'])}); the difference "
                  f"{_us(r['wire_extra'])}, a bare wake of a process over a local socket "
                  f"{_us(r['bare_wake'])}"),
    Row("2", "report to panel, the same reports: the attached screen's median over the owner's",
        "shown_ratio", "", 2, ("<=", 1.1), "attach Attach.EveryScreenSendsKeysAndFollowsTheRadio",
        lambda r: f"{_ms(r['shown_attached'], 1)} / {_ms(r['shown_owner'], 1)}"),
    Row("3", "the owner's CPU per status pass, for each attached screen ({faces} attached; "
        "medians of {passes} passes each way, {cycles} times alone and attached in turn)",
        "cpu_screen", "ms", 3, None, "-",
        lambda r: f"{_ms(r['cpu_faces'], 3)} a pass with them, {_ms(r['cpu_alone'], 3)} alone"),
]

# Every table: its name (the script's and its results file's) and its rows.
TABLES = {
    "measure": ROWS,
    "memory_list": MEMORY_LIST,
    "memory_job": MEMORY_JOB,
    "memory_backup": MEMORY_BACKUP,
    "modes_latency": MODES_LATENCY,
    "rigctld_compat": RIGCTLD_COMPAT,
    "power": POWER,
    "attach": ATTACH,
}
