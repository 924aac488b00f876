#!/usr/bin/env bash
# Installs what is missing, builds and runs tavri with the given arguments.
# Without arguments it imports the sample manifest (demo/beispiel/) into a
# fresh knowledge base in build/demo-run/, replicates it with a copy of its
# file and prints what happened.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"
"$top/tools/build.sh" tavri >/dev/null
bin="${TAVRI_BUILD:-$top/build/release}/app/tavri"
if [ $# -gt 0 ]; then
  exec "$bin" "$@"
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
