#!/usr/bin/env bash
# Runs a command under an X server of its own (1280x1024x24) and stops the
# server afterwards. Xvfb picks a free display number itself (-displayfd), so
# tests running side by side never race for one.
set -euo pipefail
fifo=$(mktemp -u "${TMPDIR:-/tmp}/tavri-xvfb.XXXXXX")
mkfifo -m 600 "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo" 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -f "$fifo"' EXIT
if ! read -r -t 20 display <"$fifo"; then
  echo "xvfb-run: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$display"
unset WAYLAND_DISPLAY XAUTHORITY
"$@"
