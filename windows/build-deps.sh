#!/usr/bin/env bash
# Builds the third-party parts of the Windows build once per machine and prints the
# prefix that holds them: OpenSSL 3 (static, legacy provider built in), SoftHSM2 as a DLL
# and inih, all from Debian's source, GoogleTest from /usr/src/googletest, and pkg-config
# files for inih and for the PKCS#11 header. The prefix is keyed by a hash of these
# scripts, the SoftHSM2 patch, the toolchain file and the compiler's version; "done" is
# written only when everything is built.
#   build-deps.sh            -> prints the prefix (building it first when needed)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
toolchain=$root/cmake/mingw-w64-x86_64.cmake
cache=${KELDAR_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/keldar-windows}
triple=x86_64-w64-mingw32
jobs=$(nproc)

key=$( (cat "$here/build-deps.sh" "$here/fetch-sources.sh" "$here/softhsm2-mingw.patch" "$toolchain"
        "$triple-g++-posix" --version; cmake --version) | sha256sum | cut -c1-16)
deps=$cache/deps-$key
prefix=$deps/prefix
if [ -f "$deps/done" ]; then echo "$prefix"; exit 0; fi

mkdir -p "$cache"
exec 9>"$cache/deps.lock"
flock 9
if [ -f "$deps/done" ]; then echo "$prefix"; exit 0; fi
rm -rf "$deps"
mkdir -p "$deps" "$prefix/bin" "$prefix/lib/pkgconfig" "$prefix/include"
log=$deps/build.log
echo "dev windows: building OpenSSL, SoftHSM2, inih and GoogleTest for Windows once (log: $log)" >&2
trap 'echo "dev windows: the third-party build failed; see $log" >&2; tail -30 "$log" >&2' ERR

build_openssl() {
  cd "$deps/src/src-openssl"
  CC=gcc-posix CXX=g++-posix ./Configure mingw64 --cross-compile-prefix=$triple- \
    no-shared no-module no-tests --prefix="$prefix" --libdir=lib
  make -j "$jobs" build_libs
  make install_dev
}

build_softhsm2() {
  cd "$deps/src/src-softhsm2"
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
  cd "$deps/src/src-libinih"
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
copy_pkcs11_header() {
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

exec 3>&1 >"$log" 2>&1
bash "$here/fetch-sources.sh" "$deps/src"
(build_openssl)
(build_softhsm2)
(build_inih)
(copy_pkcs11_header)
(build_googletest)
touch "$deps/done"
echo "$prefix" >&3
