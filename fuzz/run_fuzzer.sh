#!/usr/bin/env bash
# Runs one libFuzzer target for a bounded time.
# usage: run_fuzzer.sh FUZZER SECONDS CORPUS_DIR [SEED_DIR]
set -euo pipefail
fuzzer=$1 seconds=$2 corpus=$3 seeds=${4:-}
mkdir -p "$corpus"
dirs=("$corpus")
[ -n "$seeds" ] && [ -d "$seeds" ] && dirs+=("$seeds")
exec "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
     -rss_limit_mb=2048 "${dirs[@]}"
