#!/usr/bin/env bash
# The Wine suite: the 32-bit Storeshift.exe and the Windows stand-ins of the
# product on a Wine machine of their own, with a real registry, a real
# service, real child processes and real message boxes, answered through an
# Xvfb display.
#
#   tests/wine/run-suite.sh <mingw build folder> [--config <machine>] [--pictures <folder>] [scenario ...]
#
# The machine (--config), each a Wine prefix made fresh:
#   xp            32-bit (WINEARCH=win32), Windows XP: the whole table and
#                 the cases only Wine runs (the default)
#   xp-fallbacks  the same machine with the suite's second build of the
#                 utility (bin/fallbacks/Storeshift.exe), whose Win32
#                 backend takes the fallbacks for Windows 2000 and XP: the
#                 safe-search rows, from the usual current directory and
#                 from one whose name code page 1252 cannot hold
#   win7          64-bit (WINEARCH=win64), Windows 7, the product installed
#                 as a 32-bit product is there (its key in the 32-bit view, in
#                 Program Files (x86), a 32-bit service) and another key in
#                 the 64-bit view: a subset of the table under WOW64
# Every program is started with the loader of its architecture by its full
# path (the 32-bit /usr/lib/wine/wine for the suite's own, all 32-bit; the
# system's reg and sc in a 64-bit prefix with /usr/lib/wine/wine64), and every
# registry command names the view (/reg:32), so a result never depends on
# what plain "wine" happens to be on the machine.
#
# Everything it makes lives in <build>/wine/<machine>: the prefix, one folder
# per scenario run (console bytes, message box trace, exit code, the
# machine's logs). A picture of each distinct box goes into <build>/wine/boxes
# (xp only); --pictures names another folder (docs/boxes/ for the
# documentation). The scenarios are the rows of the table the native suite
# runs as well (tests/scenarios/scenarios.txt), each on the Wine machine that
# scenarios.sh makes for it, and the cases only Wine runs (scenarios.sh). The
# table's reader, the checks and the driver are below.
#
# It starts its own wineserver (-p, for the prefix) and its own Xvfb, and
# stops both at the end, on failure too. Wine hands Linux only the low 8 bits
# of an exit code, so every run goes through storeshift-launch.exe, which
# records the full 32-bit value. Wine's output is read from files, never from
# pipes: Wine's background processes keep a pipe open.
set -uo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 <mingw build folder> [--config xp|xp-fallbacks|win7] [--pictures <folder>] [scenario ...]" >&2
  exit 2
fi
BUILD=$(cd "$1" && pwd) || exit 2
shift
CONFIG=xp
if [ "${1:-}" = "--config" ]; then
  CONFIG=$2
  shift 2
fi
PICTURES=""
[ "$CONFIG" = xp ] && PICTURES=$BUILD/wine/boxes
if [ "${1:-}" = "--pictures" ]; then
  PICTURES=$2
  shift 2
fi
if [ -n "$PICTURES" ]; then
  PICTURES=$(mkdir -p "$PICTURES" && cd "$PICTURES" && pwd) || exit 2
fi
ONLY=("$@")

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SOURCE=$(cd "$HERE/../.." && pwd)
# The catalogue's texts as the tests write them out, not the file the
# executable's string table is built from.
CATALOGUE=$SOURCE/tests/support/catalogue_texts.h
TABLE=$SOURCE/tests/scenarios/scenarios.txt
RUN_LOGS=$SOURCE/tests/scenarios/run_logs.txt
BIN=$BUILD/bin
WORK=$BUILD/wine/$CONFIG

# The loaders, the server, the prefix's environment.
# shellcheck source=prefix.sh
. "$HERE/prefix.sh"
# The utility, the stand-ins and the suite's tools are all 32-bit.
WINE_PROGRAMS=$WINE32
UTILITY=$BIN/Storeshift.exe
# Where a 32-bit installer puts the product; what GetVersionEx reports.
case "$CONFIG" in
  xp|xp-fallbacks|xp-sweep-*|xp-states-*|xp-ends)
    ARCHITECTURE=win32
    WINE_SYSTEM=$WINE32            # the prefix's own reg.exe and sc.exe
    WINDOWS_VERSION=winxp
    WINDOWS_VERSION_SHOWN="Microsoft Windows 5.1.2600"
    PROGRAM_FILES="Program Files"
    [ "$CONFIG" = xp-fallbacks ] && UTILITY=$BIN/fallbacks/Storeshift.exe
    # The fault sweep's machines (run-sweep.sh, which reads this file for its
    # machine and runs its own rows): the executable behind the fault layer.
    [[ $CONFIG == xp-sweep-* ]] && UTILITY=$BIN/faults/Storeshift.exe
    # The state sweep's (run-states.sh, xp-states-<i>, and its fault sweep,
    # xp-states-faults-<i>): the same executable, its boxes answered from a
    # file.
    [[ $CONFIG == xp-states-* ]] && UTILITY=$BIN/faults/Storeshift.exe
    # The rows of runs ended without warning (run-ends.sh): the same
    # executable ends itself, the shipped one runs next.
    [ "$CONFIG" = xp-ends ] && UTILITY=$BIN/faults/Storeshift.exe
    ;;
  win7)
    ARCHITECTURE=win64
    WINE_SYSTEM=$WINE64
    WINDOWS_VERSION=win7
    WINDOWS_VERSION_SHOWN="Microsoft Windows 6.1.7601"
    PROGRAM_FILES="Program Files (x86)"
    ;;
  *)
    echo "$0: no machine $CONFIG (xp, xp-fallbacks, win7)" >&2
    exit 2
    ;;
esac
# The product's key is in the 32-bit view on every machine of the suite.
REG_VIEW=/reg:32

use_prefix "$WORK/prefix" "$ARCHITECTURE"

