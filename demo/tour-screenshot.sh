#!/usr/bin/env bash
# Plays the guided tour (tavri --testmode) under an X server of its own and
# takes a picture of the window while the tour shows the preview of the
# sample knowledge base. Prints what the tour did; exits with its exit code.
# Usage: demo/tour-screenshot.sh [PICTURE.png]
#   default picture: build/screenshots/tour_vorschau.png
#   TAVRI_BINARY: the program to play (default: installs what is missing and
#   builds it into build/release)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = "--inside-x" ]; then
  bin=$2 png=$3
  work=$(mktemp -d "${TMPDIR:-/tmp}/tavri-tour.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  # The tour's knowledge bases live in a temporary folder below TMPDIR.
  TMPDIR="$work" "$bin" --testmode >"$work/out" 2>"$work/log" &
  tavri=$!
  # The scene "Die Vorschau" starts once the preview shows and holds it
  # beyond the 2.5 s its title covers the window.
  until grep -q 'Demo-Szene: Die Vorschau' "$work/log"; do
    kill -0 "$tavri" 2>/dev/null || break
    sleep 0.1
  done
  if grep -q 'Demo-Szene: Die Vorschau' "$work/log"; then
    sleep 3.2
    window=$(xwininfo -name 'Beispiel – Tavri' 2>/dev/null | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
    mkdir -p "$(dirname "$png")"
    if import -window "${window:-root}" "$png"; then
      echo "Bildschirmfoto: $png"
    else
      echo "Bildschirmfoto nicht gemacht" >&2
    fi
  fi
  code=0
  wait "$tavri" || code=$?
  grep -E 'Demo-|Testmodus|(Datenbank|Dokument) (angelegt|geöffnet)|Datenbank (kopiert|umbenannt|gelöscht)|Beispiel-Datenbank|Suche( "| geschlossen)|Ansicht Offen:|Ordner angelegt|Verschoben in Ordner|(Bild|Anhang) eingefügt|Geöffnet|Schrift fehlt' "$work/log" |
    sed 's/^INFO: //' || true
  exit "$code"
fi

png=$(realpath -m "${1:-$top/build/screenshots/tour_vorschau.png}")
if [ -z "${TAVRI_BINARY:-}" ]; then
  "$top/tools/setup.sh"
  "$top/tools/build.sh" tavri >/dev/null
fi
bin=${TAVRI_BINARY:-${TAVRI_BUILD:-$top/build/release}/app/tavri}
exec "$top/tools/xvfb-run.sh" "$0" --inside-x "$bin" "$png"
