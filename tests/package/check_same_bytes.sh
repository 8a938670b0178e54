#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: check_same_bytes.sh FIRST-DIR SECOND-DIR
# Two builds of one source in two folders: every binary package of the first must equal the
# second's byte for byte. For one that differs, the files inside that differ are named.
set -uo pipefail
first=$1
second=$2
failures=0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
shopt -s nullglob
debs=("$first"/*.deb)
[ ${#debs[@]} -gt 0 ] || { echo "FAIL: no packages in $first"; exit 1; }
for deb in "${debs[@]}"; do
  name=$(basename "$deb")
  other="$second/$name"
  if [ ! -f "$other" ]; then
    echo "FAIL: $name was not built the second time"
    failures=$((failures + 1))
  elif cmp -s "$deb" "$other"; then
    echo "ok: $name the same ($(sha256sum <"$deb" | cut -c1-16))"
  else
    echo "FAIL: $name differs between the two builds"
    failures=$((failures + 1))
    dpkg-deb -R "$deb" "$scratch/a-$name"
    dpkg-deb -R "$other" "$scratch/b-$name"
    diff -rq --no-dereference "$scratch/a-$name" "$scratch/b-$name" | sed 's/^/  /'
    diff <(dpkg-deb -c "$deb") <(dpkg-deb -c "$other") | sed 's/^/  /' | head -20
  fi
done
[ "$failures" -eq 0 ]
