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
# shellcheck source=prefix.sh
. "$(dirname "${BASH_SOURCE[0]}")/prefix.sh"
use_prefix "$WORK/prefix" win32
# No message box is shown: Wine needs no display.
unset DISPLAY
trap stop_server EXIT

rm -rf "$WORK"
make_prefix_as "$WORK" "$WINE32" winxp

TOOLS=$WINEPREFIX/drive_c/Tools
mkdir -p "$TOOLS"
cp "$BUILD/bin/conformance/conformance.exe" "$BUILD/bin/conformance/conformance_child.exe" "$TOOLS/"
"$WINE32" 'C:\Tools\conformance.exe' >"$WORK/report.txt" 2>"$WORK/stderr.txt" </dev/null
status=$?
tr -d '\r' <"$WORK/report.txt"
exit "$status"
