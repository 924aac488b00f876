#!/usr/bin/env bash
# Checks that includes point down the layers: a library folder includes
# headers of the folders it builds on and never of one above it, and the
# folders below the GUI include no SDL, cairo, FreeType or X11 header. The
# tests of a folder (tests/<folder>/) may include what the folder may, the
# test helpers of those folders (tests/<folder>/) and tests/support/. Reads
# the sources as text: no build needed. Names every include that breaks the
# order, exit 1 when there is any.
#
# tests/support/, bench/ and fuzz/ are not checked: they serve many folders
# at once, and each of their files links what it needs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

# The order, bottom first: each library folder and the folders it builds on,
# as its CMakeLists.txt links them (tavri_library DEPS). What those build on
# is allowed as well. A new edge goes into both places.
layers='
core
kbd         core
store       kbd
replication store
net         replication
gui         core
controls    gui
richtext    kbd core
editor      richtext controls gui
dialogs     editor controls gui replication
mainwindow  dialogs editor controls gui net replication store
app         mainwindow net
'

folders=()
while read -r folder _; do
  if [ -n "$folder" ]; then folders+=("$folder"); fi
done <<<"$layers"
dirs=()
for folder in "${folders[@]}"; do
  for dir in "$folder" "tests/$folder"; do
    if [ -d "$dir" ]; then dirs+=("$dir"); fi
  done
done

# grep finds nothing: status 1, not a failure.
includes=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' --include='*.cpp' --include='*.h' \
  -- "${dirs[@]}") || [ $? -eq 1 ]
awk -v layers="$layers" '
  BEGIN {
    count = split(layers, rows, "\n")
    for (r = 1; r <= count; ++r) {
      n = split(rows[r], word, " ")
      if (n == 0) continue
      folder = word[1]
      order[++folders] = folder
      for (i = 2; i <= n; ++i) {
        below = word[i]
        if (!isFolder[below]) {
          printf "check-layers: the table names %s under %s before %s has a row of its own\n",
                 below, folder, below > "/dev/stderr"
          broken = 1
          exit 2
        }
        allowed[folder, below] = 1
        # The table runs bottom up: what `below` may include is known.
        for (f = 1; f < folders; ++f) if (allowed[below, order[f]]) allowed[folder, order[f]] = 1
      }
      isFolder[folder] = 1
      reach[folder] = ""
      for (f = 1; f < folders; ++f) if (allowed[folder, order[f]]) reach[folder] = reach[folder] " " order[f]
      reach[folder] = reach[folder] == "" ? "nothing" : substr(reach[folder], 2)
      headless[folder] = folder != "gui" && !allowed[folder, "gui"]
    }
  }
  {
    # grep -n: path:line:text
    file = $0
    sub(/:.*/, "", file)
    rest = substr($0, length(file) + 2)
    line = rest
    sub(/:.*/, "", line)
    text = substr(rest, length(line) + 2)
    split(file, part, "/")
    folder = part[1]
    inTests = folder == "tests"
    if (inTests) folder = part[2]

    header = text
    sub(/^[[:space:]]*#[[:space:]]*include[[:space:]]*/, "", header)
    quoted = substr(header, 1, 1) == "\""
    header = substr(header, 2)
    sub(/[">].*/, "", header)
    split(header, target, "/")
    top = target[1]
    where = file ":" line ": #include " (quoted ? "\"" header "\"" : "<" header ">") ": "

    if (quoted && top == "tests") {
      helper = target[2]
      if (!inTests) {
        print where folder " is a library and includes no test file"
        ++bad
      } else if (helper != "support" && helper != folder && !allowed[folder, helper]) {
        print where "the tests of " folder " include test helpers of " folder ", of what it builds on (" \
              reach[folder] ") and of tests/support/ only"
        ++bad
      }
    } else if (quoted && isFolder[top] && top != folder && !allowed[folder, top]) {
      print where (inTests ? "the tests of " : "") folder " may not include " top ", a folder above it (" folder \
            " builds on " reach[folder] ")"
      ++bad
    } else if (headless[folder] && header ~ /^(SDL|cairo|ft2build|freetype|X11\/)/) {
      print where "no SDL, cairo, FreeType or X11 header below the GUI (" folder " builds on " reach[folder] ")"
      ++bad
    }
  }
  END {
    if (broken) exit 2
    if (bad) {
      printf "check-layers: %d include%s against the order of the layers (the order: tools/check-layers.sh)\n",
             bad, bad == 1 ? "" : "s" > "/dev/stderr"
      exit 1
    }
  }
' <<<"$includes"
