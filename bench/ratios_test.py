#!/usr/bin/env python3
"""The ratios.py scripts on runs that lack cases and on files that are not
runs: a missing case reads "not in these runs", a bad file is one line on
stderr and exit status 2, never a traceback.
usage: ratios_test.py"""
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
failures = []


def run(script, *paths):
    p = subprocess.run([sys.executable, os.path.join(HERE, script), *paths], capture_output=True, text=True)
    return p.returncode, p.stdout, p.stderr


def check(what, ok):
    if not ok:
        failures.append(what)


with tempfile.TemporaryDirectory() as tmp:
    def write(name, text):
        path = os.path.join(tmp, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    # One case of each benchmark, as a --benchmark_filter run leaves it.
    mem = write("mem.json", json.dumps({"benchmarks": [
        {"name": "copy/8/aligned", "run_name": "copy/8/aligned", "run_type": "iteration", "libc_ns": 2.0,
         "memcpy_s": 1.2, "memcpy_sOptAsm": 1.0, "memcpy_sOptTc": 1.0, "libsafec": 3.0, "call": 0.5, "wrap": 1.1}]}))
    fmt = write("format.json", json.dumps({"benchmarks": [
        {"name": "d_9digits/iterations:1", "run_type": "iteration", "sprintf_s_ns": 10.0, "snprintf_ns": 40.0,
         "stb_ns": 20.0, "fmt_ns": 15.0, "snprintf_ratio": 4.0, "stb_ratio": 2.0, "fmt_ratio": 1.5}]}))
    bad = {
        "missing": (os.path.join(tmp, "none.json"), "No such file"),
        "not JSON": (write("half.json", '{"benchmarks": ['), "not JSON"),
        "no list": (write("other.json", '{"context": {}}'), 'no "benchmarks" list'),
        "entries": (write("odd.json", '{"benchmarks": [1, 2]}'), "not a list of named entries"),
    }

    rc, out, err = run("safe_mem/ratios.py", mem, mem)
    check("safe_mem: a filtered run exits 0", rc == 0 and err == "")
    check("safe_mem: the case it has is judged", "memcpy_s          8 B aligned    <= 1.5 : 1.200 1.200" in out)
    check("safe_mem: a goal whose case is not there", "memcpy_s         16 B aligned    <= 1.5 : not in these runs" in out)
    check("safe_mem: an operation that is not there", "fill: not in these runs" in out)

    rc, out, err = run("safe_format/ratios.py", fmt, fmt, fmt)
    check("safe_format: a filtered run exits 0", rc == 0 and err == "")
    check("safe_format: the case it has", "≥ 3.0x glibc in every run: met |" in out)
    check("safe_format: a case that is not there", '"%lld" of INT64_MIN' in out and
          "| not in these runs |" in out and "NOT met" not in out)

    # The goals against one peer and against the printf peers, and the line
    # of each further "%d": (10.5 - 3.5) / 7 = 1.00 ns.
    ints = write("ints.json", json.dumps({"benchmarks": [
        {"name": "d_12345/iterations:1", "run_type": "iteration", "sprintf_s_ns": 3.5, "snprintf_ns": 30.0,
         "snprintf_ratio": 8.0, "stb_ratio": 2.0, "fmt_ratio": 1.1, "to_chars_ratio": 0.6},
        {"name": "x_deadbeef/iterations:1", "run_type": "iteration", "sprintf_s_ns": 4.0, "snprintf_ratio": 8.0,
         "stb_ratio": 0.9, "fmt_ratio": 1.5, "to_chars_ratio": 0.7},
        {"name": "s_10000/iterations:1", "run_type": "iteration", "sprintf_s_ns": 70.0, "memcpy_ratio": 0.8},
        {"name": "d_8/iterations:1", "run_type": "iteration", "sprintf_s_ns": 10.5, "snprintf_ns": 100.0,
         "snprintf_ratio": 9.5}]}))
    rc, out, err = run("safe_format/ratios.py", ints)
    lines = {line.split(" | ")[0]: line for line in out.splitlines()}
    check("safe_format: within 2x of to_chars and ahead of the printf peers",
          lines.get('| "%d" of 12345', "").endswith(": met |"))
    check("safe_format: one printf peer ahead", lines.get('| "%x" of 0xdeadbeef', "").endswith(": NOT met |"))
    check("safe_format: 1.25x memcpy", lines.get('| "%s" of 10,000 chars', "").endswith(": NOT met |"))
    check("safe_format: each further %d", 'sprintf_s 1.00 ns, glibc 10.00 ns; ≤ 4.0 ns in every run: met' in out)

    rc, out, err = run("safe_format/ratios.py", fmt, write("empty.json", '{"benchmarks": []}'))
    check("safe_format: a case missing from one run", "met in 1 of 2 runs; not in 1 |" in out)

    for script in ("safe_mem/ratios.py", "safe_format/ratios.py"):
        for what, (path, text) in bad.items():
            rc, out, err = run(script, mem, path)
            check(f"{script}, {what}: exit status 2, not {rc}", rc == 2)
            check(f"{script}, {what}: one line naming the file and '{text}', not: {err!r}",
                  err.count("\n") == 1 and err.startswith(f"ratios.py: {path}: ") and text in err)

for f in failures:
    print("FAIL:", f)
print(f"ratios_test: {'all passed' if not failures else f'{len(failures)} failed'}")
sys.exit(1 if failures else 0)
