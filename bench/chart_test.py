#!/usr/bin/env python3
"""chart.py on a small run (bench/testdata/format_run.json): it draws an SVG
that names the cases and peers of the run, the same file twice over, and a
file that is not a run is one line on stderr and exit status 2.
usage: chart_test.py"""
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "testdata", "format_run.json")
failures = []


def check(what, ok):
    if not ok:
        failures.append(what)


def chart(*args):
    p = subprocess.run([sys.executable, os.path.join(HERE, "safe_format", "chart.py"), *args],
                       capture_output=True, text=True)
    return p.returncode, p.stderr


with tempfile.TemporaryDirectory() as tmp:
    out = os.path.join(tmp, "chart.svg")
    rc, err = chart(out, FIXTURE, FIXTURE)
    check(f"a run is drawn: exit 0 and nothing on stderr, not {rc}: {err!r}", rc == 0 and err == "")
    text = ""
    if rc == 0:
        with open(out) as f:
            text = f.read()
        try:
            ET.fromstring(text)
        except ET.ParseError as e:
            check(f"the SVG parses as XML: {e}", False)
    for name in ('"%d" of 12345', '"%e" of random bit patterns', '"%s" of 10,000 chars', "std::to_chars", "memcpy",
                 "stb_sprintf (differs)"):
        check(f"the chart names {name}", name.replace('"', "&quot;") in text or name in text)
    check("a case not in the run is left out", "INT64_MIN" not in text)

    again = os.path.join(tmp, "again.svg")
    chart(again, FIXTURE, FIXTURE)
    with open(again) as f:
        check("the same runs draw the same file", f.read() == text)

    bad = os.path.join(tmp, "half.json")
    with open(bad, "w") as f:
        f.write('{"benchmarks": [')
    rc, err = chart(os.path.join(tmp, "bad.svg"), FIXTURE, bad)
    check(f"a bad file: exit status 2 and one line naming it, not {rc}: {err!r}",
          rc == 2 and err.count("\n") == 1 and bad in err)

for f in failures:
    print("FAIL:", f)
print(f"chart_test: {'all passed' if not failures else f'{len(failures)} failed'}")
sys.exit(1 if failures else 0)
