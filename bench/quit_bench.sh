#!/usr/bin/env bash
# Times closing the window (Alt+F4 through openbox) until the process has
# ended while Strg+R replicates with a host that accepts and never answers,
# and with one that sends a byte every second, against the floor of the same
# close without a run, in the same run. Each case is measured ROUNDS times
# (min, median, max in ms). Runs in a network namespace of its own under an
# X server of its own; needs root (unshare), Xvfb, openbox, xdotool, ss.
# Usage: bench/quit_bench.sh [ROUNDS]   (default: 5)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${TAVRI_BUILD:-$top/build/release}"
rounds=${1:-5}

if [ "${TAVRI_QUIT_BENCH_INSIDE:-}" != 1 ]; then
  "$top/tools/build.sh" tavri >/dev/null
  export TAVRI_QUIT_BENCH_INSIDE=1
  exec unshare -n "$top/tools/xvfb-run.sh" "$0" "$rounds"
fi

ip link set lo up
tavri="$build/app/tavri"
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
export HOME=$work USER=ich LANGUAGE=de LANG=C.UTF-8

openbox >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 200); do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window; then break; fi
  sleep 0.05
done

# The hosts: 7790 takes connections and never accepts them (the kernel
# completes the handshake), 7791 accepts and sends a byte every second.
python3 - <<'PY' &
import socket, threading, time
silent = socket.socket()
silent.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
silent.bind(("127.0.0.1", 7790))
silent.listen(64)
trickle = socket.socket()
trickle.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
trickle.bind(("127.0.0.1", 7791))
trickle.listen(64)
def drip(client):
    try:
        for byte in b"\x16\x03\x03\x40\x00" + b"x" * 100000:
            client.send(bytes([byte]))
            time.sleep(1)
    except OSError:
        pass
while True:
    client, _ = trickle.accept()
    threading.Thread(target=drip, args=(client,), daemon=True).start()
PY
pids+=($!)

printf '{"format":"Tavri-Import","version":1,"name":"Notizen","documents":[]}' >m.json
mkdir kbs
printf '[KnowledgeBase]\nFolder=kbs\n' >tavri.ini
"$tavri" --settings tavri.ini --id ich.id --import m.json kbs/Notizen.kb >/dev/null 2>&1

# One close: the window opens, Strg+R runs with the partner (the question
# whether the knowledge base may replicate is answered with Enter) until its
# connection stands, then Alt+F4. Prints the ms from Alt+F4 to the exit.
close_once() {
  local port=$1
  if [ -n "$port" ]; then
    printf '[KnowledgeBase]\nFolder=kbs\n[Replication]\nAuto=0\n[NetPartners]\n127.0.0.1:%s=\n' "$port" >tavri.ini
  else
    printf '[KnowledgeBase]\nFolder=kbs\n[Replication]\nAuto=0\n' >tavri.ini
  fi
  "$tavri" --settings tavri.ini --id ich.id kbs/Notizen.kb >/dev/null 2>&1 &
  local app=$! win=""
  for _ in $(seq 400); do
    win=$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | head -1) || true
    if [ -n "$win" ]; then break; fi
    sleep 0.05
  done
  sleep 1 # the window draws and takes the keyboard
  xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
  if [ -n "$port" ]; then
    xdotool key --window "$win" ctrl+r
    for i in $(seq 400); do
      if ss -tn state established "( dport = :$port )" | grep -q ":$port"; then break; fi
      # The first time the question whether this knowledge base may
      # replicate comes up: Enter is yes.
      if [ "$i" = 20 ] || [ "$i" = 80 ]; then xdotool key --window "$win" Return; fi
      sleep 0.05
    done
    if ! ss -tn state established "( dport = :$port )" | grep -q ":$port"; then
      echo "quit_bench: no connection to port $port" >&2
      kill "$app"
      return 1
    fi
    sleep 1 # the run now sits in its read of the host's answer
  fi
  local start end
  start=$(date +%s%N)
  xdotool key --window "$win" alt+F4
  wait "$app"
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

printf "%-36s %8s %8s %8s\n" Fall "min ms" "Median" "max ms"
for case in "ohne Lauf (Boden)|" "stummer Rechner|7790" "ein Byte je Sekunde|7791"; do
  name=${case%%|*}
  port=${case#*|}
  times=()
  for _ in $(seq "$rounds"); do times+=("$(close_once "$port")"); done
  sorted=$(printf '%s\n' "${times[@]}" | sort -n)
  printf "%-36s %8s %8s %8s\n" "$name" "$(head -1 <<<"$sorted")" \
    "$(sed -n "$(((rounds + 1) / 2))p" <<<"$sorted")" "$(tail -1 <<<"$sorted")"
done
