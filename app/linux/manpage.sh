#!/usr/bin/env bash
# manpage.sh VERSION CHANGELOG SOURCE OUT.1.gz [PROGRAM]: writes a manual page, compressed as
# Debian wants it (gzip -9n). Without PROGRAM, SOURCE is the page itself, with @VERSION@ and @DATE@
# to fill in; with PROGRAM, the page is made by help2man from PROGRAM --help, and SOURCE is
# help2man's include file. The date is that of the changelog's latest entry, not today's, so that
# the same sources always give the same package.
set -euo pipefail
[ $# -eq 4 ] || [ $# -eq 5 ] || { echo "usage: $0 VERSION CHANGELOG SOURCE OUT.1.gz [PROGRAM]" >&2; exit 2; }
version=$1 changelog=$2 source=$3 out=$4 program=${5:-}

released=$(sed -n 's/^ -- .*>  //p' "$changelog" | head -n 1)
epoch=$(date -u -d "$released" +%s) || { echo "$changelog: no date in its latest entry" >&2; exit 1; }
page=$out.tmp
if [ -n "$program" ]; then
  # -L C.UTF-8: in help2man's default C locale every Chinese character of --help becomes "?".
  SOURCE_DATE_EPOCH=$epoch help2man -L C.UTF-8 --no-info --section=1 --manual="User Commands" \
    --source="xlsx-header-repeat $version" --version-string="$(basename "$program") $version" \
    --include="$source" --output="$page" "$program"
else
  sed -e "s/@VERSION@/$version/g" -e "s/@DATE@/$(LC_ALL=C date -u -d "@$epoch" "+%B %Y")/g" "$source" >"$page"
fi
# groff breaks lines only at spaces, and a sentence in Chinese has none: give it a break point
# (\:) between two Han characters, and after Chinese punctuation that ends a phrase, but never
# before punctuation that must not start a line. Where such a sentence goes on in the next line of
# the source, the two lines are joined, as a line end would show as a space. Requests (lines that
# start with a dot) and the NAME line, which whatis reads as it stands, are left alone. Such lines
# have few spaces or none to stretch, so the page is set ragged right (.ad l), not justified.
perl -Mutf8 -CSD -0777 -i -pe '
  my ($han, $opens, $closes) = (q(\p{sc=Han}), q(（“‘), q(，。；：、！？）”’));
  my ($head, $body) = /\A(.*?^\.SH\s+"?NAME"?\n.*?\n)(.*)\z/ms or die "no NAME section\n";
  1 while $body =~ s/^([^.\x27\n][^\n]*[$han$closes])\n(?=[$han$opens])/$1\\:/mg;
  $body =~ s/^([^.\x27\n].*)$/$1 =~ s{([$han$closes])(?=[$han$opens])}{$1\\:}gr/mge;
  $head =~ s/^(\.TH .*\n)/$1.ad l\n/m;
  $_ = $head . $body' "$page"
gzip -9n -c "$page" >"$out.tmp.gz"
mv "$out.tmp.gz" "$out"
rm -f "$page"
