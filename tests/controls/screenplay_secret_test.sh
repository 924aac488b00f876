#!/usr/bin/env bash
# Plays a screenplay with the trace on and checks, beyond the state and log
# text screenplay_test.sh checks, that none of the given secrets appears in
# anything the run wrote (log, trace, failure text, standard output).
#   screenplay_secret_test.sh STATE RUNNER FILE.demo TEXT SECRET...
set -uo pipefail
want=$1 runner=$2 screenplay=$3 text=$4
shift 4
export GUI_DEMO_TRACE=
out=$("$(dirname "$0")/../gui/screenplay_test.sh" "$want" "$runner" "$screenplay" "$text" 2>&1)
status=$?
printf '%s\n' "$out"
[ "$status" = 0 ] || exit 1
if ! grep -qF "Demo-Trace Zeile" <<<"$out"; then
  echo "no trace lines were written" >&2
  exit 1
fi
for secret in "$@"; do
  if grep -qF -- "$secret" <<<"$out"; then
    echo "the run wrote a secret: $secret" >&2
    exit 1
  fi
done
