"""Reading the --benchmark_out JSON of a Google Benchmark run, for the ratios.py scripts."""
import json
import sys


def read_run(path):
    """The list of benchmarks in PATH. A file that is missing or is not the
    JSON of a run is one line on stderr and exit status 2."""
    try:
        with open(path) as f:
            run = json.load(f)
        benchmarks = run["benchmarks"]
        if not isinstance(benchmarks, list) or not all(isinstance(b, dict) and "name" in b for b in benchmarks):
            raise ValueError("its benchmarks are not a list of named entries")
        return benchmarks
    except OSError as e:
        why = e.strerror or str(e)
    except json.JSONDecodeError as e:
        why = f"not JSON (line {e.lineno}: {e.msg})"
    except (KeyError, TypeError):
        why = 'no "benchmarks" list: not the --benchmark_out JSON of a run'
    except ValueError as e:
        why = str(e)
    print(f"{sys.argv[0].rsplit('/', 1)[-1]}: {path}: {why}", file=sys.stderr)
    sys.exit(2)
