#!/usr/bin/env bash
# Plays the guided tour (tavri --testmode) under an X server of its own and
# takes a picture of the screen in every scene: tour_NN_<scene>.png in
# the folder of PICTURE, which gets a copy of the picture of the scene
# "Die Vorschau" (the browsed sample knowledge base with its preview).
# Prints what the tour did and the pictures taken; exits with the tour's
# exit code.
# Usage: demo/tour-screenshot.sh [PICTURE.png]
#   default picture: build/screenshots/tour_vorschau.png
#   TAVRI_BINARY: the program to play (default: installs what is missing and
#   builds it into build/release)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

# A scene's title as part of a file name: ASCII letters, digits and "_".
file_name_of() {
  printf '%s' "$1" | sed 's/ä/ae/g; s/ö/oe/g; s/ü/ue/g; s/Ä/Ae/g; s/Ö/Oe/g; s/Ü/Ue/g; s/ß/ss/g' |
    LC_ALL=C tr -c 'A-Za-z0-9' '_' | LC_ALL=C tr 'A-Z' 'a-z' | sed 's/__*/_/g; s/^_//; s/_$//'
}

if [ "${1:-}" = "--inside-x" ]; then
  bin=$2 png=$3 tour=$4
  folder=$(dirname "$png")
  mkdir -p "$folder"
  rm -f "$folder"/tour_[0-9][0-9]_*.png
  work=$(mktemp -d "${TMPDIR:-/tmp}/tavri-tour.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  # The tour's knowledge bases live in a temporary folder below TMPDIR. The
  # player writes each scene's start to the scene log and, with that set,
  # draws no scene titles over the pictures; its trace says which step runs.
  scenes="$work/scenes"
  # It starts in that folder, in a session of its own: what it leaves behind
  # there (a settings file, its demo folder, a process) is found afterwards.
  (cd "$work" && TMPDIR="$work" GUI_DEMO_SCENES="$scenes" GUI_DEMO_TRACE= exec setsid "$bin" --testmode) \
    >"$work/out" 2>"$work/log" &
  tavri=$!
  # The picture of a scene is taken in its last pause of a second or more,
  # just after that pause has begun: the scene's outcome, and a dialog it
  # shows still open. The line of that pause, per scene in order:
  mapfile -t pauses < <(awk '/^scene /{n++} /^wait [0-9.]+$/{if ($2 + 0 >= 1) at[n] = NR}
                             END{for (i = 1; i <= n; i++) print at[i] + 0}' "$tour")
  shoot() {
    local number=$1 title picture
    title=$(sed -n "${number}p" "$scenes" | cut -f2-)
    picture=$(printf '%s/tour_%02d_%s.png' "$folder" "$number" "$(file_name_of "$title")")
    # The program holds still while the picture is taken: on a busy machine
    # the picture would otherwise show a later step. Its steps count at most
    # 50 ms a frame, so the halt does not shorten any wait.
    sleep 0.15
    kill -STOP "$tavri" 2>/dev/null || true
    local shot=0
    import -window root "$picture" || shot=$?
    kill -CONT "$tavri" 2>/dev/null || true
    if [ "$shot" -eq 0 ]; then
      echo "Bildschirmfoto: $picture ($title)"
      if [ "$title" = "Die Vorschau" ]; then cp "$picture" "$png"; fi
    else
      echo "Bildschirmfoto nicht gemacht: $title" >&2
    fi
  }
  # The log is followed line by line as it grows, until the program ends.
  taken=0
  while IFS= read -r entry; do
    while [ "$taken" -lt "${#pauses[@]}" ] && [ "${pauses[$taken]}" -eq 0 ]; do
      taken=$((taken + 1))
      echo "Szene $taken ohne Pause von einer Sekunde: kein Bildschirmfoto" >&2
    done
    [ "$taken" -lt "${#pauses[@]}" ] || continue
    case "$entry" in
    *"Demo-Trace Zeile ${pauses[$taken]}: wait "*)
      taken=$((taken + 1))
      shoot "$taken"
      ;;
    esac
  done < <(tail -n +1 --pid="$tavri" -F "$work/log" 2>/dev/null)
  code=0
  wait "$tavri" || code=$?
  # The tour runs without settings, removes its folder and starts nothing
  # that outlives it.
  for left in "$work"/tavri.ini "$work"/tavri-demo-*; do
    if [ -e "$left" ]; then echo "Zurückgeblieben: $left"; fi
  done
  for pid in $(pgrep -s "$tavri" || true); do
    echo "Zurückgeblieben: Prozess $pid ($(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null || true))"
    kill "$pid" 2>/dev/null || true
  done
  grep -E 'Demo-|Testmodus|(Datenbank|Dokument) (angelegt|geöffnet)|Datenbank (kopiert|umbenannt|gelöscht)|Beispiel-Datenbank|Suche( "| geschlossen)|Ansicht Offen:|Ordner angelegt|Verschoben in Ordner|(Bild|Anhang) eingefügt|Geöffnet|Schrift fehlt|Neue Antwort|Gelesen|Ungelesen|Neue Maske|Maske gespeichert' "$work/log" |
    grep -v 'Demo-Trace' | sed 's/^INFO: //' || true
  exit "$code"
fi

png=$(realpath -m "${1:-$top/build/screenshots/tour_vorschau.png}")
if [ -z "${TAVRI_BINARY:-}" ]; then
  "$top/tools/setup.sh"
  "$top/tools/build.sh" tavri >/dev/null
fi
bin=${TAVRI_BINARY:-${TAVRI_BUILD:-$top/build/release}/app/tavri}
exec "$top/tools/xvfb-run.sh" "$0" --inside-x "$bin" "$png" "$top/demo/rundgang.demo"
