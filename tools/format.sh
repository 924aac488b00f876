#!/usr/bin/env bash
# Lays out our C++ sources with clang-format and the settings of .clang-format.
#
#   tools/format.sh [files...]           rewrites the files (default: every
#                                        tracked .cpp and .h)
#   tools/format.sh --check [files...]   changes nothing; names the files that
#                                        would change and how many lines, exit 1
#                                        when there is any
#
# Generated sources (the compiled German catalog) are left alone.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
check=0
if [ "${1:-}" = --check ]; then check=1; shift; fi
if ! command -v clang-format >/dev/null 2>&1; then
  echo "format: clang-format is not installed (apt-get install clang-format)" >&2
  exit 2
fi
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h' | grep -v -x 'gui/german_catalog.cpp')
fi
if [ $check -eq 0 ]; then
  clang-format -i --style=file "${files[@]}"
  exit 0
fi
# The quick pass runs on every core; only when it finds something are the
# files named with their counts.
if printf '%s\0' "${files[@]}" |
  xargs -0 -P "$(nproc)" -n 16 clang-format --style=file --dry-run --Werror >/dev/null 2>&1; then
  exit 0
fi
changed=0 lines=0
for f in "${files[@]}"; do
  n=$(clang-format --style=file "$f" | diff "$f" - | grep -c '^<' || true)
  if [ "$n" -gt 0 ]; then
    echo "$f: $n lines"
    changed=$((changed + 1)) lines=$((lines + n))
  fi
done
if [ $changed -gt 0 ]; then
  echo "format: $changed files, $lines lines would change (tools/format.sh <files> lays them out)" >&2
  exit 1
fi
