#!/usr/bin/env python3
"""Draws the formatted-output table of one or more runs of format_bench as a chart.

usage: chart.py OUT.svg FIRST.json [MORE.json ...]
One row per case, one mark per peer: the peer's time over sprintf_s's
(ratios.py's ratio, the median over the runs) on a logarithmic axis, with a
bar from the lowest to the highest run. Right of the line at 1 sprintf_s is
faster. A hollow mark is a peer that printed other text than the C library
on some value of the case. Cases no run has are left out; a file that is
missing or not a run's JSON is one line on stderr and exit status 2, as in
ratios.py. Needs matplotlib (Debian's python3-matplotlib).
"""
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ratios import CASES, PEERS, differs, load, ratios  # noqa: E402

import matplotlib  # noqa: E402

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

# One colour and marker per peer, in the table's order.
STYLE = {
    "snprintf": ("#1f77b4", "o"),
    "stb": ("#ff7f0e", "s"),
    "fmt": ("#2ca02c", "D"),
    "to_chars": ("#d62728", "^"),
    "dconv": ("#9467bd", "v"),
    "memcpy": ("#7f7f7f", "P"),
}


def label_text(label):
    """The README's case label without the table's escapes."""
    return label.replace("\\|", "|")


def draw(out, runs):
    cases = [(case, label) for case, label, _ in CASES if any(case in r for r in runs)]
    rows = len(cases)
    # Text stays text in the SVG, and the file does not change from one
    # drawing of the same runs to the next.
    plt.rcParams.update({"svg.fonttype": "none", "svg.hashsalt": "format_bench"})
    fig, ax = plt.subplots(figsize=(9, 0.32 * rows + 2.2))
    step = 0.8 / len(PEERS)
    for k, (peer, title) in enumerate(PEERS):
        colour, marker = STYLE[peer]
        ys, xs, lows, highs, hollow = [], [], [], [], []
        for i, (case, _) in enumerate(cases):
            seen = ratios([r for r in runs if case in r], case, peer)
            if not seen:
                continue
            m = statistics.median(seen)
            ys.append(rows - 1 - i + 0.4 - (k + 0.5) * step)
            xs.append(m)
            lows.append(m - min(seen))
            highs.append(max(seen) - m)
            hollow.append(differs(runs, case, peer))
        if not xs:
            continue
        ax.errorbar(xs, ys, xerr=[lows, highs], fmt="none", ecolor=colour, elinewidth=1, capsize=2)
        filled = [(x, y) for x, y, h in zip(xs, ys, hollow) if not h]
        empty = [(x, y) for x, y, h in zip(xs, ys, hollow) if h]
        if filled:
            ax.scatter(*zip(*filled), color=colour, marker=marker, s=18, label=title, zorder=3)
        if empty:
            ax.scatter(*zip(*empty), facecolors="none", edgecolors=colour, marker=marker, s=18,
                       label=f"{title} (differs)", zorder=3)
    ax.axvline(1.0, color="black", linewidth=0.8)
    ax.set_xscale("log")
    ax.set_yticks([rows - 1 - i for i in range(rows)])
    ax.set_yticklabels([label_text(label) for _, label in cases], fontsize=8)
    ax.set_ylim(-0.6, rows - 0.4)
    ax.set_xlabel("peer's time / sprintf_s's time (log scale; right of 1: sprintf_s is faster)")
    ax.grid(axis="x", which="both", linewidth=0.3, alpha=0.5)
    # Below the axes, where it hides no case.
    ax.legend(fontsize=7, loc="upper center", bbox_to_anchor=(0.5, -0.6 / rows - 0.04), ncol=4)
    ax.set_title(f"sprintf_s against its peers, median and spread of {len(runs)} run(s)", fontsize=10)
    fig.tight_layout()
    fig.savefig(out, format="svg", metadata={"Date": None})


def main(argv):
    if len(argv) < 3:
        print("usage: chart.py OUT.svg FIRST.json [MORE.json ...]", file=sys.stderr)
        sys.exit(2)
    draw(argv[1], [load(p) for p in argv[2:]])


if __name__ == "__main__":
    main(sys.argv)
