#!/usr/bin/env python3
"""Turns runs of safe_mem_bench (--benchmark_out=FILE.json) into the README's table and checks the speed goals.

usage: ratios.py RUN1.json [RUN2.json ...]
Each cell is a contender's time over the C library's at that size and
alignment, the median of the per-round ratios of one run; the table shows
the first run, with the lowest and highest figure over all runs beside it
when there are several. A goal counts as met only when it holds in every run;
beside a goal's figures stands their median over the runs, which with many
runs (each a process of its own) shows where a case usually lies. A goal
whose case no run has (a filtered run) says "not in these runs". A file that
is missing or not a run's JSON is one line on stderr and exit status 2.
"""
import os
import statistics
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from bench_json import read_run  # noqa: E402

OPS = {  # operation: its contenders in column order
    "copy": ["memcpy_s", "memcpy_sOptAsm", "memcpy_sOptTc", "libsafec", "call", "wrap"],
    "fill": ["memset_s", "memset_sOptAsm", "memset_sOptTc", "libsafec", "call", "wrap"],
    "strcpy": ["strcpy_s", "libsafec", "call"],
}

# (operation, contender, sizes, alignments, largest ratio allowed)
GOALS = [
    ("copy", "memcpy_s", [8, 16, 32, 64], ["aligned", "misaligned"], 1.5),
    ("fill", "memset_s", [8, 16, 32, 64], ["aligned", "misaligned"], 1.5),
    ("copy", "memcpy_sOptAsm", [8, 16, 32, 64], ["aligned"], 1.05),
    ("copy", "memcpy_sOptTc", [8, 16, 32, 64], ["aligned"], 1.05),
    # The fill variants make fills of up to 32 bytes inline; 64 bytes go to memset.
    ("fill", "memset_sOptAsm", [8, 16, 32], ["aligned"], 1.05),
    ("fill", "memset_sOptTc", [8, 16, 32], ["aligned"], 1.05),
]


def load(path):
    """Maps "op/size/alignment" to that benchmark's counters: with
    --benchmark_repetitions, the median over the repetitions."""
    found = {}
    for b in read_run(path):
        name = b.get("run_name", b["name"])
        if b.get("run_type", "iteration") == "iteration":
            found.setdefault(name, b)
        elif b.get("aggregate_name") == "median":
            found[name] = b
    return found


def cell(runs, name, key):
    values = [r[name][key] for r in runs if name in r and key in r[name]]
    if not values:
        return "-"
    text = f"{values[0]:.2f}"
    if len(values) > 1:
        text += f" ({min(values):.2f}-{max(values):.2f})"
    return text


def main(paths):
    runs = [load(p) for p in paths]
    width = 17 if len(runs) > 1 else 6
    for op, contenders in OPS.items():
        names = [n for n in runs[0] if n.startswith(op + "/")]
        if not names:
            print(f"{op}: not in these runs\n" if not any(n.startswith(op + "/") for r in runs for n in r) else
                  f"{op}: not in the first run\n")
            continue
        print(f"{op + ' (time / libc)':<20} {'libc ns':>8}" + "".join(f" {c:>{width}}" for c in contenders))
        for name in names:
            row = f"{name[len(op) + 1:]:<20} {runs[0][name].get('libc_ns', float('nan')):>8.2f}"
            row += "".join(f" {cell(runs, name, c):>{width}}" for c in contenders)
            print(row)
        print()
    print("goals (every run):")
    for op, contender, sizes, aligns, limit in GOALS:
        for align in aligns:
            for n in sizes:
                name = f"{op}/{n}/{align}"
                values = [r[name][contender] for r in runs if name in r and contender in r[name]]
                if not values:
                    print(f"  {contender:<15} {n:>3} B {align:<10} <= {limit:<4}: not in these runs")
                    continue
                shown = " ".join(f"{v:.3f}" for v in values)
                if len(values) > 1:
                    shown += f"  (median {statistics.median(values):.3f})"
                verdict = "met" if all(v <= limit for v in values) else "NOT met"
                if len(values) < len(runs):
                    verdict = f"{verdict} in the {len(values)} run(s) that have it; not in {len(runs) - len(values)}"
                print(f"  {contender:<15} {n:>3} B {align:<10} <= {limit:<4}: {shown}  {verdict}")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    main(sys.argv[1:])
