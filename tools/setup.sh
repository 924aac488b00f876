#!/usr/bin/env bash
# Installs what the build needs on Debian 12 and fetches the pinned SQLite3
# Multiple Ciphers amalgamation. A second run only checks: nothing is fetched
# or installed again.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

packages=(build-essential cmake ninja-build ccache pkg-config
  libsdl2-dev libsdl2-ttf-dev libsdl2-image-dev libfreetype-dev libcairo2-dev libpng-dev libjpeg-dev
  libssl-dev openssl nlohmann-json3-dev libgtest-dev libgmock-dev googletest libbenchmark-dev libargon2-dev
  libx11-dev xvfb xauth xdotool x11-utils imagemagick
  ttf-bitstream-vera fonts-open-sans fonts-dejavu-core fonts-dejavu-extra gettext
  sqlite3 iproute2 util-linux locales
  clang libclang-rt-14-dev clang-format)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# npm may come from NodeSource, whose nodejs conflicts with Debian's npm package.
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# The tests of number parsing run under a German locale, which a fresh
# machine lacks.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "setup: generating the locale de_DE.UTF-8"
  if grep -q '^# *de_DE\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  elif ! grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen
  fi
  locale-gen >/dev/null
fi

"$top/tools/fetch-sqlite.sh" "${TAVRI_DEPS:-$top/build/_deps}"