DRIVE_C=$WINEPREFIX/drive_c
PRODUCT="$DRIVE_C/$PROGRAM_FILES/Vantrel/TARN"
PRODUCT_WIN="C:\\$PROGRAM_FILES\\Vantrel\\TARN"
# The driver libraries the stand-in STORECTL records in DatabaseDriver: it
# names them in the folder where the testbed installs the product, whatever
# folder this machine has it in.
DRIVER_FOLDER='C:\Program Files\Vantrel\TARN'
STATE=$DRIVE_C/ProgramData/Vantrel/Testbed
TOOLS=$DRIVE_C/Tools
# The current directories of the runs, each with planted decoys in it
# (make_prefix): the one of every run unless a scenario names another
# (scenario_defaults); one whose name code page 1252 cannot hold ("Ł" and
# "ź"), for the fallback rows run once more from there; one that also holds
# a decoy TarnSystem.dll, for a run of the utility in the product's folder.
PLANTED_CWD=$WORK/cwd
OUTSIDE_THE_CODE_PAGE_CWD=$WORK/cwd-Łódź
SYSTEM_LIBRARY_DECOY_CWD=$WORK/cwd-with-TarnSystem

XVFB_PID=""
FAILURES=0
PASSED=0
declare -A PICTURED=()

# ---- Processes of our own ---------------------------------------------------

stop_everything() {
  [ "$SERVER_STARTED" = 1 ] && stop_server
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
  fi
}
trap stop_everything EXIT
trap 'exit 130' INT TERM

