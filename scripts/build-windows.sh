#!/usr/bin/env bash
# build-windows.sh: cross-builds the Windows programs with mingw-w64 and packs
# dist/xlsx-header-repeat-<version>-windows-x64.zip. libzip, expat, pugixml, libdeflate, the drawing
# stack (libpng, pixman, FreeType, cairo), curl (for --send), and nettle and qpdf with libjpeg-turbo
# (for locking files) are built from Debian's own source packages into build-windows/deps, once;
# later runs reuse them.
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

cross_configure() {  # source folder, build folder, options...
  local source=$1 binary=$2
  shift 2
  cmake -S "$source" -B "$binary" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DXHR_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >/dev/null
}
cross_cmake() {  # source folder, build folder, options...
  cross_configure "$@"
  cmake --build "$2" >/dev/null
  cmake --install "$2" >/dev/null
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
    # The archive may lack a revision's Debian part while it still has the upstream tarball (pixman's
    # diff.gz): then build the upstream source the .dsc names.
    local orig
    orig=$(find . -maxdepth 1 -name "${package}_*.orig.tar.*" ! -name '*.asc' | head -n 1)
    if [ -n "$orig" ] && ls "${package}"_*.dsc >/dev/null 2>&1; then
      echo "$package：Debian 的补丁部分缺失，使用上游源码 $orig" >&2
      tar xf "$orig"
      exit 0
    fi
    echo "无法取得 $package 的 Debian 源码包" >&2
    exit 1 )
}
src_of() { find "$deps/src" -maxdepth 1 -type d -name "$1-*" | head -n 1; }

# A dependency is built once; its stamp names the .dsc it was built from.
is_built() { [ -e "$deps/$1.done" ]; }
mark_built() {  # package
  basename "$(find "$deps/src" -maxdepth 1 -name "${1}_*.dsc" | sort -V | tail -n 1)" >"$deps/$1.done"
}
fresh_source() {  # package
  rm -rf "$deps/src/$1"-* "$deps/src/$1"_*
  fetch_source "$1"
}

