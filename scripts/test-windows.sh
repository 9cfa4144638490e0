#!/usr/bin/env bash
# test-windows.sh BUILD: runs the tests of a Windows build (scripts/build-windows.sh) under wine,
# with a wine server kept running (a cold wine start costs seconds each), the Chinese locale
# that gives wine code page 936, and a virtual display for the window.
set -euo pipefail
build=$(cd "$1" && pwd)
export WINEPREFIX=${WINEPREFIX:-$(dirname "$build")/wine}
export WINEDEBUG=-all
mkdir -p "$WINEPREFIX" "$build/locales"
[ -d "$build/locales/zh_CN.UTF-8" ] || localedef -i zh_CN -f UTF-8 "$build/locales/zh_CN.UTF-8" 2>/dev/null || true
wineserver -p >/dev/null 2>&1 </dev/null &
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
# The first start of a prefix makes its registry and folders; the tests must not pay for it.
timeout 300 wineboot --init >/dev/null 2>&1 </dev/null
ctest --test-dir "$build" --output-on-failure -j2
