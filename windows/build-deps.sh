#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the third-party parts of the Windows build once per machine and prints the
# prefix that holds them: OpenSSL 3 (static, legacy provider built in), SoftHSM2 as a DLL
# and inih, all from Debian's source, GoogleTest from /usr/src/googletest, and pkg-config
# files for inih and for the PKCS#11 header. Each part is keyed by a hash of its recipe,
# the source fetching script, the toolchain file and the compiler's version (SoftHSM2 also
# by its patch and OpenSSL's key); its marker is written only when it has been built, so
# a change rebuilds only the parts it touches.
#   build-deps.sh            -> prints the prefix (building it first when needed)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
toolchain=$root/cmake/mingw-w64-x86_64.cmake
cache=${KELDAR_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/keldar-windows}
triple=x86_64-w64-mingw32
jobs=$(nproc)

common=$( (cat "$here/fetch-sources.sh" "$toolchain"; "$triple-g++-posix" --version; cmake --version) | sha256sum)
deps=$cache/deps
prefix=$deps/prefix
log=$deps/build.log

# A part's key: its recipe (the function's text), what every part shares, and extra
# inputs (a patch, the key of a part it builds on).
part_key() {  # name [extra files or keys...]
  local name=$1
  shift
  ( declare -f "build_$name"; echo "$common"; for extra in "$@"; do [ -f "$extra" ] && cat "$extra" || echo "$extra"; done ) |
    sha256sum | cut -c1-16
}

build_sources() {
  rm -rf "$deps/src"
  bash "$here/fetch-sources.sh" "$deps/src"
}

# A fresh copy of a part's source to build in.
work_copy() {  # name
  rm -rf "$deps/work/$1"
  mkdir -p "$deps/work"
  cp -r "$deps/src/src-$1" "$deps/work/$1"
  cd "$deps/work/$1"
}

build_openssl() {
  work_copy openssl
  CC=gcc-posix CXX=g++-posix ./Configure mingw64 --cross-compile-prefix=$triple- \
    no-shared no-module no-tests --prefix="$prefix" --libdir=lib
  make -j "$jobs" build_libs
  make install_dev
}

build_softhsm2() {
  work_copy softhsm2
  patch -p1 --batch <"$here/softhsm2-mingw.patch"
  # The install directories only shape compiled-in defaults; nothing is installed.
  cmake -S . -B build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_FIND_ROOT_PATH="$prefix" -DOPENSSL_ROOT_DIR="$prefix" -DOPENSSL_USE_STATIC_LIBS=ON \
    -DENABLE_GOST=OFF -DENABLE_EDDSA=OFF -DENABLE_P11_KIT=OFF -DBUILD_TESTS=OFF -DENABLE_STATIC=OFF \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_SYSCONFDIR="$prefix/etc" \
    -DCMAKE_INSTALL_LOCALSTATEDIR="$prefix/var"
  cmake --build build -j "$jobs" --target softhsm2
  cp build/src/lib/libsofthsm2.dll "$prefix/bin/"
}

# inih with Debian's runtime-options patch, as a static library with a pkg-config file.
build_inih() {
  work_copy libinih
  patch -p1 --batch <debian/patches/0002-Add-runtime-options.patch
  patch -p1 --batch <debian/patches/0007-Force-include-stdlib.patch
  $triple-gcc-posix -O2 -c ini.c -o ini.o
  $triple-ar rcs "$prefix/lib/libinih.a" ini.o
  cp ini.h "$prefix/include/"
  printf '%s\n' "prefix=$prefix" 'Name: inih' 'Description: INI parser' 'Version: 59' \
    'Cflags: -I${prefix}/include' 'Libs: -L${prefix}/lib -linih' >"$prefix/lib/pkgconfig/inih.pc"
}

# The PKCS#11 header the Linux build takes from p11-kit: it carries the Windows
# conventions (1-byte packing) itself. Header only: nothing of p11-kit is linked.
build_pkcs11_header() {
  mkdir -p "$prefix/include/p11-kit-1"
  cp -r /usr/include/p11-kit-1/p11-kit "$prefix/include/p11-kit-1/"
  printf '%s\n' "prefix=$prefix" 'Name: p11-kit-1' 'Description: PKCS#11 header' 'Version: 0.24' \
    'Cflags: -I${prefix}/include/p11-kit-1' 'Libs:' >"$prefix/lib/pkgconfig/p11-kit-1.pc"
}

build_googletest() {
  cmake -S /usr/src/googletest -B "$deps/googletest" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix"
  cmake --build "$deps/googletest" -j "$jobs"
  cmake --install "$deps/googletest"
}

# Runs one part unless its marker holds the same key; the marker is written only after
# the part has finished.
run_part() {  # name key
  local marker=$deps/$1.done
  [ -f "$marker" ] && [ "$(cat "$marker")" = "$2" ] && return 0
  [ -n "${announced:-}" ] || echo "dev windows: building the third-party parts for Windows once (log: $log)" >&2
  announced=1
  rm -f "$marker"
  echo "=== $1" >>"$log"
  ( "build_$1" ) >>"$log" 2>&1
  echo "$2" >"$marker"
}

openssl_key=$(part_key openssl)
softhsm2_key=$(part_key softhsm2 "$here/softhsm2-mingw.patch" "$openssl_key")
inih_key=$(part_key inih)
header_key=$(part_key pkcs11_header)
googletest_key=$(part_key googletest)
all="$openssl_key $softhsm2_key $inih_key $header_key $googletest_key"
if [ -f "$deps/done" ] && [ "$(cat "$deps/done")" = "$all" ]; then echo "$prefix"; exit 0; fi

mkdir -p "$cache"
exec 9>"$cache/deps.lock"
flock 9
if [ -f "$deps/done" ] && [ "$(cat "$deps/done")" = "$all" ]; then echo "$prefix"; exit 0; fi
rm -f "$deps/done"
mkdir -p "$deps" "$prefix/bin" "$prefix/lib/pkgconfig" "$prefix/include"
trap 'echo "dev windows: the third-party build failed; see $log" >&2; tail -30 "$log" >&2' ERR
: >"$log"
sources_key=$( (cat "$here/fetch-sources.sh") | sha256sum | cut -c1-16)
run_part sources "$sources_key"
run_part openssl "$openssl_key"
run_part softhsm2 "$softhsm2_key"
run_part inih "$inih_key"
run_part pkcs11_header "$header_key"
run_part googletest "$googletest_key"
echo "$all" >"$deps/done"
echo "$prefix"
