#!/usr/bin/env bash
# install-deps.sh: installs the Debian 12 packages that building, running and testing need.
# Does nothing (and needs no network) when everything is already there.
# With --windows also what the Windows cross build and its tests under wine need, and Debian's
# source packages of the libraries that are built for Windows.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libzip-dev zlib1g-dev libpugixml-dev libexpat1-dev
  qt6-base-dev
  libgtest-dev libgmock-dev
  python3 python3-openpyxl python3-xlsxwriter time
  clang libclang-rt-14-dev
  fonts-noto-cjk
  libreoffice-calc-nogui
  desktop-file-utils dpkg-dev
)
windows=0
if [ "${1:-}" = "--windows" ]; then
  windows=1
  packages+=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev
    googletest dpkg-dev
    wine wine64 locales
    xvfb xauth xdotool imagemagick
  )
fi

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# `apt-get source` needs deb-src lines, which a fresh Debian 12 does not have.
if [ $windows -eq 1 ] && ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo "正在添加 Debian 源码包的软件源（deb-src）"
  $sudo tee /etc/apt/sources.list.d/xlsx-header-repeat-deb-src.sources >/dev/null <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  $sudo apt-get update
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "正在安装缺少的软件包: ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