build_dependency() {  # package, cmake options...
  local package=$1
  shift
  is_built "$package" && return 0
  echo "交叉编译 $package（只在第一次）"
  fresh_source "$package"
  local source
  source=$(src_of "$package")
  if [ "$package" = expat ]; then
    # Debian's security patches test `#if XML_DTD == 1`, but the CMake header defines XML_DTD empty.
    sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/' "$source/expat/expat_config.h.cmake"
    source=$source/expat
  fi
  cross_cmake "$source" "$deps/build-$package" "$@"
  mark_built "$package"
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

# The drawing stack: cairo over FreeType, with pixman and libpng under it, all static.
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig:/usr/x86_64-w64-mingw32/lib/pkgconfig
host=x86_64-w64-mingw32
cross_file=$deps/mingw-w64.meson
cat >"$cross_file" <<EOF
[binaries]
c = '$host-gcc-posix'
cpp = '$host-g++-posix'
ar = '$host-ar'
strip = '$host-strip'
windres = '$host-windres'
pkgconfig = 'pkg-config'

[properties]
pkg_config_libdir = '$PKG_CONFIG_LIBDIR'

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF

build_meson_dependency() {  # package, meson options...
  local package=$1
  shift
  is_built "$package" && return 0
  echo "交叉编译 $package（只在第一次）"
  fresh_source "$package"
  rm -rf "$deps/build-$package"
  meson setup "$deps/build-$package" "$(src_of "$package")" --cross-file "$cross_file" --prefix "$prefix" \
    --libdir lib --buildtype release --default-library static "$@" >/dev/null
  ninja -C "$deps/build-$package" install >/dev/null
  mark_built "$package"
}

# libdeflate 1.14 has a Makefile only, which knows mingw: its static library is libdeflatestatic.lib,
# installed under the name the linker looks for, with the pkg-config file its install would write.
# AR is named because the Makefile cannot derive it from a compiler name ending in -posix.
if ! is_built libdeflate; then
  echo "交叉编译 libdeflate（只在第一次）"
  fresh_source libdeflate
  ( cd "$(src_of libdeflate)"
    make -j"$(nproc)" CC=$host-gcc-posix AR=$host-ar libdeflatestatic.lib >/dev/null
    install -D -m644 libdeflate.h "$prefix/include/libdeflate.h"
    install -D -m644 libdeflatestatic.lib "$prefix/lib/libdeflate.a"
    version=$(sed -n 's/^#define LIBDEFLATE_VERSION_STRING[^"]*"\(.*\)"/\1/p' libdeflate.h)
    mkdir -p "$prefix/lib/pkgconfig"
    sed -e "s|@PREFIX@|$prefix|" -e "s|@LIBDIR@|$prefix/lib|" -e "s|@INCDIR@|$prefix/include|" \
      -e "s|@VERSION@|$version|" libdeflate.pc.in >"$prefix/lib/pkgconfig/libdeflate.pc" )
  mark_built libdeflate
fi

if ! is_built libpng1.6; then
  echo "交叉编译 libpng1.6（只在第一次）"
  fresh_source libpng1.6
  ( cd "$(src_of libpng1.6)"
    ./configure --host=$host CC=$host-gcc-posix --prefix="$prefix" --enable-static --disable-shared >/dev/null
    make -j"$(nproc)" >/dev/null
    make install >/dev/null )
  mark_built libpng1.6
fi
build_meson_dependency pixman -Dtests=disabled -Dgtk=disabled -Dlibpng=disabled -Dopenmp=disabled
build_meson_dependency freetype -Dzlib=system -Dpng=disabled -Dbzip2=disabled -Dbrotli=disabled -Dharfbuzz=disabled
if ! is_built cairo; then
  echo "交叉编译 cairo（只在第一次）"
  fresh_source cairo
  log=$deps/cairo.log
  : >"$log"
  quietly() { "$@" >>"$log" 2>&1 || { tail -n 30 "$log" >&2; echo "cairo 编译失败，详见 $log" >&2; return 1; }; }
  ( cd "$(src_of cairo)"
    # Without DllMain nothing initialises cairo's critical sections, and the first FreeType face
    # would wait for ever on one: the patch initialises them before main() in a static build.
    quietly patch -p1 -i "$root/scripts/patches/cairo-static-mutex-init.patch"
    # Debian's patches change configure.ac. The documentation is not built, so gtk-doc's files
    # are not needed.
    GTKDOCIZE=true quietly autoreconf -fi
    # --static: the configure checks link against the static FreeType, which needs zlib. The search
    # path is part of the command: a later `config.status --recheck` (make may run one) gets back
    # configure's arguments but not this environment, and would then pick the Linux headers.
    PKG_CONFIG="env PKG_CONFIG_LIBDIR=$PKG_CONFIG_LIBDIR pkg-config --static" quietly ./configure --host=$host CC=$host-gcc-posix --prefix="$prefix" \
      --enable-static --disable-shared CPPFLAGS=-DCAIRO_WIN32_STATIC_BUILD=1 \
      --enable-win32 --enable-win32-font --enable-ft --enable-png --enable-pdf \
      --disable-fc --disable-xlib --disable-xlib-xrender --disable-xcb --disable-ps --disable-svg \
      --disable-script --disable-gobject --disable-interpreter --disable-trace --disable-gtk-doc
    # Debian's export-symbols patch and the win32 export file both pass -export-symbols, which
    # libtool refuses; a static library exports nothing anyway.
    quietly make -C src -j"$(nproc)" export_symbols=
    quietly make -C src install export_symbols= )
  mark_built cairo
fi

# libcurl for --send: SMTP over Schannel, Windows' own TLS, so no OpenSSL travels with the tool.
# Every other protocol is left out but HTTP, which Debian's CVE-2023-38039 patch needs to link.
# Unicode: a CA file's UTF-8 name is opened as such, also on a Windows that ignores the manifest's
# UTF-8 code page (before 10 version 1903), where it would be read in the ANSI code page.
build_dependency curl -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DENABLE_UNICODE=ON \
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_LIBPSL=OFF \
  -DCURL_USE_LIBSSH2=OFF -DENABLE_UNIX_SOCKETS=OFF -DCURL_DISABLE_DICT=ON -DCURL_DISABLE_FILE=ON \
  -DCURL_DISABLE_FTP=ON -DCURL_DISABLE_GOPHER=ON -DCURL_DISABLE_IMAP=ON -DCURL_DISABLE_LDAP=ON \
  -DCURL_DISABLE_LDAPS=ON -DCURL_DISABLE_MQTT=ON -DCURL_DISABLE_POP3=ON -DCURL_DISABLE_RTSP=ON \
  -DCURL_DISABLE_SMB=ON -DCURL_DISABLE_TELNET=ON -DCURL_DISABLE_TFTP=ON

# Locking files: nettle's hashes and AES for a workbook's password, qpdf for a PDF's.
# Only nettle's symmetric half is built: the public-key half needs GMP, and locking uses none of it.
if ! is_built nettle; then
  echo "交叉编译 nettle（只在第一次）"
  fresh_source nettle
  ( cd "$(src_of nettle)"
    ./configure --host=$host CC=$host-gcc-posix --prefix="$prefix" --libdir="$prefix/lib" \
      --enable-static --disable-shared --disable-public-key --disable-documentation --disable-openssl >/dev/null
    # Its own sources warn under this compiler; the log keeps them, for a build that fails.
    make -j"$(nproc)" libnettle.a >"$deps/nettle.log" 2>&1 || { tail -n 30 "$deps/nettle.log" >&2; exit 1; }
    make install-headers install-static install-pkgconfig >/dev/null )
  mark_built nettle
fi
# qpdf cannot be built without libjpeg. Its SIMD code would need nasm, and locking never decodes an
# image. Only the library is built, as its install also wants the command-line tools: the files
# qpdf's build looks for are copied by hand.
if ! is_built libjpeg-turbo; then
  echo "交叉编译 libjpeg-turbo（只在第一次）"
  fresh_source libjpeg-turbo
  source=$(src_of libjpeg-turbo)
  cross_configure "$source" "$deps/build-libjpeg-turbo" -DENABLE_SHARED=OFF -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -Wno-dev
  cmake --build "$deps/build-libjpeg-turbo" --target jpeg-static >/dev/null
  install -D -m644 "$deps/build-libjpeg-turbo/libjpeg.a" "$prefix/lib/libjpeg.a"
  install -m644 "$deps/build-libjpeg-turbo/jconfig.h" "$source/jpeglib.h" "$source/jerror.h" "$source/jmorecfg.h" \
    "$prefix/include/"
  install -D -m644 "$deps/build-libjpeg-turbo/pkgscripts/libjpeg.pc" "$prefix/lib/pkgconfig/libjpeg.pc"
  mark_built libjpeg-turbo
fi
# qpdf with its own AES and SHA-2, so that no GnuTLS or OpenSSL travels with the programs.
# Its CMakeLists adds "Advapi32" to every configure check's link, and mingw's import library is
# libadvapi32.a: on a case-sensitive file system each check would then fail without a word, and
# qpdf be configured as if the system lacked what it has.
if ! is_built qpdf; then
  echo "交叉编译 qpdf（只在第一次）"
  fresh_source qpdf
  source=$(src_of qpdf)
  sed -i 's/\(CMAKE_REQUIRED_LIBRARIES\) Advapi32)/\1 advapi32)/' "$source/CMakeLists.txt"
  cross_configure "$source" "$deps/build-qpdf" -DBUILD_STATIC_LIBS=ON -DUSE_IMPLICIT_CRYPTO=OFF \
    -DREQUIRE_CRYPTO_NATIVE=ON -DBUILD_DOC=OFF -DINSTALL_EXAMPLES=OFF
  # The library and its headers: qpdf's tools are not part of the programs.
  cmake --build "$deps/build-qpdf" --target libqpdf >/dev/null
  cmake --install "$deps/build-qpdf" --component dev >/dev/null
  mark_built qpdf
fi

# The licence texts that travel with the programs: the upstream ones of the libraries linked in,
# and Debian's copyright files of zlib, of the mingw-w64 runtime (winpthreads is linked in too), of
# GCC's runtime (libstdc++ and libgcc, linked in by -static) and of CLI11 (header-only, compiled
# into the batch tool). windows/使用说明.txt names each with its licence.
licences=$prefix/licenses
mkdir -p "$licences"
cp "$(src_of libzip)/LICENSE" "$licences/libzip.txt"
cp "$(src_of expat)/expat/COPYING" "$licences/expat.txt"
cp "$(src_of pugixml)/LICENSE.md" "$licences/pugixml.txt"
cp "$(src_of libdeflate)/COPYING" "$licences/libdeflate.txt"
cat "$(src_of cairo)"/COPYING "$(src_of cairo)"/COPYING-LGPL-2.1 "$(src_of cairo)"/COPYING-MPL-1.1 \
  >"$licences/cairo.txt"
cp "$(src_of pixman)/COPYING" "$licences/pixman.txt"
cp "$(src_of freetype)/docs/FTL.TXT" "$licences/freetype.txt"
cp "$(src_of libpng1.6)/LICENSE" "$licences/libpng.txt"
cp "$(src_of curl)/COPYING" "$licences/curl.txt"
# nettle is LGPL 3 or GPL 2; the programs take the LGPL 3, which is additional permissions on the GPL 3.
cat "$(src_of nettle)/COPYING.LESSERv3" "$(src_of nettle)/COPYINGv3" >"$licences/nettle.txt"
cat "$(src_of qpdf)/LICENSE.txt" "$(src_of qpdf)/NOTICE.md" >"$licences/qpdf.txt"
# The IJG's terms are in README.ijg; LICENSE.md holds the BSD terms of libjpeg-turbo's own code.
cat "$(src_of libjpeg-turbo)/LICENSE.md" "$(src_of libjpeg-turbo)/README.ijg" >"$licences/libjpeg-turbo.txt"
cp /usr/share/doc/libz-mingw-w64-dev/copyright "$licences/zlib.txt"
cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$licences/mingw-w64.txt"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$licences/gcc-runtime.txt"
cp /usr/share/doc/libcli11-dev/copyright "$licences/cli11.txt"

cmake -S . -B "$build/project" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DXHR_WINDOWS_PREFIX="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DXHR_WERROR=ON "-DCMAKE_EXE_LINKER_FLAGS=-static -s"
cmake --build "$build/project"
cmake --build "$build/project" --target windows-package

if [ "${1:-}" = "--test" ]; then
  bash scripts/test-windows.sh "$build/project"
fi