require_tools() {
  local missing=()
  for tool in "$WINE32" "$WINESERVER" Xvfb xdotool import script xmllint i686-w64-mingw32-objdump; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
  done
  [ "$WINE_SYSTEM" = "$WINE64" ] && { [ -x "$WINE64" ] || missing+=("$WINE64"); }
  if [ ${#missing[@]} -gt 0 ]; then
    echo "The Wine suite needs: ${missing[*]} (packages wine32:i386 wine64 wine xvfb xdotool imagemagick libxml2-utils binutils-mingw-w64-i686)" >&2
    exit 1
  fi
  [ -f "$UTILITY" ] || { echo "Missing from the build: $UTILITY" >&2; exit 1; }
  for built in Storeshift.exe OrloConfigSupport.dll TarnSystem.dll STORECTL.exe TARNService.exe \
               storeshift-launch.exe storeshift-service.exe storeshift-secret.exe \
               storeshift-planted.exe storeshift-planted-library.dll storeshift-read-catalogue.exe; do
    if [ ! -f "$BIN/$built" ]; then
      echo "Missing from the build: $BIN/$built" >&2
      exit 1
    fi
  done
}

start_display() {
  rm -f "$WORK/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do
    [ -s "$WORK/display" ] && break
    sleep 0.1
  done
  if [ ! -s "$WORK/display" ]; then
    echo "Xvfb did not start (see $WORK/xvfb.log)" >&2
    exit 1
  fi
  export DISPLAY=":$(head -n 1 "$WORK/display")"
}

# Ends every Wine process of the prefix, the service included, and starts a
# fresh server: Wine's service manager forgets what a previous case did.
restart_server() {
  stop_server
  start_server
}

# wine_tool <out> <err> <input> <loader> <program> [arguments]: one of the
# suite's own commands (reg, sc, the suite's tools; never the run under
# test), its output into files. Under load, Wine's loader now and then fails
# to start a program: it then hands the command line to start.exe, which
# fails as well and prints "Application could not be started ... ShellExecuteEx
# failed" on standard output, and the program never ran. That, and only that,
# is started once more (up to three times), and noted in
# <work>/wine-start-failures.log; every other outcome is the command's own.
wine_tool() {
  local out=$1 err=$2 input=$3 loader=$4 attempt status=0
  shift 4
  for attempt in 1 2 3; do
    "$loader" "$@" >"$out" 2>"$err" <"$input"
    status=$?
    grep -q 'ShellExecuteEx failed' "$out" "$err" 2>/dev/null || return "$status"
    printf '%s %s: Wine did not start %s (attempt %s): %s\n' "$(date +%T.%N)" "${RUN##*/}" "$*" "$attempt" \
      "$(cat "$out" "$err" | tr -d '\r' | tr '\n' ' ')" >>"$WORK/wine-start-failures.log"
  done
  return "$status"
}

# Runs one of the suite's (32-bit) programs, its output into files.
win() {
  local out=$1 err=$2
  shift 2
  wine_tool "$out" "$err" /dev/null "$WINE_PROGRAMS" "$@"
}

# The prefix's reg.exe on the product's view: win_reg <out> <err> <verb> <arguments>.
win_reg() {
  local out=$1 err=$2
  shift 2
  wine_tool "$out" "$err" /dev/null "$WINE_SYSTEM" reg "$@" "$REG_VIEW"
}

# The Windows name of a Linux path, through Wine's Z: drive.
winpath() {
  local path=${1//\//\\}
  printf 'Z:%s' "$path"
}

# ---- The machine ------------------------------------------------------------

make_prefix() {
  rm -f "$WORK/wine-start-failures.log"
  echo "Making the Wine machine in $WINEPREFIX ($WINEARCH, $WINDOWS_VERSION)"
  make_prefix_as "$WORK" "$WINE_SYSTEM" "$WINDOWS_VERSION"
  local shown
  shown=$("$WINE_SYSTEM" cmd /c ver 2>/dev/null </dev/null | tr -d '\r' | sed '/^$/d')
  if [ "$shown" != "$WINDOWS_VERSION_SHOWN" ]; then
    echo "The Wine machine reports \"$shown\", expected \"$WINDOWS_VERSION_SHOWN\"" >&2
    exit 1
  fi

  mkdir -p "$PRODUCT" "$TOOLS" "$STATE"
  cp "$BIN/OrloConfigSupport.dll" "$BIN/TarnSystem.dll" "$BIN/STORECTL.exe" "$BIN/TARNService.exe" "$PRODUCT/"
  # The utility lies apart from the product, so that the search order reaches
  # the current directory before the product's folder on PATH: the planted
  # decoys would win there if the current directory were searched.
  cp "$UTILITY" "$BIN/storeshift-launch.exe" "$BIN/storeshift-service.exe" \
     "$BIN/storeshift-secret.exe" "$BIN/storeshift-read-catalogue.exe" "$TOOLS/"
  local folder
  for folder in "$PLANTED_CWD" "$OUTSIDE_THE_CODE_PAGE_CWD" "$SYSTEM_LIBRARY_DECOY_CWD"; do
    rm -rf "$folder"
    mkdir -p "$folder"
    cp "$BIN/storeshift-planted.exe" "$folder/STORECTL.exe"
    cp "$BIN/storeshift-planted-library.dll" "$folder/OrloConfigSupport.dll"
  done
  # Where the utility lies apart from the product (C:\Tools\), the loader
  # would take this one for its import: only the run from the product's
  # folder starts here.
  cp "$BIN/storeshift-planted-library.dll" "$SYSTEM_LIBRARY_DECOY_CWD/TarnSystem.dll"

  local setup=$WORK/setup
  mkdir -p "$setup"
  # The system environment is not under SOFTWARE: one key for both views.
  win_reg "$setup/path.out" "$setup/path.err" add \
    'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' /v PATH /t REG_EXPAND_SZ \
    /d "%SystemRoot%\\system32;%SystemRoot%;%SystemRoot%\\system32\\wbem;$PRODUCT_WIN" /f
  wine_tool "$setup/sc.out" "$setup/sc.err" /dev/null "$WINE_SYSTEM" sc create TARNService \
    binPath= "\"$PRODUCT_WIN\\TARNService.exe\"" start= demand
  # The PATH is read when the server starts a session.
  restart_server
}

# The scenario's knobs, set before machine_fresh; every scenario starts from
# these defaults.
scenario_defaults() {
  START_PENDING_MS=500   # one dot: the start is still pending at the first query
  STOP_PENDING_MS=500    # one dot
  FAIL_STARTS=0
  REFUSE_STOP=0
  STOP_SETTLES=0
  FAIL_STOP_CONTROL=0    # 1: the service stops inside its stop control, then fails the control
  STOP_REPORTS_LATE_MS=0 # N: the service takes a stop and reports it N ms later (the request returns RUNNING)
  CREDENTIAL_USER=""
  CREDENTIAL_PASSWORD=""
  MIGRATED=0             # 1: the machine as a forward run leaves it
  LAUNCH_OPTIONS=""
  CWD=$PLANTED_CWD       # where the utility starts
  UTILITY_WIN='C:\Tools\Storeshift.exe'
}

reg_dword() {
  printf '"%s"=dword:%08x\r\n' "$1" "$2"
}

reg_string() {
  local value=${2//\\/\\\\}
  printf '"%s"="%s"\r\n' "$1" "$value"
}

write_text() {
  # write_text <file> <line>... : lines with Windows line ends
  local file=$1
  shift
  : >"$file"
  for line in "$@"; do printf '%s\r\n' "$line" >>"$file"; done
}

access_dsn_lines() {
  ACCESS_DSN=("[ODBC]" "DRIVER=Microsoft Access Driver (*.mdb)" "UID=admin" "FIL=MS Access" "DriverId=25"
              "DefaultDir=$PRODUCT_WIN" "DBQ=$PRODUCT_WIN\\TARN.mdb")
}

msde_dsn_lines() {
  MSDE_DSN=("[ODBC]" "DRIVER=SQL Server" 'SERVER=(local)\VANTREL_LUMASET' "DATABASE=LS20"
            "Trusted_Connection=Yes" "APP=TARN")
}

RECORDS=("Host=WS-0001;Address=10.0.0.11;Agent=4.2" "Host=WS-0002;Address=10.0.0.12;Agent=4.2"
         "Host=SRV-0001;Address=10.0.0.2;Agent=4.1")

# A fresh product installation on Access (or, with MIGRATED=1, on MSDE), the
# service running, nothing recorded yet.
machine_fresh() {
  restart_server
  rm -rf "$STATE" "$CWD/planted.log"
  mkdir -p "$STATE"
  # A fresh installation has no rollback journal either.
  rm -f "$PRODUCT"/*.dsn "$PRODUCT"/*.mdb "$PRODUCT"/*.mdf "$PRODUCT"/*.ldf "$PRODUCT/Storeshift.journal"
  access_dsn_lines
  msde_dsn_lines
  write_text "$PRODUCT/TARN.mdb" "[TARN data store]" "Kind=Access" "[Records]" "${RECORDS[@]}"
  write_text "$STATE/msde-instances.txt" "VANTREL_LUMASET usable"
  local driver="$DRIVER_FOLDER\\TarnAccess.dll"
  if [ "$MIGRATED" = 1 ]; then
    write_text "$PRODUCT/TARN.dsn" "${MSDE_DSN[@]}"
    write_text "$PRODUCT/TARN-access.dsn" "${ACCESS_DSN[@]}"
    write_text "$PRODUCT/LS20.mdf" "[TARN data store]" "Kind=MSDE" "Instance=VANTREL_LUMASET" "Database=LS20" \
      "[Records]" "${RECORDS[@]}"
    write_text "$PRODUCT/LS20.ldf" "[TARN data store log]" "Instance=VANTREL_LUMASET" "Database=LS20"
    printf 'VANTREL_LUMASET\tLS20\t%s\\LS20.mdf\t%s\\LS20.ldf\r\n' "$PRODUCT_WIN" "$PRODUCT_WIN" \
      >"$STATE/msde-databases.txt"
    write_text "$STATE/local-host-cache.txt" "VANTREL_LUMASET"
    driver="$DRIVER_FOLDER\\TarnMsde.dll"
  else
    write_text "$PRODUCT/TARN.dsn" "${ACCESS_DSN[@]}"
    write_text "$STATE/local-host-cache.txt" "Access"
  fi

  local reg=$RUN/machine.reg
  {
    printf 'REGEDIT4\r\n\r\n'
    printf '[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\TARN]\r\n\r\n'
    printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\TARN]\r\n'
    reg_string DataSourceName "$PRODUCT_WIN\\TARN.dsn"
    reg_string DatabaseDriver "$driver"
    printf '\r\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\Testbed\\TARNService]\r\n\r\n'
    printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\Testbed\\TARNService]\r\n'
    reg_dword StartPendingMs "$START_PENDING_MS"
    reg_dword StopPendingMs "$STOP_PENDING_MS"
    reg_dword RefuseStop "$REFUSE_STOP"
    reg_dword StopSettles "$STOP_SETTLES"
    reg_dword FailStopControl "$FAIL_STOP_CONTROL"
    reg_dword StopReportsLateMs "$STOP_REPORTS_LATE_MS"
    reg_dword FailStarts 0
  } >"$reg"
  win_reg "$RUN/setup.out" "$RUN/setup.err" import "$(winpath "$reg")" ||
    note_failure "the machine's registry could not be imported"
  [ "$WINEARCH" = win64 ] && plant_64_bit_key

  if [ -n "$CREDENTIAL_USER" ]; then
    printf '%s' "$CREDENTIAL_USER" >"$RUN/secret.in"
    wine_tool "$RUN/setup.out" "$RUN/setup.err" "$RUN/secret.in" "$WINE_PROGRAMS" 'C:\Tools\storeshift-secret.exe' store 'L$TarnDBUsername' ||
      note_failure "the stored user name could not be written"
    printf '%s' "$CREDENTIAL_PASSWORD" >"$RUN/secret.in"
    wine_tool "$RUN/setup.out" "$RUN/setup.err" "$RUN/secret.in" "$WINE_PROGRAMS" 'C:\Tools\storeshift-secret.exe' store 'L$TarnDBPassword' ||
      note_failure "the stored password could not be written"
    rm -f "$RUN/secret.in"
  fi

  win "$RUN/service-start.out" "$RUN/setup.err" 'C:\Tools\storeshift-service.exe' start TARNService
  if [ "$(tr -d '\r' <"$RUN/service-start.out")" != "RUNNING" ]; then
    note_failure "TARNService did not start before the run: $(cat "$RUN/service-start.out")"
  fi
  # Counted down by the service itself, so set once it runs.
  if [ "$FAIL_STARTS" != 0 ]; then
    win_reg "$RUN/setup.out" "$RUN/setup.err" add 'HKLM\SOFTWARE\Vantrel\Testbed\TARNService' \
      /v FailStarts /t REG_DWORD /d "$FAIL_STARTS" /f
  fi
  rm -f "$STATE/TARNService.log"
}

# On a 64-bit machine, a key of the same name in the 64-bit view that names
# another DSN file and the MSDE driver: a utility that read the 64-bit view
# would fail at once, or take the product for migrated. Each row under WOW64
# checks that it is still there, untouched (expect_64_bit_key_untouched).
DECOY_DSN='C:\Decoy\TARN.dsn'
DECOY_DRIVER='C:\Decoy\TarnMsde.dll'
plant_64_bit_key() {
  wine_tool "$RUN/setup.out" "$RUN/setup.err" /dev/null "$WINE64" reg add 'HKLM\SOFTWARE\Vantrel\TARN' \
    /v DataSourceName /t REG_SZ /d "$DECOY_DSN" /f /reg:64 &&
  wine_tool "$RUN/setup.out" "$RUN/setup.err" /dev/null "$WINE64" reg add 'HKLM\SOFTWARE\Vantrel\TARN' \
    /v DatabaseDriver /t REG_SZ /d "$DECOY_DRIVER" /f /reg:64 ||
    note_failure "the key in the 64-bit view could not be written"
}

# ---- Catalogue texts --------------------------------------------------------

# The text of a catalogue entry as the written-out table spells it (\n, \t
# escaped), which is also how WINEDEBUG=trace+msgbox prints a box's text. A
# long entry goes on over lines as adjacent literals (L"..." L"..."), which
# the compiler joins: so are they joined here.
catalogue_text() {
  local name=$1
  awk -v key="\"MSG_$name\"," '
    !inside && $1 ~ /^\{[0-9]+,$/ && $2 == key { inside = 1; entry = "" }
    inside { entry = entry $0 "\n" }
    inside && /\},[ \t]*$/ {
      sub(/^[ \t]*\{[0-9]+,[ \t]*"[A-Z0-9_]+",[ \t\n]*L"/, "", entry)
      gsub(/"[ \t\n]*L"/, "", entry)
      sub(/"\},[ \t]*\n$/, "", entry)
      printf "%s\n", entry
      exit
    }' "$CATALOGUE"
}

# ---- A run ------------------------------------------------------------------

note_failure() {
  echo "    FAIL: $*"
  CASE_FAILED=1
}

# Starts Storeshift.exe (UTILITY_WIN) with the arguments, in the planted
# current directory CWD. LAUNCH_OPTIONS (scenario_defaults: none) go to
# storeshift-launch.exe.
run_storeshift() {
  rm -f "$RUN/exit-code" "$RUN/console" "$RUN/trace"
  EXPECTED_TRACE=()
  RUN_STARTED=$(date +%s%N)
  (cd "$CWD" && WINEDEBUG=-all,err+all,trace+msgbox exec "$WINE_PROGRAMS" 'C:\Tools\storeshift-launch.exe' \
      ${LAUNCH_OPTIONS:+"$LAUNCH_OPTIONS"} "$(winpath "$RUN/exit-code")" "$UTILITY_WIN" "$@" \
      >"$RUN/console" 2>"$RUN/trace" </dev/null) &
  RUN_PID=$!
}

regex_escape() {
  printf '%s' "$1" | sed 's/[][\.*^$(){}?+|/]/\\&/g'
}

# box <catalogue name> <key> [argument for the text's %S]: waits for the box
# whose caption is <name>_CAPTION, takes its picture, answers it with the key
# (Return: the default, first button; Escape: Cancel; n: No) and notes the
# text that the trace must show for it.
box() {
  local name=$1 key=$2 argument=${3:-}
  [ "$CASE_FAILED" = 1 ] && return
  local caption text window=""
  caption=$(catalogue_text "${name}_CAPTION")
  text=$(catalogue_text "${name}_TEXT")
  [ -n "$argument" ] && text=${text//%S/$argument}
  EXPECTED_TRACE+=("L\"$text\"")
  local pattern="^$(regex_escape "$caption")\$"
  for _ in $(seq 300); do
    window=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    kill -0 "$RUN_PID" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$window" ]; then
    note_failure "no box \"$caption\" appeared"
    return
  fi
  # Let Wine finish drawing before the picture.
  sleep 0.5
  if [ -n "$PICTURES" ] && [ -z "${PICTURED[$name]:-}" ]; then
    local picture
    picture="$PICTURES/$(printf '%s' "$name" | tr 'A-Z_' 'a-z-').png"
    import -window "$window" "$picture" 2>/dev/null && PICTURED[$name]=1
  fi
  xdotool windowfocus --sync "$window" >/dev/null 2>&1
  xdotool key --window "$window" "$key" >/dev/null 2>&1
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name "$pattern" >/dev/null 2>&1 || break
    sleep 0.1
  done
}

# Waits for the run to end: a box nobody expected keeps it waiting, and ends
# the case after a minute.
finish_run() {
  local waited=0
  while kill -0 "$RUN_PID" 2>/dev/null; do
    if [ "$waited" -ge 600 ]; then
      note_failure "Storeshift.exe did not end; boxes open: $(xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | tr '\n' '|')"
      "$WINESERVER" -k >/dev/null 2>&1
      break
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  wait "$RUN_PID" 2>/dev/null
  RUN_MILLISECONDS=$((($(date +%s%N) - RUN_STARTED) / 1000000))
  check_trace
  # Every run: the planted decoys in the current directory stay untouched,
  # and STORECTL started in the utility's current directory.
  expect_safe_search
  expect_storectl_current_directory
  [ "$WINEARCH" = win64 ] && expect_64_bit_key_untouched
  return 0
}

check_trace() {
  local shown=()
  mapfile -t shown < <(sed -n 's/^.*trace:msgbox:MSGBOX_OnInit \(L".*"\)\r\{0,1\}$/\1/p' "$RUN/trace")
  if [ "${#shown[@]}" != "${#EXPECTED_TRACE[@]}" ]; then
    note_failure "boxes shown: ${#shown[@]}, expected ${#EXPECTED_TRACE[@]}: ${shown[*]:-none}"
    return
  fi
  local i
  for i in "${!shown[@]}"; do
    [ "${shown[$i]}" = "${EXPECTED_TRACE[$i]}" ] ||
      note_failure "box $((i + 1)) says ${shown[$i]}, expected ${EXPECTED_TRACE[$i]}"
  done
}

# ---- Checks -----------------------------------------------------------------

expect_exit() {
  local code
  code=$(cat "$RUN/exit-code" 2>/dev/null)
  [ "$code" = "$1" ] || note_failure "exit code ${code:-(none)}, expected $1"
}

# expect_console <printf format>: the console bytes exactly.
expect_console() {
  printf "$1" >"$RUN/console.expected"
  cmp -s "$RUN/console" "$RUN/console.expected" ||
    note_failure "console: $(od -An -c "$RUN/console" | tr -s ' ' | tr -d '\n'), expected $(od -An -c "$RUN/console.expected" | tr -s ' ' | tr -d '\n')"
}

# expect_lines <file> <line>...: the file's lines (line ends dropped).
expect_lines() {
  local file=$1
  shift
  local actual=()
  [ -f "$file" ] && mapfile -t actual < <(tr -d '\r' <"$file")
  local want=("$@")
  if [ "${actual[*]:-}" != "${want[*]:-}" ] || [ "${#actual[@]}" != "${#want[@]}" ]; then
    note_failure "$(basename "$file"): [$(printf '%s|' "${actual[@]}")], expected [$(printf '%s|' "${want[@]}")]"
  fi
}

expect_file_lines() {
  local file=$1
  shift
  [ -f "$file" ] || { note_failure "missing file $file"; return; }
  expect_lines "$file" "$@"
}

expect_no_file() {
  [ ! -e "$1" ] || note_failure "$(basename "$1") exists and should not"
}

# Each STORECTL run recorded the current directory it started in: the
# utility's, whichever way the search was made safe.
expect_storectl_current_directory() {
  [ -f "$STATE/storectl-current-directories.log" ] || return 0
  local line want
  want=$(winpath "$CWD")
  while IFS= read -r line || [ -n "$line" ]; do
    line=${line%$'\r'}
    [ "$line" = "$want" ] || note_failure "STORECTL started in $line, expected $want"
  done <"$STATE/storectl-current-directories.log"
}

expect_64_bit_key_untouched() {
  local data
  registry_value DataSourceName /reg:64 64 && [ "$REGISTRY_DATA" = "$DECOY_DSN" ] &&
    registry_value DatabaseDriver /reg:64 64 && [ "$REGISTRY_DATA" = "$DECOY_DRIVER" ] ||
    note_failure "the key in the 64-bit view changed: ${REGISTRY_DATA:-$REGISTRY_PROBLEM}"
}

expect_service() {
  win "$RUN/service.out" "$RUN/service.err" 'C:\Tools\storeshift-service.exe' query TARNService
  local state
  state=$(tr -d '\r\n' <"$RUN/service.out")
  [ "$state" = "$1" ] || note_failure "TARNService is $state, expected $1"
}

# registry_value <value name> [<view> <tag>]: the REG_SZ data of the value
# under HKLM\SOFTWARE\Vantrel\TARN, in the product's view unless named, in
# REGISTRY_DATA. Fails, with REGISTRY_PROBLEM saying why, when reg did not
# answer with the value: a missing value, or reg itself failing. Each query
# keeps its own output files (reg-<name>[-<tag>].out), so a run folder shows
# what every check read.
registry_value() {
  local name=$1 view=${2:-$REG_VIEW} files=$RUN/reg-$1${3:+-$3}
  REGISTRY_DATA=""
  REGISTRY_PROBLEM=""
  local loader=$WINE_SYSTEM
  [ "$view" = /reg:64 ] && loader=$WINE64
  wine_tool "$files.out" "$files.err" /dev/null "$loader" reg query 'HKLM\SOFTWARE\Vantrel\TARN' /v "$name" "$view"
  local status=$?
  REGISTRY_DATA=$(tr -d '\r' <"$files.out" | sed -n "s/^ *$name *REG_SZ *//p")
  if [ "$status" != 0 ] || ! tr -d '\r' <"$files.out" | grep -q "^ *$name *REG_SZ"; then
    REGISTRY_PROBLEM="reg query exited $status: $(cat "$files.out" "$files.err" | tr -d '\r' | sed '/^$/d' | tr '\n' ' ')"
    return 1
  fi
  return 0
}

# expect_registry <value name> <data>: under HKLM\SOFTWARE\Vantrel\TARN.
expect_registry() {
  if ! registry_value "$1"; then
    note_failure "registry $1: $REGISTRY_PROBLEM, expected \"$2\""
    return
  fi
  [ "$REGISTRY_DATA" = "$2" ] || note_failure "registry $1 is \"$REGISTRY_DATA\", expected \"$2\""
}

# The planted STORECTL.exe, OrloConfigSupport.dll and (where planted)
# TarnSystem.dll were neither run nor loaded.
expect_safe_search() {
  expect_no_file "$STATE/planted.log"
}

expect_database_files() {
  [ -f "$PRODUCT/LS20.mdf" ] && [ -f "$PRODUCT/LS20.ldf" ] || note_failure "LS20.mdf and LS20.ldf should exist"
}

expect_no_database() {
  expect_no_file "$PRODUCT/LS20.mdf"
  expect_no_file "$PRODUCT/LS20.ldf"
  if grep -qi 'LS20' "$STATE/msde-databases.txt" 2>/dev/null; then
    note_failure "database LS20 is still on the instance"
  fi
}

expect_slower_than() {
  [ "$RUN_MILLISECONDS" -ge "$1" ] || note_failure "the run took $RUN_MILLISECONDS ms, expected at least $1 ms"
}

# ---- The shared table ------------------------------------------------------

# Read as the native suite reads it (tests/e2e/scenario_table.cpp): comments
# and blank lines skipped, "define NAME text" remembered, {NAME} expanded,
# each row kept whole under its name.
declare -A TABLE_DEFINED=()
declare -A TABLE_ROW=()
TABLE_ROWS=()

trim() {
  local text=${1%$'\r'}
  text=${text#"${text%%[![:space:]]*}"}
  text=${text%"${text##*[![:space:]]}"}
  printf '%s' "$text"
}

table_problem() {
  echo "$TABLE:$1: $2" >&2
  exit 1
}

# table_expand <line number> <text>: the text with {NAME} expanded, in EXPANDED.
table_expand() {
  EXPANDED=$2
  local name
  while [[ $EXPANDED =~ \{([A-Za-z0-9_]*)\} ]]; do
    name=${BASH_REMATCH[1]}
    [ -n "${TABLE_DEFINED[$name]+defined}" ] || table_problem "$1" "{$name} is not defined"
    EXPANDED=${EXPANDED//"{$name}"/"${TABLE_DEFINED[$name]}"}
  done
  [[ $EXPANDED == *"{"* ]] && table_problem "$1" "a { that opens no defined name"
  return 0
}

# table_fields <line>: the fields between " | ", trimmed, in FIELDS.
table_fields() {
  FIELDS=()
  local rest=$1
  while [[ $rest == *" | "* ]]; do
    FIELDS+=("$(trim "${rest%%" | "*}")")
    rest=${rest#*" | "}
  done
  FIELDS+=("$(trim "$rest")")
}

read_table() {
  [ -r "$TABLE" ] || { echo "$TABLE: cannot be read" >&2; exit 1; }
  local number=0 raw line name text
  while IFS= read -r raw || [ -n "$raw" ]; do
    number=$((number + 1))
    line=$(trim "$raw")
    [ -z "$line" ] || [ "${line:0:1}" = "#" ] && continue
    if [[ $line == "define "* ]]; then
      text=$(trim "${line#define }")
      name=${text%% *}
      text=$(trim "${text#"$name"}")
      [ -n "$name" ] && [ -n "$text" ] && [ -z "${TABLE_DEFINED[$name]+defined}" ] ||
        table_problem "$number" "a definition names something new and gives its text"
      table_expand "$number" "$text"
      # The product's folder is where this Wine machine installed it
      # (Program Files (x86) under WOW64).
      if [ "$name" = DSN_FOLDER ]; then
        [ "$EXPANDED" = 'C:\Program Files\Vantrel\TARN' ] ||
          table_problem "$number" "DSN_FOLDER is not the folder the Wine suite knows"
        EXPANDED=$PRODUCT_WIN
      fi
      TABLE_DEFINED[$name]=$EXPANDED
      continue
    fi
    table_expand "$number" "$line"
    table_fields "$EXPANDED"
    [ "${#FIELDS[@]}" = 8 ] || table_problem "$number" "a row has 8 fields, this one ${#FIELDS[@]}"
    name=${FIELDS[0]}
    [[ $name =~ ^[A-Za-z0-9_]+$ ]] || table_problem "$number" "the name is one word"
    [ -z "${TABLE_ROW[$name]+defined}" ] || table_problem "$number" "a second row named $name"
    case "${FIELDS[3]}" in 0|-1) ;; *) table_problem "$number" "the exit code is 0 or -1" ;; esac
    TABLE_ROW[$name]=$EXPANDED
    TABLE_ROWS+=("$name")
  done <"$TABLE"
  # Every Wine machine is for a row, and every row has its machine.
  for name in "${TABLE_ROWS[@]}"; do
    declare -F "wine_machine_$name" >/dev/null || { echo "$TABLE: no Wine machine for the row $name" >&2; exit 1; }
  done
  for name in $(declare -F | sed -n 's/^declare -f wine_machine_//p'); do
    [ -n "${TABLE_ROW[$name]+defined}" ] || { echo "scenarios.sh: a Wine machine for no row of the table: $name" >&2; exit 1; }
  done
}

# The console bytes of the table's tokens, as a printf format: Wine's service
# stays pending past the first poll of a stop or a start (500 ms by default),
# so one dot unless the token counts them; lines end in \r\n.
wine_console() {
  local format="" token word dots
  for token in "$@"; do
    word=${token%%#*}
    dots=1
    if [ "$word" != "$token" ]; then
      dots=${token#*#}
      [[ $dots =~ ^[0-9]+$ ]] && { [ "$word" = STOP ] || [ "$word" = START ]; } ||
        { note_failure "console token $token is not a STOP or START with a count"; return 1; }
    fi
    case "$word" in
      OPEN) format+='\r\n' ;;
      STOP) format+="Stopping TARNService.$(printf '%*s' "$dots" '' | tr ' ' .)"'\r\n' ;;
      START) format+="Starting TARNService.$(printf '%*s' "$dots" '' | tr ' ' .)"'\r\n' ;;
      UNWIND) format+='Attempting to roll back changes...\r\n' ;;
      UNWOUND) format+='Rollback succeeded.\r\n' ;;
      UNWIND_FAILED) format+='Rollback failed.\r\n' ;;
      *) note_failure "console token $token is not known"; return 1 ;;
    esac
  done
  CONSOLE_FORMAT=$format
}

