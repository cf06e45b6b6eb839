#!/usr/bin/env bash
# Builds the address parser's libFuzzer target with clang in build-fuzz and
# runs it for a short fixed time, seeded with the unit test's address blocks.
# Exits non-zero when the fuzzer finds a crash; without clang it only says so.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${FUZZ_BUILD:-build-fuzz}
SECONDS_TO_RUN=${FUZZ_TIME:-20}

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ not found, fuzzing skipped"
  exit 0
fi

CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZAVO_FUZZ=ON -DZAVO_TESTS=ON >/dev/null
cmake --build "$BUILD" --target fuzz_fgetzip fuzz_fgetzip_seeds

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
"$BUILD/tests/address/fuzz_fgetzip_seeds" "$corpus"

artifacts="$BUILD/fuzz-artifacts"
mkdir -p "$artifacts"
echo "fuzz: fgetzip for ${SECONDS_TO_RUN}s, $(ls "$corpus" | wc -l) seeds, crashes go to $artifacts/"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  "$BUILD/tests/address/fuzz_fgetzip" -max_total_time="$SECONDS_TO_RUN" -max_len=2048 \
  -artifact_prefix="$artifacts/" "$corpus"
