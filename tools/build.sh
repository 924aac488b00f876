#!/usr/bin/env bash
# Configures (once) and builds. Usage: build.sh [targets...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${TAVRI_BUILD:-$top/build/release}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${TAVRI_CMAKE_ARGS:-} >/dev/null
fi
cmake --build "$build" ${1:+--target "$@"}
