#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs a Windows program under Wine with a private prefix, for CTest and the build.
#   wine-run.sh PROGRAM.exe [ARGS...]
# The prefix lives in the Windows cache (KELDAR_WINE_PREFIX overrides), outside any clone,
# so it is made once per machine. A persistent wineserver keeps each run short: without
# one, every run waits about 2 s for Wine's daemons to let go of the pipes.
set -euo pipefail
cache=${KELDAR_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/keldar-windows}
export WINEPREFIX=${KELDAR_WINE_PREFIX:-$cache/wine-prefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

mkdir -p "$(dirname "$WINEPREFIX")"
if [ ! -f "$WINEPREFIX/.keldar-ready" ]; then
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.keldar-ready" ]; then
      "$wine" wineboot --init </dev/null >/dev/null 2>&1
      "$wineserver" -w
      touch "$WINEPREFIX/.keldar-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
# Starts the persistent server unless one runs for this prefix; it goes by itself after
# a minute without clients. Its output is closed so it holds no caller's pipe open.
"$wineserver" -p60 </dev/null >/dev/null 2>&1 || true
# Wine's own services (services.exe, winedevice.exe, explorer.exe...) start with the first
# program of a server's life and keep the standard handles of that program until the
# server ends, a minute after its last program: started by a program whose handles are
# closed, they hold no caller's pipe open, and CTest need not wait that minute per test.
"$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true
exec "$wine" "$@"
