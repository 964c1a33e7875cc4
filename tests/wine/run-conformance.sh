#!/usr/bin/env bash
# The seam conformance table (tests/conformance) against the Win32 backend,
# on a Wine machine of its own: a 32-bit Windows XP prefix, made fresh, with
# the ANSI code page 1252 and the OEM code page 437 (the Unix locale
# C.UTF-8). The table sets up its own files, registry values, search path
# and service in the prefix, as it does in the sandbox's folder natively.
#
#   tests/wine/run-conformance.sh <mingw build folder>
#
# Everything lives in <build>/wine/conformance; the table's report is
# report.txt there. The exit code is the table's (its low 8 bits: 0 when
# every row passed).
set -uo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 <mingw build folder>" >&2
  exit 2
fi
BUILD=$(cd "$1" && pwd) || exit 2
WORK=$BUILD/wine/conformance
WINE32=/usr/lib/wine/wine
if [ -x /usr/lib/wine/wineserver64 ]; then
  export WINESERVER=/usr/lib/wine/wineserver64
else
  export WINESERVER=/usr/lib/wine/wineserver32
fi
export WINEARCH=win32
export WINEPREFIX=$WORK/prefix
export WINEDEBUG=-all
export LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# No message box is shown: Wine needs no display.
unset DISPLAY

stop_server() {
  "$WINESERVER" -k >/dev/null 2>&1
  "$WINESERVER" -w >/dev/null 2>&1
}
trap stop_server EXIT

rm -rf "$WORK"
mkdir -p "$WORK" "$WINEPREFIX"
for attempt in $(seq 50); do
  "$WINESERVER" -p >/dev/null 2>&1 && break
  sleep 0.1
done
if ! "$WINE32" wineboot -i >"$WORK/wineboot.log" 2>&1 </dev/null; then
  echo "wineboot failed (see $WORK/wineboot.log)" >&2
  exit 1
fi
"$WINE32" winecfg -v winxp >"$WORK/winecfg.log" 2>&1 </dev/null

TOOLS=$WINEPREFIX/drive_c/Tools
mkdir -p "$TOOLS"
cp "$BUILD/bin/conformance/conformance.exe" "$BUILD/bin/conformance/conformance_child.exe" "$TOOLS/"
"$WINE32" 'C:\Tools\conformance.exe' >"$WORK/report.txt" 2>"$WORK/stderr.txt" </dev/null
status=$?
tr -d '\r' <"$WORK/report.txt"
exit "$status"
