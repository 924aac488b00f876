#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (clang with address and undefined
# behaviour sanitizers) in build/fuzz and runs them on their seed corpora.
#
#   tools/fuzz.sh --ci                  every target for 10 s, as many at once as
#                                       there are cores (the CI step)
#   tools/fuzz.sh --time 600 [name...]  the named targets (default: all), each
#                                       for that many seconds, one after another
#   tools/fuzz.sh --configure           only configures the build folder
#
# A run starts by replaying the seeds of fuzz/corpus/<name>/. Inputs that
# reach new code go to build/fuzz/corpus/<name>/ (a fresh temporary folder with
# --ci), never into fuzz/corpus; a crashing input is kept as
# build/fuzz/artifacts/<name>/crash-*. The exit status is non-zero when any
# target crashed, leaked, hung or broke one of its checks.
# TAVRI_FUZZ_BUILD: build folder; TAVRI_DEPS as for build.sh.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${TAVRI_FUZZ_BUILD:-$top/build/fuzz}"
seconds=60
ci=0
configure_only=0
names=()
while [ $# -gt 0 ]; do
  case "$1" in
    --ci) ci=1; seconds=10 ;;
    --time) seconds="$2"; shift ;;
    --configure) configure_only=1 ;;
    -h|--help) sed -n '2,18p' "$0"; exit 0 ;;
    *) names+=("$1") ;;
  esac
  shift
done
if [ ${#names[@]} -eq 0 ]; then
  for src in "$top"/fuzz/*_fuzz.cpp; do
    n=$(basename "$src" .cpp)
    names+=("${n%_fuzz}")
  done
fi

if [ ! -f "$build/build.ninja" ]; then
  # Our code at -O1 with assertions on and line tables for the reports; the SQLite amalgamation (the only C)
  # optimised and without its internal assertions, which cost much and test
  # nothing of ours.
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
    -DTAVRI_FUZZ=ON -DTAVRI_BENCH=OFF \
    ${TAVRI_DEPS:+-DTAVRI_DEPS_DIR="$TAVRI_DEPS"} >/dev/null
fi
if [ $configure_only -eq 1 ]; then exit 0; fi
cmake --build "$build" --target fuzz_targets

# Scratch files of the targets (identity files, knowledge bases) live in
# memory when the machine offers it: the targets sync files to disk.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

if [ $ci -eq 1 ]; then
  corpora=$(mktemp -d)
  trap 'rm -rf "$corpora"' EXIT
else
  corpora="$build/corpus"
fi
# Runs one target; its report goes to $build/logs/<name>.report, a failure
# leaves <name>.failed beside it.
run_one() {
  local name="$1" bin="$build/fuzz/${1}_fuzz" log="$build/logs/$1.log"
  local dict=()
  if [ -f "$top/fuzz/$name.dict" ]; then dict=(-dict="$top/fuzz/$name.dict"); fi
  # The first folder receives new inputs; the seeds are only read.
  if "$bin" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$name/" "${dict[@]}" \
      "$corpora/$name" "$top/fuzz/corpus/$name" >"$log" 2>&1; then
    summary=$(grep -E '^#[0-9]+' "$log" | tail -n 1 | sed -E 's/^#([0-9]+)[[:space:]]+[A-Z]+[[:space:]]+/\1 runs, /' || true)
    echo "fuzz: $name ok: $summary" >"$build/logs/$name.report"
  else
    { echo "fuzz: $name FAILED (log $log)"
      grep -E -A 30 'ERROR: |property broken|^==[0-9]+==|SUMMARY' "$log" | head -n 60 || tail -n 40 "$log"
    } >"$build/logs/$name.report"
    touch "$build/logs/$name.failed"
  fi
}

# The short CI run fuzzes as many targets at once as there are cores; a long
# run takes them one after another, each with the whole machine.
parallel=1
if [ $ci -eq 1 ]; then parallel=$(nproc); fi
for name in "${names[@]}"; do
  if [ ! -x "$build/fuzz/${name}_fuzz" ]; then
    echo "fuzz: unknown target $name" >&2
    exit 2
  fi
  mkdir -p "$corpora/$name" "$build/artifacts/$name" "$build/logs"
  rm -f "$build/logs/$name.failed" "$build/logs/$name.report"
done
for name in "${names[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  run_one "$name" &
done
wait
failed=()
for name in "${names[@]}"; do
  if [ -f "$build/logs/$name.failed" ]; then
    cat "$build/logs/$name.report" >&2
    failed+=("$name")
  else
    cat "$build/logs/$name.report"
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
