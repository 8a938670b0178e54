#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs a Windows program that shows windows: under Wine, in a Wine virtual desktop on an
# Xvfb display of its own.
#   desktop-run.sh WINE-RUN.SH PROGRAM.exe [ARGS...]
# The desktop's prefix is kept apart from the one the other suites use (their programs
# show no window and need no display), in the Windows cache. One program runs on it at a
# time on this machine: its wineserver and desktop are stopped before and after each run,
# so the desktop always belongs to the display of the run in progress.
set -euo pipefail
wine_run=$1
shift
cache=${KELDAR_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/keldar-windows}
export KELDAR_WINE_PREFIX=${KELDAR_WINE_DESKTOP_PREFIX:-$cache/wine-prefix-desktop}
export WINEPREFIX=$KELDAR_WINE_PREFIX
mkdir -p "$cache"
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

exec 8>"$KELDAR_WINE_PREFIX.run-lock"
flock 8
stop_wine() { "$wineserver" -k </dev/null >/dev/null 2>&1 || true; "$wineserver" -w </dev/null >/dev/null 2>&1 || true; }
trap stop_wine EXIT
stop_wine

# Runs inside xvfb-run: the first time, the prefix learns to open a virtual desktop.
inside='
set -euo pipefail
wine_run=$1
shift
if [ ! -f "$WINEPREFIX/.keldar-desktop" ]; then
  bash "$wine_run" reg add "HKCU\\Software\\Wine\\Explorer" /v Desktop /d Default /f >/dev/null 2>&1
  bash "$wine_run" reg add "HKCU\\Software\\Wine\\Explorer\\Desktops" /v Default /d 1024x768 /f >/dev/null 2>&1
  touch "$WINEPREFIX/.keldar-desktop"
fi
bash "$wine_run" "$@"
'
status=0
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash -c "$inside" desktop-run "$wine_run" "$@" || status=$?
exit "$status"
