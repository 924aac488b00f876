#!/usr/bin/env bash
# Checks that the main window's components depend on each other in one
# direction: a component's files (its header and the .cpp files that define
# its members) include the headers of components built before it and never
# of one built after it, and window_host.h includes none. The order is the
# table of doc/window.md ("The components"), the order main_window.h builds
# them in; a component built later reaches an earlier one by a reference, an
# earlier one tells a later one of a change through a callback the later one
# sets. Reads the sources as text: no build needed. Names every include
# against the order, exit 1 when there is any.
#
# A .cpp file belongs to the component whose members it defines most often,
# else to the component whose header it includes first; files of the window
# itself (MainWindow's members) and free helpers belong to none and may
# include every header.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

# The table's rows in order: "| component | `header` | owns |".
headers=$(awk '
  /^## / { inTable = $0 == "## The components" }
  inTable && /^\| [^-]/ {
    split($0, cell, "|")
    header = cell[3]
    if (header !~ /`[a-z_]+\.h`/) next
    gsub(/[ `]/, "", header)
    print header
  }
' doc/window.md)
if [ -z "$headers" ]; then
  echo "check-components: no component table in doc/window.md" >&2
  exit 2
fi

declare -A rank owner
n=0
for header in $headers; do
  if [ ! -f "mainwindow/$header" ]; then
    echo "check-components: doc/window.md names mainwindow/$header, which does not exist" >&2
    exit 2
  fi
  rank[$header]=$n
  n=$((n + 1))
  # The classes and structs the header defines belong to its component.
  while read -r name; do
    owner[$name]=$header
  done < <(sed -nE 's/^(class|struct) ([A-Za-z_][A-Za-z0-9_]*)( final)?( *:[^;]*)? *\{.*/\2/p' "mainwindow/$header")
done

# The component a file belongs to; empty for none.
componentOf() {
  local file=$1 base
  base=$(basename "$file")
  if [ -n "${rank[$base]:-}" ]; then
    echo "$base"
    return
  fi
  case "$file" in *.cpp) ;; *) return ;; esac
  local best="" count=0 name c
  while read -r c name; do
    if [ -n "${owner[$name]:-}" ] && [ "$c" -gt "$count" ]; then
      best=${owner[$name]}
      count=$c
    fi
  done < <(sed -nE 's/^[A-Za-z].*[^A-Za-z0-9_:]([A-Z][A-Za-z0-9_]*)::~?[A-Za-z_][A-Za-z0-9_]*\(.*/\1/p' "$file" |
    sort | uniq -c)
  if [ -z "$best" ]; then
    local first
    first=$(sed -nE 's|^#include "mainwindow/([a-z_]+\.h)".*|\1|p' "$file" | head -n 1)
    if [ -n "$first" ] && [ -n "${rank[$first]:-}" ]; then best=$first; fi
  fi
  echo "$best"
}

bad=0
for file in mainwindow/*.h mainwindow/*.cpp; do
  if [ "$file" = mainwindow/window_host.h ]; then
    mine=-1
    what="window_host.h offers what the window itself provides and"
  else
    component=$(componentOf "$file")
    if [ -z "$component" ]; then continue; fi
    mine=${rank[$component]}
    what="a file of ${component%.h}"
  fi
  while IFS=: read -r line header; do
    theirs=${rank[$header]:-}
    if [ -n "$theirs" ] && [ "$theirs" -gt "$mine" ]; then
      if [ "$mine" -lt 0 ]; then
        echo "$file:$line: #include \"mainwindow/$header\": $what includes no component's header"
      else
        echo "$file:$line: #include \"mainwindow/$header\": $what includes a component built after it" \
          "(the order: doc/window.md)"
      fi
      bad=$((bad + 1))
    fi
  done < <(sed -nE 's|^#include "mainwindow/([a-z_]+\.h)".*|\1|; T; =; p' "$file" | paste -d: - -)
done
if [ "$bad" -gt 0 ]; then
  echo "check-components: $bad include$([ "$bad" -eq 1 ] || echo s) against the components' order" >&2
  exit 1
fi
