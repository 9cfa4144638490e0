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
# The first start of a prefix makes its registry and folders; the tests must not pay for it. That
# wine session is then let end (as is one left running on the prefix, by a test run by hand), and
# the tests get a new one: in the session that made the prefix the RPC service never starts, and
# every program that uses COM waits 10 s for it. wine's explorer does, each time the window test
# runs a helper on the window's desktop: on a new prefix that test took minutes, not half a minute.
wineserver -k >/dev/null 2>&1 </dev/null || true
timeout 300 wineboot --init >/dev/null 2>&1 </dev/null
timeout 120 wineserver -w </dev/null || wineserver -k >/dev/null 2>&1 </dev/null || true
wineserver -p >/dev/null 2>&1 </dev/null &
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
# A Chinese Windows has Microsoft YaHei, SimSun, Calibri and Arial; a wine prefix has none of them.
# Debian's stand-ins are listed under those names for this user, as a font installed for one user
# is, so that the windows draw their previews with what Windows would give them.
fonts_reg=$build/windows-fonts.reg
{
  printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts]\r\n'
  while IFS='|' read -r name file; do
    if [ -e "$file" ]; then printf '"%s"="Z:%s"\r\n' "$name" "${file//\//\\\\}"; fi
  done <<'FONTS'
Microsoft YaHei & Microsoft YaHei UI (TrueType)|/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
SimSun & NSimSun (TrueType)|/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
Calibri (TrueType)|/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf
Arial (TrueType)|/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf
FONTS
} >"$fonts_reg"
timeout 120 wine regedit /S "$(winepath -w "$fonts_reg" 2>/dev/null)" >/dev/null 2>&1 </dev/null
# wine's own loader now and then fails an assertion as a process ends, after the test in it has
# passed ("Inconsistency detected by ld.so: dl-fini.c"): a test that fails runs once more, and only
# one that fails twice fails the run.
ctest --test-dir "$build" --output-on-failure -j2 --repeat until-pass:2
