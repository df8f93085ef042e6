#!/usr/bin/env python3
"""Turns runs of format_bench (--benchmark_out=FILE.json) into the README's table.

usage: ratios.py FIRST.json [MORE.json ...]
The times shown are the first run's. Each ratio cell is the median over the
runs with, in brackets, its lowest and highest; a ratio is the median over
the benchmark's rounds of the peer's time over sprintf_s's in the same
round, so above 1 means sprintf_s is faster. A peer that printed other text
than the C library on some value of a case (the benchmark's "<peer>_differs"
counter) is shown in brackets as "(differs)" and does not count for a goal.
A last line gives the cost of each further "%d" (the eight-"%d" case less
the one-"%d" case, over seven) in every run and whether it holds its goal.
A case that no run has (a filtered run) says "not in these runs". A file
that is missing or not a run's JSON is one line on stderr and exit status 2.
"""
import os
import statistics
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from bench_json import read_run  # noqa: E402

# The peers, in the table's order: counter prefix, column title.
PEERS = [
    ("snprintf", "glibc"),
    ("stb", "stb_sprintf"),
    ("fmt", "{fmt}"),
    ("to_chars", "std::to_chars"),
    ("dconv", "double-conversion"),
    ("memcpy", "memcpy"),
]
# The printf-style peers, which an integer must stay ahead of.
PRINTF_PEERS = ["snprintf", "stb", "fmt"]
# Against every peer that prints the C library's text: the median over the
# runs at least 1.00 and no run below 0.95.
PEER_GOAL = (1.00, 0.95)
FLOAT_GOAL = {"snprintf": 2.0, "peers": True}
DOUBLE_GOAL = {"peers": True}
# An integer alone: within 2x of std::to_chars, ahead of the printf peers.
INTEGER_GOAL = {"least": {"to_chars": 0.5}, "printf_peers": True}
# A string from 1 KiB on: at most 1.2x a memcpy of its bytes.
STRING_GOAL = {"least": {"memcpy": 1 / 1.2}}
# The cost of each further "%d" (with the blank before it): the difference
# between the two cases over the seven more conversions, in ns.
FURTHER = ("d_8", "d_12345", 7, 4.0)
CASES = [  # name in the benchmark, what the README calls it, goal
    ("d_9digits", '"%d" of a 9-digit int', {"snprintf": 3.0}),
    ("d_12345", '"%d" of 12345', INTEGER_GOAL),
    ("x_deadbeef", '"%x" of 0xdeadbeef', INTEGER_GOAL),
    ("d_8", '"%d %d %d %d %d %d %d %d" of 12345', None),
    ("lld_min", '"%lld" of INT64_MIN', {"snprintf": 3.0}),
    ("mixed", '"%s=%d\\|%08x\\|%-10s"', {"snprintf": 3.0}),  # pipes escaped for the table
    ("s_12", '"%s" of 12 chars', None),
    ("s_1000", '"%s" of 1,000 chars', STRING_GOAL),
    ("s_10000", '"%s" of 10,000 chars', STRING_GOAL),
    ("s_1000_cut", '"%s" of 1,000 chars cut at 511', None),
    ("text60", "60-character plain text", {"snprintf": 1.0}),
    ("f_3", '"%.3f" of 3.14159', FLOAT_GOAL),
    ("f", '"%f" of 3.14159', FLOAT_GOAL),
    ("e_2", '"%.2e" of 12345.678', FLOAT_GOAL),
    ("g", '"%g" of 0.000123456', FLOAT_GOAL),
    ("g_17_1e30", '"%.17g", random in ±1e30', DOUBLE_GOAL),
    ("e_bits", '"%e" of random bit patterns', DOUBLE_GOAL),
    ("e_exact_1e0_1e22", '"%e" of m·10^k, 1e0..1e22', DOUBLE_GOAL),
    ("e_1e23_1e100", '"%e", 1e23..1e100', DOUBLE_GOAL),
    ("e_1e101_1e307", '"%e", 1e101..1e307', DOUBLE_GOAL),
    ("e_1e-307_1e-101", '"%e", 1e-307..1e-101', DOUBLE_GOAL),
    ("e_subnormal", '"%e" of subnormals', DOUBLE_GOAL),
    ("g_17_bits", '"%.17g" of random bit patterns', DOUBLE_GOAL),
    ("f_1e300", '"%f" of 1e300 (308 characters)', DOUBLE_GOAL),
    ("E_bits", '"%E" of random bit patterns', DOUBLE_GOAL),
    ("G_17_bits", '"%.17G" of random bit patterns', DOUBLE_GOAL),
    ("F_1e300", '"%F" of 1e300', DOUBLE_GOAL),
    ("p", '"%p"', None),
    ("ls_5", '"%5ls" of a short wide string', None),
]


