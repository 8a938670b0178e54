#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# ./dev windows: cross-builds the client for 64-bit Windows (the program, its installer
# and zip, the behaviour and token suites and the native backend's stories), then runs
# the suites under Wine with CTest (arguments go to CTest).
# ./dev windows-package (build.sh --package): the same build without the tests; prints
# the installer and the zip it made.
# The third-party parts come from the cache that build-deps.sh fills once per machine; the
# build tree is ./build-windows (KELDAR_WINDOWS_BUILD_DIR moves it).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${KELDAR_WINDOWS_BUILD_DIR:-$root/build-windows}
package_only=false
if [ "${1:-}" = --package ]; then
  package_only=true
  shift
fi

prefix=$(bash "$here/build-deps.sh")
extra=()
[ "${CI:-}" != "" ] && extra+=(-DKELDAR_WERROR=ON)
PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH= \
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_FIND_ROOT_PATH="$prefix" \
  -DOPENSSL_ROOT_DIR="$prefix" -DOPENSSL_USE_STATIC_LIBS=ON -DKELDAR_BUILD_QT=OFF \
  -DKELDAR_SOFTHSM2_DLL="$prefix/bin/libsofthsm2.dll" "${extra[@]}" >/dev/null
if $package_only; then
  cmake --build "$build" -j "$(nproc)" --target windows-package
  ls "$build"/package/keldar-cliente-*-setup.exe "$build"/package/keldar-cliente-*-win64.zip
  exit 0
fi
cmake --build "$build" -j "$(nproc)"
cd "$build" && ctest --output-on-failure -j "$(nproc)" "$@"
