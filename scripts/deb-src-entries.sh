#!/usr/bin/env bash
# deb-src-entries.sh KIND: prints the deb-src entries that `apt-get source` needs, one for every
# enabled deb entry of apt's own configuration, with the same mirrors, suites, components, keys
# and other options: the source packages must come from wherever this machine gets its binary
# packages (a company mirror, a snapshot, another Debian release), or `apt-get update` breaks.
#   KIND sources: the deb822 entries of sources.list.d/*.sources, as deb822 paragraphs
#   KIND list:    the one-line entries of sources.list and sources.list.d/*.list, as lines
# Prints nothing when an enabled deb-src entry is there already. Fails when apt has no enabled
# deb entry at all. Reads the apt configuration folder $XHR_APT_ETC (default /etc/apt); apt
# itself ignores files with other endings (say *.save or *.disabled-by-farm), and so does this.
set -euo pipefail

kind=${1:-}
case "$kind" in
  sources | list) ;;
  *) echo "usage: $0 sources|list" >&2; exit 2 ;;
esac
etc=${XHR_APT_ETC:-/etc/apt}

shopt -s nullglob
files=()
[ -f "$etc/sources.list" ] && files+=("$etc/sources.list")
files+=("$etc"/sources.list.d/*.list "$etc"/sources.list.d/*.sources)
if [ ${#files[@]} -eq 0 ]; then
  echo "在 $etc 里没有找到任何软件源" >&2
  exit 1
fi

status=0
awk -v want="$kind" '
  function has_type(types, t) { return index(" " types " ", " " t " ") > 0 }
  function start_paragraph() { lines = ""; types = ""; enabled = ""; field = "" }
  # Each deb822 paragraph is kept line for line, continuation lines (a key block under Signed-By)
  # included, with only its Types changed; comments are left behind.
  function end_paragraph() {
    if (lines == "") return
    gsub(/[ \t]+/, " ", types)
    off = tolower(enabled) ~ /^[ \t]*(no|false|off|without|disable|0)[ \t]*$/
    if (!off && has_type(types, "deb-src")) has_src = 1
    else if (!off && has_type(types, "deb")) deb822 = deb822 (deb822 == "" ? "" : "\n") "Types: deb-src" lines "\n"
    start_paragraph()
  }
  FNR == 1 { if (in822) end_paragraph(); in822 = FILENAME ~ /\.sources$/; start_paragraph() }
  in822 && /^#/ { next }
  in822 && /^[ \t]*$/ { end_paragraph(); next }
  in822 && /^[ \t]/ {
    if (field == "types") types = types " " $0
    else lines = lines "\n" $0
    next
  }
  in822 {
    colon = index($0, ":")
    field = tolower(colon ? substr($0, 1, colon - 1) : $0)
    value = colon ? substr($0, colon + 1) : ""
    if (field == "types") { types = value; next }
    if (field == "enabled") enabled = value
    lines = lines "\n" $0
    next
  }
  {
    # One-line format: "#" starts a comment anywhere on the line.
    line = $0
    sub(/#.*/, "", line); sub(/^[ \t]+/, "", line); sub(/[ \t]+$/, "", line)
    if (line ~ /^deb-src[ \t]/) has_src = 1
    else if (line ~ /^deb[ \t]/) oneline = oneline "deb-src" substr(line, 4) "\n"
  }
  END {
    if (in822) end_paragraph()
    if (has_src) exit 0
    if (deb822 == "" && oneline == "") exit 3
    printf "%s", want == "sources" ? deb822 : oneline
  }
' "${files[@]}" || status=$?
if [ $status -eq 3 ]; then
  echo "在 $etc 的软件源里没有找到启用的 deb 条目，无法推出对应的 deb-src 条目" >&2
  exit 1
fi
exit $status
