#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"
"$top/tools/build.sh"
build="${TAVRI_BUILD:-$top/build/release}"
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"

# Fuzzing step: build the libFuzzer targets (clang, build/fuzz), replay their
# seed corpora and fuzz each for a few seconds; a crash or broken check fails
# the run. Skipped when ctest arguments pick a subset of the tests.
if [ $# -eq 0 ]; then
  "$top/tools/fuzz.sh" --ci
fi
