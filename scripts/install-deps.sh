#!/usr/bin/env bash
# install-deps.sh: installs the Debian 12 packages that building, running and testing need.
# Does nothing (and needs no network) when everything is already there.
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
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "正在安装缺少的软件包: ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
