#!/usr/bin/env bash
# Runs a screenplay through the runner and checks the state it ends in.
#   screenplay_test.sh STATE RUNNER FILE.demo [TEXT]
# STATE: the exit state wanted (2 finished, 3 failed, ...); TEXT: a text the
# log must hold. With STATE 4 a real mouse click (xdotool) is sent into the
# window once it is up, and the run must end interrupted.
set -uo pipefail
want=$1 runner=$2 screenplay=$3 text=${4:-}
log=$(mktemp "${TMPDIR:-/tmp}/screenplay-log.XXXXXX")
trap 'rm -f "$log"' EXIT
if [ "$want" = 4 ]; then
  "$runner" "$screenplay" 2>"$log" &
  pid=$!
  # The window appears, the player starts; then a real click on it. The
  # window is looked up once the player runs: SDL may replace the first X
  # window of that name when its renderer needs another visual.
  for _ in $(seq 50); do grep -q "Demo-Szene" "$log" && break; sleep 0.1; done
  window=$(xdotool search --sync --name '^Testfenster$' | head -n1)
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xdotool mousemove --sync $((X + 400)) $((Y + 300)) click 1
  wait "$pid"
  got=$?
else
  "$runner" "$screenplay" 2>"$log"
  got=$?
fi
cat "$log" >&2
if [ "$got" != "$want" ]; then
  echo "state $got, wanted $want" >&2
  exit 1
fi
if [ -n "$text" ] && ! grep -qF -- "$text" "$log"; then
  echo "the log lacks: $text" >&2
  exit 1
fi
