#!/usr/bin/env bash
# make_icons.sh: draws the program's icon, a green sheet whose dark header band comes back
# after every few rows, as xlsx-header-repeat.png (256x256, for Linux desktops) and
# xlsx-header-repeat.ico (16 to 256, for the Windows .exe).
# The build does not run this: the two pictures are kept in the repository, so that building
# needs no ImageMagick. Run it again after changing the drawing, and commit both files.
# Needs ImageMagick 6 (Debian's imagemagick package).
set -euo pipefail
cd "$(dirname "$0")"

# The real ImageMagick, not some other `convert` earlier on PATH.
convert=/usr/bin/convert
[ -x "$convert" ] || { echo "需要 ImageMagick（/usr/bin/convert）" >&2; exit 1; }

tile='#21A366'    # the tile: spreadsheet green
header='#0E5C2F'  # the header bands: a darker green, so they stand out as the repeated part
line='#9CC9AE'    # the grid between data rows

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Two header bands, each followed by two data rows; the band is what the program repeats.
"$convert" -size 256x256 xc:none \
  -fill "$tile" -draw 'roundrectangle 8,8 247,247 40,40' \
  -fill white -draw 'roundrectangle 36,36 219,219 12,12' \
  -fill "$header" \
    -draw 'roundrectangle 44,46 211,80 6,6' \
    -draw 'roundrectangle 44,130 211,164 6,6' \
  -stroke "$line" -strokewidth 3 -fill none \
    -draw 'line 44,105 211,105' \
    -draw 'line 44,189 211,189' \
    -draw 'line 100,80 100,130' -draw 'line 156,80 156,130' \
    -draw 'line 100,164 100,211' -draw 'line 156,164 156,211' \
  -stroke white -strokewidth 3 \
    -draw 'line 100,52 100,74' -draw 'line 156,52 156,74' \
    -draw 'line 100,136 100,158' -draw 'line 156,136 156,158' \
  "$tmp/master.png"

# PNG32 keeps the alpha channel even where ImageMagick would pick a palette.
"$convert" "$tmp/master.png" -strip PNG32:xlsx-header-repeat.png

# Each size is scaled from the 256 picture on its own; the .ico keeps them all, and Windows
# picks the one that fits (16 in a title bar, 32 and 48 in Explorer, 256 for large icons).
sizes=(16 24 32 48 64 256)
frames=()
for s in "${sizes[@]}"; do
  "$convert" "$tmp/master.png" -filter Lanczos -resize "${s}x${s}" -strip "PNG32:$tmp/$s.png"
  frames+=("$tmp/$s.png")
done
"$convert" "${frames[@]}" xlsx-header-repeat.ico

echo "已生成 xlsx-header-repeat.png 和 xlsx-header-repeat.ico"