# The machine summary of the native suite (MachineSummary in
# tests/e2e/scenario.cpp), computed from the Wine machine.
first_line() {
  local line=${1%%$'\n'*}
  while [[ $line == *$'\r' || $line == *' ' ]]; do line=${line%?}; done
  printf '%s' "$line"
}

# "(ro)" after a file with the read-only attribute, which Wine keeps as the
# Unix mode without the owner's write bit.
dsn_kind() {
  [ -e "$1" ] || { printf '%s' -; return; }
  local text
  text=$(cat "$1" 2>/dev/null)
  if [[ $text == *DATABASE=* ]]; then
    printf 'MSDE:%s' "$(first_line "${text#*DATABASE=}")"
  elif [[ $text == *DBQ=* ]]; then
    printf '%s' Access
  else
    printf '%s' '?'
  fi
  (( (8#$(stat -c %a "$1") & 8#200) == 0 )) && printf '%s' '(ro)'
  return 0
}

machine_summary() {
  local driver kind service databases="" line database cache=""
  registry_value DatabaseDriver "$REG_VIEW" summary
  driver=$REGISTRY_DATA
  case "$driver" in
    *TarnAccess.dll*) kind=Access ;;
    *TarnMsde.dll*) kind=MSDE ;;
    *) kind='?' ;;
  esac
  win "$RUN/service.out" "$RUN/service.err" 'C:\Tools\storeshift-service.exe' query TARNService
  service=$(tr -d '\r\n' <"$RUN/service.out" | tr 'A-Z_' 'a-z-')
  if [ -f "$STATE/msde-databases.txt" ]; then
    while IFS= read -r line || [ -n "$line" ]; do
      line=${line%$'\r'}
      [[ $line == *$'\t'* ]] || continue
      database=${line#*$'\t'}
      database=${database%%$'\t'*}
      [ -n "$database" ] || continue
      databases+=${databases:+,}$database
    done <"$STATE/msde-databases.txt"
  fi
  [ -f "$STATE/local-host-cache.txt" ] && cache=$(first_line "$(cat "$STATE/local-host-cache.txt")")
  printf 'dsn=%s access-dsn=%s msde-dsn=%s driver=%s service=%s databases=%s cache=%s' \
    "$(dsn_kind "$PRODUCT/TARN.dsn")" "$(dsn_kind "$PRODUCT/TARN-access.dsn")" \
    "$(dsn_kind "$PRODUCT/TARN-msde.dsn")" "$kind" "$service" "${databases:--}" "$cache"
}

# The keys that give a box its answer: the default (first) button for OK and
# YES, Escape for Cancel, n for No; a box without a question has one button.
answer_key() {
  case "$1" in
    ''|OK|YES) printf '%s' Return ;;
    CANCEL) printf '%s' Escape ;;
    NO) printf '%s' n ;;
  esac
}

