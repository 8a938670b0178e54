#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: check_icons.sh DRAW-PICTURES IMAGES-DIR
# The program icons the package installs, and the Windows program's icon file, are what the
# drawing program draws now: it draws them again into a scratch directory and each must
# equal the committed file.
set -uo pipefail
draw=$1
images=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
QT_QPA_PLATFORM=offscreen "$draw" "$scratch" >/dev/null || { echo "FAIL: $draw"; exit 1; }
failures=0
for name in icon-16.png icon-32.png icon-48.png icon-64.png icon-128.png icon-256.png icon.svg keldar-cliente.ico; do
  if cmp -s "$scratch/$name" "$images/$name"; then
    echo "ok: $name"
  else
    echo "FAIL: $name differs from what draw-pictures draws (run it and commit its files)"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ]
