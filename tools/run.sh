#!/usr/bin/env bash
# Installs what is missing, builds and runs tavri with the given arguments.
# Without arguments and with a display it opens the window on the sample
# knowledge base (made once from demo/beispiel/ in build/window-run/, kept
# across runs). Without a display it imports the sample manifest into a fresh
# knowledge base in build/demo-run/, replicates it with a copy of its file,
# prints what happened and how to see the window under Xvfb.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"
"$top/tools/build.sh" tavri >/dev/null
bin="${TAVRI_BUILD:-$top/build/release}/app/tavri"
if [ $# -gt 0 ]; then
  exec "$bin" "$@"
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  home="$top/build/window-run"
  mkdir -p "$home/kbs"
  [ -f "$home/tavri.ini" ] || printf '[KnowledgeBase]\nFolder=kbs\n' >"$home/tavri.ini"
  sample="$home/kbs/Beispiel.kb"
  if [ ! -f "$sample" ]; then
    "$bin" --import "$top/demo/beispiel/manifest.json" "$sample" \
      --settings "$home/tavri.ini" --id "$home/ich.id" 2>&1 | sed -n 's/^INFO: //p'
  fi
  echo "Fenster auf $sample (Einstellungen und ID in $home)"
  # The window moves into the program's folder: every path is absolute.
  exec "$bin" --settings "$home/tavri.ini" --id "$home/ich.id" "$sample"
fi

demo="$top/build/demo-run"
rm -rf "$demo"
mkdir -p "$demo"
cd "$demo"
run() {
  echo "\$ tavri $*"
  local code=0
  "$bin" "$@" --settings tavri.ini --id demo.id >out.txt 2>&1 || code=$?
  sed -n 's/^INFO: //p' out.txt
  rm -f out.txt
  echo "(Exit-Code $code)"
}
run --import "$top/demo/beispiel/manifest.json" beispiel.kb
cp beispiel.kb kopie.kb
run --replicate beispiel.kb kopie.kb
run --replicate kopie.kb
echo
echo "Ergebnis in $demo:"
ls -l "$demo"
echo
echo "Kein Bildschirm (weder DISPLAY noch WAYLAND_DISPLAY gesetzt), daher ohne Fenster."
echo "Das Fenster ohne Bildschirm sehen: demo/tour-screenshot.sh spielt den Rundgang"
echo "(tavri --testmode) unter Xvfb und legt ein Bildschirmfoto der Beispiel-Datenbank"
echo "mit Vorschau ab (build/screenshots/tour_vorschau.png)."
