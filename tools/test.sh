#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"
"$top/tools/build.sh"
build="${TAVRI_BUILD:-$top/build/release}"
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
