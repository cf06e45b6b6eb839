#!/usr/bin/env bash
# Runs the bench programs on the built tree; figures go to standard output.
set -euo pipefail
build=${1:-build}
"$build/bench/startup/startup_bench" 10
"$build/bench/startup/keytest_bench" 5000
"$build/bench/serial/serial_bench" 30 1
"$build/bench/print/bench_print_wait"
python3 "$(dirname "$0")/../bench/station/bridge_bench.py" "$build"
