#!/usr/bin/env bash
# deb_src_test.sh: scripts/deb-src-entries.sh against made-up apt folders: the deb-src entries it
# derives for a machine behind a mirror must name exactly that mirror's URIs, suites, components
# and keys, in both of apt's formats, and nothing of a disabled entry or a file apt ignores.
set -euo pipefail

script=$(cd "$(dirname "$0")/../../scripts" && pwd)/deb-src-entries.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# entries NAME KIND: what the script prints for the apt folder $tmp/NAME.
entries() { XHR_APT_ETC=$tmp/$1 bash "$script" "$2"; }
expect() {
  local name=$1 kind=$2 want=$3 got
  got=$(entries "$name" "$kind") || { fail "$name $kind: exit status $?"; return; }
  [ "$got" = "$want" ] || { fail "$name $kind:"; diff <(echo "$want") <(echo "$got") >&2 || true; }
}

# A machine behind a company mirror, on another release, with every trap apt itself ignores.
m=$tmp/mirror
mkdir -p "$m/sources.list.d"
cat >"$m/sources.list.d/mirror.sources" <<'EOF'
# The company mirror.
Types: deb
URIs: http://mirror.example.invalid/debian
Suites: trixie trixie-updates
Components: main contrib
Signed-By: /usr/share/keyrings/mirror-keyring.gpg
Architectures: amd64

types:   deb
uris: http://mirror.example.invalid/debian-security
suites: trixie-security
components: main
# A key written into the entry keeps its continuation lines.
signed-by:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEZmirrorkey
 -----END PGP PUBLIC KEY BLOCK-----

Types: deb
URIs: http://old.example.invalid/debian
Suites: bookworm
Components: main
Enabled: no
EOF
cat >"$m/sources.list" <<'EOF'
# deb http://old.example.invalid/debian bookworm main
deb [signed-by=/usr/share/keyrings/mirror-keyring.gpg arch=amd64] http://mirror.example.invalid/debian trixie main non-free-firmware
  deb http://mirror.example.invalid/extra trixie main   # the extras
#deb-src http://old.example.invalid/debian bookworm main
EOF
printf 'Types: deb\nURIs: http://old.example.invalid/debian\nSuites: bookworm\nComponents: main\n' \
  >"$m/sources.list.d/debian.sources.disabled-by-farm"
echo 'deb http://old.example.invalid/debian bookworm main' >"$m/sources.list.d/old.list.save"

expect mirror sources 'Types: deb-src
URIs: http://mirror.example.invalid/debian
Suites: trixie trixie-updates
Components: main contrib
Signed-By: /usr/share/keyrings/mirror-keyring.gpg
Architectures: amd64

Types: deb-src
uris: http://mirror.example.invalid/debian-security
suites: trixie-security
components: main
signed-by:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEZmirrorkey
 -----END PGP PUBLIC KEY BLOCK-----'
expect mirror list 'deb-src [signed-by=/usr/share/keyrings/mirror-keyring.gpg arch=amd64] http://mirror.example.invalid/debian trixie main non-free-firmware
deb-src http://mirror.example.invalid/extra trixie main'

# Where an enabled deb-src entry exists, in either format, nothing is to be added.
for file in src.sources src.list; do
  rm -rf "$tmp/has-src"; cp -r "$m" "$tmp/has-src"
  if [ $file = src.sources ]; then
    printf 'Types: deb deb-src\nURIs: http://x.invalid/d\nSuites: trixie\nComponents: main\n'
  else
    echo 'deb-src http://x.invalid/d trixie main'
  fi >"$tmp/has-src/sources.list.d/$file"
  expect has-src sources ''
  expect has-src list ''
done

# Without any enabled deb entry there is nothing to derive from, and the script says so.
mkdir -p "$tmp/none/sources.list.d"
cp "$m/sources.list.d/debian.sources.disabled-by-farm" "$tmp/none/sources.list.d/"
printf '# deb http://mirror.example.invalid/debian trixie main\n' >"$tmp/none/sources.list"
if entries none sources >/dev/null 2>"$tmp/err"; then fail "none: no failure without deb entries"; fi
grep -q 'deb' "$tmp/err" || fail "none: no reason given"

[ $failures -eq 0 ] || exit 1
echo ok