def load(path):
    """Counters by case name."""
    return {b["name"].split("/")[0]: b for b in read_run(path) if b.get("run_type") != "aggregate"}


def ratios(runs, case, peer):
    return [r[case][f"{peer}_ratio"] for r in runs if case in r and f"{peer}_ratio" in r[case]]


def differs(runs, case, peer):
    return any(r.get(case, {}).get(f"{peer}_differs") for r in runs)


def verdict(goal, runs, case):
    """The goal's text and whether it holds over the runs."""
    parts = []
    held = True
    if "snprintf" in goal:
        parts.append(f"≥ {goal['snprintf']:.1f}x glibc in every run")
        seen = ratios(runs, case, "snprintf")
        held = held and len(seen) == len(runs) and bool(seen) and min(seen) >= goal["snprintf"]
    for peer, least in goal.get("least", {}).items():
        title = dict(PEERS)[peer]
        parts.append(f"≤ {1 / least:.1f}x {title}'s time in every run")
        seen = ratios(runs, case, peer)
        held = held and len(seen) == len(runs) and min(seen) >= least
    if goal.get("printf_peers"):
        parts.append("ahead of every printf-style peer in every run")
        for peer in PRINTF_PEERS:
            seen = ratios(runs, case, peer)
            held = held and len(seen) == len(runs) and min(seen) >= 1.0
    if goal.get("peers"):
        median, floor = PEER_GOAL
        parts.append(f"≥ {median:.2f} median, ≥ {floor:.2f} each run, against each peer of the same text")
        for peer, _ in PEERS[1:]:
            seen = ratios(runs, case, peer)
            if not seen or differs(runs, case, peer):
                continue
            held = held and statistics.median(seen) >= median and min(seen) >= floor
    return "; ".join(parts), held


def main(paths):
    runs = [load(p) for p in paths]
    print("| case | sprintf_s ns | " + " | ".join(title for _, title in PEERS) + " | goal |")
    print("|---|---:|" + "---:|" * len(PEERS) + "---|")
    for case, label, goal in CASES:
        having = [r for r in runs if case in r]
        if not having:
            print(f"| {label} | " + " | ".join([""] * (len(PEERS) + 1)) + " | not in these runs |")
            continue
        c = having[0][case]
        cells = [f"{c['sprintf_s_ns']:.1f}" if "sprintf_s_ns" in c else ""]
        for peer, _ in PEERS:
            seen = ratios(having, case, peer)
            if not seen:
                cells.append("")
                continue
            cell = f"{statistics.median(seen):.2f}"
            if len(seen) > 1:
                cell += f" ({min(seen):.2f}–{max(seen):.2f})"
            if differs(runs, case, peer):
                cell += " (differs)"
            cells.append(cell)
        if goal is None:
            text = "none"
        else:
            goalText, held = verdict(goal, having, case)
            text = f"{goalText}: {'met' if held else 'NOT met'}"
            if len(having) < len(runs):
                text += f" in {len(having)} of {len(runs)} runs; not in {len(runs) - len(having)}"
        print(f"| {label} | " + " | ".join(cells) + f" | {text} |")
    print()
    print(further(runs))


def further(runs):
    """The line of each further conversion: its ns in every run that has both
    cases, and whether the goal holds in all of them."""
    many, one, count, most = FURTHER
    ns = [(r[many]["sprintf_s_ns"] - r[one]["sprintf_s_ns"]) / count for r in runs if many in r and one in r]
    libc = [(r[many]["snprintf_ns"] - r[one]["snprintf_ns"]) / count for r in runs if many in r and one in r]
    if not ns:
        return "each further \"%d\": not in these runs"
    held = len(ns) == len(runs) and max(ns) <= most
    return (f"each further \"%d\" ({many} - {one}) / {count}: sprintf_s " + " ".join(f"{v:.2f}" for v in ns) +
            " ns, glibc " + " ".join(f"{v:.2f}" for v in libc) +
            f" ns; ≤ {most:.1f} ns in every run: {'met' if held else 'NOT met'}")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print("usage: ratios.py FIRST.json [MORE.json ...]", file=sys.stderr)
        sys.exit(2)
    main(sys.argv[1:])
