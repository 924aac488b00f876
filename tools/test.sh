#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"
# A whole run first checks the layout (.clang-format): a second's work that
# keeps every change from reformatting lines it did not mean to touch. Then
# that includes point down the layers, which no compiler notices: every
# folder sees every header from the top of the tree; and that the main
# window's components include only those built before them.
if [ $# -eq 0 ]; then
  "$top/tools/format.sh" --check
  "$top/tools/check-layers.sh"
  "$top/tools/check-components.sh"
fi
build="${TAVRI_BUILD:-$top/build/release}"
# CI fails on a warning in our code. Only there: on a developer's machine the
# option would stay in the build folder's cache and stop every later build.
# build.sh configures only a fresh folder, so a folder configured before gets
# the option here.
if [ "${CI:-}" = true ]; then
  export TAVRI_CMAKE_ARGS="-DTAVRI_WERROR=ON ${TAVRI_CMAKE_ARGS:-}"
  if [ -f "$build/build.ninja" ]; then
    cmake -B "$build" -DTAVRI_WERROR=ON >/dev/null
  fi
fi
"$top/tools/build.sh"
cd "$build"
# Every test, and every program a test starts, checks the invariants
# (core/invariant.h); so do the fuzzers and the sanitizer run below.
export TAVRI_INVARIANTS=1
ctest --output-on-failure -j "$(nproc)" "$@"

# Fuzzing step: build the libFuzzer targets (clang, build/fuzz), replay their
# seed corpora and fuzz each for a few seconds; a crash or broken check fails
# the run. Then the headless folders' tests once more in that sanitizer build
# (tools/sanitize.sh). Both are skipped when ctest arguments pick a subset of
# the tests.
if [ $# -eq 0 ]; then
  "$top/tools/fuzz.sh" --ci
  TAVRI_BUILD="$build" "$top/tools/sanitize.sh"
fi
