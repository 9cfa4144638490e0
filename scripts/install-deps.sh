#!/usr/bin/env bash
# install-deps.sh: installs the Debian 12 packages that building, running and testing need.
# Does nothing (and needs no network) when everything is already there.
# With --windows also what the Windows cross build and its tests under wine need, and Debian's
# source packages of the libraries that are built for Windows.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libzip-dev zlib1g-dev libdeflate-dev libpugixml-dev libexpat1-dev
  qt6-base-dev qt6-translations-l10n
  libcairo2-dev libfreetype-dev libfontconfig-dev fonts-wqy-microhei
  fonts-crosextra-carlito fonts-liberation2
  libgtest-dev libgmock-dev
  libcli11-dev
  python3 python3-openpyxl python3-xlsxwriter time
  clang libclang-rt-14-dev
  fonts-noto-cjk
  libreoffice-calc-nogui poppler-utils libqpdf-dev qpdf python3-gi gir1.2-poppler-0.18
  desktop-file-utils dpkg-dev
  lintian help2man
  libcurl4-openssl-dev python3-aiosmtpd openssl
  libsecret-1-dev libsecret-tools gnome-keyring dbus-daemon
  nettle-dev python3-msoffcrypto-tool python3-uno python3-olefile
)
windows=0
if [ "${1:-}" = "--windows" ]; then
  windows=1
  packages+=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev
    googletest dpkg-dev
    meson ninja-build autoconf automake libtool pkg-config
    wine wine64 locales
    xvfb xauth xdotool imagemagick
  )
fi

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# `apt-get source` needs deb-src entries, which a fresh Debian does not have. They are made from
# the machine's own deb entries, so that sources come from the same mirror and release.
# XHR_APT_ETC names another apt folder than /etc/apt, as for scripts/deb-src-entries.sh.
apt_etc=${XHR_APT_ETC:-/etc/apt}
deb_src=$apt_etc/sources.list.d/xlsx-header-repeat-deb-src
if [ $windows -eq 1 ]; then
  added=0
  for kind in sources list; do
    entries=$(XHR_APT_ETC=$apt_etc bash "$(dirname "$0")/deb-src-entries.sh" "$kind")
    [ -n "$entries" ] || continue
    [ $added -eq 1 ] || echo "正在添加 Debian 源码包的软件源（deb-src）：$deb_src.*"
    printf '%s\n' "$entries" | $sudo tee "$deb_src.$kind" >/dev/null
    added=1
  done
  [ $added -eq 0 ] || $sudo apt-get update
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "正在安装缺少的软件包: ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
