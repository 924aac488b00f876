#!/usr/bin/env bash
# Configures (once) and builds. Usage: build.sh [targets...]
# TAVRI_BUILD: build folder (default build/release); TAVRI_DEPS: where fetched
# third-party sources are kept (default build/_deps); TAVRI_CMAKE_ARGS: more
# configure arguments.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${TAVRI_BUILD:-$top/build/release}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    ${TAVRI_DEPS:+-DTAVRI_DEPS_DIR="$TAVRI_DEPS"} ${TAVRI_CMAKE_ARGS:-} >/dev/null
fi
cmake --build "$build" ${1:+--target "$@"}
