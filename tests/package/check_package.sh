#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: check_package.sh SOURCE-DIR [PACKAGE-DIR | --build OUT-DIR]
# Checks the Debian packages of SOURCE-DIR as a person installing them would meet them: the
# ones in PACKAGE-DIR (what `./dev package` made), or ones built from the source's debian/
# in OUT-DIR (emptied first). Every failed check is reported; the exit status is non-zero
# when any failed.
set -uo pipefail
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

full_version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -SVersion)
version=${full_version%-*}
arch=$(dpkg --print-architecture)
packages=${2:-}
if [ "$packages" = --build ]; then
  packages=${3:?"--build needs a folder"}
  # The program is compiled through ccache when there is one: OUT-DIR keeps its name from
  # run to run, so an unchanged source file is not compiled again. (Whether two builds in
  # two folders give the same bytes is `./dev package --check`'s question, not this one's.)
  if [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] && command -v ccache >/dev/null; then
    export CMAKE_CXX_COMPILER_LAUNCHER=ccache
  fi
  echo "== dpkg-buildpackage in $packages"
  start=$SECONDS
  bash "$source_dir/packaging/build-deb.sh" "$packages" || { echo "FAIL: build-deb.sh"; exit 1; }
  echo "built in $((SECONDS - start)) s"
fi
deb="$packages/keldar-cliente_${full_version}_$arch.deb"
ddeb="$packages/keldar-cliente-dbgsym_${full_version}_$arch.deb"
dsc="$packages/keldar-cliente_${full_version}.dsc"
[ -f "$deb" ] || { ls -l "$packages"; echo "FAIL: no $deb"; exit 1; }
[ -f "$ddeb" ] && pass "debug symbols in $(basename "$ddeb")" || fail "no $ddeb"
[ -f "$dsc" ] && [ -f "$packages/keldar-cliente_$version.orig.tar.gz" ] &&
  [ -f "$packages/keldar-cliente_$full_version.debian.tar.xz" ] && pass "source package $(basename "$dsc")" ||
  fail "no source package $(basename "$dsc") with its orig and debian tarballs"

echo "== control fields"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Version)" = "$full_version" ] && pass "version $full_version" || fail "version $(field Version)"
[ "$(field Homepage)" = "https://keldar-cliente.org" ] && pass "homepage" || fail "homepage $(field Homepage)"
depends=$(field Depends)
echo "Depends: $depends"
echo "Recommends: $(field Recommends)"
# Loaded at run time, so only named by hand: SoftHSM2's module and files, Qt's platform
# plugins and translations. Linked, so found by dpkg-shlibdeps: libc, Qt, OpenSSL, inih.
for package in libsofthsm2 softhsm2-common qt6-qpa-plugins qt6-translations-l10n \
               libc6 libqt6widgets6 libssl3 libinih1; do
  grep -Eq "(^|, )$package( |,|$)" <<<"$depends" && pass "depends on $package" || fail "no dependency on $package"
done
for package in opensc-pkcs11 pcscd; do
  grep -Eq "(^|, )$package( |,|$)" <<<"$(field Recommends)" && pass "recommends $package" ||
    fail "does not recommend $package"
done

echo "== contents"
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's#^\./#/#' >"$scratch/contents"
expected=(
  /usr/bin/keldar-cliente
  /usr/share/applications/keldar-cliente.desktop
  /usr/share/metainfo/org.keldar_cliente.keldar_cliente.metainfo.xml
  /usr/share/man/man1/keldar-cliente.1.gz
  /usr/share/man/pt_BR/man1/keldar-cliente.1.gz
  /usr/share/doc/keldar-cliente/copyright
  /usr/share/doc/keldar-cliente/changelog.Debian.gz
  /usr/share/doc/keldar-cliente/README.md.gz
  /usr/share/icons/hicolor/scalable/apps/keldar-cliente.svg
)
for size in 16 32 48 64 128 256; do
  expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/keldar-cliente.png")
done
for path in "${expected[@]}"; do
  grep -qx "$path" "$scratch/contents" && pass "has $path" || fail "missing $path"
done

echo "== the files themselves"
root="$scratch/root"
dpkg-deb -x "$deb" "$root"
program="$root/usr/bin/keldar-cliente"
if readelf -S "$program" | grep -q '\.debug_info'; then fail "the program keeps its debug information"; else
  pass "the program is stripped"; fi
readelf -S "$program" | grep -q '\.gnu_debuglink' && pass "the program links to its debug file" ||
  fail "no .gnu_debuglink"
build_id=$(readelf -n "$program" | sed -n 's/.*Build ID: \([0-9a-f]*\).*/\1/p')
dpkg-deb -x "$ddeb" "$scratch/dbgsym"
debug_file="$scratch/dbgsym/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug"
if [ -n "$build_id" ] && readelf -S "$debug_file" 2>/dev/null | grep -q '\.debug_info'; then
  pass "debug file for build id $build_id"
else
  fail "no debug file for build id '$build_id'"