# A row of the table: its Wine machine (wine_machine_<name>), the run with
# the boxes answered, Wine's own checks (wine_after_<name>, when there are
# any), then everything the table says.
run_row() {
  local name=$1
  table_fields "${TABLE_ROW[$name]}"
  local arguments=() boxes=() console=() commands=() calls="" instance=VANTREL_LUMASET word argument
  [ "${FIELDS[1]}" = - ] || read -ra arguments <<<"${FIELDS[1]}"
  read -ra boxes <<<"${FIELDS[2]}"
  read -ra console <<<"${FIELDS[4]}"
  if [ "${FIELDS[5]}" != - ]; then
    local rest=${FIELDS[5]}
    while [[ $rest == *" ; "* ]]; do
      commands+=("$(trim "${rest%%" ; "*}")")
      rest=${rest#*" ; "}
    done
    commands+=("$(trim "$rest")")
  fi
  if [ "${FIELDS[6]}" != - ]; then
    for word in ${FIELDS[6]}; do calls+=${calls:+ }$word; done
  fi
  for argument in "${arguments[@]}"; do
    [[ $argument == /INSTANCENAME:* ]] && instance=${argument#/INSTANCENAME:}
  done

  "wine_machine_$name"
  run_storeshift "${arguments[@]}"
  for word in "${boxes[@]}"; do
    local answer=""
    [[ $word == *=* ]] && answer=${word#*=}
    box "${word%%=*}" "$(answer_key "$answer")" "$instance"
  done
  finish_run
  ! declare -F "wine_after_$name" >/dev/null || "wine_after_$name"

  case "${FIELDS[3]}" in
    -1) expect_exit $FAILED ;;
    *) expect_exit "${FIELDS[3]}" ;;
  esac
  wine_console "${console[@]}" && expect_console "$CONSOLE_FORMAT"
  expect_lines "$STATE/storectl-command-lines.log" "${commands[@]}"
  local called=""
  if [ -f "$STATE/support-calls.log" ]; then
    called=$(tr -d '\r' <"$STATE/support-calls.log" | sed 's/(.*//' | tr '\n' ' ')
    called=${called% }
  fi
  [ "$called" = "$calls" ] || note_failure "support library calls: [$called], expected [$calls]"
  local summary
  summary=$(machine_summary)
  [ "$summary" = "${FIELDS[7]}" ] || note_failure "the machine holds: $summary, expected ${FIELDS[7]}"
  expect_run_log "$TOOLS/Storeshift.log" "${FIELDS[3]}" "$name"
}

# ---- The run log ---------------------------------------------------------------

# run_logs.txt: the pieces of the log lines each of its rows must show, in
# order, one a line, in RUN_LOG_PIECES[row].
declare -A RUN_LOG_PIECES=()
read_run_logs() {
  [ -r "$RUN_LOGS" ] || { echo "$RUN_LOGS: cannot be read" >&2; exit 1; }
  local raw current="" piece
  while IFS= read -r raw || [ -n "$raw" ]; do
    raw=${raw%$'\r'}
    [ -z "$raw" ] || [ "${raw:0:1}" = "#" ] && continue
    if [[ $raw == "row "* ]]; then
      current=${raw#row }
      [ -n "${TABLE_ROW[$current]+defined}" ] || { echo "$RUN_LOGS: no row $current in the table" >&2; exit 1; }
      RUN_LOG_PIECES[$current]=""
      continue
    fi
    [[ $raw == "  "* ]] && [ -n "$current" ] || { echo "$RUN_LOGS: cannot read: $raw" >&2; exit 1; }
    piece=${raw:2}
    piece=${piece//"{DSN_FOLDER}"/$PRODUCT_WIN}
    piece=${piece//"{DRIVER_FOLDER}"/$DRIVER_FOLDER}
    RUN_LOG_PIECES[$current]+=$piece$'\n'
  done <"$RUN_LOGS"
}

# The last section of a run log, without its line ends, in LOG_SECTION.
last_log_section() {
  LOG_SECTION=$(tr -d '\r' <"$1" | awk 'index($0, "=== Storeshift run ") == 1 { section = "" } { section = section $0 "\n" } END { printf "%s", section }')
}

# expect_run_log <log file> <exit code as the table gives it> [row]: the
# log's last section ends in the verdict the console calls for, holds no
# password of the run, and (for a row of run_logs.txt) its pieces in order.
expect_run_log() {
  local log=$1 exit_code=$2 row=${3:-} verdict want="" console
  [ -f "$log" ] || { note_failure "no run log at $log"; return; }
  last_log_section "$log"
  [ -n "$LOG_SECTION" ] || { note_failure "the run log has no section"; return; }
  verdict=$(printf '%s\n' "$LOG_SECTION" | sed -n 's/^Verdict: //p' | tail -1)
  console=$(tr -d '\r' <"$RUN/console")
  if [ "$exit_code" = 0 ]; then
    want=Finished
  elif [[ $console == *"Rollback failed."* ]]; then
    want="Rollback failed."
  elif [[ $console == *"Rollback succeeded."* ]]; then
    want="Rollback succeeded."
  fi
  if [ -n "$want" ]; then
    [ "$verdict" = "$want" ] || note_failure "the run log's verdict is \"$verdict\", the console's \"$want\""
  else
    case "$verdict" in
      "Action aborted." | "Failed; nothing to undo.") ;;
      *) note_failure "the run log's verdict is \"$verdict\" after a run without an unwind" ;;
    esac
  fi
  local secret
  for secret in "${CREDENTIAL_PASSWORD:-}" "${GIVEN_PASSWORD:-}"; do
    [ -n "$secret" ] && grep -qF -- "$secret" "$log" && note_failure "the run log holds a password"
  done
  [ -n "$row" ] && [ -n "${RUN_LOG_PIECES[$row]+defined}" ] || return 0
  local lines=() at=0 piece
  mapfile -t lines <<<"$LOG_SECTION"
  while IFS= read -r piece; do
    [ -z "$piece" ] && continue
    while [ "$at" -lt "${#lines[@]}" ] && [[ ${lines[$at]} != *"$piece"* ]]; do at=$((at + 1)); done
    if [ "$at" -ge "${#lines[@]}" ]; then
      note_failure "no line of the run log (in order) holds: $piece"
      printf '%s\n' "$LOG_SECTION" >"$RUN/log-section"
      return
    fi
    at=$((at + 1))
  done <<<"${RUN_LOG_PIECES[$row]}"
}

# ---- Driver -----------------------------------------------------------------

# run_case <name> <command> [<label>]: one scenario in a run folder of its
# own, named and selected by the label (the name unless given).
run_case() {
  local name=$1 command=$2 label=${3:-$1}
  if [ ${#ONLY[@]} -gt 0 ]; then
    local wanted=0
    for only in "${ONLY[@]}"; do [ "$only" = "$label" ] && wanted=1; done
    [ "$wanted" = 1 ] || return 0
  fi
  RUN=$WORK/runs/$label
  rm -rf "$RUN"
  mkdir -p "$RUN"
  CASE_FAILED=0
  scenario_defaults
  echo "  $label"
  $command "$name"
  if [ "$CASE_FAILED" = 1 ]; then
    FAILURES=$((FAILURES + 1))
    echo "    (run folder: $RUN)"
  else
    PASSED=$((PASSED + 1))
  fi
}

run_wine_case() {
  "case_$1"
}

# A row of the table started from the folder whose name code page 1252
# cannot hold.
run_row_outside_the_code_page() {
  CWD=$OUTSIDE_THE_CODE_PAGE_CWD
  run_row "$1"
}

# shellcheck source=scenarios.sh
. "$HERE/scenarios.sh"

main() {
  require_tools
  read_table
  read_run_logs
  # The machine's cases (scenarios.sh): the cases only Wine runs, then the
  # rows of the table, all of them or the machine's subset.
  local wine_only=() rows=() outside_rows=() name
  case "$CONFIG" in
    xp) wine_only=($WINE_ONLY); rows=("${TABLE_ROWS[@]}") ;;
    xp-fallbacks) wine_only=($FALLBACKS_WINE_ONLY); rows=($FALLBACKS_ROWS); outside_rows=($FALLBACKS_ROWS) ;;
    win7) wine_only=($WOW64_WINE_ONLY); rows=($WOW64_ROWS) ;;
  esac
  for name in "${rows[@]}"; do
    [ -n "${TABLE_ROW[$name]+defined}" ] || { echo "scenarios.sh: $CONFIG names no row $name" >&2; exit 1; }
  done
  local began
  began=$(date +%s)
  make_prefix
  start_display
  echo "Wine suite ($CONFIG: $WINEARCH, $WINDOWS_VERSION, $(basename "$(dirname "$UTILITY")")/$(basename "$UTILITY")) on display $DISPLAY"
  for name in "${wine_only[@]}"; do
    run_case "$name" run_wine_case
  done
  for name in "${rows[@]}"; do
    run_case "$name" run_row
  done
  for name in "${outside_rows[@]}"; do
    run_case "$name" run_row_outside_the_code_page "${name}_outside_the_code_page"
  done
  if [ -s "$WORK/wine-start-failures.log" ]; then
    echo "Wine failed to start one of the suite's commands $(wc -l <"$WORK/wine-start-failures.log") time(s); each was started again (see $WORK/wine-start-failures.log)"
  fi
  echo "Wine suite ($CONFIG): $PASSED passed, $FAILURES failed in $(($(date +%s) - began)) s"
  [ "$FAILURES" = 0 ]
}

# run-sweep.sh reads this file for its machine and its checks, and runs rows
# of its own.
[ -n "${STORESHIFT_WINE_SWEEP:-}" ] || main
