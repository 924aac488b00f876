#!/usr/bin/env bash
# Compiles gui/german_catalog.po into the catalog built into the program,
# gui/german_catalog.cpp. The bytes are committed rather than made at build
# time, so a build needs no gettext and every build carries the same catalog;
# the translation test checks that the two files still agree.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mo=$(mktemp)
trap 'rm -f "$mo"' EXIT
msgfmt --check-format --endianness=little -o "$mo" "$top/gui/german_catalog.po"
size=$(stat -c %s "$mo")
{
  cat <<HEAD
// The German catalog of the toolkit's domain "davuzuror", built into the
// program: the .mo image of gui/german_catalog.po (little-endian). Written by
// tools/german-catalog.sh; change the .po and run the script, never this file.
#include "gui/translation.h"

namespace {

alignas(4) constexpr unsigned char kGermanCatalogMo[$size] = {
HEAD
  od -An -v -tx1 "$mo" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//' | tr ' ' '\n' |
    awk '{ printf "%s0x%s,", (NR % 12 == 1 ? "    " : " "), $1; if (NR % 12 == 0) printf "\n" } END { if (NR % 12) printf "\n" }'
  cat <<TAIL
};

}  // namespace

constinit const GuiEmbeddedCatalog gGuiEmbeddedCatalogs[] = {
    {"de", kGermanCatalogMo, sizeof kGermanCatalogMo},
    {nullptr, nullptr, 0},
};
TAIL
} >"$top/gui/german_catalog.cpp"
echo "gui/german_catalog.cpp: $size bytes"
