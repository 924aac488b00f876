#!/usr/bin/env bash
# Runs the unit tests of the headless folders once more under AddressSanitizer
# and UndefinedBehaviorSanitizer: built in the fuzz build (tools/fuzz.sh, clang
# with both sanitizers), whose libraries are already compiled that way. A
# finding (memory error, undefined behaviour, leak) fails its test.
#
#   tools/sanitize.sh [ctest arguments...]
#
# Tests that run the tavri program run the release build's (TAVRI_BUILD): the
# window's libraries are not built with sanitizers here, and the program is
# tested in the release run. TAVRI_FUZZ_BUILD and TAVRI_DEPS as for fuzz.sh.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${TAVRI_FUZZ_BUILD:-$top/build/fuzz}"
release="${TAVRI_BUILD:-$top/build/release}"
# On a machine with fewer than four cores the network and replication tests
# (long runs of two processes each) are left to the release run, so that the
# whole CI run stays well inside its time; TAVRI_SANITIZE_FOLDERS overrides.
if [ -n "${TAVRI_SANITIZE_FOLDERS:-}" ]; then
  read -r -a folders <<< "$TAVRI_SANITIZE_FOLDERS"
elif [ "$(nproc)" -lt 4 ]; then
  folders=(core kbd richtext store)
else
  folders=(core kbd richtext store replication net)
fi

if [ ! -x "$release/app/tavri" ]; then
  echo "sanitize: $release/app/tavri is missing; build the release first (tools/build.sh)" >&2
  exit 2
fi
if [ ! -f "$build/build.ninja" ]; then
  # Configures the fuzz build without running a target.
  TAVRI_FUZZ_BUILD="$build" "$top/tools/fuzz.sh" --configure
fi
cmake -S "$top" -B "$build" -DTAVRI_TEST_PROGRAM="$release/app/tavri" >/dev/null
targets=()
for f in "${folders[@]}"; do targets+=("tests_$f"); done
cmake --build "$build" --target "${targets[@]}"

label=$(IFS='|'; echo "^(${folders[*]})\$")
# Scratch files in memory, as for the fuzz targets; a finding aborts at once.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
cd "$build"
ctest --output-on-failure -j "$(nproc)" -L "$label" "$@"
