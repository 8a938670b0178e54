#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The Windows installer under Wine, in a Wine prefix made for this run and removed after
# it: a silent install (/S) puts the program, the embedded token's DLL, the icon, the
# uninstaller and the Start-menu shortcut in place; the installed program, started on a
# virtual desktop, shows its main window; a silent uninstall takes all of it away again.
#   check-installer.sh SETUP.exe WINE-RUN.sh DESKTOP-RUN.sh WAIT-FOR-MAIN-WINDOW.exe SCRATCH-DIR
set -euo pipefail
installer=$1
wine_run=$2
desktop_run=$3
waiter=$4
scratch=$5
mkdir -p "$scratch"
prefix=$(mktemp -d "$scratch/installer-prefix.XXXXXX")
export KELDAR_WINE_PREFIX=$prefix KELDAR_WINE_DESKTOP_PREFIX=$prefix WINEPREFIX=$prefix
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
cleanup() { "$wineserver" -k </dev/null >/dev/null 2>&1 || true; rm -rf "$prefix" "$prefix.lock" "$prefix.run-lock"; }
trap cleanup EXIT

folder="$prefix/drive_c/Program Files/Keldar Cliente"
menu="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Keldar Cliente"
installed=(keldar-cliente.exe libsofthsm2.dll keldar-cliente.ico uninstall.exe)
failures=0
expect() {  # what holds, description
  if eval "$1"; then echo "ok: $2"; else echo "FAIL: $2"; failures=$((failures + 1)); fi
}

# The silent installer does its work before it ends.
bash "$wine_run" "$installer" /S
for file in "${installed[@]}"; do expect '[ -f "$folder/$file" ]' "installed: $file"; done
expect '[ -f "$menu/Keldar Cliente.lnk" ]' "the Start-menu shortcut"
expect '[ -f "$menu/Desinstalar Keldar Cliente.lnk" ]' "the uninstaller's shortcut"

expect 'bash "$desktop_run" "$wine_run" "$waiter" "C:\\Program Files\\Keldar Cliente\\keldar-cliente.exe"' \
  "the installed program shows its main window"

# The uninstaller runs a copy of itself from the temporary folder (so it can remove its
# own file) and ends at once; its copy is waited for, a minute at most.
bash "$wine_run" "C:\\Program Files\\Keldar Cliente\\uninstall.exe" /S
for _ in $(seq 120); do
  [ -e "$folder" ] || break
  sleep 0.5
done
for file in "${installed[@]}"; do expect '[ ! -e "$folder/$file" ]' "uninstalled: $file"; done
expect '[ ! -e "$folder" ] && [ ! -e "$menu" ]' "the folder and the Start-menu entries are gone"
[ "$failures" -eq 0 ]