fi
for size in 16 32 48 64 128 256; do
  file -b "$root/usr/share/icons/hicolor/${size}x${size}/apps/keldar-cliente.png" | grep -q "PNG image data, $size x $size" &&
    pass "icon ${size} px" || fail "icon ${size} px is not a ${size} x ${size} PNG"
done
file -b "$root/usr/share/icons/hicolor/scalable/apps/keldar-cliente.svg" | grep -q "SVG" &&
  pass "scalable icon" || fail "the scalable icon is not SVG"
desktop-file-validate "$root/usr/share/applications/keldar-cliente.desktop" && pass "desktop-file-validate" ||
  fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/org.keldar_cliente.keldar_cliente.metainfo.xml" &&
  pass "appstreamcli validate" || fail "appstreamcli validate"
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/org.keldar_cliente.keldar_cliente.metainfo.xml" &&
  pass "metainfo names release $version" || fail "metainfo without release $version"
# Both manual pages name this version and are dated with the changelog's last entry (the
# date the build takes for reproducibility), and format without a warning.
date=$(date -u -d "@$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -STimestamp)" +%Y-%m-%d)
for page in man1 pt_BR/man1; do
  file="$root/usr/share/man/$page/keldar-cliente.1.gz"
  zcat "$file" | grep -q "^\.TH KELDAR-CLIENTE 1 \"$date\" \"Keldar Cliente $version\"" &&
    pass "$page page dated $date, version $version" || fail "$page page: $(zcat "$file" | grep '^\.TH')"
  man_warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 "$file" 2>&1 >/dev/null)
  [ -z "$man_warnings" ] && pass "$page page formats without warnings" || fail "$page page: $man_warnings"
done

echo "== hardening"
# dpkg-buildflags' hardening=+all: a position-independent executable, the GOT read-only
# and bound at start, the stack protector, the checked forms of the string functions.
readelf -h "$program" | grep -q "Type: *DYN" && pass "position-independent" || fail "not a PIE"
readelf -d "$program" | grep -q "BIND_NOW" && readelf -l "$program" | grep -q "GNU_RELRO" &&
  pass "relro and bind now" || fail "no -z relro -z now"
symbols=$(readelf --dyn-syms -W "$program")  # whole, so that grep -q cannot cut readelf short
grep -q "__stack_chk_fail" <<<"$symbols" && pass "stack protector" || fail "no stack protector"
grep -Eq "__[a-z]+_chk@" <<<"$symbols" && pass "_FORTIFY_SOURCE" || fail "no _FORTIFY_SOURCE"
# The build folder's path stays out of the program and its debug file.
build_tree=$(cd "$packages" && pwd)/keldar-cliente-$version
if [ -d "$build_tree" ]; then
  if grep -aqF "$build_tree" "$program" "$debug_file"; then fail "the build folder $build_tree is named inside"; else
    pass "no build folder path inside"; fi
fi

echo "== install into a throw-away root, start, remove"
# The dependencies are checked against this machine's packages (a copy of its dpkg
# status); files go to the throw-away root only, and no trigger runs.
admin="$scratch/admin"
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers" "$scratch/inst"
cp /var/lib/dpkg/status "$admin/status"
touch "$admin/available"
not_root=()
[ "$(id -u)" -eq 0 ] || not_root=(--force-not-root)
dpkg_here() { dpkg "${not_root[@]}" --admindir="$admin" --instdir="$scratch/inst" --log=/dev/null "$@"; }
if dpkg_here -i "$deb" "$ddeb" >"$scratch/dpkg.log" 2>&1; then pass "dpkg -i"; else cat "$scratch/dpkg.log"; fail "dpkg -i"; fi
for package in keldar-cliente keldar-cliente-dbgsym; do
  dpkg_here -s "$package" 2>/dev/null | grep -q "^Status: install ok installed" && pass "$package installed" ||
    fail "$package not installed"
done
[ -x "$scratch/inst/usr/bin/keldar-cliente" ] && pass "program in place" || fail "program not in place"
# The package's own autopkgtest, on the installed copy.
if KELDAR_PROGRAM="$scratch/inst/usr/bin/keldar-cliente" AUTOPKGTEST_TMP="$scratch/home" \
  sh "$source_dir/debian/tests/smoke"; then pass "debian/tests/smoke"; else fail "debian/tests/smoke"; fi
dpkg_here -r keldar-cliente-dbgsym keldar-cliente >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; fail "dpkg -r"; }
left=$(find "$scratch/inst" -type f | head)
[ -z "$left" ] && pass "removed without leftovers" || fail "left after removal: $left"

echo "== lintian"
# Every tag, pedantic and informational ones too, is shown; errors and warnings fail the
# test (the tags overridden in debian/ say why there).
lintian --pedantic -I --fail-on error,warning "$packages"/*.changes 2>&1 | grep -v "running with root privileges"
[ "${PIPESTATUS[0]}" -eq 0 ] && pass "lintian" || fail "lintian: errors or warnings"

echo "== $failures failed"
[ "$failures" -eq 0 ]
