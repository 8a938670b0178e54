#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: check_package.sh BUILD-DIR VERSION
# Makes the Debian package of BUILD-DIR in a scratch directory and checks it as a
# person installing it would meet it. Every failed check is reported; the exit status
# is non-zero when any failed.
set -uo pipefail
build=$1
version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

echo "== cpack"
if ! cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  echo "FAIL: cpack"
  exit 1
fi
deb="$scratch/out/keldar-cliente_${version}_amd64.deb"
ddeb="$scratch/out/keldar-cliente-dbgsym_${version}_amd64.ddeb"
[ -f "$deb" ] || { ls -l "$scratch/out"; echo "FAIL: no $deb"; exit 1; }
[ -f "$ddeb" ] && pass "debug symbols in $(basename "$ddeb")" || fail "no $ddeb"

echo "== control fields"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Version)" = "$version" ] && pass "version $version" || fail "version $(field Version)"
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
  /usr/share/metainfo/org.example.keldar_cliente.metainfo.xml
  /usr/share/man/man1/keldar-cliente.1.gz
  /usr/share/doc/keldar-cliente/copyright
  /usr/share/doc/keldar-cliente/changelog.gz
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
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/org.example.keldar_cliente.metainfo.xml" &&
  pass "appstreamcli validate" || fail "appstreamcli validate"
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/org.example.keldar_cliente.metainfo.xml" &&
  pass "metainfo names release $version" || fail "metainfo without release $version"
zcat "$root/usr/share/man/man1/keldar-cliente.1.gz" | grep -q "Keldar Cliente $version" &&
  pass "manual page names version $version" || fail "manual page without version $version"
man_warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 "$root/usr/share/man/man1/keldar-cliente.1.gz" 2>&1 >/dev/null)
[ -z "$man_warnings" ] && pass "manual page formats without warnings" || fail "manual page: $man_warnings"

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
# Started offscreen with its own home, it opens its window and runs until killed; a
# missing library or plug-in ends it at once.
home="$scratch/home"
mkdir -p "$home"
HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$scratch QT_QPA_PLATFORM=offscreen \
  timeout 10 "$scratch/inst/usr/bin/keldar-cliente" >"$scratch/run.log" 2>&1
status=$?
if [ "$status" -eq 124 ] && [ -f "$home/data/keldar-cliente/softhsm2.conf" ]; then
  pass "the installed program starts and prepares the embedded token"
else
  cat "$scratch/run.log"
  fail "the installed program ended with status $status"
fi
dpkg_here -r keldar-cliente-dbgsym keldar-cliente >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; fail "dpkg -r"; }
left=$(find "$scratch/inst" -type f | head)
[ -z "$left" ] && pass "removed without leftovers" || fail "left after removal: $left"

echo "== lintian"
# Errors and warnings fail the test; notes are shown for the reader.
for package in "$deb" "$ddeb"; do
  lintian --display-info --fail-on error,warning "$package" 2>&1 | grep -v "running with root privileges"
  [ "${PIPESTATUS[0]}" -eq 0 ] && pass "lintian $(basename "$package")" ||
    fail "lintian: errors or warnings in $(basename "$package")"
done

echo "== $failures failed"
[ "$failures" -eq 0 ]
