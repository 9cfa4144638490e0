#!/usr/bin/env bash
# build-windows.sh: cross-builds the Windows programs with mingw-w64 and packs
# dist/xlsx-header-repeat-<version>-windows-x64.zip. libzip, expat and pugixml are built from
# Debian's own source packages into build-windows/deps, once; later runs reuse them.
# With --test it also runs the tests under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/install-deps.sh --windows

build=$root/build-windows
deps=$build/deps
prefix=$deps/prefix
toolchain=$root/cmake/mingw-w64-x86_64.cmake
mkdir -p "$deps/src"

cross_cmake() {  # source folder, build folder, options...
  local source=$1 binary=$2
  shift 2
  cmake -S "$source" -B "$binary" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DXHR_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >/dev/null
  cmake --build "$binary" >/dev/null
  cmake --install "$binary" >/dev/null
}

# Debian's source of a package, unpacked under deps/src; the newest revision the archive still has.
fetch_source() {  # package
  local package=$1 version
  ( cd "$deps/src"
    for version in '' $(apt-cache showsrc "$package" | sed -n 's/^Version: //p' | sort -rV); do
      if apt-get source -q "$package${version:+=$version}" >/dev/null 2>&1; then
        exit 0
      fi
    done
    echo "无法取得 $package 的 Debian 源码包" >&2
    exit 1 )
}

build_dependency() {  # package, cmake options...
  local package=$1
  shift
  [ -e "$deps/$package.done" ] && return 0
  echo "交叉编译 $package（只在第一次）"
  rm -rf "$deps/src/$package"-* "$deps/src/$package"_*
  fetch_source "$package"
  local source
  source=$(find "$deps/src" -maxdepth 1 -type d -name "$package-*" | head -n 1)
  if [ "$package" = expat ]; then
    # Debian's security patches test `#if XML_DTD == 1`, but the CMake header defines XML_DTD empty.
    sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/' "$source/expat/expat_config.h.cmake"
    source=$source/expat
  fi
  cross_cmake "$source" "$deps/build-$package" "$@"
  basename "$(find "$deps/src" -maxdepth 1 -name "${package}_*.dsc" | head -n 1)" >"$deps/$package.done"
}

build_dependency pugixml -DPUGIXML_BUILD_TESTS=OFF
build_dependency expat -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
  -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF
build_dependency libzip -DZLIB_USE_STATIC_LIBS=ON -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
  -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
if [ ! -e "$deps/googletest.done" ]; then
  echo "交叉编译 googletest（只在第一次）"
  cross_cmake /usr/src/googletest "$deps/build-googletest" -Dgtest_disable_pthreads=OFF
  dpkg-query -W -f='googletest ${Version}\n' googletest >"$deps/googletest.done"
fi

# The licence texts that travel with the programs: the upstream ones of the libraries linked in,
# and Debian's copyright files of zlib and of the mingw-w64 runtime (winpthreads is linked in too).
licences=$prefix/licenses
mkdir -p "$licences"
src_of() { find "$deps/src" -maxdepth 1 -type d -name "$1-*" | head -n 1; }
cp "$(src_of libzip)/LICENSE" "$licences/libzip.txt"
cp "$(src_of expat)/expat/COPYING" "$licences/expat.txt"
cp "$(src_of pugixml)/LICENSE.md" "$licences/pugixml.txt"
cp /usr/share/doc/libz-mingw-w64-dev/copyright "$licences/zlib.txt"
cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$licences/mingw-w64.txt"

PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig:/usr/x86_64-w64-mingw32/lib/pkgconfig \
  cmake -S . -B "$build/project" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DXHR_WINDOWS_PREFIX="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DXHR_WERROR=ON "-DCMAKE_EXE_LINKER_FLAGS=-static -s"
cmake --build "$build/project"
cmake --build "$build/project" --target windows-package

if [ "${1:-}" = "--test" ]; then
  bash scripts/test-windows.sh "$build/project"
fi
