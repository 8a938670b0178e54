#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Every C++ file of the repository is as clang-format writes it (.clang-format at the top).
# Prints the files that differ and fails; `clang-format -i FILE` mends one.
set -euo pipefail
cd "$(dirname "$0")/../.."
command -v clang-format >/dev/null || { echo "clang-format is not installed"; exit 1; }
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "not a git checkout: nothing to check"; exit 0; }
mapfile -t files < <(git ls-files '*.cpp' '*.h')
# One clang-format per file, as many at once as there are cores.
mapfile -t differing < <(printf '%s\0' "${files[@]}" | xargs -0 -r -n 16 -P "$(nproc)" sh -c '
  for f; do
    [ -f "$f" ] || continue
    clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || echo "$f"
  done' sh)
if [ ${#differing[@]} -gt 0 ]; then
  printf 'not formatted: %s\n' "${differing[@]}"
  exit 1
fi
echo "${#files[@]} files formatted"
