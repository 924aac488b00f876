#!/usr/bin/env bash
# Installs what is missing, builds and runs tavri with the given arguments.
# Without arguments it runs the main job as far as it exists.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"
"$top/tools/build.sh" tavri >/dev/null
bin="${TAVRI_BUILD:-$top/build/release}/app/tavri"
if [ $# -gt 0 ]; then
  exec "$bin" "$@"
fi
exec "$bin" --help
