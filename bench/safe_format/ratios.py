#!/usr/bin/env python3
"""Turns runs of format_bench (--benchmark_out=FILE.json) into the README's table.

usage: ratios.py FIRST.json [MORE.json ...]
The times and ratios shown are the first run's; with more runs each ratio
also shows its range over all of them, and a goal counts as met only when
it holds in every run. A ratio is the median over the benchmark's rounds of
the peer's time over sprintf_s's in the same round: above 1 means sprintf_s
is faster. A case that no run has (a filtered run) says "not in these runs".
A file that is missing or not a run's JSON is one line on stderr and exit
status 2.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from bench_json import read_run  # noqa: E402

# At least this many times as fast as snprintf; with "peers", also faster
# than the fastest of stb_sprintf and {fmt}.
FLOAT_GOAL = {"snprintf": 2.0, "peers": True}
CASES = [  # name in the benchmark, what the README calls it, goal
    ("d_9digits", '"%d" of a 9-digit int', {"snprintf": 3.0}),
    ("lld_min", '"%lld" of INT64_MIN', {"snprintf": 3.0}),
    ("mixed", '"%s=%d\\|%08x\\|%-10s"', {"snprintf": 2.0}),  # pipes escaped for the table
    ("text60", "60-character plain text", {"snprintf": 1.0}),
    ("f_3", '"%.3f" of 3.14159', FLOAT_GOAL),
    ("f", '"%f" of 3.14159', FLOAT_GOAL),
    ("e_2", '"%.2e" of 12345.678', FLOAT_GOAL),
    ("g", '"%g" of 0.000123456', FLOAT_GOAL),
    ("p", '"%p"', None),
    ("ls_5", '"%5ls" of a short wide string', None),
]
PEERS = ["snprintf", "stb", "fmt"]


def load(path):
    """Counters by case name."""
    return {b["name"].split("/")[0]: b for b in read_run(path) if b.get("run_type") != "aggregate"}


def met(goal, counters):
    if counters is None or "snprintf_ratio" not in counters:
        return False
    if counters["snprintf_ratio"] < goal["snprintf"]:
        return False
    if goal.get("peers"):
        return all(counters.get(f"{p}_ratio", 0) > 1 for p in ("stb", "fmt"))
    return True


def main(paths):
    runs = [load(p) for p in paths]
    first = runs[0]
    print("| case | sprintf_s | snprintf | stb_sprintf | {fmt} | snprintf ÷ sprintf_s | stb ÷ sprintf_s | {fmt} ÷ sprintf_s | goal |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---|")
    for case, label, goal in CASES:
        c = first.get(case, {})
        cells = [f"{c[k]:.1f}" if k in c else "n/a" for k in ("sprintf_s_ns", "snprintf_ns", "stb_ns", "fmt_ns")]
        for p in PEERS:
            key = f"{p}_ratio"
            if key not in c:
                cells.append("n/a")
                continue
            cell = f"{c[key]:.2f}"
            seen = [r[case][key] for r in runs if case in r and key in r[case]]
            if len(seen) > 1:
                cell += f" ({min(seen):.2f}–{max(seen):.2f})"
            cells.append(cell)
        if goal is None:
            verdict = "none"
        else:
            text = f"≥ {goal['snprintf']:.1f}x snprintf" + (", faster than stb and {fmt}" if goal.get("peers") else "")
            having = [r[case] for r in runs if case in r]
            held = sum(met(goal, c) for c in having)
            if not having:
                verdict = f"{text}: not in these runs"
            else:
                verdict = f"{text}: met in {held} of {len(having)} run{'s' if len(having) > 1 else ''}"
                if len(having) < len(runs):
                    verdict += f"; not in {len(runs) - len(having)}"
        print(f"| {label} | " + " | ".join(cells) + f" | {verdict} |")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print("usage: ratios.py FIRST.json [MORE.json ...]", file=sys.stderr)
        sys.exit(2)
    main(sys.argv[1:])
