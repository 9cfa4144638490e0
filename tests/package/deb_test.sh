#!/usr/bin/env bash
# deb_test.sh BUILD_DIR: makes the Debian package from BUILD_DIR with cpack and checks what is in
# it: both programs, their manual pages, the menu entry and its icon, the changelog, the library
# dependencies, that the packaged batch tool runs, and that lintian finds no error or warning in
# the package. As root it also installs the package with dpkg, runs the installed program and
# removes the package again, unless the package or its files are already on this machine, which
# it must not overwrite or take away.
# Exits 77 (skipped) where there is no dpkg-deb, i.e. not on Debian or a relative.
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }

[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
[ -f "$build/CPackConfig.cmake" ] || fail "no CPackConfig.cmake in $build"
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool not found"; exit 77; }
done
command -v lintian >/dev/null || fail "lintian not found (scripts/install-deps.sh installs it)"

package=xlsx-header-repeat
tmp=$(mktemp -d)
installed_here=0
cleanup() {
  # A run that stops half way must not leave its package on the machine.
  if [ $installed_here -eq 1 ]; then dpkg -r "$package" >/dev/null 2>&1 || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

# cpack names the file it wrote; taking it from there keeps the check off any older package
# lying in the same folder.
(cd "$build" && cpack -G DEB --config "$build/CPackConfig.cmake") >"$tmp/cpack.log" 2>&1 \
  || { cat "$tmp/cpack.log" >&2; fail "cpack"; }
deb=$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' "$tmp/cpack.log" | tail -n 1)
if [ -z "$deb" ] || [ ! -f "$deb" ]; then cat "$tmp/cpack.log" >&2; fail "cpack named no .deb"; fi
echo "package: $deb ($(stat -c %s "$deb") bytes)"

dpkg-deb --info "$deb" >/dev/null || fail "dpkg-deb cannot read $deb"
[ "$(dpkg-deb --field "$deb" Package)" = "$package" ] || fail "Package is not $package"
version=$(dpkg-deb --field "$deb" Version)
[ -n "$version" ] || fail "no Version"

# Files: regular files only, as paths from /.
dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $NF); print $NF }' >"$tmp/files"
desktop=/usr/share/applications/$package.desktop
icon=/usr/share/icons/hicolor/256x256/apps/$package.png
for f in /usr/bin/xlsx-header-repeat /usr/bin/xlsx-header-repeat-cli "$desktop" "$icon" \
         /usr/share/man/man1/xlsx-header-repeat.1.gz /usr/share/man/man1/xlsx-header-repeat-cli.1.gz \
         /usr/share/doc/$package/copyright /usr/share/doc/$package/changelog.gz; do
  grep -qxF "$f" "$tmp/files" || fail "$f missing from the package"
done

# The libraries come from dpkg-shlibdeps; a package without them installs but does not start.
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
for dep in libqt6widgets6 libzip4 libexpat1 libpugixml1v5 qt6-qpa-plugins; do
  grep -qE "(^|, )$dep( |,|$)" <<<"$depends" || fail "Depends lacks $dep"
done

dpkg-deb -x "$deb" "$tmp/root"
grep -qxF 'Name=表头复制' "$tmp/root$desktop" || fail "menu entry is not named 表头复制"
grep -qxF 'Exec=xlsx-header-repeat %f' "$tmp/root$desktop" || fail "menu entry does not start the window"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$tmp/root$desktop" || fail "desktop-file-validate"
fi
# A PNG's width and height stand at bytes 16 to 23; the folder promises 256x256.
[ "$(od -An -tx1 -j16 -N8 "$tmp/root$icon" | tr -d ' \n')" = "0000010000000100" ] \
  || fail "icon is not a 256x256 PNG"
# A new version needs its own changelog entry; nothing else notices one that is missing.
changelog_version=$(zcat "$tmp/root/usr/share/doc/$package/changelog.gz" | sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p')
[ "$changelog_version" = "$version" ] \
  || fail "the changelog's latest entry (app/linux/changelog) is for '$changelog_version', not $version"
# The batch tool's page takes the Chinese list of options from its --help and the English one from
# app/linux/xlsx-header-repeat-cli.h2m: an option added to the program must reach both.
zcat "$tmp/root/usr/share/man/man1/xlsx-header-repeat-cli.1.gz" >"$tmp/cli.1"
for option in $("$tmp/root/usr/bin/xlsx-header-repeat-cli" --help | grep -o -- '--[a-z-]*' | sort -u); do
  # An option's entry starts a line with its name in bold: \fB\-\-gap\fR G
  entries=$(tag="\\fB${option//-/\\-}\\fR" awk 'index($0, ENVIRON["tag"]) == 1' "$tmp/cli.1" | wc -l)
  [ "$entries" -eq 2 ] \
    || fail "xlsx-header-repeat-cli.1 does not describe $option in both languages"
done

# Info tags are left out: they are hints, not faults.
lintian --allow-root --fail-on error,warning "$deb" >"$tmp/lintian.log" 2>&1 \
  || { cat "$tmp/lintian.log" >&2; fail "lintian"; }
echo "lintian: no errors or warnings"

# Stripping must leave a working program behind.
[ "$("$tmp/root/usr/bin/xlsx-header-repeat-cli" --version)" = "xlsx-header-repeat $version" ] \
  || fail "packaged xlsx-header-repeat-cli --version does not print $version"

if [ "$(id -u)" -ne 0 ]; then
  echo "ok (not root: install and removal not tried)"
  exit 0
fi
if dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null | grep -q '^.i'; then
  echo "ok ($package already installed: install and removal not tried)"
  exit 0
fi
while read -r f; do
  if [ -e "$f" ]; then echo "ok ($f already on this machine: install and removal not tried)"; exit 0; fi
done <"$tmp/files"

installed_here=1
dpkg -i "$deb" >"$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log" >&2; fail "dpkg -i"; }
command -v xlsx-header-repeat-cli >/dev/null || fail "xlsx-header-repeat-cli not on PATH after install"
[ "$(/usr/bin/xlsx-header-repeat-cli --version)" = "xlsx-header-repeat $version" ] \
  || fail "installed xlsx-header-repeat-cli --version does not print $version"

dpkg -r "$package" >"$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log" >&2; fail "dpkg -r"; }
installed_here=0
while read -r f; do
  [ ! -e "$f" ] || fail "$f left behind by dpkg -r"
done <"$tmp/files"
echo "ok (installed, ran and removed)"
